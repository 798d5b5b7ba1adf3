#include "geometry/view_frustum.h"

#include <atomic>
#include <cmath>

#include "geometry/bounding_object.h"

namespace ViewFrustum
{
std::atomic<bool> hazeEnabled{false};
std::atomic<float> hazeEnd{4200.0f};
std::atomic<float> hazeEndSquared{4200.0f * 4200.0f};

const GenericVec3 kClipCorners[8] = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0},
                                     {-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, 1, 1}};
} // namespace ViewFrustum

void SetFrustumHazeLimit(bool enabled, float endDistance)
{
    ViewFrustum::hazeEnd.store(endDistance, std::memory_order_relaxed);
    ViewFrustum::hazeEndSquared.store(endDistance * endDistance, std::memory_order_relaxed);
    ViewFrustum::hazeEnabled.store(enabled, std::memory_order_relaxed);
}

bool FrustumHazeEnabled() { return ViewFrustum::hazeEnabled.load(std::memory_order_relaxed); }
float FrustumHazeEndDistance() { return ViewFrustum::hazeEnd.load(std::memory_order_relaxed); }

void eViewFrustum::Build(const Matrix4* companionMatrix, const Matrix4* unprojectionMatrix)
{
    companion = companionMatrix;
    unprojection = unprojectionMatrix;
    mirrored = false;
    GenericVec3 c[8];
    Corners(c);
    planes[kLeft] = PlaneFromPoints(c[4], c[0], c[6]);
    planes[kRight] = PlaneFromPoints(c[3], c[1], c[7]);
    planes[kNear] = PlaneFromPoints(c[3], c[2], c[1]);
    planes[kBottom] = PlaneFromPoints(c[4], c[5], c[0]);
    planes[kFar] = PlaneFromPoints(c[4], c[6], c[5]);
    planes[kTop] = PlaneFromPoints(c[3], c[7], c[2]);

    const Matrix4& m = *unprojection;
    const GenericVec3 e0 = TransformPoint({0, 0, 0}, m);
    const GenericVec3 ex = TransformPoint({1, 0, 0}, m);
    const GenericVec3 ey = TransformPoint({0, 1, 0}, m);
    const GenericVec3 ez = TransformPoint({0, 0, 1}, m);
    const GenericVec3 fx = TransformPoint({1, 0, 1}, m);
    const float q = Length(fx - ez) / Length(ex - e0);
    right = ex - e0;
    up = ey - e0;
    forward = ez - e0;
    nearHalfWidth = ScaleToLengthInPlace(right, 1.0f);
    nearHalfHeight = ScaleToLengthInPlace(up, 1.0f);
    ScaleToLengthInPlace(forward, 1.0f);
    const float d = Length(ez - e0);
    if (std::fabs(q - 1.0f) <= 1e-5f)
    {
        nearDistance = 1.0f;
        farDistance = d;
    }
    else
    {
        nearDistance = d / (q - 1.0f);
        farDistance = nearDistance * q;
    }
    eye = e0 - forward * nearDistance;
    farToNear = farDistance / nearDistance;
    widthFactor = -2.0f * nearHalfWidth * farDistance;
    heightFactor = -2.0f * nearHalfHeight * farDistance;
}

void eViewFrustum::Corners(GenericVec3 out[8]) const
{
    for (int i = 0; i < 8; ++i)
        out[i] = TransformPoint(ViewFrustum::kClipCorners[i], *unprojection);
}

void eViewFrustum::Mirror(const Plane& m)
{
    const GenericVec3 mn = m.n;
    const auto reflect = [&](const GenericVec3& v) { return v - mn * (2.0f * Dot(mn, v)); };
    for (Plane& p : planes)
    {
        const GenericVec3 n2 = reflect(p.n);
        const GenericVec3 point = reflect(p.n * -p.d) - mn * (2.0f * m.d);
        p.n = n2;
        p.d = -Dot(n2, point);
    }
    mirrored = true;
}

bool eViewFrustum::IntersectsBox(const Box3& box, bool* inside, bool useLimit) const
{
    if (useLimit && FrustumHazeEnabled() && box.BeyondRange(eye, FrustumHazeEndDistance()))
        return false;
    bool fullyInside = true;
    for (const Plane& p : planes)
    {
        GenericVec3 far, near;
        for (int i = 0; i < 3; ++i)
        {
            far[i] = p.n[i] >= 0.0f ? box.max[i] : box.min[i];
            near[i] = p.n[i] >= 0.0f ? box.min[i] : box.max[i];
        }
        if (p.Distance(far) <= 0.0f)
            return false;
        if (inside && p.Distance(near) <= 0.0f)
            fullyInside = false;
    }
    if (inside)
        *inside = fullyInside;
    return true;
}

bool eViewFrustum::IntersectsSphere(const eBoundingSphere3& sphere) const
{
    if (FrustumHazeEnabled())
    {
        const float reach = FrustumHazeEndDistance() + sphere.radius;
        if (DistanceSquared(eye, sphere.center) > reach * reach)
            return false;
    }
    for (const Plane& p : planes)
        if (p.Distance(sphere.center) < -sphere.radius)
            return false;
    return true;
}

bool eViewFrustum::ContainsPoint(const GenericVec3& p) const
{
    if (FrustumHazeEnabled() &&
        DistanceSquared(eye, p) > ViewFrustum::hazeEndSquared.load(std::memory_order_relaxed))
        return false;
    for (const Plane& plane : planes)
        if (plane.Distance(p) < 0.0f)
            return false;
    return true;
}
