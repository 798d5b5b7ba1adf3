#include "geometry/bounding_intersect.h"

#include <cmath>
#include <cstdint>

#include "base/fatal_error.h"
#include "geometry/primitive_distance.h"

namespace BoundingIntersect
{
constexpr int Key(int a, int b) { return a * 256 + b; }

eBoundingObb2 ObbFromBox(const Box2& b)
{
    return eBoundingObb2((b.min + b.max) * 0.5f, {1.0f, 0.0f}, (b.max - b.min) * 0.5f);
}

ePolygon2 PolygonFromBox(const Box2& b)
{
    return ePolygon2::FromQuad(b.min, {b.max.x, b.min.y}, b.max, {b.min.x, b.max.y});
}

ePolygon2 PolygonFromObb(const eBoundingObb2& box)
{
    GenericVec2 c[4];
    box.Corners(c);
    return ePolygon2::FromQuad(c[0], c[1], c[2], c[3]);
}

Segment3 SegmentOf(const eBoundingCapsule3& c) { return {c.origin, c.destination, c.direction, c.length}; }

Rectangle3 RectangleOf(const eBoundingLozenge3& l)
{
    return {l.length, l.width, l.axes.x, l.axes.y, l.axes.z, l.origin};
}

bool ObbObbMeet(const eBoundingObb2& A, const eBoundingObb2& B)
{
    const GenericVec2 a = A.axis, ap = RightNormal(a), b = B.axis, bp = RightNormal(b);
    const GenericVec2 d = B.center - A.center;
    const float ab = std::fabs(Dot(a, b)), axb = std::fabs(Cross(a, b));
    const float eA0 = A.extent.x, eA1 = A.extent.y, eB0 = B.extent.x, eB1 = B.extent.y;
    if (std::fabs(Dot(d, a)) > eA0 + eB0 * ab + eB1 * axb)
        return false;
    if (std::fabs(Dot(d, ap)) > eA1 + eB0 * axb + eB1 * ab)
        return false;
    if (std::fabs(Dot(d, b)) > eB0 + eA0 * ab + eA1 * axb)
        return false;
    if (std::fabs(Dot(d, bp)) > eB1 + eA0 * axb + eA1 * ab)
        return false;
    return true;
}

bool ObbCapsuleMeet(const eBoundingObb2& A, const eBoundingCapsule2& c)
{
    const GenericVec2 a = A.axis, ap = RightNormal(a);
    const GenericVec2 u = c.direction, up = RightNormal(u);
    const float h = c.length / 2.0f, r = c.radius;
    const float eA0 = A.extent.x, eA1 = A.extent.y;
    const GenericVec2 d = (c.origin + u * h) - A.center;
    if (std::fabs(Dot(d, a)) - eA0 - r - std::fabs(Dot(u, a)) * h > 0.0f)
        return false;
    if (std::fabs(Dot(d, ap)) - eA1 - r - std::fabs(Dot(u, ap)) * h > 0.0f)
        return false;
    if (std::fabs(Dot(d, up)) - r - eA0 * std::fabs(Dot(a, up)) - eA1 * std::fabs(Dot(ap, up)) > 0.0f)
        return false;
    if (std::fabs(Dot(d, u)) - r - h - eA0 * std::fabs(Dot(a, u)) - eA1 * std::fabs(Dot(ap, u)) > 0.0f)
        return false;
    return true;
}

template <class T>
const T& As(const eBoundingArea& a)
{
    return static_cast<const T&>(a);
}

// One lookup in the table of area pairs; false when the ordered pair is not in it.
bool AreaPair(int codeA, const eBoundingArea& a, int codeB, const eBoundingArea& b, bool& meets)
{
    switch (Key(codeA, codeB))
    {
    case Key(kBoundingBox2, kBoundingBox2):
    {
        const auto &A = As<eBoundingBox2>(a), &B = As<eBoundingBox2>(b);
        meets = B.min.x <= A.max.x && B.max.x >= A.min.x && B.min.y <= A.max.y && B.max.y >= A.min.y;
        return true;
    }
    case Key(kBoundingBox2, kBoundingCircle2):
    {
        const auto& A = As<eBoundingBox2>(a);
        const auto& C = As<eBoundingCircle2>(b);
        const GenericVec2 clamped = Max(A.min, Min(A.max, C.center));
        meets = C.radius * C.radius >= DistanceSquared(clamped, C.center);
        return true;
    }
    case Key(kBoundingBox2, kBoundingCapsule2):
    {
        const auto& C = As<eBoundingCapsule2>(b);
        meets = C.radius * C.radius >= DistanceBox2Segment2(As<eBoundingBox2>(a), C.Segment());
        return true;
    }
    case Key(kBoundingBox2, kBoundingPolygon2):
    {
        const auto& P = As<eBoundingPolygon2>(b);
        meets = PolygonFromBox(As<eBoundingBox2>(a)).PolygonDistance(P.polygon) <= P.radius;
        return true;
    }
    case Key(kBoundingCircle2, kBoundingCircle2):
    {
        const auto &A = As<eBoundingCircle2>(a), &B = As<eBoundingCircle2>(b);
        const float r = A.radius + B.radius;
        meets = r * r >= DistanceSquared(A.center, B.center);
        return true;
    }
    case Key(kBoundingCircle2, kBoundingCapsule2):
    {
        const auto& A = As<eBoundingCircle2>(a);
        const auto& C = As<eBoundingCapsule2>(b);
        const float r = A.radius + C.radius;
        meets = r * r >= C.Segment().DistanceSquared(A.center);
        return true;
    }
    case Key(kBoundingCircle2, kBoundingPolygon2):
    {
        const auto& A = As<eBoundingCircle2>(a);
        const auto& P = As<eBoundingPolygon2>(b);
        meets = P.polygon.PointDistance(A.center) <= P.radius + A.radius;
        return true;
    }
    case Key(kBoundingCapsule2, kBoundingCapsule2):
    {
        const auto &A = As<eBoundingCapsule2>(a), &B = As<eBoundingCapsule2>(b);
        const float r = A.radius + B.radius;
        meets = r * r >= DistanceSegment2Segment2(A.Segment(), B.Segment());
        return true;
    }
    case Key(kBoundingCapsule2, kBoundingPolygon2):
    {
        const auto& C = As<eBoundingCapsule2>(a);
        const auto& P = As<eBoundingPolygon2>(b);
        meets = ePolygon2::FromSegment(C.origin, C.destination).PolygonDistance(P.polygon) <= C.radius + P.radius;
        return true;
    }
    case Key(kBoundingObb2, kBoundingBox2):
        meets = ObbObbMeet(As<eBoundingObb2>(a), ObbFromBox(As<eBoundingBox2>(b)));
        return true;
    case Key(kBoundingObb2, kBoundingCircle2):
    {
        const auto& C = As<eBoundingCircle2>(b);
        meets = C.radius * C.radius >= ObbDistanceSquared(As<eBoundingObb2>(a), C.center);
        return true;
    }
    case Key(kBoundingObb2, kBoundingCapsule2):
        meets = ObbCapsuleMeet(As<eBoundingObb2>(a), As<eBoundingCapsule2>(b));
        return true;
    case Key(kBoundingObb2, kBoundingObb2):
        meets = ObbObbMeet(As<eBoundingObb2>(a), As<eBoundingObb2>(b));
        return true;
    case Key(kBoundingObb2, kBoundingPolygon2):
    {
        const auto& P = As<eBoundingPolygon2>(b);
        meets = P.radius >= ObbPolygonDistance(As<eBoundingObb2>(a), P.polygon);
        return true;
    }
    case Key(kBoundingPolygon2, kBoundingPolygon2):
    {
        const auto &A = As<eBoundingPolygon2>(a), &B = As<eBoundingPolygon2>(b);
        meets = A.polygon.PolygonDistance(B.polygon) <= A.radius + B.radius;
        return true;
    }
    default:
        break;
    }
    if (codeA == kCompoundArea && codeB >= kBoundingBox2 && codeB <= kCompoundArea)
    {
        // A compound against a compound descends into the parts like any other pair.
        meets = CompoundAreaIntersect(As<eCompoundArea>(a), b);
        return true;
    }
    return false;
}

// One lookup in the table of area distances; false when the ordered pair is not in it.
bool DistancePair(const eBoundingArea& a, const eBoundingArea& b, float& distance)
{
    const int codeA = a.TypeCode(), codeB = b.TypeCode();
    switch (Key(codeA, codeB))
    {
    case Key(kBoundingCircle2, kBoundingCircle2):
    {
        const auto &A = As<eBoundingCircle2>(a), &B = As<eBoundingCircle2>(b);
        distance = Distance(A.center, B.center) - (A.radius + B.radius);
        return true;
    }
    case Key(kBoundingCapsule2, kBoundingCircle2):
    {
        const auto& C = As<eBoundingCapsule2>(a);
        const auto& B = As<eBoundingCircle2>(b);
        distance = std::sqrt(C.Segment().DistanceSquared(B.center)) - (C.radius + B.radius);
        return true;
    }
    case Key(kBoundingCapsule2, kBoundingCapsule2):
    {
        const auto &A = As<eBoundingCapsule2>(a), &B = As<eBoundingCapsule2>(b);
        distance = std::sqrt(DistanceSegment2Segment2(A.Segment(), B.Segment())) - (A.radius + B.radius);
        return true;
    }
    case Key(kBoundingObb2, kBoundingCircle2):
    {
        const auto& B = As<eBoundingCircle2>(b);
        distance = std::sqrt(ObbDistanceSquared(As<eBoundingObb2>(a), B.center)) - B.radius;
        return true;
    }
    case Key(kBoundingObb2, kBoundingCapsule2):
    {
        const auto& C = As<eBoundingCapsule2>(b);
        distance = ObbPolygonDistance(As<eBoundingObb2>(a), ePolygon2::FromSegment(C.origin, C.destination)) - C.radius;
        return true;
    }
    case Key(kBoundingObb2, kBoundingObb2):
        distance = ObbObbDistance(As<eBoundingObb2>(a), As<eBoundingObb2>(b));
        return true;
    case Key(kBoundingObb2, kBoundingPolygon2):
    {
        const auto& P = As<eBoundingPolygon2>(b);
        distance = ObbPolygonDistance(As<eBoundingObb2>(a), P.polygon) - P.radius;
        return true;
    }
    case Key(kBoundingPolygon2, kBoundingCircle2):
    {
        const auto& P = As<eBoundingPolygon2>(a);
        const auto& B = As<eBoundingCircle2>(b);
        distance = P.polygon.PointDistance(B.center) - (P.radius + B.radius);
        return true;
    }
    case Key(kBoundingPolygon2, kBoundingCapsule2):
    {
        const auto& P = As<eBoundingPolygon2>(a);
        const auto& C = As<eBoundingCapsule2>(b);
        distance = P.polygon.PolygonDistance(ePolygon2::FromSegment(C.origin, C.destination)) - (P.radius + C.radius);
        return true;
    }
    case Key(kBoundingPolygon2, kBoundingPolygon2):
    {
        const auto &A = As<eBoundingPolygon2>(a), &B = As<eBoundingPolygon2>(b);
        distance = A.polygon.PolygonDistance(B.polygon) - (A.radius + B.radius);
        return true;
    }
    default:
        break;
    }
    // A box measures as the oriented box it is; a compound as its nearest part.
    if (codeA == kBoundingBox2)
    {
        const eBoundingObb2 box = ObbFromBox(As<eBoundingBox2>(a));
        distance = AreaDistance(box, b);
        return true;
    }
    if (codeA == kCompoundArea && codeB >= kBoundingBox2 && codeB <= kCompoundArea)
    {
        const auto& C = As<eCompoundArea>(a);
        if (C.parts.empty())
        {
            distance = AreaDistance(C.boundingCircle, b);
            return true;
        }
        distance = 3.4e38f;
        for (const auto& part : C.parts)
        {
            const float d = AreaDistance(*part, b);
            if (d < distance)
                distance = d;
        }
        return true;
    }
    return false;
}

// Squared distance between a box and the segment: the box distance along the segment is convex,
// so a golden-section search finds its least value.
template <class F>
float MinimiseConvex(F f, float lo, float hi, float& best)
{
    float a = lo, b = hi;
    constexpr float kRatio = 0.618034f;
    float x1 = b - (b - a) * kRatio, x2 = a + (b - a) * kRatio;
    float f1 = f(x1), f2 = f(x2);
    float bestX = f1 < f2 ? x1 : x2;
    best = f1 < f2 ? f1 : f2;
    for (int i = 0; i < 60 && best > 0.0f; ++i)
    {
        if (f1 < f2)
        {
            b = x2;
            x2 = x1;
            f2 = f1;
            x1 = b - (b - a) * kRatio;
            f1 = f(x1);
        }
        else
        {
            a = x1;
            x1 = x2;
            f1 = f2;
            x2 = a + (b - a) * kRatio;
            f2 = f(x2);
        }
        const float m = f1 < f2 ? f1 : f2;
        if (m < best)
        {
            best = m;
            bestX = f1 < f2 ? x1 : x2;
        }
    }
    for (const float end : {lo, hi})
    {
        const float v = f(end);
        if (v < best)
        {
            best = v;
            bestX = end;
        }
    }
    return bestX;
}

float BoxSegmentDistanceSquared(const Box3& box, const GenericVec3& start, const GenericVec3& vector)
{
    float best;
    MinimiseConvex([&](float t) { return box.DistanceSquared(start + vector * t); }, 0.0f, 1.0f, best);
    return best;
}

float BoxRectangleDistanceSquared(const Box3& box, const eBoundingLozenge3& l)
{
    const GenericVec3 side = l.axes.x * l.length;
    const GenericVec3 across = l.axes.y * l.width;
    float best;
    MinimiseConvex(
        [&](float s) { return BoxSegmentDistanceSquared(box, l.origin + side * s, across); }, 0.0f, 1.0f, best);
    return best;
}

// Areas meet volumes through the volume's shadow on the ground.
bool AreaVolumeMeet(int areaCode, const eBoundingArea& area, int volumeCode, const eBoundingVolume& volume,
                    bool areaFirst)
{
    const auto test = [&](int code, const eBoundingArea& shadow) {
        return areaFirst ? AreasIntersect(areaCode, area, code, shadow) : AreasIntersect(code, shadow, areaCode, area);
    };
    switch (volumeCode)
    {
    case kBoundingSphere3:
    {
        const auto& s = static_cast<const eBoundingSphere3&>(volume);
        return test(kBoundingCircle2, eBoundingCircle2(XY(s.center), s.radius));
    }
    case kBoundingCapsule3:
    {
        const auto& c = static_cast<const eBoundingCapsule3&>(volume);
        Segment2 seg;
        seg.Set(XY(c.origin), XY(c.destination));
        eBoundingCapsule2 shadow;
        shadow.origin = seg.start;
        shadow.destination = seg.end;
        shadow.direction = seg.direction;
        shadow.length = seg.length;
        shadow.radius = c.radius;
        return test(kBoundingCapsule2, shadow);
    }
    case kBoundingLozenge3:
    {
        const auto& l = static_cast<const eBoundingLozenge3&>(volume);
        const GenericVec3 u = l.axes.x * l.length, v = l.axes.y * l.width;
        eBoundingPolygon2 shadow;
        shadow.polygon = ePolygon2::FromQuad(XY(l.origin), XY(l.origin + u), XY(l.origin + u + v), XY(l.origin + v));
        shadow.radius = l.radius;
        return test(kBoundingPolygon2, shadow);
    }
    case kBoundingBox3:
    {
        // A box volume's shadow is its x-y box.
        const auto& b = static_cast<const eBoundingBox3&>(volume);
        return test(kBoundingBox2, eBoundingBox2(XY(b.min), XY(b.max)));
    }
    case kCompoundVolume:
    {
        // A compound volume's shadow is the union of its parts' shadows.
        for (const auto& part : static_cast<const eCompoundVolume&>(volume).parts)
            if (AreaVolumeMeet(areaCode, area, part->TypeCode(), *part, areaFirst))
                return true;
        return false;
    }
    default:
        FatalError("eBoundingObject", __LINE__, "Unknown SSV3 type bounding object", APP_ERROR);
    }
}
} // namespace BoundingIntersect


