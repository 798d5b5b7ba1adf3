#include "pather_test_support.h"

#include "actor/pather/pather_network.h"
#include "text/randomizer.h"

#include <set>

using namespace KvPatherTest;
using Pather::eNetwork;

namespace KvPatherTest
{
    class NetworkTest : public ePatherFixture
    {
    protected:
        void SetUp() override
        {
            ePatherFixture::SetUp();
            ePatherProfile tank;
            tank.name = "tank";
            tank.radius = 0.0f;   // outlines grow by the margin of 0.1 only
            tank.flags = ePatherProfile::Network;
            Pather::MutablePatherProfiles().push_back(tank);
            for (auto [name, cost] : {std::pair{"wall", 100000.0f}, {"mud", 99999.0f}, {"bush", 5.0f}, {"grass", 0.0f}})
            {
                ePatherObstacleKind kind;
                kind.name = name;
                kind.costs = {cost};
                Pather::MutableObstacleKinds().push_back(kind);
            }
        }
        void TearDown() override
        {
            ConsoleValue<int32_t>("pro_pnetBuild") = 0;
            ePatherFixture::TearDown();
        }
        // A 5 x 5 grid of 100-unit cells over [0, 499].
        std::unique_ptr<eNetwork> Make() { return std::make_unique<eNetwork>(0, context, eBoundingBox2({0, 0}, {499, 499})); }
        static int32_t Box(eNetwork& net, float x0, float y0, float x1, float y1, uint8_t kind, int32_t owner = -1)
        {
            return net.AddObstacle(std::make_shared<eBoundingBox2>(GenericVec2(x0, y0), GenericVec2(x1, y1)),
                                   {owner, nullptr, false, false, "box"}, kind);
        }
        static size_t LivePortals(const eNetwork& net)
        {
            size_t n = 0;
            for (const auto& p : net.Portals())
                n += p.a >= 0 ? 1 : 0;
            return n;
        }
        // Every live portal joins two live nodes that both list it, and nodes list live portals only.
        static bool Consistent(const eNetwork& net)
        {
            const auto& nodes = net.Nodes();
            const auto& portals = net.Portals();
            for (size_t p = 0; p < portals.size(); ++p)
            {
                if (portals[p].a < 0)
                    continue;
                for (int32_t n : {portals[p].a, portals[p].b})
                {
                    const auto& list = nodes[size_t(n)].portals;
                    if (nodes[size_t(n)].IsFree() || std::find(list.begin(), list.end(), int32_t(p)) == list.end())
                        return false;
                }
            }
            for (size_t n = 0; n < nodes.size(); ++n)
                for (int32_t p : nodes[n].portals)
                    if (nodes[n].IsFree() || (portals[size_t(p)].a != int32_t(n) && portals[size_t(p)].b != int32_t(n)))
                        return false;
            return true;
        }
        static GenericVec2 Centre(int c, int r) { return {float(c) * 100.0f + 50.0f, float(r) * 100.0f + 50.0f}; }
    };
}

TEST_F(NetworkTest, FreeCellsHaveOneNodeReachedFromEveryPoint)
{
    auto net = Make();
    ASSERT_EQ(net->Width(), 5);
    ASSERT_EQ(net->Height(), 5);
    EXPECT_EQ(net->Nodes().size(), 25u);
    EXPECT_EQ(LivePortals(*net), 40u);   // 2 x 5 x 4 shared cell sides
    const int32_t inner = net->NodeIndexAt(Centre(2, 2));
    ASSERT_GE(inner, 0);
    for (GenericVec2 p : {GenericVec2{200.5f, 200.5f}, GenericVec2{299.5f, 201}, GenericVec2{250, 299.9f}})
        EXPECT_EQ(net->NodeIndexAt(p), inner);
    const auto& node = net->Nodes()[size_t(inner)];
    EXPECT_EQ(node.portals.size(), 4u);
    EXPECT_FLOAT_EQ(node.centre.x, 250.0f);   // inner cells: the cell centre
    EXPECT_FLOAT_EQ(node.centre.y, 250.0f);
    EXPECT_EQ(node.cost, 1.0f);
    // A corner cell sees only two portals: its centre follows them.
    const auto& corner = net->Nodes()[size_t(net->NodeIndexAt(Centre(0, 0)))];
    EXPECT_EQ(corner.portals.size(), 2u);
    EXPECT_FLOAT_EQ(corner.centre.x, 75.0f);
    // Every portal of free level ground costs its length between the centres.
    for (int32_t p : node.portals)
        EXPECT_NEAR(net->Portals()[size_t(p)].cost, 100.0f, 1e-3f);

    // Left of the box by less than a cell truncates into column 0; a cell or more, nowhere.
    EXPECT_EQ(net->NodeIndexAt({-99.0f, 50.0f}), net->NodeIndexAt(Centre(0, 0)));
    EXPECT_EQ(net->NodeIndexAt({-100.0f, 50.0f}), -1);
    EXPECT_EQ(net->NodeIndexAt({50.0f, 500.0f}), -1);
    EXPECT_EQ(net->NodeIndexAt({NAN, 50.0f}), -1);
}

