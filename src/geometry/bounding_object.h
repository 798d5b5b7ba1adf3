// Bounding objects: what a battle's entities, zones, colliders and hit zones occupy. Areas lie on
// the ground plane and stand for vertical prisms of unlimited height; volumes are solids. Every
// object answers its bounds, a bounding circle or sphere, point containment (inclusive for areas
// and boxes, strict for the swept-sphere volumes), movement, cloning and a debug text; areas also
// give a random point drawn from the calling thread's current randomizer, in a fixed draw order
// that keeps lock-step battles in step.
// Objects are plain heap objects owned by whoever created or cloned them; compounds own their
// parts. They are not synchronised: one thread uses an object at a time. Nothing here keeps
// shared scratch state, so different objects may be used on different threads at once.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "geometry/box.h"
#include "geometry/matrix.h"
#include "geometry/polygon.h"
#include "geometry/vector.h"

class eBoundingBox2;
class eBoundingCircle2;
class eBoundingBox3;
class eBoundingSphere3;

// Type codes; the high nibble is the family (0x1_ areas, 0x2_ volumes, 0x5_ entity handlers).
enum : int
{
    kBoundingBox2 = 0x10,
    kBoundingCircle2 = 0x11,
    kBoundingCapsule2 = 0x12,
    kBoundingObb2 = 0x13,
    kBoundingPolygon2 = 0x14,
    kCompoundArea = 0x15,
    kBoundingSphere3 = 0x20,
    kBoundingBox3 = 0x21,
    kBoundingCapsule3 = 0x22,
    kBoundingLozenge3 = 0x23,
    kCompoundVolume = 0x24,
    kBoundingHandler = 0x50,
};

class eBoundingObject
{
public:
    virtual ~eBoundingObject() = default;
    virtual eBoundingBox3& Bounds3(eBoundingBox3& out) const = 0;
    virtual std::unique_ptr<eBoundingObject> Clone() const = 0;
    virtual void Move(const GenericVec3& delta) = 0;
    // Places the object's centre or reference point at the point.
    virtual void MoveTo(const GenericVec3& point) = 0;
    // Whether the box lies wholly inside.
    virtual bool ContainsBox(const Box3& box) const { return false; }
    virtual bool ContainsPoint(const GenericVec3& p) const = 0;
    virtual int TypeCode() const = 0;
    virtual std::string DebugText() const = 0;
};

class eBoundingArea : public eBoundingObject
{
public:
    // The 2-D bounds with z from -1e38 to +1e38.
    eBoundingBox3& Bounds3(eBoundingBox3& out) const override;
    void Move(const GenericVec3& delta) override { Move2(XY(delta)); }
    void MoveTo(const GenericVec3& point) override { MoveTo2(XY(point)); }
    bool ContainsPoint(const GenericVec3& p) const override { return ContainsPoint2(XY(p)); }
    std::string DebugText() const override { return "area"; }

    virtual eBoundingBox2& Bounds2(eBoundingBox2& out) const = 0;
    virtual eBoundingCircle2& BoundingCircle(eBoundingCircle2& out) const = 0;
    virtual bool ContainsPoint2(const GenericVec2& p) const = 0;
    virtual void MoveTo2(const GenericVec2& point) = 0;
    virtual void Move2(const GenericVec2& delta) = 0;
    // Up to 10 tries of two draws each inside the bounding circle; the circle's centre when all
    // ten miss.
    virtual GenericVec2 RandomPoint() const;
    virtual float Area() const { return 0.0f; }

    std::unique_ptr<eBoundingArea> CloneArea() const;
};

class eBoundingVolume : public eBoundingObject
{
public:
    std::string DebugText() const override { return "volume"; }
    virtual eBoundingSphere3& BoundingSphere(eBoundingSphere3& out) const = 0;

    std::unique_ptr<eBoundingVolume> CloneVolume() const;
};