bool ObjectsIntersect(int codeA, const eBoundingObject& a, int codeB, const eBoundingObject& b)
{
    // A bounding handler is a box that knows how to turn: it meets others as the box it is.
    if (codeA == kBoundingHandler)
        codeA = kBoundingBox3;
    if (codeB == kBoundingHandler)
        codeB = kBoundingBox3;
    switch ((codeA & 0xF0) | (codeB >> 4))
    {
    case 0x11:
        return AreasIntersect(codeA, static_cast<const eBoundingArea&>(a), codeB, static_cast<const eBoundingArea&>(b));
    case 0x22:
        return BoundingVolumesIntersect(codeA, static_cast<const eBoundingVolume&>(a), codeB,
                                        static_cast<const eBoundingVolume&>(b));
    case 0x12:
        return BoundingIntersect::AreaVolumeMeet(codeA, static_cast<const eBoundingArea&>(a), codeB,
                              static_cast<const eBoundingVolume&>(b), true);
    case 0x21:
        return BoundingIntersect::AreaVolumeMeet(codeB, static_cast<const eBoundingArea&>(b), codeA,
                              static_cast<const eBoundingVolume&>(a), false);
    default:
        FatalError("eBoundingObject", __LINE__, "Unknown bounding object types combination", APP_ERROR);
    }
}

