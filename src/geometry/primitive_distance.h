// Distances between the cores of swept-sphere shapes: points, segments and rectangles in 3-D,
// segments and boxes in 2-D. Two shapes meet when the squared core distance is at most the
// squared sum of their radii, so the routines return squared distances and take no root on the
// hot path. The result record belongs to the caller; nothing here keeps state.
#pragma once

#include "geometry/box.h"
#include "geometry/vector.h"

// The core of a capsule.
struct Segment3
{
    GenericVec3 start;
    GenericVec3 end;
    GenericVec3 direction{1.0f, 0.0f, 0.0f}; // unit
    float length = 0.0f;
};

// The core of a lozenge: origin + s*axis0 + t*axis1, s in [0, extent0], t in [0, extent1].
struct Rectangle3
{
    float extent0 = 0.0f;
    float extent1 = 0.0f;
    GenericVec3 axis0{1.0f, 0.0f, 0.0f};
    GenericVec3 axis1{0.0f, 1.0f, 0.0f};
    GenericVec3 normal{0.0f, 0.0f, 1.0f};
    GenericVec3 origin;
};

struct eDistanceResult
{
    float distanceSquared = 0.0f;
    GenericVec3 delta;    // closest on B - closest on A (see DistanceRectangleSegment)
    float parameterA = 0.0f;
    float parameterA2 = 0.0f; // second rectangle parameter
    GenericVec3 pointA;
    float parameterB = 0.0f;
    GenericVec3 pointB;
};

float DistancePointPoint(eDistanceResult& result, const GenericVec3& a, const GenericVec3& b);
float DistanceSegmentPoint(eDistanceResult& result, const Segment3& a, const GenericVec3& b);
float DistanceRectanglePoint(eDistanceResult& result, const Rectangle3& a, const GenericVec3& b);
float DistanceSegmentSegment(eDistanceResult& result, const Segment3& a, const Segment3& b);
// When the segment lies over the rectangle (both ends project inside it), delta holds the
// rectangle's normal, negated when the segment lies below, instead of the point difference.
float DistanceRectangleSegment(eDistanceResult& result, const Rectangle3& a, const Segment3& b);
float DistanceRectangleRectangle(eDistanceResult& result, const Rectangle3& a, const Rectangle3& b);

// 0 when the segments cross.
float DistanceSegment2Segment2(const Segment2& a, const Segment2& b);
// 0 when the segment has a point in the box.
float DistanceBox2Segment2(const Box2& box, const Segment2& segment);
