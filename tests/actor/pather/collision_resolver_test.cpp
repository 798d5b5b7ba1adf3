#include "pather_test_support.h"

#include "actor/actor.h"
#include "actor/pather/collision_resolver.h"
#include "base/quant_control.h"

using namespace KvPatherTest;

namespace KvPatherTest
{
    class CollisionResolverTest : public ePatherFixture
    {
    protected:
        void SetUp() override
        {
            ePatherFixture::SetUp();
            Core::QuantControl().SetCounter(1000);
            ePatherProfile vehicle;
            vehicle.name = "vehicle";
            vehicle.radius = 20.0f;
            vehicle.priority = 2;
            ePatherProfile heavy = vehicle;
            heavy.name = "heavy";
            heavy.priority = 5;
            Pather::MutablePatherProfiles() = {vehicle, heavy};
            resolver.Clear();
        }
        void TearDown() override
        {
            Core::QuantControl().SetCounter(0);
            ePatherFixture::TearDown();
        }
        // An actor driving from a to b in `quants`, sampled every 200 quants.
        eActor& Mover(uint16_t mid, int32_t kind, GenericVec2 a, GenericVec2 b, uint8_t profile = 0, bool right = false)
        {
            actors.emplace_back(eReferenced::New<eActor>());
            eActor& actor = *actors.back();
            actor.actorId = mid;
            actor.chassisKind = kind;
            actor.SetPatherId(profile);
            actor.position = {a.x, a.y, 0};
            Pather::eCollisionTrack track(actor, 200, right);
            for (int i = 0; i <= 10; ++i)
                track.points.push_back(a + (b - a) * (float(i) / 10.0f));
            resolver.SetTrack(track, false);
            return actor;
        }

        Pather::eCollisionResolver resolver;
        // Actors are counted resources: the test holds one reference each.
        struct eRelease
        {
            void operator()(eActor* actor) const { actor->Release(); }
        };
        std::vector<std::unique_ptr<eActor, eRelease>> actors;
    };
}

TEST_F(CollisionResolverTest, PlannedPositionsSpanAllButTheLastPoint)
{
    eActor& a = Mover(1, 2, {0, 0}, {1000, 0});
    const Pather::eCollisionTrack& track = *resolver.FindTrack(a);
    GenericVec2 p;
    ASSERT_TRUE(track.PlannedPosition(999, p));
    EXPECT_EQ(p, GenericVec2(0, 0));   // before the start: where the owner stands
    ASSERT_TRUE(track.PlannedPosition(1100, p));
    EXPECT_EQ(p, GenericVec2(50, 0));
    EXPECT_TRUE(track.PlannedPosition(1000 + 200 * 10 - 1, p));
    EXPECT_FALSE(track.PlannedPosition(1000 + 200 * 10, p));
    EXPECT_EQ(track.bounds.min.x, -20.0f);
    EXPECT_EQ(track.bounds.max.y, 20.0f);
}

TEST_F(CollisionResolverTest, WhoYieldsOnHeadOnPlans)
{
    struct Case
    {
        int32_t kindA, kindB;
        uint8_t profileA, profileB;
        bool rightB;
        int32_t yieldA, yieldB;
    } cases[] = {
        {2, 2, 0, 0, false, 1, 0},   // equal priority: the lower MID (A, 10) yields
        {1, 1, 0, 0, false, 0, 0},   // foot soldiers pass through each other
        {4, 4, 0, 0, false, 0, 0},   // trains too
        {7, 2, 0, 0, false, 0, 0},   // a helicopter never meets a tank
        {7, 7, 0, 0, false, 1, 0},   // two helicopters do
        {2, 2, 1, 0, false, 0, 1},   // the higher priority goes on
        {2, 2, 1, 0, true, 1, 1},    // right of way beats priority
        {1, 2, 0, 0, false, 1, 0},   // different kinds conflict
    };
    for (const Case& c : cases)
    {
        resolver.Clear();
        eActor& a = Mover(10, c.kindA, {0, 0}, {1000, 0}, c.profileA);
        eActor& b = Mover(20, c.kindB, {1000, 0}, {0, 0}, c.profileB, c.rightB);
        EXPECT_EQ(resolver.MustYield(a), c.yieldA) << c.kindA << " " << c.kindB << " " << int(c.profileA);
        EXPECT_EQ(resolver.MustYield(b), c.yieldB) << c.kindA << " " << c.kindB << " " << int(c.profileA);
    }
}

TEST_F(CollisionResolverTest, EarliestConflictDecidesAndTiesGoToTheLowestMid)
{
    eActor& me = Mover(50, 2, {0, 0}, {1000, 0}, 0);
    Mover(70, 2, {1000, 0}, {0, 0}, 0);       // equal priority, higher MID: me (50) would yield
    Mover(60, 2, {1000, 0}, {0, 0}, 1, false); // same quant, lower MID, higher priority
    EXPECT_EQ(resolver.MustYield(me), 1);
    resolver.Clear();
    eActor& first = Mover(50, 2, {0, 0}, {1000, 0}, 1);
    Mover(40, 2, {1000, 0}, {0, 0}, 0);        // same earliest quant, lowest MID: lower priority
    Mover(70, 2, {1000, 0}, {0, 0}, 1, true);  // right of way, but second in map order
    EXPECT_EQ(resolver.MustYield(first), 0);
    // Far apart: the boxes do not meet.
    resolver.Clear();
    eActor& alone = Mover(1, 2, {0, 0}, {100, 0});
    Mover(2, 2, {0, 500}, {100, 500});
    EXPECT_EQ(resolver.MustYield(alone), 0);
    // A single-point track plans nothing ahead.
    resolver.Clear();
    eActor& still = Mover(3, 2, {0, 0}, {1000, 0});
    eActor other;
    other.actorId = 4;
    other.chassisKind = 2;
    Pather::eCollisionTrack point(other, 200, false);
    point.points.push_back({500, 0});
    resolver.SetTrack(point, false);
    EXPECT_EQ(resolver.MustYield(still), 0);
}

