// The waypoint mover on a foot soldier: the orders it hands out along a route, arrival scripts,
// the tries before it gives a waypoint up, direction changes, and the brain's side of it.

#include "actor/actor_test_support.h"

#include "actor/brain/brain.h"
#include "actor/brain/waypoint_mover.h"
#include "actor/locomotion/chassis_foot.h"
#include "actor/order/basic_orders.h"
#include "actor/order/move_orders.h"
#include "actor/pather/path_request.h"
#include "base/quant_control.h"

#include <map>

namespace KvWaypointMoverTest
{
    using namespace KvActorTest;

    // A mission's waypoints a, b, c, d in a row 200 units apart; "far" lies where no plan reaches.
    struct eWaypoints : Actor::eWaypointSource
    {
        eWaypoints()
        {
            Add("a", {100, 100}, "", "b");
            Add("b", {300, 100}, "a", "c");
            Add("c", {500, 100}, "b", "d");
            Add("d", {700, 100}, "c", "");
            Add("far", {1.0e5f, 1.0e5f}, "", "a");
        }
        void Add(const char* name, const GenericVec2& at, const char* previous, const char* next)
        {
            Actor::eWaypointRecord& r = records[name];
            r.name = eTag(name);
            r.position = {at.x, at.y, 0.0f};
            r.radius = 20.0f;
            r.previous = eTag(previous);
            r.next = eTag(next);
        }
        const Actor::eWaypointRecord* Find(const eTag& name) const override
        {
            auto it = records.find(name.ToString());
            return it == records.end() ? nullptr : &it->second;
        }
        void RunScript(const Actor::eWaypointRecord& waypoint, eActor&) override { scripts.push_back(waypoint.name.ToString()); }
        std::map<std::string, Actor::eWaypointRecord> records;
        std::vector<std::string> scripts;
    };

    class WaypointMover : public eActorFixture
    {
    protected:
        void SetUp() override
        {
            eActorFixture::SetUp();
            Pather::ClipperSource() = [](uint8_t, Pather::eClipBoxes&) { return false; };
            Actor::SetWaypointSource(&waypoints);
            actor = eReferenced::New<eActor>();
            auto* foot = eReferenced::New<Actor::eChassisFoot>();
            actor->SetChassis(foot);
            actor->actorState |= eActor::OPERATABLE;
            actor->SetBrain(eReferenced::New<Actor::eBrain>());
            Place({100, 300});
        }
        void TearDown() override
        {
            actor->SetBrain(nullptr);
            actor->SetChassis(nullptr);
            actor->Release();
            Actor::SetWaypointSource(nullptr);
            Pather::ClipperSource() = nullptr;
            eActorFixture::TearDown();
        }
        void Place(const GenericVec2& at)
        {
            actor->placement.o = {at.x, at.y, 0.0f};
            actor->SetMatrix(1, 0);
        }
        std::string Next()
        {
            std::unique_ptr<Order::eOrder> order(actor->Brain()->NextWaypointOrder());
            return order ? order->Name() : "none";
        }

        eWaypoints waypoints;
        eActor* actor = nullptr;
    };
}

using namespace KvWaypointMoverTest;

TEST_F(WaypointMover, ARouteAheadGivesOneSmoothMoveAndArrivalsRunScripts)
{
    Actor::eBrain& brain = *actor->Brain();
    EXPECT_EQ(brain.WaypointText(), "waypoint [??]");
    brain.SetWaypoint(eTag("b"), false);
    EXPECT_EQ(brain.WaypointText(), "waypoint [b]");
    EXPECT_TRUE(brain.HasWaypoint());
    std::unique_ptr<Order::eOrder> first(brain.NextWaypointOrder());
    auto* smooth = dynamic_cast<Order::eMoveSmooth*>(first.get());
    ASSERT_NE(smooth, nullptr) << "b with c and d ahead";

    // Standing at b: arrival runs its script and the route goes on to c.
    Place({305, 100});
    EXPECT_EQ(Next(), "eMoveSmooth");
    EXPECT_EQ(waypoints.scripts, std::vector<std::string>{"b"});
    EXPECT_EQ(brain.WaypointText(), "waypoint [c]");

    // The last waypoint alone: a move task to it.
    brain.SetWaypoint(eTag("d"), false);
    EXPECT_EQ(Next(), "eMoveTask");

    // Start reached on a one-waypoint route: its script runs and nothing more is given.
    brain.SetWaypoint(eTag("d"), true);
    EXPECT_EQ(Next(), "none");
    EXPECT_EQ(waypoints.scripts.back(), "d");
    EXPECT_FALSE(brain.HasWaypoint());

    // Paused: no orders until resumed.
    brain.SetWaypoint(eTag("a"), false);
    brain.Waypoints().Pause(true);
    EXPECT_EQ(Next(), "none");
    EXPECT_TRUE(brain.HasWaypointTask());
    brain.ClearWaypoint();
    EXPECT_FALSE(brain.HasWaypoint());
}

TEST_F(WaypointMover, AnUnreachableWaypointGetsFiveWaitsThenTheRouteGoesOn)
{
    Actor::eBrain& brain = *actor->Brain();
    brain.SetWaypoint(eTag("far"), false);
    EXPECT_EQ(Next(), "eMoveSmooth") << "the first try heads for it";
    std::vector<std::string> orders;
    for (int i = 0; i < 6; ++i)
        orders.push_back(Next());
    EXPECT_EQ(orders, (std::vector<std::string>{"eWait", "eWait", "eWait", "eWait", "eWait", "eMoveSmooth"}));
    EXPECT_EQ(KvEntityTest::CountLines("cannot move to waypoint far"), 1);
    EXPECT_EQ(waypoints.scripts, std::vector<std::string>{"far"}) << "given up counts as arrived";
    EXPECT_EQ(brain.WaypointText(), "waypoint [a]");
}

TEST_F(WaypointMover, TheWaitsGrowByHalfAgainEachTry)
{
    Actor::eBrain& brain = *actor->Brain();
    brain.SetWaypoint(eTag("far"), false);
    Next();
    for (int n = 1; n <= 5; ++n)
    {
        std::unique_ptr<Order::eOrder> order(brain.NextWaypointOrder());
        auto* wait = dynamic_cast<Order::eWait*>(order.get());
        ASSERT_NE(wait, nullptr) << n;
        const float f = std::pow(1.5f, float(n)) * 1000.0f;
        EXPECT_GE(float(wait->Duration()), 0.5f * f - 1.0f) << n;
        EXPECT_LE(float(wait->Duration()), 1.5f * f + 1.0f) << n;
    }
}

TEST_F(WaypointMover, ANewDirectionStepsTheRouteOnceAndTheSameDoesNothing)
{
    Actor::eWaypointMover mover;
    mover.Start(eTag("b"), actor, false);
    mover.SetMode(0);
    EXPECT_EQ(mover.Route().current.ToString(), "b") << "already forward";
    mover.SetMode(1);
    EXPECT_EQ(mover.Route().current.ToString(), "a");
    mover.SetMode(2);
    EXPECT_EQ(mover.Route().current.ToString(), "a") << "staying only looks the waypoint up";
    mover.SetMode(0);
    EXPECT_EQ(mover.Route().current.ToString(), "b");
}
