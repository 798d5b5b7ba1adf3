#include <gtest/gtest.h>

#include "actor/locomotion/corner_path.h"
#include "actor/locomotion/locomotion_path.h"
#include "actor/locomotion/trajectory.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace KvCornerPathTest
{
    using namespace Locomotion;

    constexpr float kQuarter = std::numbers::pi_v<float> / 2;

    // Places, relaxes and builds without a cost map.
    ePath Round(eCornerPath& corners)
    {
        corners.PlaceCircles();
        corners.Relax();
        ePath path;
        BuildFromCorners(path, corners);
        return path;
    }

    const Trajectory::Arc* ArcOf(const ePath& path, size_t i) { return dynamic_cast<const Trajectory::Arc*>(path[i].segment.get()); }

    // Every joint of the path is continuous in position.
    void ExpectConnected(const ePath& path)
    {
        for (size_t i = 1; i < path.Size(); ++i)
        {
            const GenericVec2 end = path[i - 1].segment->Position(1.0f), start = path[i].segment->Position(0.0f);
            EXPECT_NEAR(end.x, start.x, 0.05f) << i;
            EXPECT_NEAR(end.y, start.y, 0.05f) << i;
        }
    }
}

using namespace KvCornerPathTest;

TEST(CornerPath, AStraightRouteIsOneLine)
{
    const std::vector<GenericVec2> route = {{0, 0}, {500, 0}};
    eCornerPath corners(route, 20, 100);
    const ePath path = Round(corners);
    ASSERT_EQ(path.Size(), 1u);
    EXPECT_EQ(path[0].segment->TypeId(), Trajectory::kLine);
    EXPECT_FLOAT_EQ(path[0].segment->Position(1.0f).x, 500.0f);
}

TEST(CornerPath, ALongRightAngleGetsTheLargestCircleInTwoHalves)
{
    // The circle passes through the corner: with legs far longer than the radius the tangents
    // from the ends meet it close to where it touches the legs.
    const std::vector<GenericVec2> route = {{0, 0}, {10000, 0}, {10000, 10000}};
    eCornerPath corners(route, 20, 100);
    const ePath path = Round(corners);
    const eCorner& turn = corners.corners[1];
    EXPECT_EQ(turn.step, 5);
    EXPECT_FLOAT_EQ(turn.radius, 100.0f);
    EXPECT_EQ(turn.leftSide, 1);
    ASSERT_EQ(path.Size(), 4u);
    EXPECT_EQ(path[0].segment->TypeId(), Trajectory::kLine);
    for (size_t i : {size_t(1), size_t(2)})
    {
        const Trajectory::Arc* arc = ArcOf(path, i);
        ASSERT_NE(arc, nullptr);
        EXPECT_NEAR(arc->sweep, kQuarter / 2, 5e-3f) << i;
    }
    EXPECT_EQ(path[1].flags & Task::RouteIndexMask, 0);
    EXPECT_EQ(path[2].flags & Task::RouteIndexMask, 1);
    EXPECT_NEAR(Distance(path[0].segment->Position(1.0f), turn.centre), 100.0f, 1e-2f);
    ExpectConnected(path);
}

TEST(CornerPath, ShortLegsLeaveASharpCorner)
{
    const std::vector<GenericVec2> route = {{0, 0}, {10, 0}, {10, -10}};
    eCornerPath corners(route, 20, 100);
    const ePath path = Round(corners);
    EXPECT_EQ(corners.corners[1].step, -1);
    EXPECT_EQ(corners.corners[1].leftSide, 0);
    ASSERT_EQ(path.Size(), 2u);
    EXPECT_EQ(path[0].segment->TypeId(), Trajectory::kLine);
    EXPECT_EQ(path[1].segment->TypeId(), Trajectory::kLine);
}

TEST(CornerPath, OppositeTurnsAreJoinedByTheCrossingTangentAndShrinkUntilTheyFit)
{
    struct Case
    {
        float gap;
        int32_t largestStep;
    };
    // Far apart both circles keep their size; close together they shrink until the tangent exists.
    const Case cases[] = {{1000, 5}, {60, 4}};
    for (const Case& c : cases)
    {
        const std::vector<GenericVec2> route = {{0, 0}, {1000, 0}, {1000 + c.gap, 2 * c.gap}, {3000, 2 * c.gap}};
        eCornerPath corners(route, 20, 100);
        const ePath path = Round(corners);
        const eCorner& a = corners.corners[1];
        const eCorner& b = corners.corners[2];
        EXPECT_NE(a.leftSide, b.leftSide);
        EXPECT_LE(std::max(a.step, b.step), c.largestStep) << c.gap;
        EXPECT_GE(std::max(a.step, b.step), 0) << c.gap;
        if (a.radius > 0 && b.radius > 0)
        {
            ASSERT_TRUE(a.hasOut && b.hasIn) << c.gap;
            EXPECT_NEAR(Distance(a.tangentOut, a.centre), a.radius, 1e-2f);
            EXPECT_NEAR(Distance(b.tangentIn, b.centre), b.radius, 1e-2f);
        }
        for (size_t i = 0; i < path.Size(); ++i)
        {
            if (const Trajectory::Arc* arc = ArcOf(path, i))
            {
                EXPECT_LE(std::fabs(arc->sweep), kQuarter + 1e-3f) << c.gap << " " << i;
            }
        }
        ExpectConnected(path);
    }
}

TEST(CornerPath, AStartHeadingAwayFromTheRouteTurnsFromTheFirstPoint)
{
    const std::vector<GenericVec2> route = {{0, 0}, {0, 1000}};
    eCornerPath corners(route, 20, 100);
    corners.SetStartHeading({1, 0});
    const ePath path = Round(corners);
    EXPECT_EQ(corners.corners[0].step, 5);
    EXPECT_EQ(corners.corners[0].leftSide, 1);
    ASSERT_GE(path.Size(), 2u);
    ASSERT_NE(ArcOf(path, 0), nullptr);
    EXPECT_NEAR(path[0].segment->Position(0.0f).x, 0.0f, 1e-3f);
    EXPECT_NEAR(path[0].segment->Position(0.0f).y, 0.0f, 1e-3f);
    ExpectConnected(path);
}
