#include "pather_test_support.h"

#include "actor/pather/async_pather_manager.h"
#include "actor/pather/network_goal.h"
#include "actor/pather/network_search.h"
#include "actor/pather/pather_network.h"
#include "actor/pather/path_task.h"

using namespace KvPatherTest;
namespace NetGoal = Pather::Network::Goal;
using Pather::eNetwork;

namespace KvPatherTest
{
    // A network of 5 x 5 cells of 100 units over [0, 499] for the profile "tank" (index 0).
    class NetworkGoalTest : public ePatherFixture
    {
    protected:
        void SetUp() override
        {
            ePatherFixture::SetUp();
            ePatherProfile tank;
            tank.name = "tank";
            tank.radius = 0.0f;
            tank.flags = ePatherProfile::Network;
            Pather::MutablePatherProfiles().push_back(tank);
            ePatherObstacleKind wall;
            wall.name = "wall";
            wall.costs = {100000.0f};
            Pather::MutableObstacleKinds().push_back(wall);
            net = new eNetwork(0, context, eBoundingBox2({0, 0}, {499, 499}));
            context->table.push_back(net);
        }
        void TearDown() override
        {
            Pather::DeleteNetworks(context->table);
            ConsoleValue<int32_t>("dbg_pathOptimizeFrontToBack") = 0;
            ConsoleValue<int32_t>("g_pathAlignPortals") = 1;
            ePatherFixture::TearDown();
        }
        ePathRequest Request() const
        {
            ePathRequest request(0);
            request.context = context;
            return request;
        }
        // In the network and in the storage the straight lines are costed against.
        void Wall(float x0, float y0, float x1, float y1)
        {
            context->Obstacle(std::make_unique<eBoundingBox2>(GenericVec2(x0, y0), GenericVec2(x1, y1)), 0);
            net->AddObstacle(std::make_shared<eBoundingBox2>(GenericVec2(x0, y0), GenericVec2(x1, y1)), {}, 0);
            net->Rebuild();
        }
        int32_t NodeAt(float x, float y) const { return net->NodeIndexAt({x, y}); }

        eNetwork* net = nullptr;
    };
}

TEST_F(NetworkGoalTest, PointGoalsInOneNodeAndAcrossTheMap)
{
    Pather::ePath path;
    NetGoal::ePointExact same(Request(), &path, {210, 220}, {240, 260});
    same.Run();
    ASSERT_TRUE(path.found);
    ASSERT_EQ(path.waypoints.size(), 2u);
    EXPECT_EQ(path.waypoints[0].Point(), GenericVec2(240, 260));
    EXPECT_EQ(path.waypoints[1].Point(), GenericVec2(210, 220));
    EXPECT_FLOAT_EQ(path.waypoints[0].cost, 50.0f);   // |target - start| x node cost 1
    EXPECT_EQ(path.waypoints[1].cost, 0.0f);

    // Across free cells the portal crossings are aligned onto the straight line and then cut away.
    Pather::ePath across;
    NetGoal::ePointExact far(Request(), &across, {50, 50}, {450, 450});
    far.Run();
    ASSERT_TRUE(across.found);
    EXPECT_EQ(across.waypoints.front().Point(), GenericVec2(450, 450));
    EXPECT_EQ(across.waypoints.back().Point(), GenericVec2(50, 50));
    EXPECT_EQ(across.waypoints.size(), 2u);
    EXPECT_NEAR(across.cost, Distance(GenericVec2(50, 50), GenericVec2(450, 450)), 1e-2f);
    EXPECT_EQ(across.cost, across.waypoints.front().cost);

    // Around a wall: every waypoint carries its cost from the start, growing toward the end.
    Wall(150, 0, 250, 400);
    Pather::ePath around;
    NetGoal::ePointExact detour(Request(), &around, {50, 50}, {450, 50});
    detour.Run();
    ASSERT_TRUE(around.found);
    ASSERT_GE(around.waypoints.size(), 3u);
    for (size_t i = 1; i < around.waypoints.size(); ++i)
        EXPECT_GT(around.waypoints[i - 1].cost, around.waypoints[i].cost);
    for (const auto& w : around.waypoints)
        EXPECT_FALSE(w.x > 150 && w.x < 250 && w.y < 400) << w.x << " " << w.y;

    // A target sealed off is never found, and nothing is written.
    Wall(300, 300, 520, 320);
    Wall(300, 300, 320, 520);
    Pather::ePath none;
    NetGoal::ePointExact sealed(Request(), &none, {50, 50}, {450, 450});
    sealed.Run();
    EXPECT_FALSE(sealed.found);
    EXPECT_FALSE(none.found);
    EXPECT_TRUE(none.waypoints.empty());
}

