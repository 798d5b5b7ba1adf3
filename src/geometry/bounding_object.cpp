#include "geometry/bounding_object.h"

#include "base/sim_math.h"

#include <cmath>

namespace BoundingObjects
{
constexpr float kUnlimited = 1e38f;

// Either dimension: the box grows to hold the point.
template <class Box, class Vec>
void GrowBox(Box& out, const Vec& p)
{
    out.min = Min(out.min, p);
    out.max = Max(out.max, p);
}
} // namespace BoundingObjects

// ---- family bases -------------------------------------------------------------------------------

eBoundingBox3& eBoundingArea::Bounds3(eBoundingBox3& out) const
{
    eBoundingBox2 b;
    Bounds2(b);
    out.min = {b.min.x, b.min.y, -BoundingObjects::kUnlimited};
    out.max = {b.max.x, b.max.y, BoundingObjects::kUnlimited};
    return out;
}

std::unique_ptr<eBoundingArea> eBoundingArea::CloneArea() const
{
    return std::unique_ptr<eBoundingArea>(static_cast<eBoundingArea*>(Clone().release()));
}

std::unique_ptr<eBoundingVolume> eBoundingVolume::CloneVolume() const
{
    return std::unique_ptr<eBoundingVolume>(static_cast<eBoundingVolume*>(Clone().release()));
}

// ---- Box2 ---------------------------------------------------------------------------------------

bool eBoundingBox2::ContainsBox(const Box3& box) const
{
    return box.min.x >= min.x && box.min.y >= min.y && max.x >= box.max.x && max.y >= box.max.y;
}

eBoundingBox2& eBoundingBox2::Bounds2(eBoundingBox2& out) const
{
    out.min = min;
    out.max = max;
    return out;
}

eBoundingCircle2& eBoundingBox2::BoundingCircle(eBoundingCircle2& out) const
{
    const GenericVec2 c = (min + max) * 0.5f;
    const float sum = (c.y - min.y) * (c.y - min.y) + (c.x - min.x) * (c.x - min.x);
    out.center = c;
    out.radius = sum > 0.0f ? std::sqrt(sum) : 0.0f;
    return out;
}

bool eBoundingBox2::ContainsPoint2(const GenericVec2& p) const
{
    return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y;
}

void eBoundingBox2::MoveTo2(const GenericVec2& point)
{
    const GenericVec2 h = (max - min) * 0.5f;
    min = point - h;
    max = point + h;
}

void eBoundingBox2::Move2(const GenericVec2& delta)
{
    min += delta;
    max += delta;
}

float eBoundingBox2::Area() const { return (max.x - min.x) * (max.y - min.y); }

// ---- Circle2 ------------------------------------------------------------------------------------

bool eBoundingCircle2::ContainsBox(const Box3& box) const
{
    const GenericVec2 bc{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f};
    const GenericVec2 h{(box.max.x - box.min.x) * 0.5f, (box.max.y - box.min.y) * 0.5f};
    return radius >= Distance(center, bc) + SimMath::Hypot(h.x, h.y);
}

eBoundingBox2& eBoundingCircle2::Bounds2(eBoundingBox2& out) const
{
    out.min = center - GenericVec2{radius, radius};
    out.max = center + GenericVec2{radius, radius};
    return out;
}

eBoundingCircle2& eBoundingCircle2::BoundingCircle(eBoundingCircle2& out) const
{
    out.center = center;
    out.radius = radius;
    return out;
}

bool eBoundingCircle2::ContainsPoint2(const GenericVec2& p) const
{
    return radius * radius >= DistanceSquared(center, p);
}

float eBoundingCircle2::Area() const { return radius * radius * kPi; }

// ---- Capsule2 -----------------------------------------------------------------------------------

eBoundingCapsule2::eBoundingCapsule2(const GenericVec2& from, const GenericVec2& to, float r) : radius(r)
{
    SetSegment(from, to);
}

void eBoundingCapsule2::SetSegment(const GenericVec2& from, const GenericVec2& to)
{
    origin = from;
    destination = to;
    const GenericVec2 d = to - from;
    const float sq = LengthSquared(d);
    if (sq > 1e-5f)
    {
        length = std::sqrt(sq);
        direction = d / length;
    }
    else
    {
        length = 0.0f;
        direction = {1.0f, 0.0f};
    }
}

