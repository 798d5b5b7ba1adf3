#include "geometry/mesh_clipper.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "geometry/geometric_queries.h"
#include "geometry/polygon.h"

namespace MeshClipperLocal
{
    // One clip at a time in the whole process.
    std::mutex clipLock;

    constexpr float kWeldTolerance = 1e-5f;

    int64_t WeldCell(float v)
    {
        return static_cast<int64_t>(std::floor(static_cast<double>(v) / 1e-5));
    }

    uint64_t WeldKey(int64_t cx, int64_t cy)
    {
        return (static_cast<uint64_t>(cx) * 0x9E3779B97F4A7C15ull) ^ static_cast<uint64_t>(cy);
    }
}

void AddClipTriangle(std::vector<eClipTriangle>& list, const GenericVec2& c0, const GenericVec2& c1,
                     const GenericVec2& c2, int32_t source)
{
    eClipTriangle t;
    t.corner[0] = c0;
    t.corner[1] = c1;
    t.corner[2] = c2;
    t.source = source;
    list.push_back(t);
}

bool IntersectLines(const GenericVec2& a, const GenericVec2& d, const GenericVec2& p, const GenericVec2& e, float& t,
                    float& s)
{
    const float den = Cross(e, d);
    if (std::fabs(den) < 1e-5f)
    {
        t = s = 0.0f;
        return false;
    }
    const GenericVec2 ap = p - a;
    t = Cross(e, ap) / den;
    s = Cross(d, ap) / den;
    return true;
}

bool SplitTriangle(const GenericVec2& a, const GenericVec2& b, const GenericVec2& u, float length,
                   const eClipTriangle& triangle, std::vector<eClipTriangle>& scratch)
{
    const GenericVec2* c = triangle.corner;
    const GenericVec2 e[3] = {c[1] - c[0], c[2] - c[1], c[0] - c[2]};
    auto inside = [&](const GenericVec2& p) {
        for (int i = 0; i < 3; ++i)
        {
            if (Cross(e[i], p - c[i]) > 0.0f)
                return false;
        }
        return true;
    };
    const bool endInside = inside(a) || inside(b);
    float t[3], s[3];
    bool crossed[3];
    for (int k = 0; k < 3; ++k)
        crossed[k] = IntersectLines(a, u, c[k], e[k], t[k], s[k]) && s[k] >= 0.0f && s[k] <= 1.0f;
    if (!endInside)
    {
        for (int k = 0; k < 3; ++k)
        {
            if (crossed[k] && !(t[k] >= 0.0f && t[k] <= length))
                return false;
        }
    }
    // The first pair of crossed edges in the order (0, 1), (1, 2), (2, 0). A pair whose two
    // crossings meet in their shared corner (the line runs through that corner) cuts nothing:
    // taking it would leave the triangle whole, so the next pair, which does cut, is used.
    int k = -1;
    GenericVec2 P, Q;
    for (int i = 0; i < 3 && k < 0; ++i)
    {
        const int i1 = (i + 1) % 3;
        if (!crossed[i] || !crossed[i1])
            continue;
        P = c[i] + e[i] * s[i];
        Q = c[i1] + e[i1] * s[i1];
        if (std::fabs(P.x - Q.x) <= 1e-5f && std::fabs(P.y - Q.y) <= 1e-5f)
            continue;
        k = i;
    }
    if (k < 0)
        return false;
    const int k1 = (k + 1) % 3, m = (k + 2) % 3;
    const int32_t source = triangle.source;
    AddClipTriangle(scratch, P, c[k1], Q, source);
    const float W = Length(c[k] - Q);
    const float Y = Length(c[m] - P);
    if (Y > W)
    {
        AddClipTriangle(scratch, c[k], P, Q, source);
        AddClipTriangle(scratch, c[k], Q, c[m], source);
    }
    else
    {
        AddClipTriangle(scratch, P, Q, c[m], source);
        AddClipTriangle(scratch, c[k], P, c[m], source);
    }
    return true;
}

bool ClipWeldLess(const GenericVec2& a, const GenericVec2& b)
{
    if (std::fabs(a.x - b.x) <= MeshClipperLocal::kWeldTolerance)
    {
        if (std::fabs(a.y - b.y) <= MeshClipperLocal::kWeldTolerance)
            return false;
        return a.y < b.y;
    }
    return a.x < b.x;
}

// --- eMeshClipper --------------------------------------------------------------------------------

void eMeshClipper::CutByEdgeLocked(const GenericVec2& a, const GenericVec2& b)
{
    GenericVec2 u = b - a;
    if (LengthSquared(u) <= 1e-5f)
        u = GenericVec2{1.0f, 0.0f};
    else
        u = u / Length(u);
    const GenericVec2 a1 = a + u * 0.001f;
    const GenericVec2 b1 = b - u * 0.001f;
    const float length = Length(a1 - b1);
    const size_t existing = triangles.size();
    for (size_t i = 0; i < existing; ++i)
    {
        if (triangles[i].source == -1)
            continue;
        if (SplitTriangle(a1, b1, u, length, triangles[i], scratch))
            triangles[i].source = -1;
    }
    triangles.insert(triangles.end(), scratch.begin(), scratch.end());
    scratch.clear();
}