class eBoundingBox2 : public eBoundingArea, public Box2
{
public:
    eBoundingBox2() = default;
    eBoundingBox2(const GenericVec2& lo, const GenericVec2& hi) : Box2{lo, hi} {}
    explicit eBoundingBox2(const Box2& b) : Box2(b) {}

    std::unique_ptr<eBoundingObject> Clone() const override { return std::make_unique<eBoundingBox2>(*this); }
    bool ContainsBox(const Box3& box) const override;
    int TypeCode() const override { return kBoundingBox2; }
    std::string DebugText() const override;
    eBoundingBox2& Bounds2(eBoundingBox2& out) const override;
    eBoundingCircle2& BoundingCircle(eBoundingCircle2& out) const override;
    bool ContainsPoint2(const GenericVec2& p) const override;
    void MoveTo2(const GenericVec2& point) override;
    void Move2(const GenericVec2& delta) override;
    // y drawn first, then x.
    GenericVec2 RandomPoint() const override;
    float Area() const override;
};

class eBoundingCircle2 : public eBoundingArea
{
public:
    GenericVec2 center;
    float radius = 0.0f;

    eBoundingCircle2() = default;
    eBoundingCircle2(const GenericVec2& c, float r) : center(c), radius(r) {}

    std::unique_ptr<eBoundingObject> Clone() const override { return std::make_unique<eBoundingCircle2>(*this); }
    bool ContainsBox(const Box3& box) const override;
    int TypeCode() const override { return kBoundingCircle2; }
    std::string DebugText() const override;
    eBoundingBox2& Bounds2(eBoundingBox2& out) const override;
    eBoundingCircle2& BoundingCircle(eBoundingCircle2& out) const override;
    bool ContainsPoint2(const GenericVec2& p) const override;
    void MoveTo2(const GenericVec2& point) override { center = point; }
    void Move2(const GenericVec2& delta) override { center += delta; }
    // The distance drawn first (rim-heavy: (1 - u^2) * radius), then the angle.
    GenericVec2 RandomPoint() const override;
    float Area() const override;
};

class eBoundingCapsule2 : public eBoundingArea
{
public:
    GenericVec2 origin;
    GenericVec2 destination;
    GenericVec2 direction{1.0f, 0.0f};
    float length = 0.0f;
    float radius = 0.0f;

    eBoundingCapsule2() = default;
    eBoundingCapsule2(const GenericVec2& from, const GenericVec2& to, float r);
    // Derives direction and length from the ends; a segment shorter than sqrt(1e-5) has
    // length 0 and direction (1, 0).
    void SetSegment(const GenericVec2& from, const GenericVec2& to);

    std::unique_ptr<eBoundingObject> Clone() const override { return std::make_unique<eBoundingCapsule2>(*this); }
    int TypeCode() const override { return kBoundingCapsule2; }
    std::string DebugText() const override;
    eBoundingBox2& Bounds2(eBoundingBox2& out) const override;
    eBoundingCircle2& BoundingCircle(eBoundingCircle2& out) const override;
    bool ContainsPoint2(const GenericVec2& p) const override;
    void MoveTo2(const GenericVec2& point) override;
    void Move2(const GenericVec2& delta) override;
    Segment2 Segment() const { return {origin, destination, direction, length}; }
};

// A rectangle turned by any angle: half size extent.x along axis, extent.y across it.
class eBoundingObb2 : public eBoundingArea
{
public:
    GenericVec2 center;
    GenericVec2 axis{1.0f, 0.0f};
    GenericVec2 extent;

    eBoundingObb2() = default;
    eBoundingObb2(const GenericVec2& c, const GenericVec2& a, const GenericVec2& e) : center(c), axis(a), extent(e) {}

    std::unique_ptr<eBoundingObject> Clone() const override { return std::make_unique<eBoundingObb2>(*this); }
    int TypeCode() const override { return kBoundingObb2; }
    std::string DebugText() const override;
    eBoundingBox2& Bounds2(eBoundingBox2& out) const override;
    eBoundingCircle2& BoundingCircle(eBoundingCircle2& out) const override;
    bool ContainsPoint2(const GenericVec2& p) const override;
    void MoveTo2(const GenericVec2& point) override { center = point; }
    void Move2(const GenericVec2& delta) override { center += delta; }
    // center + u + v, center + u - v, center - u - v, center - u + v with u = e0 * axis and
    // v = e1 * (axis.y, -axis.x).
    void Corners(GenericVec2 out[4]) const;
};

