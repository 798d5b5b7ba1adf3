#include "geometry/view_frustum.h"

#include <gtest/gtest.h>

#include "geometry/bounding_object.h"

namespace
{
// Unprojection of a camera at the origin looking along +z: clip (x, y, d) maps to the homogeneous
// (x, y, 1, 1 - d/2), so the near plane is z = 1 with half size 1 and the far plane z = 2 with
// half size 2. (The map keeps handedness, as the plane windings expect.)
Matrix4 Unprojection()
{
    Matrix4 m;
    const float v[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, -0.5f}, {0, 0, 1, 1}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m.m[i][j] = v[i][j];
    return m;
}

class FrustumTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SetFrustumHazeLimit(false, 4200.0f);
        frustum.Build(&companion, &unprojection);
    }
    void TearDown() override { SetFrustumHazeLimit(false, 4200.0f); }

    Matrix4 companion;
    Matrix4 unprojection = Unprojection();
    eViewFrustum frustum;
};

TEST_F(FrustumTest, BuildFindsAxesDistancesAndEye)
{
    GenericVec3 c[8];
    frustum.Corners(c);
    EXPECT_EQ(c[0], (GenericVec3{-1, -1, 1}));
    EXPECT_EQ(c[7], (GenericVec3{2, 2, 2}));
    EXPECT_FLOAT_EQ(frustum.nearHalfWidth, 1.0f);
    EXPECT_FLOAT_EQ(frustum.nearHalfHeight, 1.0f);
    EXPECT_EQ(frustum.forward, (GenericVec3{0, 0, 1}));
    EXPECT_EQ(frustum.right, (GenericVec3{1, 0, 0}));
    EXPECT_EQ(frustum.up, (GenericVec3{0, 1, 0}));
    // Q = 2: the near distance equals D (1) and the far distance is 2D.
    EXPECT_FLOAT_EQ(frustum.nearDistance, 1.0f);
    EXPECT_FLOAT_EQ(frustum.farDistance, 2.0f);
    EXPECT_NEAR(frustum.eye.z, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(frustum.farToNear, 2.0f);
    EXPECT_FLOAT_EQ(frustum.widthFactor, -4.0f);
    EXPECT_FALSE(frustum.mirrored);
    EXPECT_EQ(frustum.companion, &companion);
}

TEST_F(FrustumTest, PlanesFaceInwardAndBordersFollowTheirRules)
{
    EXPECT_TRUE(frustum.ContainsPoint({0, 0, 1.5f}));
    EXPECT_TRUE(frustum.ContainsPoint({0, 0.5f, 1}));  // on the near plane
    EXPECT_TRUE(frustum.ContainsPoint({1.5f, 0, 1.5f})); // on the right plane
    EXPECT_FALSE(frustum.ContainsPoint({0, 0, 0.9f}));
    EXPECT_FALSE(frustum.ContainsPoint({0, 0, 2.1f}));
    EXPECT_FALSE(frustum.ContainsPoint({1.6f, 0, 1.5f}));

    bool inside = false;
    EXPECT_TRUE(frustum.IntersectsBox({{-0.5f, -0.5f, 1.2f}, {0.5f, 0.5f, 1.8f}}, &inside));
    EXPECT_TRUE(inside);
    EXPECT_TRUE(frustum.IntersectsBox({{-0.5f, -0.5f, 0}, {0.5f, 0.5f, 1.8f}}, &inside));
    EXPECT_FALSE(inside);
    // Only touching the near plane from outside: rejected.
    EXPECT_FALSE(frustum.IntersectsBox({{-0.5f, -0.5f, 0}, {0.5f, 0.5f, 1}}));

    EXPECT_TRUE(frustum.IntersectsSphere(eBoundingSphere3({0, 0, 0}, 1.0f))); // touches the near plane
    EXPECT_FALSE(frustum.IntersectsSphere(eBoundingSphere3({0, 0, 0}, 0.99f)));
}

TEST_F(FrustumTest, HazeLimitsOnlyWhenOnAndForBoxesOnlyWhenAsked)
{
    const Box3 far{{-0.1f, -0.1f, 1.8f}, {0.1f, 0.1f, 1.9f}};
    EXPECT_TRUE(frustum.IntersectsBox(far, nullptr, true));
    EXPECT_TRUE(frustum.ContainsPoint({0, 0, 1.6f}));
    SetFrustumHazeLimit(true, 1.5f);
    EXPECT_FALSE(frustum.IntersectsBox(far, nullptr, true));
    EXPECT_TRUE(frustum.IntersectsBox(far, nullptr, false));
    EXPECT_FALSE(frustum.ContainsPoint({0, 0, 1.6f}));
    EXPECT_TRUE(frustum.ContainsPoint({0, 0, 1.2f}));
    EXPECT_FALSE(frustum.IntersectsSphere(eBoundingSphere3({0, 0, 1.9f}, 0.3f)));
    EXPECT_TRUE(frustum.IntersectsSphere(eBoundingSphere3({0, 0, 1.7f}, 0.3f)));
}

TEST_F(FrustumTest, MirrorReflectsPlanes)
{
    // Mirrored in the plane z = 3 the frustum spans z from 4 (far) to 5 (near).
    frustum.Mirror(Plane{{0, 0, 1}, -3});
    EXPECT_TRUE(frustum.mirrored);
    EXPECT_TRUE(frustum.ContainsPoint({0, 0, 4.5f}));
    EXPECT_TRUE(frustum.ContainsPoint({1.4f, 0, 4.5f}));
    EXPECT_FALSE(frustum.ContainsPoint({0, 0, 1.5f}));
    EXPECT_FALSE(frustum.ContainsPoint({0, 0, 5.1f}));
    EXPECT_FLOAT_EQ(frustum.nearDistance, 1.0f); // scalars stay
}

TEST(FrustumParallel, ParallelProjectionHasUnitNear)
{
    Matrix4 ortho; // identity: clip space is world space
    eViewFrustum f;
    f.Build(nullptr, &ortho);
    EXPECT_EQ(f.nearDistance, 1.0f);
    EXPECT_EQ(f.farDistance, 1.0f);
}

} // namespace
