#include "pather_test_support.h"

#include "actor/pather/path_task.h"

#include <cmath>

using namespace KvPatherTest;

namespace KvPatherTest
{
    // Grid planning over 64 x 64 cells of 16 units; profile 0 "man" (Human, radius 8).
    class PathTaskTest : public ePatherFixture
    {
    protected:
        void SetUp() override
        {
            ePatherFixture::SetUp();
            ePatherProfile man;
            man.name = "man";
            man.radius = 8.0f;
            man.flags = ePatherProfile::Human;
            Pather::MutablePatherProfiles().push_back(man);
            ePatherObstacleKind wall;
            wall.name = "wall";
            wall.costs = {100000.0f};
            Pather::MutableObstacleKinds().push_back(wall);
            context->Terrain(64, 64);
        }
        ePathRequest Request(uint16_t mid = 0) const
        {
            ePathRequest request(0);
            request.context = context;
            request.mid = mid;
            return request;
        }
        void NoRocks()
        {
            context->storage.Clear();
            context->storage.Init(Box3{GenericVec3(0, 0, 0), GenericVec3(4096, 4096, 0)}, 2000);
        }
        void Rock(float x, float y, float radius) { context->Obstacle(std::make_unique<eBoundingCircle2>(GenericVec2(x, y), radius), 0); }
    };
}

TEST_F(PathTaskTest, CheapStraightLinesAreTakenWithoutSearchAndLinearProfilesAlways)
{
    Pather::Task::ePoint task({400, 100});
    Pather::ePath path;
    ASSERT_TRUE(task.Run(Request(), path, {100, 100}));
    ASSERT_EQ(path.waypoints.size(), 2u);
    EXPECT_EQ(path.waypoints[0].Point(), GenericVec2(400, 100));
    EXPECT_EQ(path.waypoints[1].Point(), GenericVec2(100, 100));

    // A wall across the line: searched around it.
    context->Obstacle(std::make_unique<eBoundingBox2>(GenericVec2(240, 0), GenericVec2(260, 300)), 0);
    Pather::ePath around;
    ASSERT_TRUE(task.Run(Request(), around, {100, 100}));
    EXPECT_GT(around.waypoints.size(), 2u);
    EXPECT_LT(around.cost, Pather::kBlockedCost);

    // No line to a point that is none.
    Pather::ePath nowhere;
    EXPECT_FALSE(Pather::Task::ePoint({NAN, 100}).Run(Request(), nowhere, {100, 100}));
    EXPECT_FALSE(task.Run(Request(), nowhere, {INFINITY, 100}));
    EXPECT_FALSE(nowhere.found);

    // "LinearPath": the straight line even when blocked, reported found.
    Pather::MutablePatherProfiles()[0].flags = ePatherProfile::LinearPath;
    Pather::ePath straight;
    EXPECT_TRUE(task.Run(Request(), straight, {100, 100}));
    ASSERT_EQ(straight.waypoints.size(), 2u);
    EXPECT_GE(straight.cost, Pather::kBlockedCost);
}