TEST_F(NetworkTest, OutlinesOfShapes)
{
    struct Case
    {
        std::shared_ptr<eBoundingObject> shape;
        float margin;
        size_t points;
    };
    const GenericVec2 square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const Case cases[] = {
        {std::make_shared<eBoundingCircle2>(GenericVec2(0, 0), 99.9f), 0.1f, 10},   // int(100 / 20 + 5)
        {std::make_shared<eBoundingCircle2>(GenericVec2(0, 0), 9.9f), 0.1f, 5},
        {std::make_shared<eBoundingCircle2>(GenericVec2(0, 0), 5000.0f), 0.1f, 64},   // bounded
        {std::make_shared<eBoundingCircle2>(GenericVec2(0, 0), 1e30f), 0.1f, 0},     // beyond any map
        {std::make_shared<eBoundingBox2>(GenericVec2(0, 0), GenericVec2(5, 5)), 1.0f, 4},
        {std::make_shared<eBoundingObb2>(GenericVec2(0, 0), GenericVec2(0, 1), GenericVec2(5, 2)), 1.0f, 4},
        {std::make_shared<eBoundingCapsule2>(GenericVec2(0, 0), GenericVec2(50, 0), 10.0f), 0.0f, 8},   // d = 2
        {std::make_shared<eBoundingPolygon2>(square, GenericVec2(5, 5), 0.0f), 1.0f, 4},
        {std::make_shared<eBoundingBox3>(), 1.0f, 0},
    };
    for (const Case& c : cases)
    {
        const auto outline = Pather::OutlineOf(*c.shape, c.margin);
        EXPECT_EQ(outline.size(), c.points) << c.shape->DebugText();
        for (size_t i = 0; i + 2 < outline.size(); ++i)
            EXPECT_GE(Cross(outline[i + 1] - outline[i], outline[i + 2] - outline[i]), -1e-3f) << c.shape->DebugText();
    }
    // The circle's polygon encloses the grown circle; the box grows by the margin.
    for (const GenericVec2& p : Pather::OutlineOf(eBoundingCircle2({0, 0}, 99.9f), 0.1f))
        EXPECT_GE(Length(p), 100.0f);
    EXPECT_EQ(Pather::OutlineOf(eBoundingBox2({0, 0}, {5, 5}), 1.0f)[0], GenericVec2(-1, -1));
}

TEST_F(NetworkTest, ClockwiseTurnsAreRefusedAndCollinearOnesAccepted)
{
    auto net = Make();
    // The polygon shape puts a clockwise list in counter-clockwise order; a notch turns clockwise
    // whichever way round it is listed.
    const GenericVec2 clockwise[] = {{210, 210}, {290, 210}, {290, 250}, {250, 250}, {250, 290}, {210, 290}};
    const GenericVec2 collinear[] = {{210, 210}, {250, 210}, {290, 210}, {290, 290}, {210, 290}};
    EXPECT_EQ(net->AddObstacle(std::make_shared<eBoundingPolygon2>(clockwise, GenericVec2(250, 250), 0.0f),
                               {7, nullptr, false, false, "crate #7"}, 0),
              -1);
    EXPECT_EQ(CountLines("Need vertices in CCW order : crate #7"), 1);
    EXPECT_EQ(net->AddObstacle(std::make_shared<eBoundingPolygon2>(collinear, GenericVec2(250, 250), 0.0f), {8, nullptr}, 0), 0);
    EXPECT_EQ(CountLines("Need vertices in CCW order"), 1);
    // No hindrance, no slot: a kind of cost 0, kind 255, a shape without outline.
    EXPECT_EQ(Box(*net, 10, 10, 20, 20, 3), -1);
    EXPECT_EQ(Box(*net, 10, 10, 20, 20, 255), -1);
    EXPECT_EQ(net->AddObstacle(std::make_shared<eBoundingBox3>(), {}, 0), -1);
    EXPECT_EQ(net->ObstacleCount(), 1u);
}