bool AreasIntersect(int codeA, const eBoundingArea& a, int codeB, const eBoundingArea& b)
{
    bool meets = false;
    if (BoundingIntersect::AreaPair(codeA, a, codeB, b, meets) || BoundingIntersect::AreaPair(codeB, b, codeA, a, meets))
        return meets;
    FatalError("eBoundingArea", __LINE__, "Unknown combination of bounding area types", APP_ERROR);
}

float AreaDistance(const eBoundingArea& a, const eBoundingArea& b)
{
    float distance = 0.0f;
    if (BoundingIntersect::DistancePair(a, b, distance) || BoundingIntersect::DistancePair(b, a, distance))
        return distance;
    FatalError("eBoundingArea", __LINE__, "Can't calculate distance between areas", APP_ERROR);
}

bool CompoundAreaIntersect(const eCompoundArea& compound, const eBoundingArea& other)
{
    const int otherCode = other.TypeCode();
    if (!AreasIntersect(kBoundingCircle2, compound.boundingCircle, otherCode, other))
        return false;
    for (const auto& part : compound.parts)
        if (AreasIntersect(otherCode, other, part->TypeCode(), *part))
            return true;
    return false;
}

bool BoundingVolumesIntersect(int codeA, const eBoundingVolume& a, int codeB, const eBoundingVolume& b)
{
    eDistanceResult r;
    const auto ssvRadius = [](const eBoundingVolume& v) { return static_cast<const eBoundingSSV3&>(v).radius; };
    const auto meets = [&](float distanceSquared) {
        const float radii = ssvRadius(a) + ssvRadius(b);
        return radii * radii >= distanceSquared;
    };
    const auto sphere = [](const eBoundingVolume& v) -> const eBoundingSphere3& {
        return static_cast<const eBoundingSphere3&>(v);
    };
    const auto capsule = [](const eBoundingVolume& v) { return BoundingIntersect::SegmentOf(static_cast<const eBoundingCapsule3&>(v)); };
    const auto lozenge = [](const eBoundingVolume& v) {
        return BoundingIntersect::RectangleOf(static_cast<const eBoundingLozenge3&>(v));
    };
    const auto box = [](const eBoundingVolume& v) -> const eBoundingBox3& {
        return static_cast<const eBoundingBox3&>(v);
    };

    switch (BoundingIntersect::Key(codeA, codeB))
    {
    case BoundingIntersect::Key(kBoundingSphere3, kBoundingSphere3):
        return meets(DistancePointPoint(r, sphere(a).center, sphere(b).center));
    case BoundingIntersect::Key(kBoundingSphere3, kBoundingCapsule3):
        return meets(DistanceSegmentPoint(r, capsule(b), sphere(a).center));
    case BoundingIntersect::Key(kBoundingCapsule3, kBoundingSphere3):
        return meets(DistanceSegmentPoint(r, capsule(a), sphere(b).center));
    case BoundingIntersect::Key(kBoundingSphere3, kBoundingLozenge3):
        return meets(DistanceRectanglePoint(r, lozenge(b), sphere(a).center));
    case BoundingIntersect::Key(kBoundingLozenge3, kBoundingSphere3):
        return meets(DistanceRectanglePoint(r, lozenge(a), sphere(b).center));
    case BoundingIntersect::Key(kBoundingCapsule3, kBoundingCapsule3):
        return meets(DistanceSegmentSegment(r, capsule(a), capsule(b)));
    case BoundingIntersect::Key(kBoundingCapsule3, kBoundingLozenge3):
        return meets(DistanceRectangleSegment(r, lozenge(b), capsule(a)));
    case BoundingIntersect::Key(kBoundingLozenge3, kBoundingCapsule3):
        return meets(DistanceRectangleSegment(r, lozenge(a), capsule(b)));
    case BoundingIntersect::Key(kBoundingLozenge3, kBoundingLozenge3):
        return meets(DistanceRectangleRectangle(r, lozenge(a), lozenge(b)));
    case BoundingIntersect::Key(kBoundingSphere3, kBoundingBox3):
        return sphere(a).radius * sphere(a).radius >= box(b).DistanceSquared(sphere(a).center);
    case BoundingIntersect::Key(kBoundingBox3, kBoundingSphere3):
        return sphere(b).radius * sphere(b).radius >= box(a).DistanceSquared(sphere(b).center);
    case BoundingIntersect::Key(kBoundingBox3, kBoundingBox3):
        return box(a).Intersects(box(b));
    // Box volumes against capsules and lozenges measure the box to the core directly.
    case BoundingIntersect::Key(kBoundingBox3, kBoundingCapsule3):
    case BoundingIntersect::Key(kBoundingCapsule3, kBoundingBox3):
    {
        const auto& c = static_cast<const eBoundingCapsule3&>(codeA == kBoundingBox3 ? b : a);
        const Box3& bx = box(codeA == kBoundingBox3 ? a : b);
        return c.radius * c.radius >= BoundingIntersect::BoxSegmentDistanceSquared(bx, c.origin, c.destination - c.origin);
    }
    case BoundingIntersect::Key(kBoundingBox3, kBoundingLozenge3):
    case BoundingIntersect::Key(kBoundingLozenge3, kBoundingBox3):
    {
        const auto& l = static_cast<const eBoundingLozenge3&>(codeA == kBoundingBox3 ? b : a);
        const Box3& bx = box(codeA == kBoundingBox3 ? a : b);
        return l.radius * l.radius >= BoundingIntersect::BoxRectangleDistanceSquared(bx, l);
    }
    default:
        break;
    }
    if (codeB == kCompoundVolume)
        return CompoundVolumeIntersect(static_cast<const eCompoundVolume&>(b), a);
    if (codeA == kCompoundVolume)
        return CompoundVolumeIntersect(static_cast<const eCompoundVolume&>(a), b);
    FatalError("eBoundingVolume", __LINE__, "Unknown combination of bounding area types", APP_ERROR);
}

