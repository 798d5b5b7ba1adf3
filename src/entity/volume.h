#pragma once
// One named volume of one game entity: the shape through which bullets, blasts, thrown objects,
// contacts, selection and the camera meet the entity. The shared definition (shape, local
// transform, bone and component names, armour, material) is counted and shared by every copy of
// the entity; the volume owns its flags, its binding to a bone of the owner's skeleton and to a
// damage component, its world transform and its contact state.
//
// The world transform follows the bone lazily: it is recomputed only when the bone's 16-bit change
// counter moved since the last update, so queries on a still entity cost no matrix work. Everything
// here runs on the simulation thread (the owner's step and the scene's queries); the debug drawing
// only reads.

#include <cstdint>
#include <vector>

#include "entity/volume_flags.h"
#include "geometry/matrix.h"
#include "scene/scene_trace.h"
#include "text/tag.h"

class eBone;
class eGameEntity;
class eSDLReader;
class eSDLWriter;
class eGameEntityMaterial;
struct ConvexContact;
namespace Actor
{
    class eComponent;
}
namespace TraceVolume
{
    class eBox;
}

namespace Entity
{
    class eVolumeGeneric;
    class eVolume;

    // One crossing of a ray with a volume. Kinds: 1 entering, 0 leaving, 5 the ray starts inside,
    // 4 leaving after such a start.
    struct eVolumeHit
    {
        eVolume* volume = nullptr;
        GenericVec3 normal;
        GenericVec3 point;
        float distance = 0.0f;
        uint8_t part = 0;
        uint8_t kind = 0;
    };

    class eVolume : public Scene::eSceneVolume
    {
    public:
        // The state word.
        static constexpr uint16_t IN_CONTACT = 0x01;
        static constexpr uint16_t TOUCHED = 0x02;
        static constexpr uint16_t CENTRE_APPLIED = 0x08;
        static constexpr uint16_t RUN_TIME = 0x10;
        static constexpr uint16_t DISABLED = 0x20;
        static constexpr uint16_t WIND = 0x40;

        // A volume with a name gets its own new definition, the name first among its tags; an
        // empty name gives a volume without a definition, which the readers refuse.
        explicit eVolume(const eTag& volumeName = eTag());
        // Shares the other's definition; owner, bone and component are left for Attach.
        eVolume(const eVolume& other);
        eVolume& operator=(const eVolume&) = delete;
        ~eVolume() override;

        // The body of a "Volume" block after its name.
        void Read(eSDLReader& reader);
        // The flags against the prototype's volume (or the default word), and "disabled".
        void Write(eSDLWriter& writer, const eVolume* prototype) const;

        // Component and bone for the current owner.
        virtual void Bind();
        // As Bind; whether a bone was found.
        bool BindToBone();
        void UpdatePosition();
        void UpdateWorld();
        void RefreshPosition() override { UpdatePosition(); }

        // Appends the crossings of the ray to hits; true when it appended any.
        bool Trace(const GenericVec3& origin, const GenericVec3& direction, std::vector<eVolumeHit>& hits);
        bool Intersect(eVolume& other, ConvexContact& contact);
        void OnContact(eGameEntity* other);
        void UpdateContact();
        void RestoreFlags();

        eTag Name() const;
        eVolumeGeneric* Definition() const { return definition; }
        const eGameEntityMaterial* Material() const;
        eTag MaterialName() const;
        float Density() const;
        // The definition's local transform (identity without a definition).
        const Matrix4x3& Local() const;

        bool IsOn() const { return !disabled; }
        void SetDisabled(bool off);
        bool HasState(uint16_t bit) const { return (state & bit) != 0; }

        // A box shape for run-time and test volumes: made for the definition and taken.
        void SetBox(const GenericVec3& size);
        bool HasBox() const { return Box() != nullptr; }
        const TraceVolume::eBox* Box() const;
        float BoxVolume() const;
        const Matrix4x3& World() const { return transform.forward; }
        // The eight world corners of the shape's local bounds, and whether a point lies in the
        // shape, both at the world transform of the last UpdatePosition.
        void WorldCorners(GenericVec3 out[8]) const;
        bool ContainsPoint(const GenericVec3& worldPoint) const;

        std::vector<eVolumeFlagOverride> overrides;
        uint16_t state = 0;
        int32_t stamp = -1;
        Actor::eComponent* component = nullptr;
        eGameEntity* owner = nullptr;
        eBone* bone = nullptr;

    private:
        eVolumeGeneric* definition = nullptr;   // counted
    };

    // Whether two volumes overlap; point, normal (the way a leaves b) and depth of the contact.
    bool VolumesTouch(eVolume& a, eVolume& b, ConvexContact& contact);
}
