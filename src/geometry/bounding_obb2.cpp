#include <cmath>

#include "geometry/bounding_object.h"

#include "base/sim_math.h"

void eBoundingObb2::Corners(GenericVec2 out[4]) const
{
    const GenericVec2 u = axis * extent.x;
    const GenericVec2 v = RightNormal(axis) * extent.y;
    out[0] = center + u + v;
    out[1] = center + u - v;
    out[2] = center - u - v;
    out[3] = center - u + v;
}

eBoundingBox2& eBoundingObb2::Bounds2(eBoundingBox2& out) const
{
    GenericVec2 c[4];
    Corners(c);
    out.min = out.max = c[0];
    for (int i = 1; i < 4; ++i)
    {
        out.min = Min(out.min, c[i]);
        out.max = Max(out.max, c[i]);
    }
    return out;
}

eBoundingCircle2& eBoundingObb2::BoundingCircle(eBoundingCircle2& out) const
{
    out.center = center;
    out.radius = std::sqrt(extent.x * extent.x + extent.y * extent.y);
    return out;
}

bool eBoundingObb2::ContainsPoint2(const GenericVec2& p) const
{
    const GenericVec2 d = p - center;
    return std::fabs(Dot(d, axis)) <= extent.x && std::fabs(d.x * axis.y - d.y * axis.x) <= extent.y;
}

float FitObb2(std::span<const GenericVec3> points, eBoundingObb2& box, int n)
{
    float best = 1e38f;
    for (int i = 0; i < n; ++i)
    {
        const float theta = static_cast<float>(i) * 1.5707964f / static_cast<float>(n);
        const float c = SimMath::Cos(theta), s = SimMath::Sin(theta);
        float minAlong = 0.0f, maxAlong = 0.0f, minAcross = 0.0f, maxAcross = 0.0f;
        for (size_t k = 0; k < points.size(); ++k)
        {
            const GenericVec3& p = points[k];
            const float along = p.x * c + p.y * s;
            const float across = p.x * s - p.y * c;
            if (k == 0)
            {
                minAlong = maxAlong = along;
                minAcross = maxAcross = across;
                continue;
            }
            minAlong = along < minAlong ? along : minAlong;
            maxAlong = along > maxAlong ? along : maxAlong;
            minAcross = across < minAcross ? across : minAcross;
            maxAcross = across > maxAcross ? across : maxAcross;
        }
        const float area = (maxAlong - minAlong) * (maxAcross - minAcross);
        if (area < best)
        {
            best = area;
            const float midAlong = (minAlong + maxAlong) / 2.0f;
            const float midAcross = (minAcross + maxAcross) / 2.0f;
            box.center = {s * midAcross + c * midAlong, s * midAlong - c * midAcross};
            box.axis = {c, s};
            box.extent = {(maxAlong - minAlong) / 2.0f, (maxAcross - minAcross) / 2.0f};
        }
    }
    return best;
}
