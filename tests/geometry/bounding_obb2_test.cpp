#include "geometry/bounding_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(BoundingObb2, CornersBoundsAndCircle)
{
    const eBoundingObb2 box({0, 0}, {1, 0}, {2, 1});
    GenericVec2 c[4];
    box.Corners(c);
    EXPECT_EQ(c[0], (GenericVec2{2, -1}));
    EXPECT_EQ(c[1], (GenericVec2{2, 1}));
    EXPECT_EQ(c[2], (GenericVec2{-2, 1}));
    EXPECT_EQ(c[3], (GenericVec2{-2, -1}));
    EXPECT_TRUE(box.ContainsPoint2({2, 1}));
    EXPECT_FALSE(box.ContainsPoint2({2.01f, 0}));
    eBoundingBox2 b;
    box.Bounds2(b);
    EXPECT_EQ(b.min, (GenericVec2{-2, -1}));
    EXPECT_EQ(b.max, (GenericVec2{2, 1}));
    eBoundingCircle2 circle;
    box.BoundingCircle(circle);
    EXPECT_FLOAT_EQ(circle.radius, std::sqrt(5.0f));

    const eBoundingObb2 turned({0, 0}, {0, 1}, {2, 1});
    turned.Bounds2(b);
    EXPECT_EQ(b.min, (GenericVec2{-1, -2}));
    EXPECT_EQ(b.max, (GenericVec2{1, 2}));
    EXPECT_TRUE(turned.ContainsPoint2({0.9f, 1.9f}));
    EXPECT_FALSE(turned.ContainsPoint2({1.9f, 0.9f}));
}

TEST(FitObb2, AxisAlignedRectangleAndTurnedSquare)
{
    const std::vector<GenericVec3> rect = {{0, 0, 5}, {4, 0, 0}, {4, 2, 0}, {0, 2, -5}};
    eBoundingObb2 box;
    EXPECT_FLOAT_EQ(FitObb2(rect, box, 16), 8.0f);
    EXPECT_EQ(box.axis, (GenericVec2{1, 0}));
    EXPECT_NEAR(box.center.x, 2.0f, 1e-6f);
    EXPECT_NEAR(box.center.y, 1.0f, 1e-6f);
    EXPECT_EQ(box.extent, (GenericVec2{2, 1}));

    // A square turned by 30 degrees is found at the orientation 30 degrees (n = 6 steps of 15).
    std::vector<GenericVec3> turned;
    const float a = 0.5235988f;
    for (const GenericVec2 p : {GenericVec2{1, 1}, GenericVec2{-1, 1}, GenericVec2{-1, -1}, GenericVec2{1, -1}})
        turned.push_back({p.x * std::cos(a) - p.y * std::sin(a) + 5, p.x * std::sin(a) + p.y * std::cos(a), 0});
    EXPECT_NEAR(FitObb2(turned, box, 6), 4.0f, 1e-4f);
    EXPECT_NEAR(box.axis.x, std::cos(a), 1e-5f);
    EXPECT_NEAR(box.center.x, 5.0f, 1e-5f);
    EXPECT_NEAR(box.center.y, 0.0f, 1e-5f);
    for (const GenericVec3& p : turned)
        EXPECT_TRUE(eBoundingObb2(box.center, box.axis, box.extent + GenericVec2{1e-4f, 1e-4f}).ContainsPoint2(XY(p)));
}

TEST(FitObb2, EmptyPointListGivesTheFirstOrientation)
{
    eBoundingObb2 box({9, 9}, {0, 1}, {9, 9});
    EXPECT_EQ(FitObb2({}, box, 4), 0.0f);
    EXPECT_EQ(box.center, (GenericVec2{0, 0}));
    EXPECT_EQ(box.axis, (GenericVec2{1, 0}));
    EXPECT_EQ(box.extent, (GenericVec2{0, 0}));
}