eBoundingBox2& eBoundingCapsule2::Bounds2(eBoundingBox2& out) const
{
    const GenericVec2 r{radius, radius};
    out.min = Min(origin, destination) - r;
    out.max = Max(origin, destination) + r;
    return out;
}

eBoundingCircle2& eBoundingCapsule2::BoundingCircle(eBoundingCircle2& out) const
{
    out.center = (origin + destination) * 0.5f;
    out.radius = length * 0.5f + radius;
    return out;
}

bool eBoundingCapsule2::ContainsPoint2(const GenericVec2& p) const
{
    const float t = Clamp(Dot(direction, p - origin), 0.0f, length);
    return radius * radius >= LengthSquared(p - origin - direction * t);
}

void eBoundingCapsule2::MoveTo2(const GenericVec2& point)
{
    const GenericVec2 half = (destination - origin) * 0.5f;
    origin = point - half;
    destination = point + half;
}

void eBoundingCapsule2::Move2(const GenericVec2& delta)
{
    origin += delta;
    destination += delta;
}

// ---- Polygon2 -----------------------------------------------------------------------------------

eBoundingPolygon2::eBoundingPolygon2(std::span<const GenericVec2> vertices, const GenericVec2& center, float r)
    : radius(r)
{
    BuildPolygonEdges(polygon, vertices, center);
}

eBoundingBox2& eBoundingPolygon2::Bounds2(eBoundingBox2& out) const
{
    out.min = out.max = polygon.center;
    for (int i = 0; i < polygon.count; ++i)
        BoundingObjects::GrowBox(out, polygon.Vertex(i));
    out.min -= GenericVec2{radius, radius};
    out.max += GenericVec2{radius, radius};
    return out;
}

eBoundingCircle2& eBoundingPolygon2::BoundingCircle(eBoundingCircle2& out) const
{
    float largest = 0.0f;
    for (int i = 0; i < polygon.count; ++i)
    {
        const float d = Distance(polygon.center, polygon.Vertex(i));
        if (d > largest)
            largest = d;
    }
    out.center = polygon.center;
    out.radius = largest + radius;
    return out;
}

bool eBoundingPolygon2::ContainsPoint2(const GenericVec2& p) const
{
    return polygon.PointDistance(p) <= radius;
}

void eBoundingPolygon2::MoveTo2(const GenericVec2& point)
{
    const GenericVec2 delta = point - polygon.center;
    polygon.center = point;
    for (ePolygonEdge& e : polygon.edges)
        e.Translate(delta);
}

void eBoundingPolygon2::Move2(const GenericVec2& delta)
{
    polygon.Translate(delta);
}

float eBoundingPolygon2::Area() const
{
    if (polygon.count < 2)
        return 0.0f;
    float sum = 0.0f;
    for (int i = 0; i < polygon.count; ++i)
    {
        const GenericVec2& s = polygon.edges[i].a;
        const GenericVec2& e = polygon.edges[i].b;
        const float a = Distance(polygon.center, s);
        const float b = Distance(s, e);
        const float c = Distance(e, polygon.center);
        const float h = (a + b + c) * 0.5f;
        const float product = h * (h - a) * (h - b) * (h - c);
        if (product > 0.0f)
            sum += std::sqrt(product);
    }
    return sum;
}

// ---- CompoundArea -------------------------------------------------------------------------------

void eCompoundArea::AddPart(std::unique_ptr<eBoundingArea> part)
{
    eBoundingCircle2 circle;
    eBoundingBox2 box;
    part->BoundingCircle(circle);
    part->Bounds2(box);
    if (parts.empty())
    {
        boundingCircle.center = circle.center;
        boundingCircle.radius = circle.radius;
        boundingBox.min = box.min;
        boundingBox.max = box.max;
    }
    else
    {
        const float f = Distance(boundingCircle.center, circle.center);
        boundingCircle.center = (boundingCircle.center + circle.center) * 0.5f;
        boundingCircle.radius = boundingCircle.radius + circle.radius + f;
        boundingBox.min = Min(boundingBox.min, box.min);
        boundingBox.max = Max(boundingBox.max, box.max);
    }
    parts.push_back(std::move(part));
}