void eMeshClipper::CutByPolygon(const ePolygon2& polygon)
{
    std::lock_guard<std::mutex> guard(MeshClipperLocal::clipLock);
    CutByPolygonLocked(polygon);
}

void eMeshClipper::CutByPolygonLocked(const ePolygon2& polygon)
{
    for (const ePolygonEdge& edge : polygon.edges)
        CutByEdgeLocked(edge.a, edge.b);
}

void eMeshClipper::CutBySegment(const GenericVec2& a, const GenericVec2& b)
{
    std::lock_guard<std::mutex> guard(MeshClipperLocal::clipLock);
    CutByEdgeLocked(a, b);
}

uint32_t eMeshClipper::Weld(const GenericVec2& p)
{
    using namespace MeshClipperLocal;
    const int64_t cx = WeldCell(p.x), cy = WeldCell(p.y);
    uint32_t found = UINT32_MAX;
    for (int64_t dx = -1; dx <= 1; ++dx)
    {
        for (int64_t dy = -1; dy <= 1; ++dy)
        {
            const auto cell = weldCells.find(WeldKey(cx + dx, cy + dy));
            if (cell == weldCells.end())
                continue;
            for (uint32_t number : cell->second)
            {
                const GenericVec2& q = positions[number];
                if (number < found && std::fabs(q.x - p.x) <= kWeldTolerance && std::fabs(q.y - p.y) <= kWeldTolerance)
                    found = number;
            }
        }
    }
    if (found != UINT32_MAX)
        return found;
    const uint32_t number = static_cast<uint32_t>(positions.size());
    positions.push_back(p);
    weldCells[WeldKey(cx, cy)].push_back(number);
    return number;
}

void eMeshClipper::Clip(const ePolygon2& polygon, int32_t mode)
{
    std::lock_guard<std::mutex> guard(MeshClipperLocal::clipLock);
    CutByPolygonLocked(polygon);
    const float third = static_cast<float>(1.0 / 3.0);
    for (const eClipTriangle& t : triangles)
    {
        if (t.source == -1)
            continue;
        const GenericVec2 centroid{(t.corner[0].x + t.corner[1].x + t.corner[2].x) * third,
                                   (t.corner[0].y + t.corner[1].y + t.corner[2].y) * third};
        const float d = polygon.PointDistance(centroid);
        if (mode == ClipKeepInside && d > 0.0f)
            continue;
        if (mode == ClipKeepOutside && d < 0.0f)
            continue;
        const uint32_t n0 = Weld(t.corner[0]);
        const uint32_t n1 = Weld(t.corner[1]);
        const uint32_t n2 = Weld(t.corner[2]);
        if (n0 == n1 || n1 == n2 || n0 == n2)
            continue;  // collapsed under welding
        eClippedTriangle out;
        // Numbers past 16 bits wrap; such a result is refused by ResultUsable.
        out.index[0] = static_cast<uint16_t>(n0);
        out.index[1] = static_cast<uint16_t>(n1);
        out.index[2] = static_cast<uint16_t>(n2);
        out.source = t.source;
        output.push_back(out);
    }
    for (auto& cell : weldCells)
        cell.second.clear();
}

bool eMeshClipper::ResultUsable() const
{
    return !output.empty() && positions.size() <= kMaxClipPositions && output.size() <= kMaxClipPositions;
}

void eMeshClipper::Reset()
{
    triangles.clear();
    positions.clear();
    output.clear();
    scratch.clear();
    weldCells.clear();
}