TEST_F(NetworkTest, BlockingAndCostlyObstacles)
{
    auto net = Make();
    const int32_t wall = Box(*net, 220, 220, 280, 280, 0, 42);
    const int32_t mud = Box(*net, 20, 20, 80, 80, 1);
    net->Rebuild();
    // The wall cuts its cell into the inside and the ring around it.
    const auto& cell = net->Cell(2, 2);
    EXPECT_EQ(cell.pieces.size(), 4u);
    const int32_t inside = net->NodeIndexAt({250, 250});
    const int32_t outside = net->NodeIndexAt({205, 205});
    ASSERT_GE(inside, 0);
    EXPECT_NE(inside, outside);
    EXPECT_EQ(net->Nodes()[size_t(inside)].cost, 100000.0f);
    EXPECT_EQ(net->Nodes()[size_t(outside)].cost, 1.0f);
    for (int32_t p : net->Nodes()[size_t(inside)].portals)
        EXPECT_EQ(net->Portals()[size_t(p)].cost, 100000.0f);
    // 1 + 99999 blocks too, but the mud leaves its pieces whole and is no blocker of points.
    const int32_t muddy = net->NodeIndexAt({50, 50});
    EXPECT_EQ(net->Nodes()[size_t(muddy)].cost, 100000.0f);
    EXPECT_TRUE(net->IsBlockedAt({250, 250}));
    EXPECT_FALSE(net->IsBlockedAt({250, 250}, 42));   // its own owner passes
    EXPECT_FALSE(net->IsBlockedAt({50, 50}));

    // Disabling restores the costs at once, without a rebuild.
    net->SetObstacleDisabled(wall, true);
    EXPECT_FALSE(net->HasPending());
    EXPECT_EQ(net->Nodes()[size_t(inside)].cost, 1.0f);
    EXPECT_FALSE(net->IsBlockedAt({250, 250}));
    for (int32_t p : net->Nodes()[size_t(inside)].portals)
        EXPECT_LT(net->Portals()[size_t(p)].cost, 100000.0f);
    net->SetObstacleDisabled(wall, false);
    EXPECT_EQ(net->Nodes()[size_t(inside)].cost, 100000.0f);
    net->SetObstacleDisabled(-1, true);   // nothing
    (void)mud;
}

TEST_F(NetworkTest, SharedEdgesOfBlockersKeepTheHigherObstaclesPiece)
{
    auto net = Make();
    // Two walls side by side: their grown outlines overlap by the margins, so the lower one's
    // pieces inside the higher one go; the higher one keeps its pieces whole.
    Box(*net, 210, 210, 250, 290, 0);
    Box(*net, 250, 210, 290, 290, 0);
    net->Rebuild();
    const auto& cell = net->Cell(2, 2);
    EXPECT_EQ(cell.pieces.size(), 8u);
    EXPECT_TRUE(net->IsBlockedAt({250, 250}));
    EXPECT_EQ(net->Nodes()[size_t(net->NodeIndexAt({250, 250}))].cost, 100000.0f);
    EXPECT_NE(net->NodeIndexAt({230, 250}), net->NodeIndexAt({205, 250}));
}

