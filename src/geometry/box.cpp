#include "geometry/box.h"

#include "base/sim_math.h"

#include <cmath>
#include <utility>

void Box3::Include(const GenericVec3& p)
{
    for (int i = 0; i < 3; ++i)
    {
        if (p[i] < min[i])
            min[i] = p[i];
        else if (p[i] > max[i])
            max[i] = p[i];
    }
}

void Box3::Merge(const Box3& other)
{
    for (int i = 0; i < 3; ++i)
    {
        if (other.min[i] < min[i])
            min[i] = other.min[i];
        if (other.max[i] > max[i])
            max[i] = other.max[i];
    }
}

void Box3::Repair()
{
    for (int i = 0; i < 3; ++i)
        if (min[i] > max[i])
            std::swap(min[i], max[i]);
}

void Box3::Corners(const Matrix4x3& placement, GenericVec3 out[8]) const
{
    const GenericVec3 ex = placement.x * (max.x - min.x);
    const GenericVec3 ey = placement.y * (max.y - min.y);
    const GenericVec3 ez = placement.z * (max.z - min.z);
    const GenericVec3 center = TransformPoint(Center(), placement);
    out[0] = center - (ex + ey + ez) * 0.5f;
    out[1] = out[0] + ex;
    out[2] = out[1] + ey;
    out[3] = out[2] - ex;
    out[4] = out[3] + ez;
    out[5] = out[4] - ey;
    out[6] = out[5] + ex;
    out[7] = out[6] + ey;
}

float Box3::DistanceSquared(const GenericVec3& p) const
{
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        float c = p[i];
        if (c < min[i])
            c = min[i];
        else if (c > max[i])
            c = max[i];
        sum += (p[i] - c) * (p[i] - c);
    }
    return sum;
}

bool Box3::Intersects(const Box3& other, bool* inside) const
{
    if (inside)
    {
        const bool within = other.min.x >= min.x && other.min.y >= min.y && other.min.z >= min.z &&
                            other.max.x <= max.x && other.max.y <= max.y && other.max.z <= max.z;
        *inside = within;
        if (within)
            return true;
    }
    return max.x >= other.min.x && other.max.x >= min.x && max.y >= other.min.y && other.max.y >= min.y &&
           max.z >= other.min.z && other.max.z >= min.z;
}

bool Box3::BeyondRange(const GenericVec3& p, float range) const
{
    const float reach = Length(HalfSize()) + range;
    return ::DistanceSquared(Center(), p) > reach * reach;
}

void TransformBox(Box3& out, const Box3& in, const Matrix4x3& m)
{
    const GenericVec3 c = in.Center();
    const GenericVec3 h = in.HalfSize();
    const GenericVec3 cw = TransformPoint(c, m);
    GenericVec3 hw;
    for (int j = 0; j < 3; ++j)
        hw[j] = std::fabs(h.x * m.x[j]) + std::fabs(h.y * m.y[j]) + std::fabs(h.z * m.z[j]);
    out.min = cw - hw;
    out.max = cw + hw;
}

Plane PlaneFromPoints(const GenericVec3& a, const GenericVec3& b, const GenericVec3& c)
{
    const GenericVec3 cr = Cross(b - a, c - a);
    const float sq = LengthSquared(cr);
    Plane p;
    if (sq <= 1e-6f)
        p.n = {0.0f, 0.0f, 1.0f};
    else
        p.n = cr / std::sqrt(sq);
    p.d = -Dot(p.n, a);
    return p;
}

bool PlaneBoxAbove(const Plane& plane, const Box3& box)
{
    const GenericVec3 c = box.Center();
    const GenericVec3 h = box.HalfSize();
    const float reach = std::fabs(h.x * plane.n.x) + std::fabs(h.y * plane.n.y) + std::fabs(h.z * plane.n.z);
    return plane.Distance(c) - reach > 0.0f;
}

Matrix4x3 ReflectionMatrix(const Plane& plane)
{
    const GenericVec3 n = plane.n;
    Matrix4x3 m;
    m.x = {1.0f - 2.0f * n.x * n.x, -2.0f * n.x * n.y, -2.0f * n.x * n.z};
    m.y = {-2.0f * n.x * n.y, 1.0f - 2.0f * n.y * n.y, -2.0f * n.y * n.z};
    m.z = {-2.0f * n.x * n.z, -2.0f * n.y * n.z, 1.0f - 2.0f * n.z * n.z};
    m.o = n * (-2.0f * plane.d);
    return m;
}

bool RayBoxClip::Run()
{
    for (int axis = 0; axis < 3; ++axis)
    {
        if (!(std::fabs(direction[axis]) > 1e-5f))
            continue;
        const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
        for (int face = 0; face < 2; ++face)
        {
            const float value = face == 0 ? box.min[axis] : box.max[axis];
            const float t = (value - origin[axis]) / direction[axis];
            const float c1 = origin[a1] + t * direction[a1];
            const float c2 = origin[a2] + t * direction[a2];
            if (c1 >= box.min[a1] && c1 <= box.max[a1] && c2 >= box.min[a2] && c2 <= box.max[a2])
            {
                hit = true;
                if (t < tMin)
                    tMin = t;
                if (t > tMax)
                    tMax = t;
            }
        }
    }
    return hit;
}

void Segment2::Set(const GenericVec2& p, const GenericVec2& q)
{
    start = p;
    end = q;
    const GenericVec2 d = q - p;
    length = SimMath::Hypot(d.x, d.y);
    direction = length > 1e-5f ? d / length : GenericVec2{1.0f, 0.0f};
}

float Segment2::DistanceSquared(const GenericVec2& p) const
{
    float t = Dot(direction, p - start);
    if (t < 0.0f)
        t = 0.0f;
    else if (t > length)
        t = length;
    return LengthSquared(p - start - direction * t);
}

void MakeSegment2(Segment2& out, const GenericVec2& start, const GenericVec2& end)
{
    out.start = start;
    out.end = end;
    const GenericVec2 d = end - start;
    const float sq = LengthSquared(d);
    if (sq <= 1e-5f)
    {
        out.direction = {1.0f, 0.0f};
        out.length = 0.0f;
        return;
    }
    out.length = std::sqrt(sq);
    out.direction = d / out.length;
}
