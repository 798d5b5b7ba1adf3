#include "geometry/geometric_queries.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geometry/csg.h"

TEST(FeatureRecords, PlaneLineSegmentAndPoints)
{
    FeatureRecord r;
    EXPECT_TRUE(PlanePointRecord({{0, 0, 1}, 0}, {1, 2, -3}, r));
    EXPECT_EQ(r.distance, -3.0f);
    EXPECT_EQ(r.pointA, (GenericVec3{1, 2, 0}));
    EXPECT_EQ(r.direction, (GenericVec3{0, 0, 1}));

    EXPECT_FALSE(LinePointRecord({{0, 0, 0}, {1, 0, 0}}, {5, 3, 0}, r));
    EXPECT_EQ(r.pointA, (GenericVec3{5, 0, 0}));
    EXPECT_EQ(r.direction, (GenericVec3{0, 1, 0}));
    EXPECT_EQ(r.distance, 3.0f);

    EXPECT_FALSE(SegmentPointRecord({{0, 0, 0}, {10, 0, 0}}, {15, 1, 0}, r));
    EXPECT_EQ(r.pointA, (GenericVec3{10, 0, 0}));
    // A segment without length answers from its start instead of dividing by zero.
    EXPECT_FALSE(SegmentPointRecord({{1, 1, 1}, {0, 0, 0}}, {1, 1, 4}, r));
    EXPECT_EQ(r.pointA, (GenericVec3{1, 1, 1}));
    EXPECT_EQ(r.distance, 3.0f);

    EXPECT_FALSE(PointPointRecord({0, 0, 0}, {0, 0, 0}, r));
    EXPECT_EQ(r.direction, (GenericVec3{0, 0, 1})); // no direction: up
    EXPECT_EQ(r.distance, 0.0f);
}

TEST(FeatureRecords, DiscAgainstPlane)
{
    FeatureRecord r;
    // A disc standing upright over the ground: its lowest rim point.
    EXPECT_FALSE(PlaneDiscRecord({{0, 0, 1}, 0}, {{0, 0, 5}, {1, 0, 0}, 2}, r));
    EXPECT_EQ(r.pointB, (GenericVec3{0, 0, 3}));
    EXPECT_EQ(r.distance, 3.0f);
    // Lying flat: the centre.
    EXPECT_TRUE(PlaneDiscRecord({{0, 0, 1}, 0}, {{0, 0, -1}, {0, 0, 1}, 2}, r));
    EXPECT_EQ(r.pointB, (GenericVec3{0, 0, -1}));
}

