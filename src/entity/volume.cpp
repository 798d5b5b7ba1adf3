#include "entity/volume.h"

#include "entity/entity.h"
#include "geometry/convex_collision.h"
#include "geometry/trace_volume.h"

namespace Entity
{
    eVolume::eVolume() = default;
    eVolume::~eVolume() = default;
    eVolume::eVolume(const eVolume& other) = default;
    eVolume& eVolume::operator=(const eVolume& other) = default;

    void eVolume::SetBox(const GenericVec3& size)
    {
        // Boxes are never changed once made, so copies of a volume share theirs.
        box = std::make_shared<const TraceVolume::eBox>(size.x, size.y, size.z);
    }

    float eVolume::BoxVolume() const
    {
        return box ? box->Volume() : 0.0f;
    }

    void eVolume::UpdatePosition()
    {
        world = owner ? MultiplyAffine(frame, owner->placement) : frame;
    }

    void eVolume::WorldCorners(GenericVec3 out[8]) const
    {
        if (box)
            box->LocalBounds().Corners(world, out);
        else
            for (int i = 0; i < 8; ++i)
                out[i] = world.o;
    }

    bool eVolume::ContainsPoint(const GenericVec3& worldPoint) const
    {
        if (!box)
            return false;
        Matrix4x3 inverse;
        if (!InvertAffineMatrix(inverse, world))
            return false;
        const GenericVec3 local = TransformPoint(worldPoint, inverse);
        const GenericVec3 half = box->HalfExtents();
        return std::abs(local.x) <= half.x && std::abs(local.y) <= half.y && std::abs(local.z) <= half.z;
    }

    bool VolumesTouch(const eVolume& a, const eVolume& b, ConvexContact& contact)
    {
        if (!a.Box() || !b.Box())
            return false;
        return VolumesContact(*a.Box(), *b.Box(), a.world, b.world, contact);
    }
}
