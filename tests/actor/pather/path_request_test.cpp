#include "pather_test_support.h"

#include "actor/actor.h"
#include "actor/pather/path.h"
#include "actor/pather/path_request.h"
#include "entity/entity.h"
#include "text/randomizer.h"

using namespace KvPatherTest;

namespace KvPatherTest
{
    class PathRequestTest : public ePatherFixture
    {
    protected:
        void SetUp() override
        {
            ePatherFixture::SetUp();
            OneProfile();
            context->Terrain(64, 64);
        }
        ePathRequest Request() const
        {
            ePathRequest r;
            r.context = context;
            return r;
        }
        static uint32_t Draws() { return XRnd::CurrentRandomizer().Count(); }
        static ePatherObstacleKind Kind(uint32_t flags, float cost)
        {
            ePatherObstacleKind kind;
            kind.name = "k";
            kind.flags = flags;
            kind.costs = {cost};
            return kind;
        }
    };
}

TEST_F(PathRequestTest, CellCostFactorReadsTypeSlopeAndAiPermission)
{
    ePatherProfile& p = Pather::MutablePatherProfiles()[0];
    p.terrainCost[7] = 0.5f;
    p.terrainCost[6] = -3.0f;
    p.terrainAllowedAI[9] = false;
    p.slopeCost[2] = 0.25f;
    p.slopeCost[4] = -1.0f;
    context->SetType(1, 0, 7);
    context->SetType(2, 0, 6);
    context->SetType(3, 0, 9);
    context->heightmap.Level(0).grid.At(4, 0).code |= 2 << 11;
    context->heightmap.Level(0).grid.At(5, 0).code |= 4 << 11;
    context->SetType(6, 0, 0);
    ePathRequest r = Request();
    struct Case
    {
        float x;
        uint32_t flags;
        float factor;
    } cases[] = {
        {8, 0, 1.0f},       {24, 0, 1.5f},      {40, 0, 100000.0f}, {56, 0, 1.0f},
        {56, ePathRequest::AiControlled, 100000.0f}, {72, 0, 1.25f}, {88, 0, 100000.0f}, {104, 0, 100000.0f},
        {-500, 0, 1.0f},    // clamped to the edge cell
    };
    for (const Case& c : cases)
    {
        r.flags = c.flags;
        EXPECT_EQ(r.CellCostFactor({c.x, 8}), c.factor) << c.x;
    }
    // A point on a blocked type is still free for IsBlocked: zero-length segments carry no terrain.
    r.flags = 0;
    EXPECT_FALSE(r.IsBlocked({104, 8}));
    // No terrain costs nothing.
    context->heightmap.ClearLevels(true);
    EXPECT_EQ(r.CellCostFactor({8, 8}), 0.0f);
}

TEST_F(PathRequestTest, TerrainCostDrawsOncePerInnerSample)
{
    ePathRequest r = Request();
    struct Case
    {
        float length;
        uint32_t draws;
    } cases[] = {{0, 0}, {10, 0}, {16, 1}, {31.9f, 1}, {32, 2}, {160, 10}};
    for (const Case& c : cases)
    {
        const uint32_t before = Draws();
        ePathSegment segment(r, {100, 100}, {100 + c.length, 100});
        EXPECT_NEAR(segment.TerrainCost(), c.length, 1e-3f) << c.length;
        EXPECT_EQ(Draws() - before, c.draws) << c.length;
    }
    // The same seed gives the same jitter and so the same cost over uneven ground.
    context->FillType(120, 0, 136, 1024, 7);
    Pather::MutablePatherProfiles()[0].terrainCost[7] = 3.0f;
    XRnd::eRandomizer& rnd = XRnd::CurrentRandomizer();
    rnd.SetSeed(1234);
    const float first = ePathSegment(r, {100, 100}, {164, 100}).TerrainCost();
    rnd.SetSeed(1234);
    EXPECT_EQ(ePathSegment(r, {100, 100}, {164, 100}).TerrainCost(), first);
    // A blocked cell on the line blocks with a terrain blocker.
    context->FillType(200, 0, 216, 1024, 0);
    ePathBlocker blocker;
    EXPECT_EQ(ePathSegment(r, {150, 100}, {260, 100}).Cost(&blocker), 100000.0f);
    EXPECT_EQ(blocker.reason, ePathBlocker::Terrain);
}

