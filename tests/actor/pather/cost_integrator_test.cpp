#include "pather_test_support.h"

#include "actor/locomotion/locomotion_path.h"
#include "actor/pather/cost_integrator.h"
#include "text/randomizer.h"

using namespace KvPatherTest;

namespace KvPatherTest
{
    class CostIntegratorTest : public ePatherFixture
    {
    protected:
        void SetUp() override
        {
            ePatherFixture::SetUp();
            OneProfile();
            context->Terrain(64, 64);
            ePatherObstacleKind wall;
            wall.name = "wall";
            wall.costs = {100000.0f};
            Pather::MutableObstacleKinds().push_back(wall);
            request.context = context;
        }
        static uint32_t Draws() { return XRnd::CurrentRandomizer().Count(); }
        ePathRequest request;
    };
}

TEST_F(CostIntegratorTest, WalkCostStopsBeforeTheBlockingStep)
{
    GenericVec2 reached;
    EXPECT_NEAR(Pather::WalkCost(request, {100, 100}, {140, 100}, reached), 40.0f, 1e-4f);
    EXPECT_EQ(reached, GenericVec2(140, 100));
    // Block the second of three steps (x = 126.7) on a finer terrain grid.
    context->Terrain(256, 256, 4);
    context->FillType(124, 0, 128, 1024, 0);
    const uint32_t before = Draws();
    const float cost = Pather::WalkCost(request, {100, 100}, {140, 100}, reached);
    EXPECT_EQ(Draws(), before);   // no randomness
    EXPECT_NEAR(cost, 40.0f / 3.0f, 1e-4f);
    EXPECT_NEAR(reached.x, 100.0f + 40.0f / 3.0f, 1e-4f);
    // To itself: one step of length 0; only an obstacle under the point blocks it.
    EXPECT_EQ(Pather::WalkCost(request, {300, 300}, {300, 300}, reached), 0.0f);
    context->Obstacle(std::make_unique<eBoundingCircle2>(GenericVec2(300, 300), 2.0f), 0);
    EXPECT_EQ(Pather::WalkCost(request, {300, 300}, {300, 300}, reached), 0.0f);
    ePathBlocker blocker;
    Pather::eAreaCostIntegrator integrator(request, {300, 300}, &blocker);
    EXPECT_GE(integrator.Step({300, 300}), 100000.0f);
    EXPECT_EQ(blocker.reason, ePathBlocker::Obstacle);
}

TEST_F(CostIntegratorTest, CurveCostStepsToTheEndWithOneDrawEach)
{
    Trajectory::Line line({100, 100}, {200, 100});
    uint32_t before = Draws();
    EXPECT_EQ(Pather::CurveCost(request, line, 0.5f, 0.5f), 0.0f);
    EXPECT_EQ(Draws(), before);
    before = Draws();
    const float tail = Pather::CurveCost(request, line, 0.9f, 1.0f);
    const uint32_t steps = Draws() - before;
    EXPECT_GE(steps, 1u);
    EXPECT_LE(steps, 2u);
    EXPECT_NEAR(tail, 10.0f, 1e-3f);   // the last step ends exactly at parameter 1
    before = Draws();
    const float whole = Pather::CurveCost(request, line, 0.0f, 1.0f);
    EXPECT_NEAR(whole, 100.0f, 1e-3f);
    EXPECT_GE(Draws() - before, 5u);   // steps of 8 to 24 units
    EXPECT_LE(Draws() - before, 13u);

    Locomotion::ePath path;
    int32_t passable = -1;
    EXPECT_EQ(Pather::CurvesCost(request, path, passable), 0.0f);
    EXPECT_EQ(passable, 0);
    path.AddLine(0, {100, 100}, {200, 100});
    path.AddLine(0, {200, 100}, {200, 200});
    path.AddLine(0, {200, 200}, {300, 200});
    context->FillType(192, 130, 208, 176, 0);   // taller than the longest step of 24
    EXPECT_EQ(Pather::CurvesCost(request, path, passable), 100000.0f);
    EXPECT_EQ(passable, 1);
}

TEST_F(CostIntegratorTest, PathCursorCostAdvancesAcrossTasks)
{
    Locomotion::ePath path;
    path.AddLine(0, {100, 100}, {130, 100});
    path.AddLine(0, {130, 100}, {130, 160});
    Locomotion::ePathCursor cursor;
    cursor.Reset(&path);
    float advanced = -1.0f;
    EXPECT_EQ(Pather::PathCursorCost(request, cursor, 0.0f, advanced), 0.0f);
    EXPECT_EQ(advanced, 0.0f);
    const float cost = Pather::PathCursorCost(request, cursor, 50.0f, advanced);
    EXPECT_NEAR(advanced, 50.0f, 1e-3f);   // summed over steps of drawn lengths
    EXPECT_NEAR(cost, 50.0f, 1e-3f);
    EXPECT_EQ(cursor.index, 0);   // the caller's cursor stays
    EXPECT_NEAR(Pather::PathCursorCost(request, cursor, 500.0f, advanced), 90.0f, 1e-3f);
    EXPECT_NEAR(advanced, 90.0f, 1e-3f);
    cursor.Advance(90.0f);
    EXPECT_EQ(Pather::PathCursorCost(request, cursor, 20.0f, advanced), 0.0f);
    EXPECT_EQ(advanced, 0.0f);
}

TEST_F(CostIntegratorTest, FindAreaBoundaryBisects)
{
    eBoundingCircle2 zone({500, 100}, 50);
    GenericVec2 out;
    Pather::FindAreaBoundary(out, {100, 100}, {500, 100}, zone, 8.0f, false);
    EXPECT_GE(out.x, 450.0f);
    EXPECT_LT(out.x, 458.0f);
    Pather::FindAreaBoundary(out, {100, 100}, {500, 100}, zone, 8.0f, true);
    EXPECT_LT(out.x, 450.0f);
    EXPECT_GT(out.x, 442.0f);
    Pather::FindAreaBoundary(out, {100, 100}, {100, 100.000001f}, zone, 8.0f, false);
    EXPECT_EQ(out, GenericVec2(100, 100.000001f));
    Pather::FindAreaBoundary(out, {100, 100}, {100, 100.000001f}, zone, 8.0f, true);
    EXPECT_EQ(out, GenericVec2(100, 100));
}
