#include "geometry/dynamic_volume.h"

#include "base/fatal_error.h"
#include "geometry/bounding_intersect.h"

void eDynamicSphere::StoreAsStatic(eBoundingVolume& target) const
{
    auto& s = static_cast<eBoundingSphere3&>(target);
    s.center = center;
    s.radius = radius;
}

void eDynamicCapsule::StoreAsStatic(eBoundingVolume& target) const
{
    auto& c = static_cast<eBoundingCapsule3&>(target);
    c.radius = radius;
    c.length = length;
    c.direction = axes.x;
    c.origin = center - axes.x * (length * 0.5f);
    c.destination = center + axes.x * (length * 0.5f);
}

void eDynamicLozenge::StoreAsStatic(eBoundingVolume& target) const
{
    auto& l = static_cast<eBoundingLozenge3&>(target);
    l.radius = radius;
    l.length = length;
    l.width = width;
    l.axes = axes;
    l.origin = center - axes.x * (length * 0.5f) - axes.y * (width * 0.5f);
}

std::unique_ptr<eDynamicBoundingVolume> eDynamicCompoundVolume::Clone() const
{
    auto copy = std::make_unique<eDynamicCompoundVolume>();
    copy->axes = axes;
    copy->center = center;
    for (const auto& part : parts)
        copy->parts.push_back(part->Clone());
    return copy;
}

namespace DynamicVolume
{
std::unique_ptr<eBoundingVolume> MakeStatic(const eDynamicBoundingVolume& dynamic)
{
    switch (dynamic.TypeCode())
    {
    case kDynamicSphere:
        return std::make_unique<eBoundingSphere3>();
    case kDynamicCapsule:
        return std::make_unique<eBoundingCapsule3>();
    case kDynamicLozenge:
        return std::make_unique<eBoundingLozenge3>();
    case kDynamicCompound:
        return std::make_unique<eCompoundVolume>();
    default:
        FatalError("eDynamicBoundingVolume", __LINE__, "unknown 3d bounding box type for intersection", APP_ERROR);
    }
}
} // namespace DynamicVolume

void eDynamicCompoundVolume::StoreAsStatic(eBoundingVolume& target) const
{
    if (target.TypeCode() != kCompoundVolume)
        FatalError("eCompoundVolume", __LINE__, "StoreAsStatic(): Target BoundingVolume must be compound!", APP_ERROR);
    auto& compound = static_cast<eCompoundVolume&>(target);
    for (const auto& part : parts)
    {
        std::unique_ptr<eBoundingVolume> copy = DynamicVolume::MakeStatic(*part);
        part->StoreAsStatic(*copy);
        compound.AddPart(std::move(copy));
    }
}

bool DynamicVolumeIntersect(const eDynamicBoundingVolume& dynamic, const eBoundingVolume& other)
{
    // The static copy lives on the caller's stack: tests run on several threads at once.
    const auto test = [&](eBoundingVolume&& scratch) {
        dynamic.StoreAsStatic(scratch);
        return BoundingVolumesIntersect(scratch.TypeCode(), scratch, other.TypeCode(), other);
    };
    switch (dynamic.TypeCode())
    {
    case kDynamicSphere: return test(eBoundingSphere3());
    case kDynamicCapsule: return test(eBoundingCapsule3());
    case kDynamicLozenge: return test(eBoundingLozenge3());
    case kDynamicCompound: return test(eCompoundVolume());
    default:
        FatalError("eDynamicBoundingVolume", __LINE__, "unknown 3d bounding box type for intersection", APP_ERROR);
    }
}