// The minimal-area box among n orientations of the quarter turn; returns its area. Only x and y
// of the points are used.
float FitObb2(std::span<const GenericVec3> points, eBoundingObb2& box, int n);

// A convex polygon grown by a disc of the radius.
class eBoundingPolygon2 : public eBoundingArea
{
public:
    ePolygon2 polygon;
    float radius = 0.0f;

    eBoundingPolygon2() = default;
    eBoundingPolygon2(std::span<const GenericVec2> vertices, const GenericVec2& center, float r);

    std::unique_ptr<eBoundingObject> Clone() const override { return std::make_unique<eBoundingPolygon2>(*this); }
    int TypeCode() const override { return kBoundingPolygon2; }
    std::string DebugText() const override;
    eBoundingBox2& Bounds2(eBoundingBox2& out) const override;
    eBoundingCircle2& BoundingCircle(eBoundingCircle2& out) const override;
    bool ContainsPoint2(const GenericVec2& p) const override;
    void MoveTo2(const GenericVec2& point) override;
    void Move2(const GenericVec2& delta) override;
    // The polygon's own surface (the radius does not enter).
    float Area() const override;
};

class eCompoundArea : public eBoundingArea
{
public:
    std::vector<std::unique_ptr<eBoundingArea>> parts;
    eBoundingCircle2 boundingCircle;
    eBoundingBox2 boundingBox;
    GenericVec2 position;

    // Takes ownership and appends; the circle and box grow to hold the part.
    void AddPart(std::unique_ptr<eBoundingArea> part);

    std::unique_ptr<eBoundingObject> Clone() const override;
    int TypeCode() const override { return kCompoundArea; }
    std::string DebugText() const override;
    eBoundingBox2& Bounds2(eBoundingBox2& out) const override;
    eBoundingCircle2& BoundingCircle(eBoundingCircle2& out) const override;
    // Inside the bounding circle and inside some part.
    bool ContainsPoint2(const GenericVec2& p) const override;
    void MoveTo2(const GenericVec2& point) override { Move2(point - position); }
    void Move2(const GenericVec2& delta) override;
};

class eBoundingBox3 : public eBoundingVolume, public Box3
{
public:
    eBoundingBox3() = default;
    eBoundingBox3(const GenericVec3& lo, const GenericVec3& hi) : Box3{lo, hi} {}
    explicit eBoundingBox3(const Box3& b) : Box3(b) {}
    eBoundingBox3(const eBoundingBox3&) = default;
    eBoundingBox3& operator=(const eBoundingBox3&) = default;
    eBoundingBox3& operator=(const Box3& b)
    {
        static_cast<Box3&>(*this) = b;
        return *this;
    }

    eBoundingBox3& Bounds3(eBoundingBox3& out) const override;
    std::unique_ptr<eBoundingObject> Clone() const override { return std::make_unique<eBoundingBox3>(*this); }
    void Move(const GenericVec3& delta) override;
    void MoveTo(const GenericVec3& point) override;
    bool ContainsBox(const Box3& box) const override;
    bool ContainsPoint(const GenericVec3& p) const override;
    int TypeCode() const override { return kBoundingBox3; }
    std::string DebugText() const override;
    eBoundingSphere3& BoundingSphere(eBoundingSphere3& out) const override;
};

// Swept-sphere volumes: every point closer than radius to the core (a point, segment or rectangle).
class eBoundingSSV3 : public eBoundingVolume
{
public:
    float radius = 0.0f;

    std::string DebugText() const override;
};

class eBoundingSphere3 : public eBoundingSSV3
{
public:
    GenericVec3 center;