TEST_F(PathRequestTest, ObstacleCostSumsLastToFirstAndNamesTheBlocker)
{
    auto& kinds = Pather::MutableObstacleKinds();
    kinds = {Kind(0, 60000.0f), Kind(ePatherObstacleKind::flag_damage, 40.0f), Kind(ePatherObstacleKind::flag_human, 50.0f),
             Kind(ePatherObstacleKind::flag_crush_in_battle, 70.0f), Kind(ePatherObstacleKind::flag_skip_impregnable, 80.0f)};
    eEntity* first = reinterpret_cast<eEntity*>(0x1000);
    eEntity* second = reinterpret_cast<eEntity*>(0x2000);
    eArea a, b;
    a.ownerValue = b.ownerValue = Pather::ObstacleValue(0, 0);
    a.owner = first;
    b.owner = second;
    ePathRequest r = Request();
    ePathBlocker blocker;
    EXPECT_EQ(r.ObstacleCost({&a, &b}, &blocker), 100000.0f);
    EXPECT_EQ(blocker.reason, ePathBlocker::Obstacle);
    EXPECT_EQ(blocker.entity, first);   // visited second

    struct Case
    {
        uint8_t kind;
        uint32_t flags;
        bool owned, impregnable;
        float cost;
    } cases[] = {
        {255, 0, false, false, 0.0f},
        {1, 0, false, false, 40.0f},
        {1, ePathRequest::IgnoreDamageKinds, false, false, 0.0f},
        {2, ePathRequest::HumanKindsBlock, false, false, 100000.0f},
        {3, ePathRequest::Crush, false, false, 0.0f},
        {3, 0, true, true, 100000.0f},
        {3, ePathRequest::SkipImpregnable, true, true, 70.0f},
        {3, 0, false, true, 70.0f},
        {4, 0, true, true, 80.0f},
    };
    for (const Case& c : cases)
    {
        eArea area;
        area.ownerValue = c.kind == Pather::kNoObstacleKind ? 0 : Pather::ObstacleValue(c.kind, 0);
        area.hasOwner = c.owned;
        area.ownerId = 99;
        area.ownerFlags = c.impregnable;
        r.flags = c.flags;
        EXPECT_EQ(r.ObstacleCost({&area}), c.cost) << int(c.kind) << " " << c.flags;
    }

    // A bound request ignores its own and linked areas, and pushable ones.
    eActor actor;
    actor.id = 7;
    actor.player = 1;
    actor.canPushBroken = 1u << 5;
    ePathRequest own = ePathRequest::FromActor(actor);
    own.context = context;
    eArea mine;
    mine.ownerValue = Pather::ObstacleValue(0, 0);
    mine.hasOwner = true;
    mine.ownerId = 7;
    EXPECT_EQ(own.ObstacleCost({&mine}), 0.0f);
    mine.ownerId = 8;
    mine.holderId = 7;
    EXPECT_EQ(own.ObstacleCost({&mine}), 0.0f);
    mine.holderId = -1;
    EXPECT_EQ(own.ObstacleCost({&mine}), 60000.0f);
    mine.ownerValue = Pather::ObstacleValue(0, 5);
    EXPECT_EQ(own.ObstacleCost({&mine}), 0.0f);
    mine.ownerIsActor = true;
    EXPECT_EQ(own.ObstacleCost({&mine}), 60000.0f);
    mine.actorDestroyed = true;
    EXPECT_EQ(own.ObstacleCost({&mine}), 0.0f);
}

TEST_F(PathRequestTest, SegmentsCollectObstaclesUnderTheCapsule)
{
    Pather::MutableObstacleKinds() = {Kind(0, 25.0f)};
    context->Obstacle(std::make_unique<eBoundingCircle2>(GenericVec2(200, 110), 5.0f), 0);
    context->Obstacle(std::make_unique<eBoundingCircle2>(GenericVec2(200, 200), 5.0f), 0);
    ePathRequest r = Request();
    EXPECT_EQ(ePathSegment(r, {100, 100}, {300, 100}).ObstacleCost(), 25.0f);
    EXPECT_NEAR(ePathSegment(r, {100, 100}, {300, 100}).Cost(), 225.0f, 1e-3f);
    EXPECT_EQ(ePathSegment(r, {100, 150}, {300, 150}).ObstacleCost(), 0.0f);
    EXPECT_EQ(ePathSegment(r, {200, 120}, {200, 120}).ObstacleCost(), 25.0f);   // a circle of the radius
    EXPECT_EQ(ePathSegment(r, {200, 124}, {200, 124}).ObstacleCost(), 0.0f);
}

TEST_F(PathRequestTest, ClampingFollowsTheClippers)
{
    Pather::eClipBoxes common, player2;
    common.world = eBoundingBox2({0, 0}, {1000, 1000});
    player2.world = eBoundingBox2({100, 100}, {500, 500});
    Pather::ClipperSource() = [&](uint8_t player, Pather::eClipBoxes& out) {
        if (player != 2 && player != 255)
            return false;
        out = player == 2 ? player2 : common;
        return true;
    };
    ePathRequest r = Request();
    EXPECT_FALSE(r.BoundsInForce());
    GenericVec2 p{-5, 2000};
    EXPECT_TRUE(r.ClampToArea(p));
    EXPECT_EQ(p, GenericVec2(0, 999));

    eActor actor;
    actor.player = 2;
    ePathRequest bound = ePathRequest::FromActor(actor);
    p = {600, 50};
    EXPECT_TRUE(bound.ClampToArea(p));
    EXPECT_EQ(p, GenericVec2(499, 100));
    ePathSegment segment(bound, {200, 200}, {700, 200});
    EXPECT_TRUE(segment.clamped);
    EXPECT_EQ(segment.end, GenericVec2(499, 200));

    actor.hasChassis = true;
    actor.chassisFlags = eActor::IgnorePatherBoundsAI;
    EXPECT_TRUE(ePathRequest::FromActor(actor).ClampToArea(p = {600, 50}));
    actor.aiControlled = true;
    EXPECT_FALSE(ePathRequest::FromActor(actor).ClampToArea(p = {600, 50}));
    EXPECT_EQ(ePathRequest::FromActor(actor).flags & ePathRequest::AiControlled, uint32_t(ePathRequest::AiControlled));

    // A zero-length segment keeps its point; only the flag remains.
    ePathSegment still(r, {-5, -5}, {-5, -5});
    EXPECT_TRUE(still.clamped);
    EXPECT_EQ(still.end, GenericVec2(-5, -5));
}