TEST_F(CollisionResolverTest, FlagMismatchesAreRepairedAndTracksDropped)
{
    eActor& a = Mover(5, 2, {0, 0}, {100, 0});
    Pather::eCollisionTrack again(a, 200, false);
    again.points = {{0, 0}, {10, 0}};
    resolver.SetTrack(again, false);   // stored already, flag clear
    EXPECT_EQ(CountLines("Inconsistent collision resolver track state"), 1);
    EXPECT_EQ(resolver.Count(), 1u);
    resolver.RemoveTrack(a, true);
    resolver.RemoveTrack(a, true);     // none stored, flag set
    EXPECT_EQ(CountLines("Inconsistent collision resolver track state"), 2);
    EXPECT_EQ(resolver.Count(), 0u);

    Mover(6, 2, {0, 0}, {100, 0});
    eActor& b = Mover(7, 2, {0, 0}, {100, 0});
    resolver.RemoveBlockers(&b);
    EXPECT_EQ(resolver.Count(), 1u);
    EXPECT_EQ(resolver.FindTrack(b), nullptr);

    // A waiting actor's plan moves to now.
    eActor& c = Mover(8, 2, {0, 0}, {100, 0});
    Core::QuantControl().SetCounter(1500);
    resolver.RebaseTrack(c);
    EXPECT_EQ(resolver.FindTrack(c)->startQuant, 1500u);
}

TEST_F(CollisionResolverTest, BodiesReachAheadOfThePlannedPoint)
{
    eActor actor;
    actor.actorId = 9;
    actor.placement.o = {100, 0, 0};
    actor.areaShape = std::make_shared<eBoundingObb2>(GenericVec2(110, 0), GenericVec2(1, 0), GenericVec2(50, 10));
    Pather::eCollisionTrack track(actor, 200, false);
    // Centre 10 ahead in the actor's frame, half length 50: front 60, back 40, radius 20.
    EXPECT_FLOAT_EQ(track.frontReach, 40.0f);
    EXPECT_FLOAT_EQ(track.backReach, 20.0f);
    actor.areaFlags = 0x20;   // already in the actor's frame
    Pather::eCollisionTrack local(actor, 200, false);
    EXPECT_FLOAT_EQ(local.frontReach, 140.0f);
    Segment2 s;
    MakeSegment2(s, {0, 0}, {10, 0});
    track.ExtendSegment(s);
    EXPECT_EQ(s.start, GenericVec2(-20, 0));
    EXPECT_EQ(s.end, GenericVec2(50, 0));
    EXPECT_EQ(s.length, 70.0f);
}

// The yield check asks a coarse grid for its neighbours, or scans every track's bounds eight at a
// time when its own track is too long for the grid: the one oncoming track among a crowd of far
// ones is found wherever it falls (first in a block, last of a full block, in the short tail),
// after far tracks have been dropped before it, when either track is too long for the grid, and
// a far track renewed onto my lane is seen at its new bounds.
TEST_F(CollisionResolverTest, TheOneNearTrackIsFoundWhereverItFallsInTheScan)
{
    struct Case
    {
        uint16_t oncomingMid;
        bool dropSomeFirst;
        float myLength, oncomingLength;
    };
    for (const Case c : {Case{2, false, 1000, 1000}, Case{8, false, 1000, 1000}, Case{9, false, 1000, 1000},
                         Case{20, false, 1000, 1000}, Case{9, true, 1000, 1000}, Case{20, true, 1000, 1000},
                         Case{9, false, 100000, 1000}, Case{20, true, 100000, 1000}, Case{9, false, 1000, 100000}})
    {
        resolver.Clear();
        actors.clear();
        // The lowest MID: whoever it meets, it yields, so a 1 shows the meeting was found.
        eActor& me = Mover(1, 2, {0, 0}, {c.myLength, 0});
        eActor* oncoming = nullptr;
        std::vector<eActor*> far;
        for (uint16_t mid = 2; mid <= 20; ++mid)
        {
            if (mid == c.oncomingMid)
                oncoming = &Mover(mid, 2, {1000, 0}, {1000 - c.oncomingLength, 0});
            else
                far.push_back(&Mover(mid, 2, {0, 1000.0f * mid}, {1000, 1000.0f * mid}));
        }
        if (c.dropSomeFirst)
            for (size_t i = 0; i < 5; ++i)
                resolver.RemoveBlockers(far[i]);
        EXPECT_EQ(resolver.MustYield(me), 1) << "oncoming " << c.oncomingMid << ", lengths " << c.myLength << ' ' << c.oncomingLength;
        resolver.RemoveTrack(*oncoming, true);
        EXPECT_EQ(resolver.MustYield(me), 0) << "oncoming " << c.oncomingMid << ", lengths " << c.myLength << ' ' << c.oncomingLength;

        eActor& renewed = *far[c.dropSomeFirst ? 6 : 0];
        Pather::eCollisionTrack track(renewed, 200, false);
        for (int i = 0; i <= 10; ++i)
            track.points.push_back({1000.0f - 100.0f * float(i), 0.0f});
        resolver.SetTrack(track, true);
        EXPECT_EQ(resolver.MustYield(me), 1) << "renewed " << renewed.actorId;
    }
}
