#pragma once
// A named solid of a game entity: a box with a density and a material, placed in the entity's frame.
// Volumes are what collides, what rests on the ground, what blocks paths and what weighs.
//
// This is the part of the placement-and-boarding volumes that physics and areas need: the box, its
// frame, density, material, flags and switched-off state, and the world transform refreshed from the
// owner's placement. Bones do not carry volumes yet, so a volume's frame is fixed in the entity's
// frame; volumes of other shapes, named states and trigger bookkeeping join with the full volume set.

#include <cstdint>
#include <memory>

#include "geometry/matrix.h"
#include "text/tag.h"

class eEntity;
namespace TraceVolume
{
    class eBox;
}
struct ConvexContact;

namespace Entity
{
    class eVolume
    {
    public:
        static constexpr uint32_t ENABLED = 0x1;
        static constexpr uint32_t TRIGGER = 0x8;
        static constexpr uint32_t OBSTACLE = 0x10;
        static constexpr uint32_t SOLID = 0x20;
        static constexpr uint32_t SAMPLED = 0x40;   // corners sampled against ground and water
        static constexpr uint32_t COLLIDE = 0x200;
        static constexpr uint32_t HOLE = 0x400;
        static constexpr uint32_t FLAG_800 = 0x800;

        eVolume();
        ~eVolume();
        eVolume(const eVolume& other);
        eVolume& operator=(const eVolume& other);

        // Full sizes of the box, centred on the frame's origin.
        void SetBox(const GenericVec3& size);
        bool HasBox() const { return box != nullptr; }
        const TraceVolume::eBox* Box() const { return box.get(); }
        // Cubic world units; 0 without a box.
        float BoxVolume() const;
        bool IsOn() const { return !switchedOff; }

        // world := frame under the owner's placement.
        void UpdatePosition();
        // The eight world corners of the box (UpdatePosition first).
        void WorldCorners(GenericVec3 out[8]) const;
        bool ContainsPoint(const GenericVec3& worldPoint) const;

        eTag name;
        Matrix4x3 frame;
        float density = 0.0f;
        eTag material;
        uint32_t flags = 0;
        bool switchedOff = false;
        Matrix4x3 world;
        const eEntity* owner = nullptr;

    private:
        std::shared_ptr<const TraceVolume::eBox> box;
    };

    // Whether two volumes overlap; point, normal (the way a leaves b) and depth of the contact.
    bool VolumesTouch(const eVolume& a, const eVolume& b, ConvexContact& contact);
}
