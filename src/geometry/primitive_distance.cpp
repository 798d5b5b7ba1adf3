#include "geometry/primitive_distance.h"

#include <cmath>

namespace PrimitiveDistance
{
float Finish(eDistanceResult& r)
{
    r.delta = r.pointB - r.pointA;
    r.distanceSquared = LengthSquared(r.delta);
    return r.distanceSquared;
}

// Closest parameters of two segments given by start, unit direction and length. The parallel
// case (s = 0) is taken when |1 - b^2| is below the threshold.
template <class V>
void SegmentParameters(const V& startA, const V& uA, float lenA, const V& startB, const V& uB, float lenB,
                       float parallelThreshold, bool exactParallel, float& s, float& t)
{
    const V w = startB - startA;
    const float b = Dot(uA, uB);
    const float dA = Dot(uA, w);
    const float dB = Dot(uB, w);
    const float denom = 1.0f - b * b;
    const bool parallel = exactParallel ? denom == 0.0f : std::fabs(denom) < parallelThreshold;
    s = parallel ? 0.0f : Clamp((dA - dB * b) / denom, 0.0f, lenA);
    t = s * b - dB;
    if (t < 0.0f)
    {
        t = 0.0f;
        s = Clamp(dA, 0.0f, lenA);
    }
    else if (t > lenB)
    {
        t = lenB;
        s = Clamp(lenB * b + dA, 0.0f, lenA);
    }
}

// A segment rebuilt from its ends, with the dominant-axis direction when it has no length.
Segment3 MakeSegment3(const GenericVec3& start, const GenericVec3& end)
{
    Segment3 s;
    s.start = start;
    s.end = end;
    const GenericVec3 d = end - start;
    const float sq = LengthSquared(d);
    if (sq <= 1e-6f)
    {
        s.direction = DominantAxis(d);
        s.length = 0.0f;
    }
    else
    {
        s.length = std::sqrt(sq);
        s.direction = d / s.length;
    }
    return s;
}

struct Candidate
{
    float distanceSquared = 3.4e38f;
    float s = 0.0f, t = 0.0f, u = 0.0f; // rectangle parameters and segment parameter
    GenericVec3 pointA, pointB;
    bool overRectangle = false;
    GenericVec3 normalDelta;
};

void Offer(Candidate& best, const Candidate& c)
{
    if (c.distanceSquared < best.distanceSquared)
        best = c;
}

// The segment against the rectangle: the least distance with its closest points.
Candidate RectangleSegment(const Rectangle3& a, const Segment3& segment)
{
    const Segment3 seg = MakeSegment3(segment.start, segment.end);
    const GenericVec3 l0 = seg.start - a.origin, l1 = seg.end - a.origin;
    const float s0 = Dot(l0, a.axis0), t0 = Dot(l0, a.axis1), h0 = Dot(l0, a.normal);
    const float s1 = Dot(l1, a.axis0), t1 = Dot(l1, a.axis1), h1 = Dot(l1, a.normal);
    const auto inside = [&](float s, float t) { return s >= 0.0f && s <= a.extent0 && t >= 0.0f && t <= a.extent1; };
    const auto rectPoint = [&](float s, float t) { return a.origin + a.axis0 * s + a.axis1 * t; };

    Candidate best;
    if (inside(s0, t0) && inside(s1, t1))
    {
        best.overRectangle = true;
        best.normalDelta = h0 + h1 > 0.0f ? a.normal : -a.normal;
        if (h0 * h1 < 0.0f)
        {
            const float dn = Dot(seg.direction, a.normal);
            best.u = -h0 / dn;
            best.pointB = seg.start + seg.direction * best.u;
            const GenericVec3 local = best.pointB - a.origin;
            best.s = Dot(local, a.axis0);
            best.t = Dot(local, a.axis1);
            best.pointA = best.pointB;
            best.distanceSquared = 0.0f;
            return best;
        }
        const bool startNearer = std::fabs(h0) < std::fabs(h1);
        best.u = startNearer ? 0.0f : seg.length;
        best.pointB = startNearer ? seg.start : seg.end;
        best.s = startNearer ? s0 : s1;
        best.t = startNearer ? t0 : t1;
        best.pointA = rectPoint(best.s, best.t);
        best.distanceSquared = DistanceSquared(best.pointA, best.pointB);
        return best;
    }

    // A crossing through the inside of the rectangle.
    if (h0 * h1 < 0.0f)
    {
        const float k = h0 / (h0 - h1);
        const float s = s0 + (s1 - s0) * k, t = t0 + (t1 - t0) * k;
        if (inside(s, t))
        {
            Candidate c;
            c.distanceSquared = 0.0f;
            c.s = s;
            c.t = t;
            c.u = seg.length * k;
            c.pointB = seg.start + (seg.end - seg.start) * k;
            c.pointA = c.pointB;
            return c;
        }
    }
    // An end over the rectangle's face.
    const float hs[2] = {h0, h1}, ss[2] = {s0, s1}, ts[2] = {t0, t1};
    for (int e = 0; e < 2; ++e)
    {
        if (!inside(ss[e], ts[e]))
            continue;
        Candidate c;
        c.s = ss[e];
        c.t = ts[e];
        c.u = e == 0 ? 0.0f : seg.length;
        c.pointB = e == 0 ? seg.start : seg.end;
        c.pointA = rectPoint(c.s, c.t);
        c.distanceSquared = hs[e] * hs[e];
        Offer(best, c);
    }
    // The four edges of the rectangle.
    struct Edge { GenericVec3 start; GenericVec3 dir; float len; float s0, t0; int axis; };
    const Edge edges[4] = {
        {a.origin, a.axis0, a.extent0, 0.0f, 0.0f, 0},
        {a.origin + a.axis1 * a.extent1, a.axis0, a.extent0, 0.0f, a.extent1, 0},
        {a.origin, a.axis1, a.extent1, 0.0f, 0.0f, 1},
        {a.origin + a.axis0 * a.extent0, a.axis1, a.extent1, a.extent0, 0.0f, 1},
    };
    for (const Edge& e : edges)
    {
        float pe, ps;
        SegmentParameters(e.start, e.dir, e.len, seg.start, seg.direction, seg.length, 0.0f, true, pe, ps);
        Candidate c;
        c.s = e.axis == 0 ? pe : e.s0;
        c.t = e.axis == 1 ? pe : e.t0;
        c.u = ps;
        c.pointA = e.start + e.dir * pe;
        c.pointB = seg.start + seg.direction * ps;
        c.distanceSquared = DistanceSquared(c.pointA, c.pointB);
        Offer(best, c);
    }
    return best;
}
} // namespace PrimitiveDistance