TEST_F(NetworkGoalTest, GenerationsWrapAfter999SearchesWithAClearWord)
{
    ePathRequest request = Request();
    NetGoal::eEvaluateNetwork flood(request, {50, 50}, 1e6f);
    for (int i = 0; i < 999; ++i)
        flood.Run();
    EXPECT_EQ(net->SearchGeneration(), 999u);
    // Leave stale marks of generation 999 on every node, then search a single node.
    NetGoal::eEvaluateNetwork one(request, {50, 50}, -1.0f);
    one.Run();
    EXPECT_EQ(net->SearchGeneration(), 1u);
    size_t reached = 0;
    for (const auto& node : net->Nodes())
    {
        EXPECT_TRUE(Pather::SearchWord::Generation(node.search) <= 1u);
        reached += Pather::IsReachedBySearch(*net, node) ? 1 : 0;
    }
    EXPECT_EQ(reached, 1u);
}

TEST_F(NetworkGoalTest, FloodsReadReachabilityAndRespectBlocksRectanglesAndAITerrain)
{
    // A wall across the map with a one-cell gap at column 4.
    Wall(0, 200, 400, 300);
    ePathRequest request = Request();
    const int32_t gap = NodeAt(450, 250);
    const int32_t beyond = NodeAt(50, 450);

    NetGoal::eEvaluateNetwork flood(request, {50, 50}, 1e6f);
    flood.Run();
    EXPECT_TRUE(Pather::IsReachedBySearch(*net, net->Nodes()[size_t(beyond)]));
    EXPECT_FALSE(Pather::IsReachedBySearch(*net, net->Nodes()[size_t(NodeAt(250, 250))])) << "inside the wall";
    const float viaGap = net->Nodes()[size_t(beyond)].g;
    EXPECT_GT(viaGap, 700.0f);

    // Within a cost only the near side is reached.
    NetGoal::eEvaluateNetwork near(request, {50, 50}, 150.0f);
    near.Run();
    EXPECT_FALSE(Pather::IsReachedBySearch(*net, net->Nodes()[size_t(beyond)]));

    // The gap closed to AI movers: AI requests stop at the wall, others pass.
    net->SearchNodes()[size_t(gap)].cellWord |= int32_t(0x80000000u);
    request.flags |= ePathRequest::AiControlled;
    NetGoal::eEvaluateNetwork ai(request, {50, 50}, 1e6f);
    ai.Run();
    EXPECT_FALSE(Pather::IsReachedBySearch(*net, net->Nodes()[size_t(beyond)]));
    EXPECT_FALSE(Pather::IsReachedBySearch(*net, net->Nodes()[size_t(gap)]));

    // A rectangle left of x = 400 keeps the search out of the gap; the start is visited anyway.
    request.flags &= ~uint32_t(ePathRequest::AiControlled);
    Pather::ClipperSource() = [](uint8_t, Pather::eClipBoxes& out) {
        out.world = eBoundingBox2({0, 0}, {400, 499});
        return true;
    };
    NetGoal::eEvaluateNetwork boxed(request, {50, 50}, 1e6f);
    boxed.Run();
    EXPECT_FALSE(Pather::IsReachedBySearch(*net, net->Nodes()[size_t(gap)]));
    EXPECT_TRUE(Pather::IsReachedBySearch(*net, net->Nodes()[size_t(NodeAt(50, 50))]));
    // A start outside the rectangle is no search at all.
    const uint32_t before = net->SearchGeneration();
    NetGoal::eEvaluateNetwork outside(request, {450, 50}, 1e6f);
    outside.Run();
    EXPECT_EQ(net->SearchGeneration(), before);
}