bool CompoundVolumeIntersect(const eCompoundVolume& compound, const eBoundingVolume& other)
{
    const int otherCode = other.TypeCode();
    bool any = false;
    for (const auto& part : compound.parts)
        if (BoundingVolumesIntersect(otherCode, other, part->TypeCode(), *part))
            any = true;
    return any;
}

float ObbDistanceSquared(const eBoundingObb2& box, const GenericVec2& p)
{
    const GenericVec2 d = p - box.center;
    const float s = Dot(d, box.axis);
    const float t = Dot(d, RightNormal(box.axis));
    float cs = s, ct = t;
    if (cs < -box.extent.x)
        cs = -box.extent.x;
    else if (cs > box.extent.x)
        cs = box.extent.x;
    if (ct < -box.extent.y)
        ct = -box.extent.y;
    else if (ct > box.extent.y)
        ct = box.extent.y;
    return (cs - s) * (cs - s) + (ct - t) * (ct - t);
}

float ObbPolygonDistance(const eBoundingObb2& box, const ePolygon2& polygon)
{
    return BoundingIntersect::PolygonFromObb(box).PolygonDistance(polygon);
}

float ObbObbDistance(const eBoundingObb2& a, const eBoundingObb2& b)
{
    return BoundingIntersect::PolygonFromObb(a).PolygonDistance(BoundingIntersect::PolygonFromObb(b));
}

