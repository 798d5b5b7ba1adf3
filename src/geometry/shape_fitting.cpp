#include "geometry/shape_fitting.h"

#include "base/sim_math.h"

#include <cmath>

namespace ShapeFitting
{
GenericVec3 Mean(std::span<const GenericVec3> points)
{
    GenericVec3 sum;
    for (const GenericVec3& p : points)
        sum += p;
    return points.empty() ? sum : sum / static_cast<float>(points.size());
}

Matrix4x3 RotationRows(const GenericVec3& k, float cosTheta, float sinTheta)
{
    const float C = 1.0f - cosTheta, s = sinTheta;
    Matrix4x3 m;
    m.x = {k.x * k.x * C + cosTheta, k.x * k.y * C - k.z * s, k.x * k.z * C + k.y * s};
    m.y = {k.x * k.y * C + k.z * s, k.y * k.y * C + cosTheta, k.y * k.z * C - k.x * s};
    m.z = {k.x * k.z * C - k.y * s, k.y * k.z * C + k.x * s, k.z * k.z * C + cosTheta};
    m.o = {0.0f, 0.0f, 0.0f};
    return m;
}
} // namespace ShapeFitting

void TransformPointsToLocal(std::span<GenericVec3> points, const Matrix4x3& placement)
{
    Matrix4x3 inverse;
    if (!InvertAffineMatrix(inverse, placement))
        return;
    for (GenericVec3& p : points)
        p = TransformPoint(p, inverse);
}

void BoundsOfPoints(std::span<const GenericVec3> points, Box3& out)
{
    if (points.empty())
    {
        out = Box3{};
        return;
    }
    out.min = out.max = points[0];
    for (size_t i = 1; i < points.size(); ++i)
        out.Include(points[i]);
}

float MaxHorizontalRadius(std::span<const GenericVec3> points)
{
    float best = 0.0f;
    for (const GenericVec3& p : points)
    {
        const float r = std::sqrt(p.x * p.x + p.y * p.y);
        if (r > best)
            best = r;
    }
    return best;
}

float FitCircle(std::span<const GenericVec3> points, eBoundingCircle2& out)
{
    const GenericVec2 c = XY(ShapeFitting::Mean(points));
    float r = 0.0f;
    for (const GenericVec3& p : points)
    {
        const float d = Distance(c, XY(p));
        if (d > r)
            r = d;
    }
    out.center = c;
    out.radius = r;
    return kPi * r * r;
}

float FitSphere(std::span<const GenericVec3> points, GenericVec3& center, float& radius)
{
    center = ShapeFitting::Mean(points);
    radius = 0.0f;
    for (const GenericVec3& p : points)
    {
        const float d = Distance(center, p);
        if (d > radius)
            radius = d;
    }
    return 4.1887903f * radius * radius * radius;
}

float FitCapsuleAlongAxis(std::span<const GenericVec3> points, const GenericVec3& axis, GenericVec3& end1,
                          GenericVec3& end2, float& radius)
{
    const Matrix4x3 toZ = RotationBetween(axis, {0.0f, 0.0f, 1.0f});
    float zmin = 1e38f, zmax = -1e38f, cx = 0.0f, cy = 0.0f;
    for (const GenericVec3& p : points)
    {
        const GenericVec3 q = TransformVector(p, toZ);
        zmin = q.z < zmin ? q.z : zmin;
        zmax = q.z > zmax ? q.z : zmax;
        cx += q.x;
        cy += q.y;
    }
    if (points.empty())
    {
        // Nothing to wrap: a point capsule at the origin.
        end1 = end2 = {};
        radius = 0.0f;
        return 0.0f;
    }
    cx /= static_cast<float>(points.size());
    cy /= static_cast<float>(points.size());
    radius = 0.0f;
    for (const GenericVec3& p : points)
    {
        const GenericVec3 q = TransformVector(p, toZ);
        const float r = std::sqrt((q.x - cx) * (q.x - cx) + (q.y - cy) * (q.y - cy));
        if (r > radius)
            radius = r;
    }
    // The inverse of a rotation is its transpose.
    Matrix3 back;
    TransposeMatrix3(back, toZ.Rotation());
    end1 = TransformVector({cx, cy, zmin}, back);
    end2 = TransformVector({cx, cy, zmax}, back);
    return (1.3333334f * radius + (zmax - zmin)) * kPi * radius * radius;
}

void ProjectedRanges2(std::span<const GenericVec2> points, const GenericVec2& a, float along[2], float across[2])
{
    along[0] = along[1] = across[0] = across[1] = 0.0f;
    for (size_t i = 0; i < points.size(); ++i)
    {
        const GenericVec2& p = points[i];
        const float s = Dot(p, a);
        const float t = a.y * p.x - a.x * p.y;
        if (i == 0)
        {
            along[0] = along[1] = s;
            across[0] = across[1] = t;
            continue;
        }
        along[0] = s < along[0] ? s : along[0];
        along[1] = s > along[1] ? s : along[1];
        across[0] = t < across[0] ? t : across[0];
        across[1] = t > across[1] ? t : across[1];
    }
}

Matrix4x3 RotationFromAxisAngle(const GenericVec3& axis, float angle)
{
    return ShapeFitting::RotationRows(axis, SimMath::Cos(angle), SimMath::Sin(angle));
}

Matrix4x3 RotationBetween(const GenericVec3& a, const GenericVec3& b)
{
    float c = Dot(a, b);
    c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
    const float theta = SimMath::Acos(c);
    GenericVec3 k = Cross(b, a);
    const float sq = LengthSquared(k);
    if (sq > 1e-6f)
        k = k / std::sqrt(sq);
    else
        k = {0.0f, 0.0f, 1.0f};
    return ShapeFitting::RotationRows(k, SimMath::Cos(theta), SimMath::Sin(theta));
}
