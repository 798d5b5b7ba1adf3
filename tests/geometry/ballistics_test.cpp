#include "geometry/ballistics.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(BallisticLaunch, DegenerateSpeedAndGravity)
{
    LaunchSolutions s;
    EXPECT_EQ(BallisticLaunch(0.0, {}, {10, 0, 0}, 10, s), 0);
    ASSERT_EQ(BallisticLaunch(5.0, {0, 0, 0}, {3, 4, 0}, 0.0, s), 1);
    EXPECT_DOUBLE_EQ(s.time1, 1.0);
    EXPECT_DOUBLE_EQ(s.direction1.x, 0.6);
    ASSERT_EQ(BallisticLaunch(5.0, {1, 1, 1}, {1, 1, 1}, 0.0, s), 1);
    EXPECT_EQ(s.direction1.z, 1.0);
    EXPECT_EQ(s.time1, 0.0);
}

TEST(BallisticLaunch, ReachLimitsAndArcs)
{
    LaunchSolutions s;
    // v = 10, g = 10, target 10 away on flat ground: the greatest range, one 45 degree arc.
    ASSERT_EQ(BallisticLaunch(10.0, {0, 0, 0}, {10, 0, 0}, 10.0, s), 1);
    EXPECT_NEAR(s.direction1.x, std::sqrt(0.5), 1e-9);
    EXPECT_NEAR(s.direction1.z, std::sqrt(0.5), 1e-9);
    EXPECT_NEAR(s.time1, std::sqrt(2.0), 1e-9);
    EXPECT_EQ(BallisticLaunch(10.0, {0, 0, 0}, {10.5, 0, 0}, 10.0, s), 0);
    ASSERT_EQ(BallisticLaunch(10.0, {0, 0, 0}, {0, 5, 0}, 10.0, s), 2);
    EXPECT_LT(s.direction1.z, s.direction2.z); // the low arc first
    EXPECT_NEAR(s.direction1.z / s.direction1.y, 2 - std::sqrt(3.0), 1e-9);
    EXPECT_NEAR(s.direction2.z / s.direction2.y, 2 + std::sqrt(3.0), 1e-9);
    // Straight above: shifted by 0.1 in x.
    ASSERT_EQ(BallisticLaunch(20.0, {0, 0, 0}, {0, 0, 5}, 10.0, s), 2);
    EXPECT_GT(s.direction2.x, 0.0);
    EXPECT_NEAR(s.direction2.y, 0.0, 1e-12);
}

TEST(BallisticSpeedForElevation, SpeedAndRefusal)
{
    DVec3 dir;
    const double v = BallisticSpeedForElevation(dir, {10, 0, 0}, 0.7853982, 10.0);
    EXPECT_NEAR(v, 10.0, 1e-4);
    EXPECT_NEAR(dir.x, std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(BallisticSpeedForElevation(dir, {0, 10, 0}, 0.7853982, 10.0), 10.0, 1e-4);

    // No finite speed reaches these targets: above the launch line, straight up, on the launch
    // line itself (flat shot at a target at the same height, or the launcher's own place).
    struct Case
    {
        DVec3 offset;
        double elevation;
    };
    const Case refused[] = {
        {{10, 0, 20}, 0.7853982}, {{0, 0, 20}, 1.5707964}, {{10, 0, 0}, 0.0}, {{0, 0, 0}, 0.7853982}, {{0, 7, 0}, 0.0},
    };
    for (const Case& c : refused)
        EXPECT_EQ(BallisticSpeedForElevation(dir, c.offset, c.elevation, 10.0), -1.0)
            << c.offset.x << " " << c.offset.y << " " << c.offset.z << " at " << c.elevation;
}

TEST(BallisticArcLength, StraightAndCurved)
{
    EXPECT_DOUBLE_EQ(BallisticArcLength({0, 0, 0}, {3, 4, 0}, {1, 0, 0}, 0.0), 5.0);
    // A horizontal launch falls along the way: longer than the straight line.
    const double arc = BallisticArcLength({0, 0, 0}, {10, 0, -5}, {10, 0, 0}, 10.0);
    EXPECT_GT(arc, std::sqrt(125.0));
    EXPECT_LT(arc, 15.0);
    // The 45 degree arc over 10 units: about 11.48.
    EXPECT_NEAR(BallisticArcLength({0, 0, 0}, {10, 0, 0}, {7.0710678, 0, 7.0710678}, 10.0), 11.4779, 1e-3);
    EXPECT_DOUBLE_EQ(BallisticArcLength({0, 0, 0}, {0, 0, 5}, {0, 0, 20}, 10.0), 5.0);
}
