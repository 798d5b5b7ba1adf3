#pragma once
// Visors: the eyes of a sensor. A visor ties a vision to an eye bone of the actor's skeleton, or to
// a manual aim when the eye is steered directly (a telescope); every perception caller asks a visor
// whether it is active before it uses the eye's position, direction and vision. Visors are read
// from the sensor's "visor" blocks of an entity definition, copied into every spawned actor's
// sensor, bound to the actor's skeleton when the sensor starts, and destroyed with the sensor. The
// crew placer counts the occupants of the places bound to a visor and may lend it an occupant's
// vision; the soldier code swaps the visions of a human's "eyes" and "telescope".
//
//     Actor::eVisor* eyes = Actor::FindVisor(visors, "eyes");
//     if (eyes && eyes->IsActive())
//         map.Setup(eyes->EyePosition(), eyes->EyeDirection(), *eyes->vision, eyes->vision->maxRange);

#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/vector.h"
#include "text/tag.h"

class eBone;
class eEntity;
class eSDLReader;

namespace Actor
{
    class eVision;

    // A manually steered eye. Stands in for the weapons' aim control state until that joins: what
    // the eye needs of it is whether it is active, where it is and where it looks.
    struct eVisorAim
    {
        bool active = false;
        GenericVec3 position;
        GenericVec3 direction{1.0f, 0.0f, 0.0f};
    };

    class eVisor
    {
    public:
        eVisor() = default;
        eVisor(const eVisor&) = delete;
        eVisor& operator=(const eVisor&) = delete;
        ~eVisor();

        // The visor's blocks after its name: {bone "NAME"}, {vision "NAME"} or an inline
        // {vision PARAMETER-BLOCK ...}.
        void Read(eSDLReader& reader);
        // Nothing changes when the vision is the current one; otherwise the old one is released
        // and, when tracking, the new one gets a manual aim.
        void SetVision(eVision* seeing, bool tracking);
        void BindBone(eEntity& entity);
        bool HasEye() const;
        bool IsActive() const;
        GenericVec3 EyePosition() const;
        GenericVec3 EyeDirection() const;

        eTag name;
        int16_t occupants = 0;
        int16_t crewSpawned = 0;
        eVision* vision = nullptr;
        eBone* bone = nullptr;
        eTag boneName;
        std::unique_ptr<eVisorAim> aimState;
    };

    using eVisors = std::vector<std::unique_ptr<eVisor>>;

    // The "visor" block of a sensor after its key: the visor of that name is read again (a derived
    // definition refines an inherited one), or appended.
    void ReadVisorBlock(eSDLReader& reader, eVisors& visors);
    eVisor* FindVisor(const eVisors& visors, const eTag& name);
    void BindVisorBones(const eVisors& visors, eEntity& entity);
    void ClearVisors(eVisors& visors);
    // New visors sharing the source's visions and bones; manual aims are not copied.
    void CopyVisors(eVisors& destination, const eVisors& source);

    // More eyes than any body has is a mod gone wrong.
    constexpr size_t kMaxVisors = 64;
}