void eMeshClipper::WriteMesh(const VertexAccess::eAccessor& destination, uint16_t* destinationIndices,
                             const VertexAccess::eAccessor& source, const uint16_t* sourceIndices) const
{
    using namespace VertexAccess;
    for (size_t r = 0; r < output.size(); ++r)
    {
        for (int k = 0; k < 3; ++k)
            destinationIndices[3 * r + static_cast<size_t>(k)] = output[r].index[k];
    }
    const bool destNormal = destination.Has(ElementNormal);
    const bool destColour = destination.Has(ElementColor);
    const bool sourceColour = source.Has(ElementColor);
    const int32_t texCoords = destination.Layout() ? destination.Layout()->Count(ElementTexCoord) : 0;
    for (const eClippedTriangle& r : output)
    {
        const size_t base = 3 * static_cast<size_t>(r.source);
        const int32_t s[3] = {sourceIndices[base], sourceIndices[base + 1], sourceIndices[base + 2]};
        eTriangleInterpolator in;
        in.Build(source.ReadVec3(s[0], ElementPosition), source.ReadVec3(s[1], ElementPosition),
                 source.ReadVec3(s[2], ElementPosition));
        const bool interpolated = in.valid && std::fabs(in.plane.normal.z) >= 0.001f;
        for (int k = 0; k < 3; ++k)
        {
            const int32_t n = r.index[k];
            if (!interpolated)
            {
                destination.WriteVec3(n, ElementPosition, source.ReadVec3(s[0], ElementPosition));
                if (destNormal)
                    destination.WriteVec3(n, ElementNormal, source.ReadVec3(s[0], ElementNormal));
                if (destColour)
                    destination.WriteU32(n, ElementColor, 0xFFFFFFFFu);
                for (int j = 0; j < texCoords; ++j)
                    destination.WriteVec2(n, ElementTexCoord, source.ReadVec2(s[0], ElementTexCoord, j), j);
                continue;
            }
            in.SetPoint(positions[static_cast<size_t>(n)]);
            destination.WriteVec3(n, ElementPosition, in.Point());
            if (destNormal)
            {
                const GenericVec3 a = source.ReadVec3(s[0], ElementNormal);
                const GenericVec3 b = source.ReadVec3(s[1], ElementNormal);
                const GenericVec3 c = source.ReadVec3(s[2], ElementNormal);
                GenericVec3 normal{in.Interpolate(a.x, b.x, c.x), in.Interpolate(a.y, b.y, c.y),
                                   in.Interpolate(a.z, b.z, c.z)};
                if (LengthSquared(normal) > 1e-6f)
                    normal = normal / Length(normal);
                else
                    normal = GenericVec3{0.0f, 0.0f, 1.0f};
                destination.WriteVec3(n, ElementNormal, normal);
            }
            if (destColour)
            {
                uint32_t colour = 0xFFFFFFFFu;
                if (sourceColour)
                    colour = InterpolateColour(in, source.ReadU32(s[0], ElementColor), source.ReadU32(s[1], ElementColor),
                                               source.ReadU32(s[2], ElementColor));
                destination.WriteU32(n, ElementColor, colour);
            }
            for (int j = 0; j < texCoords; ++j)
            {
                const GenericVec2 a = source.ReadVec2(s[0], ElementTexCoord, j);
                const GenericVec2 b = source.ReadVec2(s[1], ElementTexCoord, j);
                const GenericVec2 c = source.ReadVec2(s[2], ElementTexCoord, j);
                destination.WriteVec2(n, ElementTexCoord,
                                      GenericVec2{in.Interpolate(a.x, b.x, c.x), in.Interpolate(a.y, b.y, c.y)}, j);
            }
        }
    }
}

// --- eTriangleInterpolator -----------------------------------------------------------------------

void eTriangleInterpolator::Build(const GenericVec3& p0, const GenericVec3& p1, const GenericVec3& p2)
{
    plane = eCSGPlane3(p0, p1, p2);
    point[0] = p0.x;
    point[1] = p0.y;
    point[2] = p0.z;
    point[3] = 1.0f;
    droppedAxis = -1;
    Matrix3 corners;
    corners.x = GenericVec3{p0.x, p1.x, p2.x};
    corners.y = GenericVec3{p0.y, p1.y, p2.y};
    corners.z = GenericVec3{p0.z, p1.z, p2.z};
    const GenericVec3 n = plane.normal;
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (az >= ax && az >= ay)
        droppedAxis = 2;
    else if (ay >= ax && ay >= az)
        droppedAxis = 1;
    else if (ax >= ay && ax >= az)
        droppedAxis = 0;
    if (droppedAxis >= 0)
        corners[droppedAxis] = GenericVec3{1.0f, 1.0f, 1.0f};
    matrix = corners;
    valid = InvertMatrix3(matrix, corners);
}

float eTriangleInterpolator::SetPoint(const GenericVec2& q)
{
    const float height = RayPlaneParameter(GenericVec3{q.x, q.y, 0.0f}, GenericVec3{0.0f, 0.0f, 1.0f}, plane);
    point[0] = q.x;
    point[1] = q.y;
    point[2] = height;
    point[3] = 1.0f;
    return height;
}

float eTriangleInterpolator::Interpolate(float f0, float f1, float f2) const
{
    float k[3];
    for (int j = 0; j < 3; ++j)
        k[j] = f0 * matrix.x[j] + f1 * matrix.y[j] + f2 * matrix.z[j];
    float c = 0.0f;
    if (droppedAxis >= 0)
    {
        c = k[droppedAxis];
        k[droppedAxis] = 0.0f;
    }
    return k[0] * point[0] + k[1] * point[1] + k[2] * point[2] + c * point[3];
}

uint32_t InterpolateColour(const eTriangleInterpolator& interpolator, uint32_t c0, uint32_t c1, uint32_t c2)
{
    uint32_t packed = 0;
    for (int channel = 0; channel < 4; ++channel)
    {
        const int shift = 8 * channel;
        const float v = interpolator.Interpolate(float((c0 >> shift) & 0xff), float((c1 >> shift) & 0xff),
                                                 float((c2 >> shift) & 0xff));
        // Rounding can carry a value a hair past the byte's range; it stays in the channel.
        const int byte = std::clamp(static_cast<int>(v), 0, 255);
        packed |= static_cast<uint32_t>(byte) << shift;
    }
    return packed;
}
