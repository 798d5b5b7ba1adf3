#include "pather_test_support.h"

#include "actor/pather/grid_search.h"
#include "io/fatal_trap.h"

using namespace KvPatherTest;

namespace KvPatherTest
{
    class GridSearchTest : public ePatherFixture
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
        void TearDown() override
        {
            ConsoleValue<int32_t>("dbg_pathStat") = 0;
            ConsoleValue<int32_t>("dbg_pathOptimize") = 1;
            ePatherFixture::TearDown();
        }
        // Blocks the terrain of every heightmap cell in the rectangle.
        void Block(float x0, float y0, float x1, float y1) { context->FillType(x0, y0, x1, y1, 0); }
        // A square ring of blocked terrain around a point.
        void Ring(GenericVec2 c, float inner, float outer)
        {
            Block(c.x - outer, c.y - outer, c.x + outer, c.y - inner);
            Block(c.x - outer, c.y + inner, c.x + outer, c.y + outer);
            Block(c.x - outer, c.y - outer, c.x - inner, c.y + outer);
            Block(c.x + inner, c.y - outer, c.x + outer, c.y + outer);
        }
        static std::vector<GenericVec2> Points(const Pather::ePath& path)
        {
            std::vector<GenericVec2> points;
            for (const auto& w : path.waypoints)
                points.push_back(w.Point());
            return points;
        }

        ePathRequest request;
        Pather::ePath path;
        Pather::eGridSearch search;
    };

    struct eNode
    {
        uint32_t state = 0;
        char name = 0;
    };
    struct eNodeTraits
    {
        static uint32_t Position(const eNode* n) { return n->state; }
        static void SetPosition(eNode* n, uint32_t p) { n->state = p; }
    };
}

TEST(PriorityQueue, TiesFollowTheSiftRulesNotThePushOrder)
{
    eNode a{0, 'a'}, b{0, 'b'}, c{0, 'c'}, d{0, 'd'}, e{0, 'e'};
    Pather::ePriorityQueue<eNode, eNodeTraits> queue;
    queue.Push(&a, 1.0f);
    queue.Push(&b, 1.0f);
    queue.Push(&c, 1.0f);
    std::string order;
    while (!queue.Empty())
        order += queue.Pop().node->name;
    EXPECT_EQ(order, "acb");

    // Updates move entries both ways; the left child wins a tie with the right.
    queue.Push(&a, 5.0f);
    queue.Push(&b, 4.0f);
    queue.Push(&c, 3.0f);
    queue.Push(&d, 2.0f);
    queue.Push(&e, 1.0f);
    queue.Update(&e, 9.0f);
    queue.Update(&a, 2.0f);
    order.clear();
    while (!queue.Empty())
        order += queue.Pop().node->name;
    EXPECT_EQ(order, "dacbe");

    // Growth beyond the first 512 entries keeps the order.
    std::vector<eNode> many(2000);
    for (size_t i = 0; i < many.size(); ++i)
        queue.Push(&many[i], float((i * 7919) % 2000));
    float last = -1.0f;
    while (!queue.Empty())
    {
        float key = queue.Pop().key;
        EXPECT_GE(key, last);
        last = key;
    }

    queue.Push(&a, 1.0f);
    b.state = 1;
    EXPECT_EQ(KvTest::FatalMessage([&] { queue.Update(&b, 0.0f); }), "Attempting to update past end of heap!");
}

