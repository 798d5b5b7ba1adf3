#include "geometry/geometric_queries.h"

#include <cmath>

#include "base/sim_math.h"
#include "geometry/csg.h"

namespace GeometricQueries
{
void FinishRecord(FeatureRecord& out)
{
    out.distance = ScaleToLength(out.direction, out.pointB - out.pointA, 1.0f);
}

float Cross2(float ax, float ay, float bx, float by) { return ax * by - ay * bx; }
} // namespace GeometricQueries

bool PointPointRecord(const GenericVec3& a, const GenericVec3& b, FeatureRecord& out)
{
    out.pointA = a;
    out.pointB = b;
    GeometricQueries::FinishRecord(out);
    return out.distance < 0.0f;
}

bool PlanePointRecord(const Plane& plane, const GenericVec3& p, FeatureRecord& out)
{
    out.distance = plane.Distance(p);
    out.direction = plane.n;
    out.pointA = p - plane.n * out.distance;
    out.pointB = p;
    return out.distance < 0.0f;
}

bool LinePointRecord(const Line3& line, const GenericVec3& p, FeatureRecord& out)
{
    const float s = Dot(p - line.origin, line.direction);
    out.pointA = line.origin + line.direction * s;
    out.pointB = p;
    GeometricQueries::FinishRecord(out);
    return false;
}

bool SegmentPointRecord(const SegmentRecord3& segment, const GenericVec3& p, FeatureRecord& out)
{
    const float vv = Dot(segment.vector, segment.vector);
    const float t = Clamp(vv > 0.0f ? Dot(p - segment.start, segment.vector) / vv : 0.0f, 0.0f, 1.0f);
    out.pointA = segment.start + segment.vector * t;
    out.pointB = p;
    GeometricQueries::FinishRecord(out);
    return false;
}

bool PlaneDiscRecord(const Plane& plane, const Disc3& disc, FeatureRecord& out)
{
    const GenericVec3& n = plane.n;
    const float a = Dot(n, disc.axis);
    GenericVec3 point = disc.center;
    if (!(std::fabs(a) + 1e-5f >= 1.0f))
    {
        const GenericVec3 g = n - disc.axis * a;
        const float sq = LengthSquared(g);
        if (sq > 1e-6f)
            point = disc.center - g * (disc.radius / std::sqrt(sq));
        else
            point = disc.center - DominantAxis(g) * disc.radius;
    }
    out.distance = plane.Distance(point);
    out.direction = n;
    out.pointA = point - n * out.distance;
    out.pointB = point;
    return out.distance < 0.0f;
}

bool LinePlaneRecord(const Line3& line, const Plane& plane, FeatureRecord& out)
{
    const float nu = Dot(plane.n, line.direction);
    if (std::fabs(nu) < 1e-5f)
        return false;
    const float t = -(Dot(plane.n, line.origin) + plane.d) / nu;
    out.pointA = out.pointB = line.origin + line.direction * t;
    out.direction = plane.n;
    out.distance = 0.0f;
    return true;
}

float RayPlaneParameter(const GenericVec3& origin, const GenericVec3& direction, const eCSGPlane3& plane)
{
    const float nu = Dot(plane.normal, direction);
    if (std::fabs(nu) < 1e-4f)
        return 1e38f;
    return (-plane.offset - Dot(plane.normal, origin)) / nu;
}

bool PointInTriangle2(const Triangle3& t, const GenericVec3& p)
{
    using GeometricQueries::Cross2;
    const GenericVec3* v[3] = {&t.a, &t.b, &t.c};
    for (int i = 0; i < 3; ++i)
    {
        const GenericVec3& from = *v[i];
        const GenericVec3& to = *v[(i + 1) % 3];
        if (Cross2(to.x - from.x, to.y - from.y, p.x - from.x, p.y - from.y) > 1e-4f)
            return false;
    }
    return true;
}

bool PointInTriangleProjected(const GenericVec3& n, const Triangle3& t, const GenericVec3& p)
{
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    int u, v;
    float sigma;
    if (ax >= ay && ax >= az)
    {
        u = 1;
        v = 2;
        sigma = n.x < -1e-5f ? 1.0f : (n.x > 1e-5f ? -1.0f : 0.0f);
    }
    else if (ay >= ax && ay >= az)
    {
        u = 0;
        v = 2;
        sigma = n.y < -1e-5f ? -1.0f : (n.y > 1e-5f ? 1.0f : 0.0f);
    }
    else if (az >= ax && az >= ay)
    {
        u = 0;
        v = 1;
        sigma = n.z < -1e-5f ? 1.0f : (n.z > 1e-5f ? -1.0f : 0.0f);
    }
    else
        return false; // a normal that is not a number
    const GenericVec3* vs[3] = {&t.a, &t.b, &t.c};
    for (int i = 0; i < 3; ++i)
    {
        const GenericVec3& from = *vs[i];
        const GenericVec3& to = *vs[(i + 1) % 3];
        const float c = GeometricQueries::Cross2(to[u] - from[u], to[v] - from[v], p[u] - from[u], p[v] - from[v]);
        if (sigma * c > 1e-4f)
            return false;
    }
    return true;
}