bool Box2Overlap(Box2& out, const Box2& a, const Box2& b)
{
    out.min = Max(a.min, b.min);
    out.max = Min(a.max, b.max);
    return out.min.x < out.max.x && out.min.y < out.max.y;
}

void Box2LineCrossings(const Box2& box, const GenericVec2& p, const GenericVec2& d, GenericVec2& behind,
                       GenericVec2& ahead)
{
    const GenericVec2 corners[4] = {box.min, {box.min.x, box.max.y}, box.max, {box.max.x, box.min.y}};
    for (int i = 0; i < 4; ++i)
    {
        const GenericVec2 k = corners[i], l = corners[(i + 1) % 4];
        const GenericVec2 e = UnitOrDefault(l - k);
        const float exd = Cross(e, d);
        if (!(std::fabs(exd) >= 1e-5f))
            continue;
        const float r = Cross(p - k, d) / exd;
        const GenericVec2 x = k + e * r;
        const float edge = DistanceSquared(l, k);
        if (edge > DistanceSquared(x, k) && edge > DistanceSquared(x, l))
        {
            if (Dot(d, x - p) < 0.0f)
                behind = x;
            else
                ahead = x;
        }
    }
}

void Box2FromBox3(Box2& out, const Box3& box)
{
    out.min = XY(box.min);
    out.max = XY(box.max);
}