float DistancePointPoint(eDistanceResult& r, const GenericVec3& a, const GenericVec3& b)
{
    r.pointA = a;
    r.pointB = b;
    return PrimitiveDistance::Finish(r);
}

float DistanceSegmentPoint(eDistanceResult& r, const Segment3& a, const GenericVec3& b)
{
    r.pointB = b;
    const float t = Dot(a.direction, b - a.start);
    if (t < 0.0f)
    {
        r.parameterA = 0.0f;
        r.pointA = a.start;
    }
    else if (t > a.length)
    {
        r.parameterA = a.length;
        r.pointA = a.end;
    }
    else
    {
        r.parameterA = t;
        r.pointA = a.start + a.direction * t;
    }
    return PrimitiveDistance::Finish(r);
}

float DistanceRectanglePoint(eDistanceResult& r, const Rectangle3& a, const GenericVec3& b)
{
    r.pointB = b;
    const GenericVec3 d = b - a.origin;
    r.parameterA = Clamp(Dot(d, a.axis0), 0.0f, a.extent0);
    r.parameterA2 = Clamp(Dot(d, a.axis1), 0.0f, a.extent1);
    r.pointA = a.origin + a.axis0 * r.parameterA + a.axis1 * r.parameterA2;
    return PrimitiveDistance::Finish(r);
}

float DistanceSegmentSegment(eDistanceResult& r, const Segment3& a, const Segment3& b)
{
    float s, t;
    PrimitiveDistance::SegmentParameters(a.start, a.direction, a.length, b.start, b.direction, b.length, 1e-5f,
                                         false, s, t);
    r.parameterA = s;
    r.parameterB = t;
    r.pointA = a.start + a.direction * s;
    r.pointB = b.start + b.direction * t;
    return PrimitiveDistance::Finish(r);
}

float DistanceRectangleSegment(eDistanceResult& r, const Rectangle3& a, const Segment3& b)
{
    const PrimitiveDistance::Candidate c = PrimitiveDistance::RectangleSegment(a, b);
    r.parameterA = c.s;
    r.parameterA2 = c.t;
    r.parameterB = c.u;
    r.pointA = c.pointA;
    r.pointB = c.pointB;
    PrimitiveDistance::Finish(r);
    if (c.overRectangle)
        r.delta = c.normalDelta;
    return r.distanceSquared;
}