TEST_F(GridSearchTest, StraightRouteIsSimplifiedToItsEnds)
{
    Pather::Goal::eSinglePoint goal(&path, request, {100, 100}, {500, 100});
    Pather::SearchCells(search, goal);
    ASSERT_TRUE(path.found);
    EXPECT_EQ(Points(path), (std::vector<GenericVec2>{{500, 100}, {100, 100}}));
    EXPECT_FLOAT_EQ(path.cost, 400.0f);
    EXPECT_FLOAT_EQ(path.waypoints.front().cost, 400.0f);

    // Without simplification every cell of the route stays.
    ConsoleValue<int32_t>("dbg_pathOptimize") = 0;
    Pather::eGridSearch again;
    Pather::Goal::eSinglePoint raw(&path, request, {100, 100}, {500, 100});
    Pather::SearchCells(again, raw);
    ASSERT_EQ(path.waypoints.size(), 27u);
    EXPECT_EQ(path.waypoints[1].Point(), GenericVec2(500, 100));
    EXPECT_EQ(path.waypoints[2].Point(), GenericVec2(484, 100));
    EXPECT_FLOAT_EQ(path.waypoints[25].cost, 16.0f);
    EXPECT_EQ(path.waypoints[26].cost, 0.0f);
}

TEST_F(GridSearchTest, DiagonalAndOrthogonalStepsCostTheirLengths)
{
    ConsoleValue<int32_t>("dbg_pathOptimize") = 0;
    Pather::Goal::eSinglePoint goal(&path, request, {100, 100}, {148, 116});
    Pather::SearchCells(search, goal);
    ASSERT_TRUE(path.found);
    EXPECT_NEAR(path.cost, 32.0f + 16.0f * std::sqrt(2.0f), 1e-3f);
}

TEST_F(GridSearchTest, TargetInTheStartCell)
{
    Pather::Goal::eSinglePoint goal(&path, request, {200, 200}, {203, 201});
    Pather::SearchCells(search, goal);
    ASSERT_TRUE(path.found);
    EXPECT_EQ(search.expanded, 1);
    EXPECT_EQ(Points(path), (std::vector<GenericVec2>{{203, 201}, {200, 200}}));
    EXPECT_EQ(path.waypoints[0].cost, 0.0f);

    // When the short step to the target is blocked the path holds the start twice.
    context->Obstacle(std::make_unique<eBoundingCircle2>(GenericVec2(206, 202), 1.0f), 0);
    Pather::eGridSearch again;
    Pather::Goal::eSinglePoint blocked(&path, request, {200, 200}, {203, 201});
    Pather::SearchCells(again, blocked);
    ASSERT_TRUE(path.found);
    EXPECT_EQ(Points(path), (std::vector<GenericVec2>{{200, 200}, {200, 200}}));
}

TEST_F(GridSearchTest, EnclosedTargetStopsOnceAllFourRaysAreReached)
{
    ConsoleValue<int32_t>("dbg_pathStat") = 1;
    Ring({500, 500}, 40, 64);
    Pather::Goal::eSinglePoint goal(&path, request, {200, 500}, {500, 500});
    Pather::SearchCells(search, goal);
    EXPECT_FALSE(path.found);
    EXPECT_GT(search.expanded, 0);
    EXPECT_LT(search.expanded, search.cellCount);
    EXPECT_EQ(CountLines("nodes:        " + std::to_string(search.cellCount)), 1);
    EXPECT_EQ(CountLines("map coverage: "), 1);
    EXPECT_EQ(CountLines("%"), 1);
}

TEST_F(GridSearchTest, BlockedTerrainBetweenCellCentresBlocksTheEdge)
{
    context->Terrain(256, 256, 4);
    // A wall of 4-unit terrain cells between grid centres x = 100 and x = 116.
    Block(104, 0, 108, 1024);
    Pather::Goal::eSinglePoint goal(&path, request, {100, 300}, {300, 300});
    Pather::SearchCells(search, goal);
    EXPECT_FALSE(path.found);
    // A gap lets the route through, at a detour.
    context->FillType(104, 400, 108, 420, 1);
    Pather::eGridSearch again;
    Pather::Goal::eSinglePoint through(&path, request, {100, 300}, {300, 300});
    Pather::SearchCells(again, through);
    ASSERT_TRUE(path.found);
    EXPECT_GT(path.cost, 300.0f);
}