bool CircleLensBounds(eBoundingCircle2& out, const eBoundingCircle2& a, const eBoundingCircle2& b)
{
    const float d = Distance(a.center, b.center);
    const float ra = a.radius, rb = b.radius;
    if (d > ra + rb)
        return false;
    if (rb >= ra + d)
        out = eBoundingCircle2(a.center, a.radius);
    else if (ra >= rb + d)
        out = eBoundingCircle2(b.center, b.radius);
    else if (d < ra || d < rb)
        out = ra < rb ? eBoundingCircle2(a.center, a.radius) : eBoundingCircle2(b.center, b.radius);
    else
    {
        const float k = (rb * rb - ra * ra + d * d) / (2.0f * d);
        out.center = b.center + (a.center - b.center) * (k / d);
        out.radius = std::sqrt(rb * rb - k * k);
    }
    return true;
}

bool SweptCirclesContact(const GenericVec2& a0, const GenericVec2& a1, float ra, const GenericVec2& b0,
                         const GenericVec2& b1, float rb, float out[2])
{
    const float r = ra + rb;
    const GenericVec2 d = b0 - a0;
    const GenericVec2 v = (b1 - b0) - (a1 - a0);
    if (LengthSquared(d) - r * r <= 0.0f)
    {
        out[0] = out[1] = 0.0f;
        return true;
    }
    const float a = LengthSquared(v);
    const float b = 2.0f * Dot(d, v);
    const float c = LengthSquared(d) - r * r;
    const float disc = b * b - 4.0f * a * c;
    if (a == 0.0f || disc < 0.0f)
        return false;
    const float root = std::sqrt(disc);
    out[0] = (-b - root) / (2.0f * a);
    out[1] = (-b + root) / (2.0f * a);
    return true;
}