TEST_F(NetworkTest, RepairTakesFreedSlotsAndKeepsTheNeighbours)
{
    auto net = Make();
    ConsoleValue<int32_t>("pro_pnetBuild") = 1;
    std::vector<int32_t> before;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            before.push_back(net->NodeIndexAt(Centre(c, r)));

    const int32_t wall = Box(*net, 220, 220, 280, 280, 0);
    ASSERT_EQ(wall, 0);
    Box(*net, 230, 230, 270, 270, 2);   // inside the first one's cells: its rectangle is rebuilt once
    net->Rebuild();
    EXPECT_EQ(CountLines("rebuild 1 cells  in "), 1);
    net->Rebuild();   // nothing pending: nothing printed
    EXPECT_EQ(CountLines("rebuild "), 1);

    // The rebuilt cell's old node went to the free list and the new nodes took it first.
    const auto& cell = net->Cell(2, 2);
    ASSERT_GT(cell.nodes.size(), 1u);
    std::set<int32_t> taken(cell.nodes.begin(), cell.nodes.end());
    EXPECT_TRUE(taken.count(before[12]));
    // Neighbours keep their indices and now reach the rebuilt cell through new portals.
    for (int i = 0; i < 25; ++i)
        if (i != 12)
        {
            EXPECT_EQ(net->NodeIndexAt(Centre(i % 5, i / 5)), before[size_t(i)]);
        }
    const auto& west = net->Nodes()[size_t(before[11])];
    int into = 0;
    for (int32_t p : west.portals)
    {
        const auto& portal = net->Portals()[size_t(p)];
        into += taken.count(portal.a == before[11] ? portal.b : portal.a) ? 1 : 0;
    }
    EXPECT_GE(into, 1);
    EXPECT_TRUE(Consistent(*net));

    // Removing the wall: the cell is one node again, on a freed slot; portal slots are reused.
    const size_t nodeSlots = net->Nodes().size(), portalSlots = net->Portals().size();
    net->RemoveObstacle(wall);
    net->RemoveObstacle(wall);   // twice: nothing more
    net->RemoveObstacle(-1);
    net->Rebuild();
    EXPECT_EQ(net->Nodes().size(), nodeSlots);
    EXPECT_EQ(net->Portals().size(), portalSlots);
    EXPECT_TRUE(taken.count(net->NodeIndexAt({250, 250})));
    EXPECT_TRUE(Consistent(*net));
    size_t freeNodes = 0;
    for (const auto& n : net->Nodes())
        freeNodes += n.IsFree() ? 1 : 0;
    EXPECT_EQ(net->Nodes().size() - freeNodes, 25u + net->Cell(2, 2).nodes.size() - 1u);
}