std::unique_ptr<eBoundingObject> eCompoundArea::Clone() const
{
    auto copy = std::make_unique<eCompoundArea>();
    copy->MoveTo2(position);
    for (const auto& part : parts)
        copy->AddPart(part->CloneArea());
    return copy;
}

eBoundingBox2& eCompoundArea::Bounds2(eBoundingBox2& out) const
{
    out.min = boundingBox.min;
    out.max = boundingBox.max;
    return out;
}

eBoundingCircle2& eCompoundArea::BoundingCircle(eBoundingCircle2& out) const
{
    return boundingCircle.BoundingCircle(out);
}

bool eCompoundArea::ContainsPoint2(const GenericVec2& p) const
{
    if (!boundingCircle.ContainsPoint2(p))
        return false;
    for (const auto& part : parts)
        if (part->ContainsPoint2(p))
            return true;
    return false;
}

void eCompoundArea::Move2(const GenericVec2& delta)
{
    for (const auto& part : parts)
        part->Move2(delta);
    boundingCircle.Move2(delta);
    boundingBox.Move2(delta);
    position += delta;
}

// ---- Box3 ---------------------------------------------------------------------------------------

eBoundingBox3& eBoundingBox3::Bounds3(eBoundingBox3& out) const
{
    out.min = min;
    out.max = max;
    return out;
}

void eBoundingBox3::Move(const GenericVec3& delta)
{
    min += delta;
    max += delta;
}

void eBoundingBox3::MoveTo(const GenericVec3& point)
{
    const GenericVec3 h = (max - min) * 0.5f;
    min = point - h;
    max = point + h;
}

bool eBoundingBox3::ContainsBox(const Box3& box) const
{
    return box.min.x >= min.x && box.min.y >= min.y && box.min.z >= min.z && box.max.x <= max.x &&
           box.max.y <= max.y && box.max.z <= max.z;
}

bool eBoundingBox3::ContainsPoint(const GenericVec3& p) const
{
    return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && p.z >= min.z && p.z <= max.z;
}

eBoundingSphere3& eBoundingBox3::BoundingSphere(eBoundingSphere3& out) const
{
    SphereAroundBox(out, *this);
    return out;
}

// ---- Sphere3 ------------------------------------------------------------------------------------

eBoundingBox3& eBoundingSphere3::Bounds3(eBoundingBox3& out) const
{
    out.min = center - GenericVec3{radius, radius, radius};
    out.max = center + GenericVec3{radius, radius, radius};
    return out;
}

bool eBoundingSphere3::ContainsBox(const Box3& box) const
{
    return radius >= Distance(center, box.Center()) + Length(box.HalfSize());
}

bool eBoundingSphere3::ContainsPoint(const GenericVec3& p) const
{
    return radius * radius > DistanceSquared(center, p);
}

eBoundingSphere3& eBoundingSphere3::BoundingSphere(eBoundingSphere3& out) const
{
    out.center = center;
    out.radius = radius;
    return out;
}

// ---- Capsule3 -----------------------------------------------------------------------------------

eBoundingCapsule3::eBoundingCapsule3(const GenericVec3& from, const GenericVec3& to, float r)
{
    radius = r;
    SetSegment(from, to);
}

void eBoundingCapsule3::SetSegment(const GenericVec3& from, const GenericVec3& to)
{
    origin = from;
    destination = to;
    const GenericVec3 d = to - from;
    const float sq = LengthSquared(d);
    if (sq > 1e-6f)
    {
        length = std::sqrt(sq);
        direction = d / length;
    }
    else
    {
        length = 0.0f;
        direction = DominantAxis(d);
    }
}

eBoundingBox3& eBoundingCapsule3::Bounds3(eBoundingBox3& out) const
{
    const GenericVec3 r{radius, radius, radius};
    out.min = Min(origin, destination) - r;
    out.max = Max(origin, destination) + r;
    return out;
}

void eBoundingCapsule3::Move(const GenericVec3& delta)
{
    origin += delta;
    destination += delta;
}

void eBoundingCapsule3::MoveTo(const GenericVec3& point)
{
    origin = point - direction * (length * 0.5f);
    destination = point + direction * (length * 0.5f);
}

bool eBoundingCapsule3::ContainsPoint(const GenericVec3& p) const
{
    const float t = Dot(direction, p - origin);
    GenericVec3 nearest;
    if (t < 0.0f)
        nearest = origin;
    else if (t > length)
        nearest = destination;
    else
        nearest = origin + direction * t;
    return DistanceSquared(p, nearest) < radius * radius;
}