AreaProximity::AreaProximity(const eBoundingArea& a) : code(a.TypeCode())
{
    if (code == kBoundingCapsule2 || code == kBoundingObb2)
        area = &a;
    a.BoundingCircle(circle);
}

GenericVec2 AreaProximity::AxisPoint(const GenericVec2& p) const
{
    if (code == kBoundingCapsule2)
    {
        const auto& c = static_cast<const eBoundingCapsule2&>(*area);
        float t = Dot(c.direction, p - c.origin);
        t = t < 0.0f ? 0.0f : (t > c.length ? c.length : t);
        return c.origin + c.direction * t;
    }
    if (code == kBoundingObb2)
    {
        const auto& b = static_cast<const eBoundingObb2&>(*area);
        const GenericVec2 d = p - b.center;
        const float e0 = b.extent.x, e1 = b.extent.y;
        if (e1 <= e0)
        {
            float s = Dot(d, b.axis);
            const float lim = e0 - e1;
            s = s < -lim ? -lim : (s > lim ? lim : s);
            return b.center + b.axis * s;
        }
        const GenericVec2 across = RightNormal(b.axis);
        float t = Dot(d, across);
        const float lim = e1 - e0;
        t = t < -lim ? -lim : (t > lim ? lim : t);
        return b.center + across * t;
    }
    return circle.center;
}

