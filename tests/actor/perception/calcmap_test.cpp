#include <gtest/gtest.h>

#include "actor/perception/calcmap.h"
#include "actor/perception/visibility_heightmap.h"
#include "actor/perception/vision.h"

#include <cmath>
#include <numbers>
#include <thread>

namespace KvCalcmapTest
{
    using Visibility::eCalcmap;
    using Visibility::eCellWalk;

    constexpr float kCalcDegree = std::numbers::pi_v<float> / 180.0f;

    // A 100 x 100 cell plain: one height unit is one world unit, the ground at 0 is unit 100.
    class Calcmap : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            eVisibilityHeightmap& map = VisibilityHeightmap();
            map.Build(nullptr);
            map.minHeight = -100.0f;
            map.heightScale = 1.0f;
            map.Layer().heightGrid.Allocate(100, 100);
            map.Layer().flagGrid.Allocate(100, 100);
            for (uint8_t& h : map.Layer().heightGrid.bytes)
                h = 100;
            vision.h_fov = 180 * kCalcDegree;
            vision.v_fov = 180 * kCalcDegree;
            vision.radius = 400;
            vision.UpdateRanges();
        }
        void TearDown() override { VisibilityHeightmap().Clear(); }

        static void Raise(int32_t x, int32_t y, uint8_t units, uint8_t flag = 1)
        {
            VisibilityHeightmap().Layer().heightGrid.At(x, y) = units;
            VisibilityHeightmap().Layer().flagGrid.At(x, y) = flag;
        }
        // The eye 10 units above the cell (20, 20), looking along +x.
        eCalcmap& Eye(GenericVec3 direction = {1, 0, 0})
        {
            eCalcmap& map = Visibility::ThreadCalcmap();
            map.Setup({100, 100, 10}, direction, vision, vision.maxRange);
            return map;
        }

        Actor::eVision vision;
    };
}

using namespace KvCalcmapTest;

TEST(CellWalk, EndsOneCellShortOnTheMinorAxis)
{
    struct Case
    {
        int32_t dx, dy;
        int32_t lastX, lastY;
        int32_t firstMinorStep;
    };
    const Case cases[] = {
        {10, 10, 9, 10, 2}, {10, 5, 10, 4, 3}, {0, 7, 0, 7, 0}, {-6, 0, -6, 0, 0}, {-6, -3, -6, -2, 3}, {1, 1, 0, 1, 0},
    };
    for (const Case& c : cases)
    {
        eCellWalk walk;
        walk.Start(0, 0, c.dx, c.dy);
        int32_t firstMinor = 0;
        while (walk.step < walk.steps)
        {
            const int32_t before = walk.majorAxis ? walk.x : walk.y;
            walk.Advance();
            if (!firstMinor && (walk.majorAxis ? walk.x : walk.y) != before)
                firstMinor = walk.step;
        }
        EXPECT_EQ(walk.x, c.lastX) << c.dx << "," << c.dy;
        EXPECT_EQ(walk.y, c.lastY) << c.dx << "," << c.dy;
        EXPECT_EQ(firstMinor, c.firstMinorStep) << c.dx << "," << c.dy;
    }
}

TEST_F(Calcmap, SetupFramesTheWindowAroundTheEyeCell)
{
    eCalcmap& map = Visibility::ThreadCalcmap();
    map.Setup({2, 498, 0}, {0, 1, 0}, vision, 7.0f);
    // A range below two cells still gives a 5 x 5 window.
    EXPECT_EQ(map.windowSize, 5);
    EXPECT_EQ(map.eyeCellX, 2);
    EXPECT_EQ(map.windowX0, -2);
    EXPECT_EQ(map.clipX0, 2);
    // Row 100 is just past the map: the window is cut there.
    EXPECT_EQ(map.windowY0, 98);
    EXPECT_EQ(map.clipY1, 2);
    EXPECT_FLOAT_EQ(map.eyeX, 0.0f);
    EXPECT_FLOAT_EQ(map.eyeY, 500.0f);
}