    eBoundingSphere3() = default;
    eBoundingSphere3(const GenericVec3& c, float r) : center(c) { radius = r; }

    eBoundingBox3& Bounds3(eBoundingBox3& out) const override;
    std::unique_ptr<eBoundingObject> Clone() const override { return std::make_unique<eBoundingSphere3>(*this); }
    void Move(const GenericVec3& delta) override { center += delta; }
    void MoveTo(const GenericVec3& point) override { center = point; }
    bool ContainsBox(const Box3& box) const override;
    bool ContainsPoint(const GenericVec3& p) const override;
    int TypeCode() const override { return kBoundingSphere3; }
    std::string DebugText() const override;
    eBoundingSphere3& BoundingSphere(eBoundingSphere3& out) const override;
};

class eBoundingCapsule3 : public eBoundingSSV3
{
public:
    GenericVec3 origin;
    GenericVec3 destination;
    GenericVec3 direction{0.0f, 0.0f, 1.0f};
    float length = 0.0f;

    eBoundingCapsule3() = default;
    eBoundingCapsule3(const GenericVec3& from, const GenericVec3& to, float r);
    // Derives direction and length; a segment of squared length at most 1e-6 has length 0 and
    // the dominant signed axis of its difference as direction.
    void SetSegment(const GenericVec3& from, const GenericVec3& to);

    eBoundingBox3& Bounds3(eBoundingBox3& out) const override;
    std::unique_ptr<eBoundingObject> Clone() const override { return std::make_unique<eBoundingCapsule3>(*this); }
    void Move(const GenericVec3& delta) override;
    void MoveTo(const GenericVec3& point) override;
    bool ContainsPoint(const GenericVec3& p) const override;
    int TypeCode() const override { return kBoundingCapsule3; }
    eBoundingSphere3& BoundingSphere(eBoundingSphere3& out) const override;
};

// The rectangle origin + s*u + t*v (s in [0, length], t in [0, width]) grown by the radius;
// origin is a corner. axes rows: u, v and the normal w.
class eBoundingLozenge3 : public eBoundingSSV3
{
public:
    float length = 0.0f;
    float width = 0.0f;
    Matrix3 axes;
    GenericVec3 origin;

    eBoundingLozenge3() = default;
    eBoundingLozenge3(const GenericVec3& corner, const Matrix3& rows, float l, float w, float r)
        : length(l), width(w), axes(rows), origin(corner)
    {
        radius = r;
    }

    eBoundingBox3& Bounds3(eBoundingBox3& out) const override;
    std::unique_ptr<eBoundingObject> Clone() const override { return std::make_unique<eBoundingLozenge3>(*this); }
    void Move(const GenericVec3& delta) override { origin += delta; }
    void MoveTo(const GenericVec3& point) override;
    bool ContainsPoint(const GenericVec3& p) const override;
    int TypeCode() const override { return kBoundingLozenge3; }
    eBoundingSphere3& BoundingSphere(eBoundingSphere3& out) const override;
    void Corners(GenericVec3 out[4]) const;
};

class eCompoundVolume : public eBoundingVolume
{
public:
    std::vector<std::unique_ptr<eBoundingVolume>> parts;
    eBoundingSphere3 boundingSphere;
    GenericVec3 position;

    void AddPart(std::unique_ptr<eBoundingVolume> part);

    eBoundingBox3& Bounds3(eBoundingBox3& out) const override;
    std::unique_ptr<eBoundingObject> Clone() const override;
    void Move(const GenericVec3& delta) override;
    void MoveTo(const GenericVec3& point) override { Move(point - position); }
    bool ContainsPoint(const GenericVec3& p) const override;
    int TypeCode() const override { return kCompoundVolume; }
    std::string DebugText() const override { return "volume"; }
    eBoundingSphere3& BoundingSphere(eBoundingSphere3& out) const override;
};

void SphereAroundBox(eBoundingSphere3& out, const Box3& box);
// Grows a to enclose b.
void MergeSpheres(eBoundingSphere3& a, const eBoundingSphere3& b);