float DistanceRectangleRectangle(eDistanceResult& r, const Rectangle3& a, const Rectangle3& b)
{
    using namespace PrimitiveDistance;
    const auto corner = [](const Rectangle3& q, float s, float t) { return q.origin + q.axis0 * s + q.axis1 * t; };
    struct Side { GenericVec3 from, to; };
    Candidate best;
    bool bestFlipped = false;
    for (int pass = 0; pass < 2; ++pass)
    {
        const Rectangle3& rect = pass == 0 ? a : b;
        const Rectangle3& other = pass == 0 ? b : a;
        const Side sides[4] = {
            {corner(other, 0, 0), corner(other, other.extent0, 0)},
            {corner(other, 0, other.extent1), corner(other, other.extent0, other.extent1)},
            {corner(other, 0, 0), corner(other, 0, other.extent1)},
            {corner(other, other.extent0, 0), corner(other, other.extent0, other.extent1)},
        };
        for (const Side& side : sides)
        {
            Segment3 seg;
            seg.start = side.from;
            seg.end = side.to;
            const Candidate c = RectangleSegment(rect, seg);
            if (c.distanceSquared < best.distanceSquared)
            {
                best = c;
                bestFlipped = pass == 1;
            }
        }
    }
    if (!bestFlipped)
    {
        r.pointA = best.pointA;
        r.pointB = best.pointB;
    }
    else
    {
        r.pointA = best.pointB;
        r.pointB = best.pointA;
    }
    const GenericVec3 la = r.pointA - a.origin, lb = r.pointB - b.origin;
    r.parameterA = Dot(la, a.axis0);
    r.parameterA2 = Dot(la, a.axis1);
    r.parameterB = Dot(lb, b.axis0);
    return Finish(r);
}

float DistanceSegment2Segment2(const Segment2& a, const Segment2& b)
{
    const GenericVec2 w = b.start - a.start;
    const float bb = Dot(a.direction, b.direction);
    const float dA = Dot(a.direction, w);
    const float dB = Dot(b.direction, w);
    const float denom = 1.0f - bb * bb;
    float s = 0.0f;
    if (!(std::fabs(denom) < 1e-5f))
    {
        const float raw = (dA - dB * bb) / denom;
        const float rawT = raw * bb - dB;
        if (raw >= 0.0f && raw <= a.length && rawT >= 0.0f && rawT <= b.length)
            return 0.0f;
        s = Clamp(raw, 0.0f, a.length);
    }
    float t = s * bb - dB;
    if (t < 0.0f)
    {
        t = 0.0f;
        s = Clamp(dA, 0.0f, a.length);
    }
    else if (t > b.length)
    {
        t = b.length;
        s = Clamp(b.length * bb + dA, 0.0f, a.length);
    }
    return LengthSquared((b.start + b.direction * t) - (a.start + a.direction * s));
}

float DistanceBox2Segment2(const Box2& box, const Segment2& segment)
{
    // Clip the segment's parameter range to the box (slabs); anything left means a shared point.
    const GenericVec2 d = segment.end - segment.start;
    float lo = 0.0f, hi = 1.0f;
    bool overlaps = true;
    for (int axis = 0; axis < 2 && overlaps; ++axis)
    {
        const float p = axis == 0 ? segment.start.x : segment.start.y;
        const float v = axis == 0 ? d.x : d.y;
        const float mn = axis == 0 ? box.min.x : box.min.y;
        const float mx = axis == 0 ? box.max.x : box.max.y;
        if (v == 0.0f)
        {
            overlaps = p >= mn && p <= mx;
            continue;
        }
        float t0 = (mn - p) / v, t1 = (mx - p) / v;
        if (t0 > t1)
        {
            const float k = t0;
            t0 = t1;
            t1 = k;
        }
        if (t0 > lo)
            lo = t0;
        if (t1 < hi)
            hi = t1;
        overlaps = lo <= hi;
    }
    if (overlaps)
        return 0.0f;
    const GenericVec2 c[4] = {box.min, {box.max.x, box.min.y}, box.max, {box.min.x, box.max.y}};
    float best = 3.4e38f;
    for (int i = 0; i < 4; ++i)
    {
        Segment2 side;
        side.Set(c[i], c[(i + 1) % 4]);
        float s, t;
        PrimitiveDistance::SegmentParameters(side.start, side.direction, side.length, segment.start,
                                             segment.direction, segment.length, 0.0f, true, s, t);
        const float dist = LengthSquared((segment.start + segment.direction * t) - (side.start + side.direction * s));
        if (dist < best)
            best = dist;
    }
    return best;
}