TEST_F(PathTaskTest, BlockedTargetsOfHumansMoveOntoRings)
{
    struct Case
    {
        const char* name;
        GenericVec2 target;
        uint16_t mid;
        GenericVec2 expected;
    };
    // A rock of radius 4 at the target: the first ring (radius 16) is free at its first point,
    // turned by mid / 10 of a full turn.
    const Case cases[] = {
        {"150 away", {250, 100}, 0, {266, 100}},
        {"half a turn", {250, 100}, 25, {234, 100}},   // p = 2.5, a real number
        {"250 away stays", {350, 100}, 0, {350, 100}},
    };
    for (const Case& c : cases)
    {
        NoRocks();
        Rock(c.target.x, c.target.y, 4.0f);
        GenericVec2 target = c.target;
        Pather::AdjustBlockedTarget(Request(c.mid), {100, 100}, target);
        EXPECT_NEAR(target.x, c.expected.x, 1e-3f) << c.name;
        EXPECT_NEAR(target.y, c.expected.y, 1e-3f) << c.name;
    }

    // Every ring point blocked: the farthest point the walk toward the target reaches.
    NoRocks();
    Rock(250, 100, 120.0f);
    GenericVec2 target(250, 100);
    Pather::AdjustBlockedTarget(Request(), {100, 100}, target);
    EXPECT_LT(target.x, 250.0f - 120.0f);
    EXPECT_GT(target.x, 100.0f);
    EXPECT_FLOAT_EQ(target.y, 100.0f);

    // Other profiles leave it alone.
    Pather::MutablePatherProfiles()[0].flags = 0;
    GenericVec2 kept(250, 100);
    Pather::AdjustBlockedTarget(Request(), {100, 100}, kept);
    EXPECT_EQ(kept, GenericVec2(250, 100));
}

TEST_F(PathTaskTest, AreaTasksFromInsideAndTheFallbackToTheEntryPoint)
{
    const eBoundingCircle2 field({400, 400}, 50);
    Pather::Task::eAreaInside task(field);
    EXPECT_EQ(task.GetTarget(), GenericVec2(400, 400));
    EXPECT_TRUE(task.Accepts({420, 400}));
    EXPECT_FALSE(task.Accepts({100, 100}));

    Pather::ePath here;
    ASSERT_TRUE(task.Run(Request(), here, {410, 410}));
    ASSERT_EQ(here.waypoints.size(), 2u);
    EXPECT_EQ(here.waypoints[0].Point(), here.waypoints[1].Point());
    EXPECT_EQ(here.cost, 0.0f);

    Pather::ePath into;
    ASSERT_TRUE(task.Run(Request(), into, {100, 400}));
    EXPECT_TRUE(field.ContainsPoint2(into.waypoints.front().Point()));

    // A field fenced all round cannot be entered: the fallback point task ends at the best
    // reachable place toward the entry point, short of the field.
    for (float a = 0; a < 360; a += 10)
    {
        const float r = a * kPi / 180.0f;
        Rock(400 + 70 * std::cos(r), 400 + 70 * std::sin(r), 10.0f);
    }
    Pather::ePath fenced;
    bool partial = false;
    ASSERT_TRUE(task.PlanNow(Request(), {100, 400}, fenced, &partial));
    EXPECT_TRUE(partial);
    EXPECT_FALSE(field.ContainsPoint2(fenced.waypoints.front().Point()));
    EXPECT_LT(Distance(fenced.waypoints.front().Point(), {400, 400}), 100.0f);

    // Leaving: out of the area.
    Pather::Task::eAreaOutside away(eBoundingCircle2({200, 200}, 40));
    Pather::ePath leave;
    ASSERT_TRUE(away.Run(Request(), leave, {200, 200}));
    EXPECT_FALSE(eBoundingCircle2({200, 200}, 40).ContainsPoint2(leave.waypoints.front().Point()));
}

TEST_F(PathTaskTest, ClonesCarryTheTargetButNotChangedSettings)
{
    Pather::Task::ePoint task({400, 100});
    task.maximumCost = 5.0f;
    task.optimize = false;
    task.partial = false;
    auto clone = task.Clone();
    EXPECT_EQ(clone->GetTarget(), GenericVec2(400, 100));
    EXPECT_EQ(clone->maximumCost, 100000.0f);
    EXPECT_TRUE(clone->optimize);
    EXPECT_TRUE(static_cast<Pather::Task::ePoint&>(*clone).partial);

    // No planner (no battle): launched work is done before Start returns.
    auto result = task.Start(Request(), {100, 100});
    EXPECT_FALSE(result->queued);
    EXPECT_TRUE(result->done.load());
    EXPECT_TRUE(result->found);
    EXPECT_EQ(Pather::LaunchedTaskCount(), 0);
}