bool PointInAnyTriangle(const GenericVec3& normal, std::span<const Triangle3> triangles, const GenericVec3& p)
{
    for (size_t i = triangles.size(); i-- > 0;)
        if (PointInTriangleProjected(normal, triangles[i], p))
            return true;
    return false;
}

bool CircleTouchesTriangle2(const Triangle3& t, const GenericVec2& q, float r)
{
    const GenericVec2 v[3] = {XY(t.a), XY(t.b), XY(t.c)};
    for (int i = 0; i < 3; ++i)
    {
        const GenericVec2 from = v[i], to = v[(i + 1) % 3];
        if (!(Cross(to - from, q - from) > 1e-4f))
            continue;
        const float g = Dot(q - from, to - from);
        if (g > LengthSquared(to - from))
            return r * r > DistanceSquared(q, to);
        if (g < 0.0f)
            return r * r > DistanceSquared(q, from);
        Segment2 edge;
        MakeSegment2(edge, from, to);
        return r * r > edge.DistanceSquared(q);
    }
    return true;
}

bool ClampToBox(GenericVec3& out, const GenericVec3& p, const GenericVec3& h)
{
    bool moved = false;
    for (int i = 0; i < 3; ++i)
    {
        float c = p[i];
        if (c < -h[i])
            c = -h[i];
        else if (c > h[i])
            c = h[i];
        if (std::fabs(c - p[i]) > 1e-5f)
            moved = true;
        out[i] = c;
    }
    return moved;
}

float NearestFaceOffset(float c, float f1, float f2)
{
    return std::fabs(f1 - c) < std::fabs(f2 - c) ? f1 - c : f2 - c;
}

float PushToNearestFace(GenericVec3& q, const GenericVec3& p, const GenericVec3& h)
{
    int best = 0;
    float bestMove = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float move = NearestFaceOffset(p[i], -h[i], h[i]);
        if (i == 0 || std::fabs(move) < std::fabs(bestMove))
        {
            best = i;
            bestMove = move;
        }
    }
    q[best] += bestMove;
    return std::fabs(bestMove);
}

float SegmentClosestPoint(const GenericVec3& a, const GenericVec3& b, const GenericVec3& p, GenericVec3& q)
{
    const GenericVec3 ab = b - a;
    const float len2 = LengthSquared(ab);
    if (!(len2 > 0.0f))
    {
        q = a;
        return Distance(p, q);
    }
    const float t = Dot(p - a, ab) / len2;
    if (t > 1.0f)
        q = b;
    else if (t < 0.0f)
        q = a;
    else
        q = a + ab * t;
    return Distance(p, q);
}

float TriangleDistance(const GenericVec3& p, const Triangle3& t, GenericVec3& q)
{
    const eCSGPlane3 plane(t.c, t.b, t.a);
    const GenericVec3& n = plane.normal;
    if (Dot(Cross(t.a - t.b, n), p - t.a) > 0.0f)
        return SegmentClosestPoint(t.a, t.b, p, q);
    if (Dot(Cross(t.b - t.c, n), p - t.b) > 0.0f)
        return SegmentClosestPoint(t.b, t.c, p, q);
    if (Dot(Cross(t.c - t.a, n), p - t.c) > 0.0f)
        return SegmentClosestPoint(t.c, t.a, p, q);
    const float s = plane.Distance(p);
    q = p - n * s;
    return s;
}

Matrix4x3 RotationAroundX(float angle)
{
    const float c = SimMath::Cos(angle), s = SimMath::Sin(angle);
    return {{1, 0, 0}, {0, c, s}, {0, -s, c}, {0, 0, 0}};
}

bool SolveQuadratic(float a, float b, float c, float roots[2])
{
    const float d = b * b - 4.0f * a * c;
    if (d < 0.0f)
        return false;
    const float sq = std::sqrt(d);
    roots[0] = (-b - sq) / (2.0f * a);
    roots[1] = (sq - b) / (2.0f * a);
    return true;
}