TEST_F(NetworkGoalTest, NearestPlaceRulesOfThePointGoal)
{
    // The target sits inside a walled square; the nearest reachable place is outside its wall.
    Wall(300, 300, 480, 480);
    struct Case
    {
        const char* name;
        float radius;
        int32_t partial;
        GenericVec2 start;
        bool found;
        bool endsAtStart;
    };
    const Case cases[] = {
        // Without partial the route ends at the centre of the reachable node nearest the target.
        {"whole", 0.0f, 0, {50, 50}, true, false},
        // Partial and far: the boundary point of the best node, when that brings the mover nearer.
        {"partial far", 1.0f, 1, {50, 50}, true, false},
        // Partial with the start about as near as the best place and that place near the target:
        // stay where it is.
        {"partial near", 40.0f, 1, {280, 280}, true, true},
    };
    for (const Case& c : cases)
    {
        Pather::MutablePatherProfiles()[0].radius = c.radius;
        Pather::ePath path;
        NetGoal::ePoint goal(Request(), &path, c.start, {390, 390}, c.partial);
        goal.Run();
        EXPECT_EQ(path.found, c.found) << c.name;
        if (!path.found)
            continue;
        if (c.endsAtStart)
        {
            ASSERT_EQ(path.waypoints.size(), 2u) << c.name;
            EXPECT_EQ(path.waypoints[0].Point(), c.start) << c.name;
            EXPECT_EQ(path.cost, 0.0f) << c.name;
        }
        else
        {
            const GenericVec2 end = path.waypoints.front().Point();
            EXPECT_LT(Distance(end, {390, 390}), Distance(c.start, {390, 390})) << c.name;
            EXPECT_FALSE(end.x > 300.5f && end.y > 300.5f && end.x < 479.5f && end.y < 479.5f) << c.name;
            if (c.partial == 0)
            {
                const int32_t best = goal.bestNode;
                ASSERT_GE(best, 0);
                EXPECT_EQ(end, net->Nodes()[size_t(best)].centre) << c.name;
            }
        }
    }
}

TEST_F(NetworkGoalTest, AreaGoalsEnterAndLeave)
{
    const eBoundingCircle2 pond({250, 250}, 60);
    Pather::ePath into;
    NetGoal::eAreaInside inside(Request(), &into, {50, 50}, &pond);
    inside.Run();
    ASSERT_TRUE(into.found);
    EXPECT_TRUE(pond.ContainsPoint2(into.waypoints.front().Point()));

    // Leaving from a start whose node centre already lies outside: straight to that centre.
    const eBoundingCircle2 small({10, 10}, 20);
    Pather::ePath out;
    NetGoal::eAreaOutside leave(Request(), &out, {15, 15}, &small);
    leave.Run();
    ASSERT_TRUE(out.found);
    ASSERT_EQ(out.waypoints.size(), 2u);
    EXPECT_EQ(out.waypoints[0].Point(), net->Nodes()[size_t(NodeAt(15, 15))].centre);
    EXPECT_EQ(out.waypoints[1].Point(), GenericVec2(15, 15));
}

TEST_F(NetworkGoalTest, CrossingsStayOffPortalEndsAndFrontToBackKeepsTheOrder)
{
    // A bend around a wall corner: without shortcuts the crossings show where alignment put them.
    Wall(100, 0, 400, 400);
    Pather::Task::ePointExact settings({450, 50});
    settings.optimize = true;
    for (int frontToBack : {0, 1})
    {
        ConsoleValue<int32_t>("dbg_pathOptimizeFrontToBack") = frontToBack;
        Pather::ePath path;
        NetGoal::ePointExact goal(Request(), &path, {50, 50}, {450, 50});
        goal.task = &settings;
        goal.Run();
        ASSERT_TRUE(path.found) << frontToBack;
        EXPECT_EQ(path.waypoints.front().Point(), GenericVec2(450, 50)) << frontToBack;
        EXPECT_EQ(path.waypoints.back().Point(), GenericVec2(50, 50)) << frontToBack;
        EXPECT_EQ(path.waypoints.back().cost, 0.0f) << frontToBack;
        for (const auto& w : path.waypoints)
            EXPECT_FALSE(w.x > 100.5f && w.x < 399.5f && w.y < 399.5f) << frontToBack << ": " << w.x << " " << w.y;
        // Every inner waypoint lies on a portal at least 5% of its length from either end: never
        // on the wall's corner itself.
        ASSERT_GE(path.waypoints.size(), 3u);
        for (size_t i = 1; i + 1 < path.waypoints.size(); ++i)
        {
            const GenericVec2 p = path.waypoints[i].Point();
            EXPECT_GE(std::min(Distance(p, {100, 400}), Distance(p, {400, 400})), 4.5f) << i;
        }
    }
}
