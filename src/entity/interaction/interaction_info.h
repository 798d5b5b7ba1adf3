#pragma once
// Interaction::eInfo: the record that travels with every interaction event. The raiser fills what it
// knows (the entity, the other party, where and in which direction it struck, the volume, damage
// component or bone it touched, the bullet or stuff involved, a name and one free data value) and
// sets a presence bit for each; the actions read what they need.
//
// The same record is what a delayed entry keeps for later (detached: its pointers are re-found by
// name when it is used), what a saved game stores (the block form) and what the replicated commands
// carry (the stream form). Both forms come from outside on reading: the block form is read in the
// reader's mode, the stream form refuses short, oversized or non-finite input instead of trusting it.
//
// Raising through the info (Raise, RaiseId, RaiseInherited) runs the entity's interaction table;
// see interaction_table.h. Infos are plain values used on the simulation thread.

#include <cstdint>
#include <string>

#include "geometry/vector.h"
#include "text/tag.h"

class eGameEntity;
class eBone;
class eSDLReader;
class eSDLWriter;
namespace Entity
{
    class eVolume;
}
namespace Scene
{
    struct eStuff;
}
namespace IO
{
    class eStream;
}
// A damage component of an actor and a flying bullet: owned by the actor and weapons subsystems.
namespace Actor
{
    class eComponent;
}
class eBullet;

namespace Interaction
{
    // Flags word: byte 0 the running level, byte 1 the running column's low byte, bits 16-31 presence.
    enum eInfoBits : uint32_t
    {
        INFO_LEVEL_MASK = 0xFF,
        INFO_EVENT_MASK = 0xFF00,
        INFO_DETACHED = 1u << 16,
        INFO_DATA = 1u << 17,
        INFO_POSITION = 1u << 18,
        INFO_DIRECTION = 1u << 19,
        INFO_NORMAL = 1u << 20,
        INFO_STUFF = 1u << 21,
        INFO_BULLET = 1u << 22,
        INFO_ENTITY = 1u << 23,
        INFO_EFFECTOR = 1u << 24,
        INFO_VOLUME = 1u << 25,
        INFO_VOLUME_SIDE = 1u << 26,
        INFO_COMPONENT = 1u << 27,
        INFO_COMPONENTS = 1u << 28,
        INFO_BONE = 1u << 29,
        INFO_NAME = 1u << 30,
        INFO_FRIENDLY_FIRE = 1u << 31,
    };

    // What the info needs of subsystems that are not built yet: damage components (actors) and
    // bullets (weapons). Empty slots answer "none": no component is found, a bullet has id 0 (so
    // the stream form drops it) and no ammunition, and no bullet is found by id.
    struct eInfoServices
    {
        Actor::eComponent* (*findComponent)(eGameEntity& actor, const eTag& name) = nullptr;
        eTag (*componentName)(const Actor::eComponent& component) = nullptr;
        uint32_t (*bulletId)(const eBullet& bullet) = nullptr;
        const Scene::eStuff* (*bulletStuff)(const eBullet& bullet) = nullptr;
        eBullet* (*findBullet)(uint32_t id) = nullptr;
    };
    eInfoServices& InfoServices();

    // A text of the stream forms: a length (at most eInfo::kMaxStreamText, longer texts are cut)
    // and its bytes. Reading fails on a longer length or one beyond the stream's end.
    void WriteStreamText(IO::eStream& stream, const std::string& text);
    bool ReadStreamText(IO::eStream& stream, std::string& out);

    class eInfo
    {
    public:
        // Longest text the stream form accepts (a name, a stuff's tags).
        static constexpr uint32_t kMaxStreamText = 1024;

        explicit eInfo(eGameEntity* entity = nullptr);
        eInfo(const eInfo&) = default;
        eInfo& operator=(const eInfo&) = default;
        ~eInfo();

        bool Has(uint32_t bit) const { return (flags & bit) != 0; }
        void SetBit(uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }
        uint8_t Level() const { return uint8_t(flags & INFO_LEVEL_MASK); }
        uint8_t EventByte() const { return uint8_t((flags & INFO_EVENT_MASK) >> 8); }
        void SetLevel(uint8_t level) { flags = (flags & ~uint32_t(INFO_LEVEL_MASK)) | level; }
        void SetEventByte(uint8_t column) { flags = (flags & ~uint32_t(INFO_EVENT_MASK)) | (uint32_t(column) << 8); }

        void SetEntity(eGameEntity* value);
        void SetEffector(eGameEntity* value);
        void SetVolume(Entity::eVolume* value);
        void SetComponent(Actor::eComponent* value);
        void SetBullet(eBullet* value);
        void SetStuff(const Scene::eStuff* value);
        void SetBone(eBone* value);
        void SetPosition(const GenericVec3& value);
        void SetDirection(const GenericVec3& value);
        void SetNormal(const GenericVec3& value);
        void SetVolumeSide(int32_t value);
        void SetName(const eTag& value);
        void SetDataFloat(float value);
        void SetDataInt(int32_t value);
        float DataFloat() const;
        int32_t DataInt() const { return int32_t(data); }

        // Detaching forgets the effector; reattaching finds the component and the volume again by
        // name and drops the bone and the bullet.
        void SetDetached(bool detached);
        // Bit 0: find the component again by name; bit 1: the volume.
        void Rebind(uint32_t request);

        // Raising through the entity's interaction table (interaction_table.cpp).
        void Raise(const eTag& effectName);
        void RaiseId(uint16_t column);
        void RaiseInherited();

        // Text forms for traces.
        void DumpToConsole() const;
        std::string ToString() const;

        // The block form inside a block the caller opened: the flags word without data, bullet,
        // effector and bone, then the keyword blocks of the present fields; nothing at all when the
        // masked word is 0.
        void Write(eSDLWriter& writer) const;
        void Read(eSDLReader& reader);

        // The stream form (little-endian, strings length-prefixed); nothing when the flags word is 0.
        void WriteStream(IO::eStream& stream) const;
        // False when the stream ends early, a text is longer than kMaxStreamText or a vector is
        // not finite; the info is then not to be used. Entities, bullets, volumes, components and
        // bones that this machine lacks leave their pointers null and their bits clear.
        bool ReadStream(IO::eStream& stream);

        eGameEntity* entity = nullptr;
        eGameEntity* effector = nullptr;
        Entity::eVolume* volume = nullptr;
        eTag volumeName;
        int32_t volumeSide = 0;
        Actor::eComponent* component = nullptr;
        eTag componentName;
        eBone* bone = nullptr;
        uint32_t data = 0;
        GenericVec3 position;
        GenericVec3 direction;
        GenericVec3 normal;
        const Scene::eStuff* stuff = nullptr;
        eBullet* bullet = nullptr;
        eTag name;
        uint32_t flags = 0;
        // The running entry's full column and level: the flags word keeps only their low bytes, and
        // the inherited re-run must not wrap in a table of more than 256 columns or levels.
        uint16_t column = 0xFFFF;
        uint16_t level = 0;

    private:
        void FindComponentAgain();
        void FindVolumeAgain();
    };
}
