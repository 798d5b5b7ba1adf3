#include "geometry/shape_fitting.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ShapeFitting, CircleSphereAndRadius)
{
    const std::vector<GenericVec3> two = {{0, 0, 7}, {2, 0, -7}};
    eBoundingCircle2 circle;
    EXPECT_FLOAT_EQ(FitCircle(two, circle), 3.1415927f);
    EXPECT_EQ(circle.center, (GenericVec2{1, 0}));
    EXPECT_EQ(circle.radius, 1.0f);
    EXPECT_EQ(FitCircle({}, circle), 0.0f);
    EXPECT_EQ(circle.center, (GenericVec2{0, 0}));

    GenericVec3 c;
    float r = -1;
    const std::vector<GenericVec3> one = {{3, 3, 3}};
    EXPECT_EQ(FitSphere(one, c, r), 0.0f);
    EXPECT_EQ(r, 0.0f);
    EXPECT_EQ(c, (GenericVec3{3, 3, 3}));

    const std::vector<GenericVec3> tall = {{3, 4, 100}, {0, 1, -5}};
    EXPECT_EQ(MaxHorizontalRadius(tall), 5.0f);
    EXPECT_EQ(MaxHorizontalRadius({}), 0.0f);
}

TEST(ShapeFitting, BoundsAndLocalPoints)
{
    std::vector<GenericVec3> pts = {{1, 2, 3}, {-1, 5, 0}};
    Box3 b;
    BoundsOfPoints(pts, b);
    EXPECT_EQ(b.min, (GenericVec3{-1, 2, 0}));
    EXPECT_EQ(b.max, (GenericVec3{1, 5, 3}));
    BoundsOfPoints({}, b);
    EXPECT_EQ(b.max, (GenericVec3{0, 0, 0}));

    const Matrix4x3 placement{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {10, 0, 0}};
    std::vector<GenericVec3> world = {TransformPoint({1, 2, 3}, placement)};
    TransformPointsToLocal(world, placement);
    EXPECT_NEAR(world[0].x, 1.0f, 1e-5f);
    EXPECT_NEAR(world[0].y, 2.0f, 1e-5f);
}

TEST(ShapeFitting, Rotations)
{
    const Matrix4x3 same = RotationBetween({0, 0, 1}, {0, 0, 1});
    EXPECT_EQ(same.x, (GenericVec3{1, 0, 0}));
    EXPECT_EQ(same.z, (GenericVec3{0, 0, 1}));
    const Matrix4x3 turn = RotationBetween({1, 0, 0}, {0, 1, 0});
    const GenericVec3 v = TransformVector({1, 0, 0}, turn);
    EXPECT_NEAR(v.x, 0.0f, 1e-6f);
    EXPECT_NEAR(v.y, 1.0f, 1e-6f);
    const Matrix4x3 r = RotationFromAxisAngle({0, 0, 1}, 1.5707964f);
    EXPECT_NEAR(TransformVector({0, 1, 0}, r).x, 1.0f, 1e-6f);
}

TEST(ShapeFitting, CapsuleAlongAxis)
{
    const std::vector<GenericVec3> line = {{0, 0, 0}, {0, 0, 1}, {0, 0, 4}};
    GenericVec3 e1, e2;
    float r = -1;
    EXPECT_EQ(FitCapsuleAlongAxis(line, {0, 0, 1}, e1, e2, r), 0.0f);
    EXPECT_EQ(e1, (GenericVec3{0, 0, 0}));
    EXPECT_EQ(e2, (GenericVec3{0, 0, 4}));
    EXPECT_EQ(r, 0.0f);

    const std::vector<GenericVec3> bar = {{0, 1, 0}, {0, -1, 0}, {6, 1, 0}, {6, -1, 0}};
    const float volume = FitCapsuleAlongAxis(bar, {1, 0, 0}, e1, e2, r);
    EXPECT_NEAR(r, 1.0f, 1e-5f);
    EXPECT_NEAR(e1.x, 0.0f, 1e-5f);
    EXPECT_NEAR(e2.x, 6.0f, 1e-5f);
    EXPECT_NEAR(volume, (1.3333334f + 6.0f) * 3.1415927f, 1e-3f);
}

TEST(ShapeFitting, EmptyPointListsGiveZeroShapes)
{
    GenericVec3 c{9, 9, 9}, e1{9, 9, 9}, e2{9, 9, 9};
    float r = 9;
    EXPECT_EQ(FitSphere({}, c, r), 0.0f);
    EXPECT_EQ(c, (GenericVec3{0, 0, 0}));
    EXPECT_EQ(r, 0.0f);
    r = 9;
    EXPECT_EQ(FitCapsuleAlongAxis({}, {0, 0, 1}, e1, e2, r), 0.0f);
    EXPECT_EQ(e1, (GenericVec3{0, 0, 0}));
    EXPECT_EQ(e2, (GenericVec3{0, 0, 0}));
    EXPECT_EQ(r, 0.0f);
}

TEST(ShapeFitting, ProjectedRanges)
{
    const std::vector<GenericVec2> pts = {{1, 0}, {3, 2}, {-1, 1}};
    float along[2], across[2];
    ProjectedRanges2(pts, {1, 0}, along, across);
    EXPECT_EQ(along[0], -1.0f);
    EXPECT_EQ(along[1], 3.0f);
    EXPECT_EQ(across[0], -2.0f);
    EXPECT_EQ(across[1], 0.0f);
    ProjectedRanges2({}, {1, 0}, along, across);
    EXPECT_EQ(along[1], 0.0f);
}