TEST_F(NetworkTest, SlotsAfterAddAndRemoveBursts)
{
    auto net = Make();
    std::vector<int32_t> slots;
    for (int i = 0; i < 6; ++i)
        slots.push_back(Box(*net, 20.0f + 70.0f * float(i), 20, 60.0f + 70.0f * float(i), 60, 2, i));
    EXPECT_EQ(slots, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    net->RemoveObstacle(1);
    net->RemoveObstacle(4);
    EXPECT_EQ(net->ObstacleCount(), 4u);
    EXPECT_EQ(net->Owner(1), nullptr);
    // Freed slots are taken first, the last freed first; indices held by owners stay valid.
    EXPECT_EQ(Box(*net, 20, 320, 60, 360, 2, 10), 4);
    EXPECT_EQ(Box(*net, 20, 320, 60, 360, 2, 11), 1);
    EXPECT_EQ(Box(*net, 20, 320, 60, 360, 2, 12), 6);
    EXPECT_EQ(net->Owner(4)->entityId, 10);
    EXPECT_EQ(net->Owner(5)->entityId, 5);
    net->Rebuild();
    EXPECT_EQ(net->Obstacles().size(), 7u);
    // Each cell lists the obstacles over it, removed ones gone.
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            for (int32_t k : net->Cell(c, r).obstacles)
                EXPECT_NE(net->Owner(k), nullptr);
}

TEST_F(NetworkTest, CrowdedCellsDrawFourSplitterCandidatesFromTheCurrentRandomizer)
{
    // Nine small crates in one cell: 36 pieces, one split choice per range of 8 or more.
    auto build = [&](uint32_t seed, uint32_t& draws) {
        XRnd::eRandomizer rnd(seed);
        XRnd::eRandomizer* previous = &XRnd::CurrentRandomizer();
        XRnd::SetCurrentRandomizer(rnd);
        auto net = Make();
        for (int i = 0; i < 9; ++i)
            Box(*net, 210.0f + 30.0f * float(i % 3), 210.0f + 30.0f * float(i / 3), 225.0f + 30.0f * float(i % 3),
                225.0f + 30.0f * float(i / 3), 0);
        net->Rebuild();
        XRnd::SetCurrentRandomizer(*previous);
        draws = rnd.Count();
        return net->Checksum();
    };
    uint32_t a = 0, b = 0, c = 0;
    const uint32_t first = build(1234, a);
    EXPECT_EQ(build(1234, b), first);
    EXPECT_EQ(a, b);
    EXPECT_GT(a, 0u);
    EXPECT_EQ(a % 4, 0u);
    build(99, c);
    // Every crate interior is its own blocked node whatever the draws.
    auto net = Make();
    for (int i = 0; i < 9; ++i)
        Box(*net, 210.0f + 30.0f * float(i % 3), 210.0f + 30.0f * float(i / 3), 225.0f + 30.0f * float(i % 3),
            225.0f + 30.0f * float(i / 3), 0);
    net->Rebuild();
    std::set<int32_t> crates;
    for (int i = 0; i < 9; ++i)
    {
        const int32_t n = net->NodeIndexAt({217.5f + 30.0f * float(i % 3), 217.5f + 30.0f * float(i / 3)});
        crates.insert(n);
        EXPECT_EQ(net->Nodes()[size_t(n)].cost, 100000.0f);
    }
    EXPECT_EQ(crates.size(), 9u);
}

TEST_F(NetworkTest, TerrainBecomesObstaclesAndChangesAreRescanned)
{
    context->Terrain(32, 32, 16);   // 512 x 512 units, type 1 everywhere
    Pather::MutablePatherProfiles()[0].terrainCost[2] = 3.0f;
    context->FillType(0, 0, 128, 128, 0);   // blocked (type 0 costs -1)
    auto net = Make();
    ASSERT_GE(net->Obstacles().size(), 1u);
    const auto& blocked = net->Obstacles()[0];
    EXPECT_EQ(blocked.flags & Pather::eNetworkObstacle::FromTerrain, Pather::eNetworkObstacle::FromTerrain);
    EXPECT_EQ(blocked.cost, 100000.0f);
    EXPECT_TRUE(net->IsBlockedAt({60, 60}));
    EXPECT_FALSE(net->IsBlockedAt({260, 260}));

    // Mud painted later: the rescanned squares add a costly obstacle of 1 + 3.
    context->FillType(256, 256, 320, 320, 2);
    net->AddTerrainChange(eBoundingBox2({256, 256}, {319, 319}));
    EXPECT_TRUE(net->HasPending());
    net->Rebuild();
    EXPECT_FALSE(net->LastTerrainSquares().empty());
    const auto* node = net->NodeAt({290, 290});
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->cost, 5.0f);   // 1 + (1 + 3)

    // The block lifted: its obstacle goes with the rescan.
    context->FillType(0, 0, 128, 128, 1);
    net->AddTerrainChange(eBoundingBox2({0, 0}, {127, 127}));
    net->Rebuild();
    EXPECT_FALSE(net->IsBlockedAt({60, 60}));
    EXPECT_EQ(net->NodeAt({60, 60})->cost, 1.0f);
}

TEST_F(NetworkTest, HostileWorldBoxesLeaveTheNetworkEmpty)
{
    // A strip of 70000 cells is few enough cells, but more columns than a node or an obstacle's
    // range can number: a removed obstacle left its walls in the cells past the wrap.
    for (eBoundingBox2 box : {eBoundingBox2({0, 0}, {1e9f, 1e9f}), eBoundingBox2({0, 0}, {NAN, 10}), eBoundingBox2({10, 10}, {0, 0}),
                              eBoundingBox2({0, 0}, {7e6f, 50}), eBoundingBox2({0, 0}, {50, 7e6f})})
    {
        eNetwork net(0, context, box);
        EXPECT_EQ(net.Width(), 0);
        EXPECT_EQ(net.NodeIndexAt({1, 1}), -1);
        EXPECT_EQ(Box(net, 0, 0, 10, 10, 0), -1);
        EXPECT_FALSE(net.IsBlockedAt({1, 1}));
        net.Rebuild();
    }
}

