#pragma once
// Extenders: plug-in behaviours that definitions and scene files attach to a game entity by name
// (a light, a rotating bone, the vitality of an actor, its inventory ...). The entity keeps them in
// its extender set in order of addition and tells them about its life through a 32-bit
// subscription word: one bit per event id, some bits doubling as capability flags. Raisers test the
// set's combined mask first, so an entity whose extenders do not listen pays one bit test.
//
// Every entity without extenders points at one shared empty set; the first extender added gives it
// a set of its own. Extenders are counted; the set holds one reference per entry, and an extender
// marked shared stays one object for an entity and all its copies.
//
// Registration: each extender class keeps one static eExtenderRegistration; the newest registration
// of a name is found first. Names compare without regard to case.

#include <cstdint>
#include <string_view>
#include <vector>

#include "data/dda/server.h"
#include "data/resource.h"
#include "text/tag.h"

class eGameEntity;
class eSyncer;
namespace Interaction
{
    class eInfo;
}

namespace Entity
{
    // Capability bits of eExtender::flags (they share the word with the event ids below).
    enum eExtenderFlag : uint32_t
    {
        EXT_SAVED = 0x4,        // written into saved scenes as an "Extender" block
        EXT_PROPERTIES = 0x8,   // reflected properties are part of the entity's
        EXT_GROUPED = 0x10,     // ... in a group named after the extender
        EXT_REFLECTED = 0x20,   // the block is read and written through the reflected properties
        EXT_SHARED = 0x4000,    // one object for an entity and all its copies
    };

    // Extender event ids (bit numbers of the subscription word).
    enum eExtenderEvent : uint32_t
    {
        EE_PLACED = 0,
        EE_NOTIFY_1 = 1,
        EE_DESTROY = 6,
        EE_MATRIX = 7,
        EE_TERRITORY = 8,
        EE_NOTIFY_7 = 9,
        EE_NOTICE = 10,
        EE_UPDATE = 11,
        EE_PAINT = 12,
        EE_HEALTH = 13,
        EE_INACTIVE = 15,
        EE_CREW_ACCURACY = 16,
        EE_LINK = 17,
        EE_ACTOR_39 = 18,
        EE_ACTOR_13 = 19,
        EE_VETERANCY = 20,
        EE_PLAYER = 21,
        EE_NOTIFY_11 = 22,
        EE_NOTIFY_2 = 23,
    };

    // Built on the raiser's stack; the payload is a pointer or an integer by event.
    struct eExtenderEventRecord
    {
        uint32_t id = 0;
        uint64_t payload = 0;
    };

    class eExtender : public DDA::eServer, public eResource
    {
    public:
        eExtender() = default;
        ~eExtender() override = default;

        // Right after `owner` was set to a new entity.
        virtual void OnAttach() {}
        // A fixed extender comes only from a definition; a scene file may add the others to an
        // instance.
        virtual bool IsFixed() const { return true; }
        // 0..3: the direct slot of the set that keeps this extender; -1 none.
        virtual int32_t DirectIndex() const { return -1; }
        // True for the extenders that carry a structure bone.
        virtual bool IsStructureBone() const { return false; }
        virtual void OnEvent(const eExtenderEventRecord& record) {}
        // An interaction event the extender hooked with HookInteraction.
        virtual void OnInteraction(uint16_t eventId, Interaction::eInfo& info) {}
        // Battle state the extender keeps folds into its entity's checksum.
        virtual void Sync(eSyncer& syncer) const {}

        // The block: through the reflected properties with EXT_REFLECTED, else phase by phase
        // (ReadBlock -1, 0 per nested block, -2).
        void Read(eSDLReader& reader) override;
        // The base block of a subclass that reads nothing skips the nested block it is given.
        void ReadBlock(int32_t phase, eSDLReader& reader) override;
        void Write(eSDLWriter& writer, const eResource* prototype) override;
        eResource* CreateSameClass() const override;
        // Subclasses call their base's first, then copy their own configuration.
        void CopyFrom(const eResource& source, uint32_t mode) override;

        // Sets or clears the bit of an event id 0..31 (larger ids change nothing); the owner's set
        // recomputes its mask after a change.
        void Subscribe(uint32_t id, bool on);
        // The update bit, with the owner's activity recomputed.
        void SetUpdate(bool on);
        void CopyBase(const eExtender& source);
        bool Has(uint32_t flag) const { return (flags & flag) != 0; }
        bool Listens(uint32_t id) const { return id < 32 && (flags & (1u << id)) != 0; }
        // Registers this extender for the named interaction events of its owner's table (names the
        // table lacks are passed over). The extender must already be in its owner's set.
        void HookInteraction(const eTag& eventName);

        eGameEntity* owner = nullptr;   // not counted
        eTag name;
        uint32_t flags = 0;
    };

    struct eExtenderSet
    {
        static constexpr uint8_t kNotFound = 255;

        std::vector<eExtender*> extenders;   // one counted reference each
        eExtender* direct[4] = {nullptr, nullptr, nullptr, nullptr};
        uint32_t mask = 0;

        eExtender* Find(const eTag& name) const;
        uint8_t IndexOf(const eTag& name) const;
        bool IsEmpty() const { return extenders.empty(); }
        bool Listens(uint32_t id) const { return id < 32 && (mask & (1u << id)) != 0; }
        // Takes over the caller's reference.
        void Insert(eExtender* extender, bool recompute);
        void RecomputeMask();
        // A new set for a copied entity: shared extenders by reference, the others copied.
        eExtenderSet* Clone() const;
        void AttachAll(eGameEntity& entity);
        void ReleaseAll();
        // The reflected properties of the extenders that expose them (their own groups or the
        // entity's level).
        void DeclareProperties();
    };

    // The set every entity without extenders points at.
    eExtenderSet& EmptyExtenderSet();

    // Calls every subscriber in order of addition; one added meanwhile is reached too.
    void DispatchToExtenders(eExtenderSet& set, const eExtenderEventRecord& record);

    using eExtenderCreate = eExtender* (*)();
    using eAutoExtenderTest = bool (*)(const eGameEntity& entity);

    // A registry entry that links itself in while it lives; keep it static (or for the length of a
    // test). With a test, it is an automatic extender: attached to every definition it answers for.
    class eExtenderRegistration
    {
    public:
        eExtenderRegistration(const char* name, eExtenderCreate create, eAutoExtenderTest automatic = nullptr);
        ~eExtenderRegistration();
        eExtenderRegistration(const eExtenderRegistration&) = delete;
        eExtenderRegistration& operator=(const eExtenderRegistration&) = delete;

        const char* name;
        eExtenderCreate create;
        eAutoExtenderTest automatic;

    private:
        friend const eExtenderRegistration* FindExtenderFactory(std::string_view name);
        friend void AttachAutoExtenders(eGameEntity& entity);
        eExtenderRegistration* next = nullptr;
    };

    const eExtenderRegistration* FindExtenderFactory(std::string_view name);
    // A new extender (count 1) named by the tag, or null when no registration holds the name.
    eExtender* CreateExtender(const eTag& name);
    // After a definition was read: the automatic extenders that apply to it.
    void AttachAutoExtenders(eGameEntity& entity);
}
