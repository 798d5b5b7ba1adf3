#include "geometry/primitive_distance.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
Segment3 Seg(GenericVec3 a, GenericVec3 b)
{
    const GenericVec3 d = b - a;
    const float len = Length(d);
    return {a, b, len > 0 ? d / len : GenericVec3{1, 0, 0}, len};
}

Rectangle3 Rect(GenericVec3 origin, float e0, float e1)
{
    Rectangle3 r;
    r.origin = origin;
    r.extent0 = e0;
    r.extent1 = e1;
    return r;
}

Segment2 Seg2(GenericVec2 a, GenericVec2 b)
{
    Segment2 s;
    s.Set(a, b);
    return s;
}
} // namespace

TEST(PrimitiveDistance, PointsAndSegments)
{
    eDistanceResult r;
    EXPECT_EQ(DistancePointPoint(r, {1, 2, 3}, {1, 2, 3}), 0.0f);
    EXPECT_EQ(r.delta, (GenericVec3{0, 0, 0}));

    EXPECT_FLOAT_EQ(DistanceSegmentPoint(r, Seg({0, 0, 0}, {10, 0, 0}), {13, 4, 0}), 25.0f);
    EXPECT_EQ(r.parameterA, 10.0f);
    EXPECT_EQ(r.pointA, (GenericVec3{10, 0, 0}));
    EXPECT_FLOAT_EQ(DistanceSegmentPoint(r, Seg({0, 0, 0}, {10, 0, 0}), {4, 0, 3}), 9.0f);
    EXPECT_EQ(r.parameterA, 4.0f);
    EXPECT_EQ(r.delta, (GenericVec3{0, 0, 3}));
}

TEST(PrimitiveDistance, RectanglePoint)
{
    eDistanceResult r;
    const Rectangle3 rect = Rect({0, 0, 0}, 4, 2);
    EXPECT_FLOAT_EQ(DistanceRectanglePoint(r, rect, {2, 1, 3}), 9.0f); // above the middle
    EXPECT_EQ(r.parameterA, 2.0f);
    EXPECT_EQ(r.parameterA2, 1.0f);
    EXPECT_FLOAT_EQ(DistanceRectanglePoint(r, rect, {7, -4, 0}), 9.0f + 16.0f); // off a corner
    EXPECT_EQ(r.pointA, (GenericVec3{4, 0, 0}));
}

TEST(PrimitiveDistance, SegmentSegment)
{
    eDistanceResult r;
    // Parallel side by side: s = 0, t from the projection of A's start, clamped.
    EXPECT_FLOAT_EQ(DistanceSegmentSegment(r, Seg({0, 0, 0}, {4, 0, 0}), Seg({2, 3, 0}, {8, 3, 0})), 9.0f);
    EXPECT_EQ(r.parameterB, 0.0f);
    EXPECT_EQ(r.parameterA, 2.0f);
    EXPECT_FLOAT_EQ(DistanceSegmentSegment(r, Seg({0, -1, 0}, {0, 1, 0}), Seg({-1, 0, 2}, {1, 0, 2})), 4.0f);
    EXPECT_EQ(r.pointA, (GenericVec3{0, 0, 0}));
    EXPECT_EQ(r.pointB, (GenericVec3{0, 0, 2}));
    EXPECT_FLOAT_EQ(DistanceSegmentSegment(r, Seg({0, 0, 0}, {1, 0, 0}), Seg({3, 1, 0}, {3, 5, 0})), 5.0f);
}

TEST(PrimitiveDistance, RectangleSegmentCases)
{
    eDistanceResult r;
    const Rectangle3 rect = Rect({0, 0, 0}, 4, 2);
    struct Case { const char* what; Segment3 seg; float distanceSquared; };
    const Case cases[] = {
        {"crossing", Seg({1, 1, -1}, {1, 1, 1}), 0.0f},
        {"over, start nearer", Seg({1, 1, 2}, {3, 1, 5}), 4.0f},
        {"over, below", Seg({1, 1, -3}, {3, 1, -5}), 9.0f},
        {"beside an edge", Seg({6, 0, -5}, {6, 2, 5}), 4.0f},
        {"across the inside, partly out", Seg({1, 1, -1}, {7, 1, 2}), 0.0f},
        {"past the edge, partly out", Seg({2, 1, -1}, {8, 1, 1}), 0.1f},
        {"end over the face", Seg({2, 1, 1}, {9, 1, 8}), 1.0f},
        {"off a corner", Seg({6, 5, 0}, {6, 5, 0}), 4.0f + 9.0f},
    };
    for (const Case& c : cases)
    {
        EXPECT_NEAR(DistanceRectangleSegment(r, rect, c.seg), c.distanceSquared, 1e-4f) << c.what;
        EXPECT_NEAR(DistanceSquared(r.pointA, r.pointB), c.distanceSquared, 1e-4f) << c.what;
    }
    DistanceRectangleSegment(r, rect, Seg({1, 1, -3}, {3, 1, -5}));
    EXPECT_EQ(r.delta, (GenericVec3{0, 0, -1})); // over the face: the normal, below
}

TEST(PrimitiveDistance, RectangleRectangle)
{
    eDistanceResult r;
    const Rectangle3 a = Rect({0, 0, 0}, 4, 2);
    Rectangle3 standing = Rect({5, 0, -1}, 2, 2);
    standing.axis0 = {0, 1, 0};
    standing.axis1 = {0, 0, 1};
    standing.normal = {1, 0, 0};
    EXPECT_NEAR(DistanceRectangleRectangle(r, a, standing), 1.0f, 1e-5f);
    EXPECT_NEAR(DistanceRectangleRectangle(r, a, Rect({1, 1, 3}, 1, 1)), 9.0f, 1e-5f);
    Rectangle3 through = standing;
    through.origin = {2, -1, -1}; // pierces a's middle
    EXPECT_NEAR(DistanceRectangleRectangle(r, a, through), 0.0f, 1e-6f);
}

TEST(PrimitiveDistance, TwoDimensional)
{
    EXPECT_EQ(DistanceSegment2Segment2(Seg2({0, -1}, {0, 1}), Seg2({-1, 0}, {1, 0})), 0.0f);
    EXPECT_FLOAT_EQ(DistanceSegment2Segment2(Seg2({0, 0}, {4, 0}), Seg2({6, 3}, {6, 9})), 13.0f);
    EXPECT_FLOAT_EQ(DistanceSegment2Segment2(Seg2({0, 0}, {4, 0}), Seg2({1, 2}, {3, 2})), 4.0f);
    const Box2 box{{0, 0}, {2, 2}};
    EXPECT_EQ(DistanceBox2Segment2(box, Seg2({0.5f, 0.5f}, {1, 1})), 0.0f); // inside
    EXPECT_EQ(DistanceBox2Segment2(box, Seg2({-1, 1}, {3, 1})), 0.0f);       // through
    EXPECT_FLOAT_EQ(DistanceBox2Segment2(box, Seg2({5, -3}, {5, 7})), 9.0f);
    EXPECT_FLOAT_EQ(DistanceBox2Segment2(box, Seg2({3, 4}, {4, 3})), 2.0f * (1.5f * 1.5f)); // diagonal off a corner
}