TEST(FeatureRecords, LinePlaneAndRayParameter)
{
    FeatureRecord r;
    EXPECT_FALSE(LinePlaneRecord({{0, 0, 1}, {1, 0, 0}}, {{0, 0, 1}, 0}, r));
    EXPECT_TRUE(LinePlaneRecord({{0, 0, 4}, {0, 0, -1}}, {{0, 0, 1}, -1}, r));
    EXPECT_EQ(r.pointA, (GenericVec3{0, 0, 1}));
    const eCSGPlane3 ground({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    EXPECT_EQ(RayPlaneParameter({0, 0, 5}, {1, 0, 0}, ground), 1e38f);
    EXPECT_FLOAT_EQ(RayPlaneParameter({0, 0, 5}, {0, 0, -2}, ground), 2.5f);
}

TEST(PointInTriangle, EdgesCountAsInside)
{
    const Triangle3 cw{{0, 0, 0}, {0, 2, 0}, {2, 0, 0}}; // clockwise seen from above
    EXPECT_TRUE(PointInTriangle2(cw, {0.5f, 0.5f, 9}));
    EXPECT_TRUE(PointInTriangle2(cw, {1, 1, 0}));
    EXPECT_FALSE(PointInTriangle2(cw, {1.1f, 1.1f, 0}));
    EXPECT_TRUE(PointInTriangleProjected({0, 0, -1}, cw, {0.5f, 0.5f, 0}));
    EXPECT_FALSE(PointInTriangleProjected({0, 0, -1}, cw, {3, 3, 0}));
    // A wall, tested in (y, z); the normal's sign decides which winding is inside.
    const Triangle3 wall{{0, 0, 0}, {0, 2, 0}, {0, 0, 2}};
    EXPECT_TRUE(PointInTriangleProjected({1, 0, 0}, wall, {7, 0.5f, 0.5f}));
    EXPECT_FALSE(PointInTriangleProjected({1, 0, 0}, wall, {0, 3, 3}));
    EXPECT_FALSE(PointInTriangleProjected({-1, 0, 0}, wall, {0, 0.5f, 0.5f}));
    EXPECT_TRUE(PointInTriangleProjected({0.00001f, 0, 0}, wall, {0, 3, 3})); // no sign: no test
    const Triangle3 list[2] = {cw, {{10, 10, 0}, {10, 12, 0}, {12, 10, 0}}};
    EXPECT_TRUE(PointInAnyTriangle({0, 0, -1}, list, {10.5f, 10.5f, 0}));
    EXPECT_FALSE(PointInAnyTriangle({0, 0, -1}, list, {5, 5, 0}));
    EXPECT_FALSE(PointInTriangleProjected({NAN, NAN, NAN}, cw, {0.5f, 0.5f, 0}));
}

TEST(CircleTouchesTriangle2, InsideNearEdgeAndNearCorner)
{
    const Triangle3 cw{{0, 0, 0}, {0, 2, 0}, {2, 0, 0}};
    EXPECT_TRUE(CircleTouchesTriangle2(cw, {0.5f, 0.5f}, 0.01f));
    EXPECT_TRUE(CircleTouchesTriangle2(cw, {-0.5f, 1}, 0.6f));
    EXPECT_FALSE(CircleTouchesTriangle2(cw, {-0.5f, 1}, 0.5f)); // strictly closer needed
    EXPECT_TRUE(CircleTouchesTriangle2(cw, {-1, -1}, 1.5f));
    EXPECT_FALSE(CircleTouchesTriangle2(cw, {-1, -1}, 1.4f));
}

TEST(BoxFaces, ClampAndPush)
{
    GenericVec3 out;
    EXPECT_TRUE(ClampToBox(out, {3, 0, -5}, {1, 1, 1}));
    EXPECT_EQ(out, (GenericVec3{1, 0, -1}));
    EXPECT_FALSE(ClampToBox(out, {0.5f, 0, 1.000001f}, {1, 1, 1}));
    EXPECT_EQ(NearestFaceOffset(0.5f, -1, 1), 0.5f);
    EXPECT_EQ(NearestFaceOffset(0.0f, -1, 1), 1.0f); // the second on a tie
    GenericVec3 q{0, 0, 0};
    EXPECT_FLOAT_EQ(PushToNearestFace(q, {0.5f, -0.8f, 0}, {1, 1, 1}), 0.2f);
    EXPECT_NEAR(q.y, -0.2f, 1e-6f);
}

TEST(SegmentClosestPoint, ClampsAndHandlesEqualEnds)
{
    GenericVec3 q;
    EXPECT_FLOAT_EQ(SegmentClosestPoint({0, 0, 0}, {10, 0, 0}, {5, 3, 0}, q), 3.0f);
    EXPECT_EQ(q, (GenericVec3{5, 0, 0}));
    EXPECT_FLOAT_EQ(SegmentClosestPoint({0, 0, 0}, {10, 0, 0}, {13, 4, 0}, q), 5.0f);
    EXPECT_FLOAT_EQ(SegmentClosestPoint({1, 1, 1}, {1, 1, 1}, {1, 1, 3}, q), 2.0f);
    EXPECT_EQ(q, (GenericVec3{1, 1, 1}));
}

TEST(TriangleDistance, InsideIsSignedEdgesAreNot)
{
    const Triangle3 t{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    GenericVec3 q;
    EXPECT_FLOAT_EQ(TriangleDistance({0.2f, 0.2f, 1}, t, q), 1.0f);
    EXPECT_EQ(q, (GenericVec3{0.2f, 0.2f, 0}));
    EXPECT_FLOAT_EQ(TriangleDistance({0.2f, 0.2f, -2}, t, q), -2.0f);
    EXPECT_FLOAT_EQ(TriangleDistance({-3, 0.5f, 4}, t, q), 5.0f);
    EXPECT_EQ(q, (GenericVec3{0, 0.5f, 0}));
}

TEST(SmallSolvers, QuadraticAndRotation)
{
    float r[2];
    ASSERT_TRUE(SolveQuadratic(1, 0, -4, r));
    EXPECT_EQ(r[0], -2.0f);
    EXPECT_EQ(r[1], 2.0f);
    EXPECT_FALSE(SolveQuadratic(1, 0, 4, r));
    const Matrix4x3 m = RotationAroundX(1.5707964f);
    const GenericVec3 v = TransformVector({0, 1, 0}, m);
    EXPECT_NEAR(v.z, 1.0f, 1e-6f);
    Segment2 s;
    MakeSegment2(s, {1, 1}, {1, 1.001f});
    EXPECT_EQ(s.direction, (GenericVec2{1, 0}));
    EXPECT_EQ(s.length, 0.0f);
}