TEST_F(GridSearchTest, ObstaclesAreAvoidedThroughTheBuckets)
{
    auto box = [&](float x0, float y0, float x1, float y1) {
        context->Obstacle(std::make_unique<eBoundingBox2>(GenericVec2(x0, y0), GenericVec2(x1, y1)), 0);
    };
    box(290, 0, 310, 380);
    box(290, 420, 310, 1024);
    Pather::Goal::eSinglePoint goal(&path, request, {100, 200}, {500, 200});
    Pather::SearchCells(search, goal);
    ASSERT_TRUE(path.found);
    EXPECT_GT(path.cost, 600.0f);
    for (size_t i = 1; i < path.waypoints.size(); ++i)
        EXPECT_LT(ePathSegment(request, path.waypoints[i].Point(), path.waypoints[i - 1].Point()).ObstacleCost(), 100000.0f);
}

TEST_F(GridSearchTest, NearestPointGoesToTheBestCellOrStays)
{
    Ring({800, 500}, 40, 64);
    Pather::Goal::eNearestPoint far(&path, request, {200, 500}, {800, 500});
    Pather::SearchCells(search, far);
    ASSERT_TRUE(path.found);
    EXPECT_LT(Distance(path.waypoints.front().Point(), {800, 500}), 80.0f);

    // Starting next to the enclosure: the best cell brings less than four radii, so the mover stays.
    Pather::eGridSearch near;
    Pather::Goal::eNearestPoint stay(&path, request, {720, 500}, {800, 500});
    Pather::SearchCells(near, stay);
    ASSERT_TRUE(path.found);
    EXPECT_EQ(Points(path), (std::vector<GenericVec2>{{720, 500}, {720, 500}}));

    // exact: always the best cell.
    Pather::eGridSearch exact;
    Pather::Goal::eNearestPoint best(&path, request, {720, 500}, {800, 500});
    best.exact = true;
    Pather::SearchCells(exact, best);
    ASSERT_TRUE(path.found);
    EXPECT_NE(path.waypoints.front().Point(), GenericVec2(720, 500));
}

TEST_F(GridSearchTest, AreaGoals)
{
    request.position = {300, 300, 0};
    eBoundingCircle2 zone({300, 300}, 60);
    Pather::Goal::eAvoidArea avoid(&path, request, &zone, 120);
    Pather::SearchCells(search, avoid);
    ASSERT_TRUE(path.found);
    EXPECT_FALSE(zone.ContainsPoint2(path.waypoints.front().Point()));
    EXPECT_LT(Distance(path.waypoints.front().Point(), {300, 300}), 90.0f);

    eBoundingCircle2 elsewhere({700, 700}, 60);
    Pather::eGridSearch outside;
    Pather::Goal::eAvoidArea already(&path, request, &elsewhere, 120);
    Pather::SearchCells(outside, already);
    ASSERT_TRUE(path.found);
    EXPECT_EQ(outside.expanded, 1);
    EXPECT_EQ(Points(path), (std::vector<GenericVec2>{{300, 300}, {300, 300}}));

    Pather::eGridSearch touching;
    eBoundingCircle2 beside({310, 300}, 5);
    Pather::Goal::eTouchArea touch(&path, request, {300, 300}, &beside);
    Pather::SearchCells(touching, touch);
    ASSERT_TRUE(path.found);
    EXPECT_EQ(Points(path), (std::vector<GenericVec2>{{300, 300}, {300, 300}}));

    Pather::eGridSearch reaching;
    Pather::Goal::eSingleArea reach(&path, request, {100, 100}, &elsewhere);
    Pather::SearchCells(reaching, reach);
    ASSERT_TRUE(path.found);
    EXPECT_TRUE(elsewhere.ContainsPoint2(path.waypoints.front().Point()));
}

TEST_F(GridSearchTest, OversizedRectanglesAreRefused)
{
    Pather::Goal::eSinglePoint goal(&path, request, {0, 0}, {70000, 0});
    Pather::SearchCells(search, goal);
    EXPECT_FALSE(path.found);
    EXPECT_EQ(CountLines("more than 16777216 cells"), 1);
    EXPECT_TRUE(search.cells.empty());
}