TEST_F(PathRequestTest, ProfileFlagsAndCrush)
{
    ePatherProfile crusher;
    crusher.name = "crusher";
    crusher.flags = ePatherProfile::BattleCrusher | ePatherProfile::SkipImpregnable;
    Pather::MutablePatherProfiles().push_back(crusher);
    eActor actor;
    actor.SetPatherId(1);
    actor.enemyContact = true;
    ePathRequest r = ePathRequest::FromActor(actor);
    EXPECT_EQ(r.flags, uint32_t(ePathRequest::Crush | ePathRequest::SkipImpregnable));
    r.SetProfile(0);
    EXPECT_EQ(r.flags, 0u);
    EXPECT_EQ(r.context, Pather::DefaultPatherContext());
    EXPECT_TRUE(r.context);
}

TEST_F(PathRequestTest, RandomPointSearchesDrawTwicePerTry)
{
    Pather::MutableObstacleKinds() = {Kind(0, 100000.0f)};
    ePathRequest r = Request();
    r.position = {300, 300, 0};
    GenericVec2 out;
    uint32_t before = Draws();
    EXPECT_TRUE(r.FindFreePointNear(out, 0, 5));
    EXPECT_EQ(Draws() - before, 2u);
    EXPECT_LE(Distance(out, {300, 300}), 8.0f);

    // Everything around blocked: all n tries are drawn.
    context->Obstacle(std::make_unique<eBoundingCircle2>(GenericVec2(300, 300), 100.0f), 0);
    before = Draws();
    EXPECT_FALSE(r.FindFreePointNear(out, 2, 6));
    EXPECT_EQ(Draws() - before, 12u);
    before = Draws();
    EXPECT_TRUE(r.AllBlockedAround({300, 300}, {1, 0}, 50.0f, 4));
    EXPECT_EQ(Draws() - before, 8u);
    EXPECT_FALSE(r.AllBlockedAround({600, 300}, {1, 0}, 50.0f, 4));
}

TEST_F(PathRequestTest, CutAtEntityStopsBeforeItsAreas)
{
    Pather::MutableObstacleKinds() = {Kind(0, 10.0f)};
    eEntity* wall = reinterpret_cast<eEntity*>(0x1000);
    eArea area(&context->storage, nullptr, kSpatialObstacle, 0);
    area.SetOwnShape(std::make_unique<eBoundingBox2>(GenericVec2(500, 0), GenericVec2(520, 1000)));
    area.ownerValue = Pather::ObstacleValue(0, 0);
    // A made-up owner: its facts are given, not read from it.
    area.owner = wall;
    area.ownerId = 1;
    area.Insert();
    ePathRequest r = Request();
    ePathSegment segment(r, {100, 100}, {900, 100});
    segment.CutAtEntity(wall);
    EXPECT_LT(segment.end.x, 500 - 8);
    EXPECT_GT(segment.end.x, 500 - 8 - 800.0f / 64);
    ePathSegment other(r, {100, 100}, {900, 100});
    other.CutAtEntity(reinterpret_cast<eEntity*>(0x2000));
    EXPECT_EQ(other.end, GenericVec2(900, 100));
    ePathSegment across(r, {505, 100}, {900, 100});
    across.CutAtEntity(wall);
    EXPECT_EQ(across.end, GenericVec2(505, 100));
}

TEST_F(PathRequestTest, StraightPathsAndSegmentPaths)
{
    ePathRequest r = Request();
    r.position = {10, 20, 5};
    Pather::ePath path;
    r.StraightPath({40, 60}, path);
    ASSERT_EQ(path.waypoints.size(), 2u);
    EXPECT_EQ(path.waypoints[0].Point(), GenericVec2(40, 60));
    EXPECT_EQ(path.waypoints[0].cost, 50.0f);
    EXPECT_EQ(path.waypoints[1].Point(), GenericVec2(10, 20));
    EXPECT_EQ(path.waypoints[1].cost, 0.0f);
    EXPECT_TRUE(path.found);
    EXPECT_EQ(path.cost, 50.0f);
    ePathSegment(r, {1, 2}, {3, 4}).ToPath(7.0f, path);
    EXPECT_EQ(path.waypoints[0].cost, 7.0f);
    EXPECT_EQ(path.waypoints[1].Point(), GenericVec2(1, 2));
}