float AreaProximity::SurfaceDistance(const GenericVec2& p, GenericVec2& nearest) const
{
    // Around a point too close to measure a direction from, (1, 0) is used.
    const auto fromPoint = [&](const GenericVec2& c, float r) {
        const GenericVec2 d = p - c;
        const float len = Length(d);
        if (len * len <= 1e-5f)
        {
            nearest = c + GenericVec2{r, 0.0f};
            return -r;
        }
        nearest = c + d * (r / len);
        return len - r;
    };
    if (code == kBoundingCapsule2)
    {
        const auto& c = static_cast<const eBoundingCapsule2&>(*area);
        const float t = Dot(c.direction, p - c.origin);
        if (t < 0.0f || t > c.length)
            return fromPoint(t < 0.0f ? c.origin : c.destination, c.radius);
        const GenericVec2 u = c.direction;
        const float h = u.y * (p.x - c.origin.x) - u.x * (p.y - c.origin.y);
        nearest = c.origin + u * t + RightNormal(u) * (h > 0.0f ? c.radius : -c.radius);
        return std::fabs(h) - c.radius;
    }
    if (code == kBoundingObb2)
    {
        const auto& b = static_cast<const eBoundingObb2&>(*area);
        const GenericVec2 across = RightNormal(b.axis);
        const GenericVec2 d = p - b.center;
        float s = Dot(d, b.axis), t = Dot(d, across);
        const float e0 = b.extent.x, e1 = b.extent.y;
        if (std::fabs(s) <= e0 && std::fabs(t) <= e1)
        {
            const float toEnd = e0 - std::fabs(s), toSide = e1 - std::fabs(t);
            if (toSide < toEnd)
                t = t < 0.0f ? -e1 : e1;
            else
                s = s < 0.0f ? -e0 : e0;
            nearest = b.center + b.axis * s + across * t;
            return -(toSide < toEnd ? toSide : toEnd);
        }
        const float cs = s < -e0 ? -e0 : (s > e0 ? e0 : s);
        const float ct = t < -e1 ? -e1 : (t > e1 ? e1 : t);
        nearest = b.center + b.axis * cs + across * ct;
        return Distance(p, nearest);
    }
    return fromPoint(circle.center, circle.radius);
}