TEST_F(Calcmap, PointsAreSeenOverClearGroundAndHiddenByWallsTheFieldAndTheMapEdge)
{
    Raise(30, 20, 130);   // a wall 10 m ahead
    const eCalcmap& map = Eye();
    struct Case
    {
        GenericVec3 point;
        bool seen;
    };
    const Case cases[] = {
        {{100, 100, 0}, true},      // the eye's own cell
        {{140, 100, 0}, true},      // before the wall
        {{200, 100, 0}, false},     // behind it
        {{200, 100, 80}, true},     // above its top
        {{140, 130, 0}, true},      // beside it
        {{60, 100, 0}, false},      // behind the eye
        {{100, 2000, 0}, false},    // outside the map
        {{100, -20, 0}, false},     // before its first row
        {{NAN, 100, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(map.CanSeePoint(c.point), c.seen) << c.point.x << " " << c.point.y << " " << c.point.z;
}

TEST_F(Calcmap, SoftCoverNearTheEyeHidesNothing)
{
    vision.uncover = 100;   // 5 m
    Raise(28, 20, 150, 2);  // a bush 2 m ahead
    EXPECT_TRUE(Eye().CanSeePoint({300, 100, 0}));
    EXPECT_TRUE(Visibility::LineOfSight({100, 100, 10}, {300, 100, 1}, 100));
    Raise(60, 20, 150, 2);  // and one 10 m ahead
    EXPECT_FALSE(Eye().CanSeePoint({400, 100, 0}));
    EXPECT_FALSE(Visibility::LineOfSight({100, 100, 10}, {400, 100, 1}, 100));
    // Without the uncover distance the near bush hides too.
    EXPECT_FALSE(Visibility::LineOfSight({100, 100, 10}, {200, 100, 1}, 0));
}

TEST_F(Calcmap, OnlyTheLowerEdgeOfTheVerticalFieldCounts)
{
    vision.v_fov = 10 * kCalcDegree;
    const eCalcmap& map = Eye();
    // On the ground right in front of a level eye: a clear line, but under the field.
    EXPECT_FALSE(map.CanSeePoint({140, 100, 0}));
    // On a tower far above the field's upper edge: seen.
    EXPECT_TRUE(map.CanSeePoint({150, 100, 150}));
    EXPECT_TRUE(map.CanSeePoint({400, 100, 0}));
}

TEST_F(Calcmap, WideFieldsFollowTheirCurve)
{
    vision.wide = true;
    vision.curvePower = 2;
    vision.h_fov = 90 * kCalcDegree;
    eCalcmap& map = Eye();
    const int32_t ex = map.eyeCellX, ey = map.eyeCellY;
    EXPECT_TRUE(map.InField(ex + 40, ey));
    EXPECT_FALSE(map.InField(ex, ey + 1));
    EXPECT_FALSE(map.InField(ex + 81, ey));
}

TEST_F(Calcmap, MinVisibleHeightRisesBehindAWall)
{
    const GenericVec3 target{150, 100, 0};
    EXPECT_NEAR(Eye().MinVisibleHeight(target), 0.0f, 1e-3f);
    Raise(25, 20, 120);   // 2 m high, half way
    EXPECT_NEAR(Eye().MinVisibleHeight(target), 30.0f, 1e-3f);
    EXPECT_FLOAT_EQ(Eye().MinVisibleHeight({50, 100, 0}), 1e38f);
    // An eye off the map, or at a place that is no number, sees nothing.
    for (const GenericVec3& eye : {GenericVec3{-500, 100, 10}, GenericVec3{NAN, 100, 10}, GenericVec3{100, -INFINITY, 10}})
    {
        eCalcmap& outside = Visibility::ThreadCalcmap();
        outside.Setup(eye, {1, 0, 0}, vision, vision.maxRange);
        EXPECT_FLOAT_EQ(outside.MinVisibleHeight({10, 100, 0}), 1e38f) << eye.x << " " << eye.y;
        EXPECT_FALSE(outside.CanSeePoint({10, 100, 0})) << eye.x << " " << eye.y;
    }
}

TEST_F(Calcmap, LinesWithAnEndOutsideTheMapAreClear)
{
    Raise(25, 20, 200);
    EXPECT_FALSE(Visibility::LineOfSight({100, 100, 10}, {150, 100, 10}, 0));
    EXPECT_TRUE(Visibility::LineOfSight({100, 100, 10}, {100, 100, 10}, 0));
    EXPECT_TRUE(Visibility::LineOfSight({-100, 100, 10}, {150, 100, 10}, 0));
}

TEST_F(Calcmap, EachThreadHasItsOwnCalcmap)
{
    eCalcmap* mine = &Visibility::ThreadCalcmap();
    eCalcmap* other = nullptr;
    std::thread([&other] { other = &Visibility::ThreadCalcmap(); }).join();
    EXPECT_NE(mine, other);
    EXPECT_EQ(mine, &Visibility::ThreadCalcmap());
}
