// Small closed-form queries between points, lines, segments, planes, discs, boxes and triangles:
// the feature records of contact code, point-in-triangle tests, the ray parameter of a plane,
// nearest points of segments and triangles, and a quadratic solver. Stateless; any thread.
#pragma once

#include <span>

#include "geometry/box.h"
#include "geometry/matrix.h"
#include "geometry/vector.h"

class eCSGPlane3;

// The answer of the distance queries: unit direction from A to B, the distance, the point on the
// queried feature (A) and the other end (B).
struct FeatureRecord
{
    GenericVec3 direction;
    float distance = 0.0f;
    GenericVec3 pointA;
    GenericVec3 pointB;
};

struct Line3
{
    GenericVec3 origin;
    GenericVec3 direction; // unit
};

struct SegmentRecord3
{
    GenericVec3 start;
    GenericVec3 vector; // from start to end
};

struct Disc3
{
    GenericVec3 center;
    GenericVec3 axis; // unit
    float radius = 0.0f;
};

struct Triangle3
{
    GenericVec3 a;
    GenericVec3 b;
    GenericVec3 c;
};

bool PointPointRecord(const GenericVec3& a, const GenericVec3& b, FeatureRecord& out);
bool PlanePointRecord(const Plane& plane, const GenericVec3& p, FeatureRecord& out);
bool LinePointRecord(const Line3& line, const GenericVec3& p, FeatureRecord& out);
// A segment of zero length answers from its start.
bool SegmentPointRecord(const SegmentRecord3& segment, const GenericVec3& p, FeatureRecord& out);
// The rim point of the disc deepest below the plane.
bool PlaneDiscRecord(const Plane& plane, const Disc3& disc, FeatureRecord& out);
bool LinePlaneRecord(const Line3& line, const Plane& plane, FeatureRecord& out);
// The ray parameter of the crossing, or 1e38 for a ray parallel to the plane within 1e-4.
float RayPlaneParameter(const GenericVec3& origin, const GenericVec3& direction, const eCSGPlane3& plane);

// Triangles in clockwise order (x and y only); points on an edge count as inside.
bool PointInTriangle2(const Triangle3& t, const GenericVec3& p);
// The same in the coordinate plane the normal is most nearly perpendicular to.
bool PointInTriangleProjected(const GenericVec3& normal, const Triangle3& t, const GenericVec3& p);
// Tried from the last triangle to the first.
bool PointInAnyTriangle(const GenericVec3& normal, std::span<const Triangle3> triangles, const GenericVec3& p);
bool CircleTouchesTriangle2(const Triangle3& t, const GenericVec2& center, float radius);

// out = p clamped to [-h, h]; true when some coordinate moved by more than 1e-5.
bool ClampToBox(GenericVec3& out, const GenericVec3& p, const GenericVec3& halfExtents);
float NearestFaceOffset(float c, float f1, float f2);
// Adds to q the smallest move that takes p onto a face of the box [-h, h]; returns its size.
float PushToNearestFace(GenericVec3& q, const GenericVec3& p, const GenericVec3& halfExtents);
// The nearest point of segment a-b (a itself when a = b); returns the distance to it.
float SegmentClosestPoint(const GenericVec3& a, const GenericVec3& b, const GenericVec3& p, GenericVec3& q);
// Distance to the triangle (signed, negative below its plane, when p lies over its inside).
float TriangleDistance(const GenericVec3& p, const Triangle3& t, GenericVec3& q);

Matrix4x3 RotationAroundX(float angle);
// False when the discriminant is negative.
bool SolveQuadratic(float a, float b, float c, float roots[2]);
