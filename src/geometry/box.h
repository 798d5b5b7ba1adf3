// Axis-aligned boxes, planes, the ray-box clip and the 2-D segment record: the small primitives
// that culling, collision, the terrain and the bounding objects share. Boxes assume min <= max
// on every axis; callers seed a box with its first point before growing it.
#pragma once

#include "geometry/matrix.h"
#include "geometry/vector.h"

struct Box2
{
    GenericVec2 min;
    GenericVec2 max;
};

struct Box3
{
    GenericVec3 min;
    GenericVec3 max;

    GenericVec3 Center() const { return (min + max) * 0.5f; }
    GenericVec3 HalfSize() const { return (max - min) * 0.5f; }

    // Per axis: a coordinate below the minimum lowers it, otherwise one above the maximum raises it.
    void Include(const GenericVec3& p);
    void Merge(const Box3& other);
    // Swaps minimum and maximum on every axis where they are the wrong way round.
    void Repair();
    // The eight corners under a placement, in the order (min,min,min), (max,min,min),
    // (max,max,min), (min,max,min), (min,max,max), (min,min,max), (max,min,max), (max,max,max).
    void Corners(const Matrix4x3& placement, GenericVec3 out[8]) const;
    // Squared distance from the point to the box; 0 inside.
    float DistanceSquared(const GenericVec3& p) const;
    // Closed intervals overlap on all axes (touching meets). With inside given, it tells whether
    // other lies wholly within this box.
    bool Intersects(const Box3& other, bool* inside = nullptr) const;
    // Whether the point lies farther from the centre than half the diagonal plus the range.
    bool BeyondRange(const GenericVec3& p, float range) const;
};

// Finite corners with the minimum at or below the maximum on every axis.
inline bool IsValid(const Box2& b) { return IsValid(b.min) && IsValid(b.max) && b.min.x <= b.max.x && b.min.y <= b.max.y; }
inline bool IsValid(const Box3& b)
{
    return IsValid(b.min) && IsValid(b.max) && b.min.x <= b.max.x && b.min.y <= b.max.y && b.min.z <= b.max.z;
}

// The axis-aligned bounds of a box under a placement (its centre placed, its half size spread
// over the absolute axis components).
void TransformBox(Box3& out, const Box3& in, const Matrix4x3& placement);

// n.p + d; the positive side is the inner one.
struct Plane
{
    GenericVec3 n{0.0f, 0.0f, 1.0f};
    float d = 0.0f;

    float Distance(const GenericVec3& p) const { return Dot(n, p) + d; }
};

// The plane through three points with normal (b - a) x (c - a), normalised; the horizontal plane
// through a when the points are collinear (squared cross at most 1e-6).
Plane PlaneFromPoints(const GenericVec3& a, const GenericVec3& b, const GenericVec3& c);
// The whole box lies strictly on the positive side.
bool PlaneBoxAbove(const Plane& plane, const Box3& box);
// The mirror in the plane: 3x3 part I - 2nn^T, origin -2d*n.
Matrix4x3 ReflectionMatrix(const Plane& plane);

// One ray-box clip: every face crossing of the ray's line (t not limited) widens [tMin, tMax].
struct RayBoxClip
{
    bool hit = false;
    float tMin = 1e38f;
    float tMax = -1e38f;
    const GenericVec3& origin;
    const GenericVec3& direction;
    const Box3& box;

    RayBoxClip(const GenericVec3& rayOrigin, const GenericVec3& rayDirection, const Box3& clipBox)
        : origin(rayOrigin), direction(rayDirection), box(clipBox)
    {
    }
    bool Run();
};

// A 2-D segment with its unit direction and length: the axis of a capsule area, the path
// planner's edge.
struct Segment2
{
    GenericVec2 start;
    GenericVec2 end;
    GenericVec2 direction{1.0f, 0.0f};
    float length = 0.0f;

    // length = |q - p|; direction (q - p) / length, or (1, 0) when the length is not above 1e-5
    // (the length keeps its small value).
    void Set(const GenericVec2& p, const GenericVec2& q);
    // Squared distance to the point, the foot clamped to the segment.
    float DistanceSquared(const GenericVec2& p) const;
};

// Like Segment2::Set, but a squared length of at most 1e-5 gives length 0.
void MakeSegment2(Segment2& out, const GenericVec2& start, const GenericVec2& end);
