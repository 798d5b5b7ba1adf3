// Dynamic bounding volumes: swept-sphere volumes described around a placed frame (orientation
// rows u, v, w and a centre), the form in which colliders are convenient to place. They are
// tested by writing them into the matching static volume and testing that.
#pragma once

#include <memory>
#include <vector>

#include "geometry/bounding_object.h"

enum : int
{
    kDynamicSphere = 64,
    kDynamicCapsule = 65,
    kDynamicLozenge = 66,
    kDynamicCompound = 67,
};

class eDynamicBoundingVolume
{
public:
    Matrix3 axes;
    GenericVec3 center;

    virtual ~eDynamicBoundingVolume() = default;
    virtual std::unique_ptr<eDynamicBoundingVolume> Clone() const = 0;
    // The target must be the matching static kind (sphere, capsule, lozenge, compound volume).
    virtual void StoreAsStatic(eBoundingVolume& target) const = 0;
    virtual int TypeCode() const = 0;
};

class eDynamicSphere : public eDynamicBoundingVolume
{
public:
    float radius = 0.0f;

    std::unique_ptr<eDynamicBoundingVolume> Clone() const override { return std::make_unique<eDynamicSphere>(*this); }
    void StoreAsStatic(eBoundingVolume& target) const override;
    int TypeCode() const override { return kDynamicSphere; }
};

// The segment runs along u, centred on the centre.
class eDynamicCapsule : public eDynamicBoundingVolume
{
public:
    float radius = 0.0f;
    float length = 0.0f;

    std::unique_ptr<eDynamicBoundingVolume> Clone() const override { return std::make_unique<eDynamicCapsule>(*this); }
    void StoreAsStatic(eBoundingVolume& target) const override;
    int TypeCode() const override { return kDynamicCapsule; }
};

// The rectangle is spanned by u and v, centred on the centre.
class eDynamicLozenge : public eDynamicBoundingVolume
{
public:
    float radius = 0.0f;
    float length = 0.0f;
    float width = 0.0f;

    std::unique_ptr<eDynamicBoundingVolume> Clone() const override { return std::make_unique<eDynamicLozenge>(*this); }
    void StoreAsStatic(eBoundingVolume& target) const override;
    int TypeCode() const override { return kDynamicLozenge; }
};

class eDynamicCompoundVolume : public eDynamicBoundingVolume
{
public:
    std::vector<std::unique_ptr<eDynamicBoundingVolume>> parts;

    std::unique_ptr<eDynamicBoundingVolume> Clone() const override;
    // Fills the compound volume target with a static copy of every part, in order.
    void StoreAsStatic(eBoundingVolume& target) const override;
    int TypeCode() const override { return kDynamicCompound; }
};

// The dynamic volume, written into a static one of its kind, against a static volume.
bool DynamicVolumeIntersect(const eDynamicBoundingVolume& dynamic, const eBoundingVolume& other);