eBoundingSphere3& eBoundingCapsule3::BoundingSphere(eBoundingSphere3& out) const
{
    out.center = (origin + destination) * 0.5f;
    out.radius = length * 0.5f + radius;
    return out;
}

// ---- Lozenge3 -----------------------------------------------------------------------------------

void eBoundingLozenge3::Corners(GenericVec3 out[4]) const
{
    out[0] = origin;
    out[1] = origin + axes.x * length;
    out[2] = origin + axes.y * width;
    out[3] = origin + axes.x * length + axes.y * width;
}

eBoundingBox3& eBoundingLozenge3::Bounds3(eBoundingBox3& out) const
{
    GenericVec3 c[4];
    Corners(c);
    out.min = out.max = c[0];
    for (int i = 1; i < 4; ++i)
        BoundingObjects::GrowBox(out, c[i]);
    const GenericVec3 r{radius, radius, radius};
    out.min -= r;
    out.max += r;
    return out;
}

void eBoundingLozenge3::MoveTo(const GenericVec3& point)
{
    origin = point - axes.x * (length * 0.5f) - axes.y * (width * 0.5f);
}

bool eBoundingLozenge3::ContainsPoint(const GenericVec3& p) const
{
    const GenericVec3 d = p - origin;
    const float s = Clamp(Dot(axes.x, d), 0.0f, length);
    const float t = Clamp(Dot(axes.y, d), 0.0f, width);
    return radius * radius > LengthSquared(p - origin - axes.x * s - axes.y * t);
}

eBoundingSphere3& eBoundingLozenge3::BoundingSphere(eBoundingSphere3& out) const
{
    out.center = origin + axes.x * (length * 0.5f) + axes.y * (width * 0.5f);
    const float half = length * 0.5f > width * 0.5f ? length * 0.5f : width * 0.5f;
    out.radius = radius + half;
    return out;
}

// ---- CompoundVolume -----------------------------------------------------------------------------

void eCompoundVolume::AddPart(std::unique_ptr<eBoundingVolume> part)
{
    eBoundingSphere3 sphere;
    part->BoundingSphere(sphere);
    if (parts.empty())
    {
        boundingSphere.center = sphere.center;
        boundingSphere.radius = sphere.radius;
    }
    else
        MergeSpheres(boundingSphere, sphere);
    parts.push_back(std::move(part));
}

eBoundingBox3& eCompoundVolume::Bounds3(eBoundingBox3& out) const
{
    return boundingSphere.Bounds3(out);
}

std::unique_ptr<eBoundingObject> eCompoundVolume::Clone() const
{
    auto copy = std::make_unique<eCompoundVolume>();
    copy->position = position;
    for (const auto& part : parts)
        copy->AddPart(part->CloneVolume());
    return copy;
}

void eCompoundVolume::Move(const GenericVec3& delta)
{
    for (const auto& part : parts)
        part->Move(delta);
    boundingSphere.Move(delta);
    position += delta;
}

bool eCompoundVolume::ContainsPoint(const GenericVec3& p) const
{
    for (const auto& part : parts)
        if (part->ContainsPoint(p))
            return true;
    return false;
}

eBoundingSphere3& eCompoundVolume::BoundingSphere(eBoundingSphere3& out) const
{
    return boundingSphere.BoundingSphere(out);
}

// ---- shared helpers -----------------------------------------------------------------------------

void SphereAroundBox(eBoundingSphere3& out, const Box3& box)
{
    out.center = (box.min + box.max) * 0.5f;
    out.radius = Length(box.max - box.min) * 0.5f;
}

void MergeSpheres(eBoundingSphere3& a, const eBoundingSphere3& b)
{
    const float d = Distance(a.center, b.center);
    if (d <= 1e-5f)
    {
        if (b.radius > a.radius)
            a.radius = b.radius;
        return;
    }
    const float k = (d - a.radius + b.radius) / (2.0f * d);
    if (k < 0.0f)
        return;
    if (k > 1.0f)
    {
        a.center = b.center;
        a.radius = b.radius;
        return;
    }
    a.center += (b.center - a.center) * k;
    a.radius += k * d;
}
