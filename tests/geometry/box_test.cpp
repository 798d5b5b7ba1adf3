#include "geometry/box.h"

#include <gtest/gtest.h>

TEST(Box3, IncludeMergeRepair)
{
    Box3 b{{0, 0, 0}, {0, 0, 0}};
    b.Include({1, -1, 2});
    EXPECT_EQ(b.min, (GenericVec3{0, -1, 0}));
    EXPECT_EQ(b.max, (GenericVec3{1, 0, 2}));
    b.Merge({{-5, 0, 0}, {0, 0, 9}});
    EXPECT_EQ(b.min, (GenericVec3{-5, -1, 0}));
    EXPECT_EQ(b.max, (GenericVec3{1, 0, 9}));
    Box3 r{{3, 0, 0}, {1, 1, 1}};
    r.Repair();
    EXPECT_EQ(r.min.x, 1.0f);
    EXPECT_EQ(r.max.x, 3.0f);
}

TEST(Box3, DistanceIntersectionAndRange)
{
    const Box3 b{{0, 0, 0}, {2, 2, 2}};
    EXPECT_EQ(b.DistanceSquared({1, 1, 1}), 0.0f);
    EXPECT_EQ(b.DistanceSquared({4, 1, 1}), 4.0f);
    bool inside = true;
    EXPECT_TRUE(b.Intersects({{2, 0, 0}, {3, 2, 2}}, &inside)); // sharing a face
    EXPECT_FALSE(inside);
    EXPECT_TRUE(b.Intersects(b, &inside));
    EXPECT_TRUE(inside);
    EXPECT_FALSE(b.Intersects({{2.1f, 0, 0}, {3, 2, 2}}));
    EXPECT_FALSE(b.BeyondRange({1, 1, 4}, 2.0f));
    EXPECT_TRUE(b.BeyondRange({1, 1, 6}, 2.0f));
}

TEST(Box3, CornersUnderAPlacement)
{
    const Box3 b{{0, 0, 0}, {1, 2, 3}};
    GenericVec3 c[8];
    b.Corners(Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 0, 0}}, c);
    EXPECT_EQ(c[0], (GenericVec3{10, 0, 0}));
    EXPECT_EQ(c[1], (GenericVec3{11, 0, 0}));
    EXPECT_EQ(c[2], (GenericVec3{11, 2, 0}));
    EXPECT_EQ(c[3], (GenericVec3{10, 2, 0}));
    EXPECT_EQ(c[4], (GenericVec3{10, 2, 3}));
    EXPECT_EQ(c[5], (GenericVec3{10, 0, 3}));
    EXPECT_EQ(c[6], (GenericVec3{11, 0, 3}));
    EXPECT_EQ(c[7], (GenericVec3{11, 2, 3}));
}

TEST(RayBoxClip, FacesAlongEachAxis)
{
    const Box3 b{{0, 0, 0}, {2, 2, 2}};
    const GenericVec3 o{-1, 1, 1}, d{1, 0, 0}; // parallel to the y and z faces
    RayBoxClip clip(o, d, b);
    EXPECT_TRUE(clip.Run());
    EXPECT_EQ(clip.tMin, 1.0f);
    EXPECT_EQ(clip.tMax, 3.0f);
    const GenericVec3 o2{-1, 5, 1};
    RayBoxClip miss(o2, d, b);
    EXPECT_FALSE(miss.Run());
    EXPECT_EQ(miss.tMin, 1e38f);
    const GenericVec3 o3{1, -3, 1}, d3{0, 1, 0};
    RayBoxClip throughY(o3, d3, b);
    EXPECT_TRUE(throughY.Run());
    EXPECT_EQ(throughY.tMin, 3.0f);
}

TEST(Planes, FromPointsAboveAndReflection)
{
    const Plane p = PlaneFromPoints({0, 0, 1}, {1, 0, 1}, {0, 1, 1});
    EXPECT_EQ(p.n, (GenericVec3{0, 0, 1}));
    EXPECT_EQ(p.d, -1.0f);
    EXPECT_EQ(PlaneFromPoints({0, 0, 0}, {1, 1, 1}, {2, 2, 2}).n, (GenericVec3{0, 0, 1}));
    EXPECT_TRUE(PlaneBoxAbove(p, {{0, 0, 1.5f}, {1, 1, 3}}));
    EXPECT_FALSE(PlaneBoxAbove(p, {{0, 0, 1}, {1, 1, 3}})); // touching is not strictly above
    const Matrix4x3 m = ReflectionMatrix(p);
    const GenericVec3 q = TransformPoint({3, 4, 5}, m);
    EXPECT_EQ(q, (GenericVec3{3, 4, -3}));
}

TEST(Segment2, DistanceClampsToTheEnds)
{
    Segment2 s;
    s.Set({0, 0}, {10, 0});
    EXPECT_EQ(s.DistanceSquared({13, 4}), 25.0f);
    EXPECT_EQ(s.DistanceSquared({-3, 4}), 25.0f);
    EXPECT_EQ(s.DistanceSquared({5, 4}), 16.0f);
    s.Set({1, 1}, {1, 1.000001f});
    EXPECT_EQ(s.direction, (GenericVec2{1, 0}));
    EXPECT_GT(s.length, 0.0f); // keeps its small length
}
