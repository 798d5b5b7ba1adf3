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
#include "base/syncer.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "io/stream.h"
#include "text/randomizer.h"

#include <functional>
#include <limits>
#include <map>
#include <memory>

namespace KvWaypointMoverTest
{
    using namespace KvActorTest;

    // A mission's waypoints a, b, c, d in a row 200 units apart; "far" lies where no plan reaches
    // (no point at all: a straight line to anywhere on this empty ground would be taken).
    struct eWaypoints : Actor::eWaypointSource
    {
        eWaypoints()
        {
            Add("a", {100, 100}, "", "b");
            Add("b", {300, 100}, "a", "c");
            Add("c", {500, 100}, "b", "d");
            Add("d", {700, 100}, "c", "");
            Add("far", {std::numeric_limits<float>::infinity(), 1.0e5f}, "", "a");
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

    std::string WriteBrain(Actor::eBrain& brain, uint32_t store)
    {
        SceneSaveFlags() = store;
        IO::eMemoryStream stream(256);
        eSDLWriter writer(stream);
        brain.Write(writer, nullptr);
        writer.Close();
        SceneSaveFlags() = 0;
        return stream.Content();
    }

    // Null when the reader refused the text.
    Actor::eBrain* ReadBrain(const std::string& text)
    {
        auto* brain = eReferenced::New<Actor::eBrain>();
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        try
        {
            reader.OpenText(text);
            brain->Read(reader);
            reader.Close();
        }
        catch (const eSDLError&)
        {
            brain->Release();
            return nullptr;
        }
        return brain;
    }

    std::string Dump(const Actor::eWaypointMover& mover)
    {
        eSyncStringOutput out;
        eSyncer syncer(&out);
        mover.DumpState(syncer);
        return out.Text();
    }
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

TEST_F(WaypointMover, ARouteUnderWaySurvivesASaveAndGoesOnWhereItWas)
{
    Actor::eBrain& brain = *actor->Brain();
    brain.SetWaypoint(eTag("b"), false);
    brain.SetWaypointMode(1);
    // Heading back for a without moving: two tries failed, one plan between them, the try's
    // position shifted.
    EXPECT_EQ(Next(), "eMoveTask");
    EXPECT_EQ(Next(), "eWait");
    EXPECT_EQ(Next(), "eMove");
    EXPECT_EQ(Next(), "eWait");
    EXPECT_EQ(brain.Waypoints().Attempts(), 2);
    brain.Waypoints().Pause(true);
    const Actor::eWaypointMover& mover = brain.Waypoints();
    for (uint32_t store : {0u, 303u, 517u})
    {
        const std::string text = WriteBrain(brain, store);
        EXPECT_NE(text.find("Walker"), std::string::npos) << store;
        Actor::eBrain* read = ReadBrain(text);
        ASSERT_NE(read, nullptr) << text;
        EXPECT_EQ(WriteBrain(*read, store), text) << "byte for byte under " << store;
        EXPECT_EQ(Dump(read->Waypoints()), Dump(mover)) << store;
        read->Release();
    }

    // A loaded route hands out what the saved one would have, draw for draw.
    brain.Waypoints().Pause(false);
    auto nextThree = [&] {
        std::string text;
        for (int i = 0; i < 3; ++i)
        {
            std::unique_ptr<Order::eOrder> order(actor->Brain()->NextWaypointOrder());
            text += order ? std::string(order->Name()) + " " + order->ToText() + "; " : "none; ";
        }
        return text;
    };
    const std::string saved = WriteBrain(brain, 303);
    const uint32_t seed = XRnd::CurrentRandomizer().Seed();
    const std::string expected = nextThree();
    EXPECT_NE(expected.find("eWait"), std::string::npos);
    Actor::eBrain* read = ReadBrain(saved);
    ASSERT_NE(read, nullptr);
    actor->SetBrain(read);
    read->OnSpawned();
    EXPECT_EQ(read->Waypoints().Route().actor, actor);
    XRnd::CurrentRandomizer().SetSeed(seed);
    EXPECT_EQ(nextThree(), expected);

    // A cleared route keeps its direction for the next one; only an idle mover writes no block.
    actor->Brain()->ClearWaypoint();
    EXPECT_NE(WriteBrain(*actor->Brain(), 0).find("{Direction 1}"), std::string::npos);
    actor->Brain()->SetWaypointMode(0);
    EXPECT_TRUE(actor->Brain()->Waypoints().IsIdle());
    EXPECT_EQ(WriteBrain(*actor->Brain(), 0).find("Walker"), std::string::npos);
}

TEST_F(WaypointMover, HostileWalkerBlocksAreRefusedOrBounded)
{
    struct Case
    {
        const char* text;
        bool refused;
        const char* why;
    };
    const std::string longName = "{Walker {Route \"" + std::string(300, 'w') + "\" \"\" \"\" \"\"}}";
    const Case cases[] = {
        {"{Walker {Route \"a\" \"\" \"b\"", true, "truncated"},
        {"{Walker {LastPosition nan 1}}", true, "not a number"},
        {"{Walker {LastPosition 1 inf}}", true, "infinite"},
        {"{Walker {Teleport 1}}", true, "unknown block"},
        {"{Walker {Route 1 2 3 4}}", true, "numbers where names belong"},
        {longName.c_str(), true, "name too long"},
        {"{Walker {Attempts 2000000000} {Direction -7} {Started}}", false, "clamped"},
    };
    for (const Case& c : cases)
    {
        Actor::eBrain* read = ReadBrain(c.text);
        EXPECT_EQ(read == nullptr, c.refused) << c.why;
        if (!read)
            continue;
        EXPECT_LT(read->Waypoints().Attempts(), Actor::eWaypointMover::kMaxAttempts) << c.why;
        EXPECT_TRUE(read->Waypoints().Route().direction >= 0 && read->Waypoints().Route().direction <= 2) << c.why;
        read->Release();
    }
    // A clamped count gives the waypoint up at the next try, as a sixth failure would.
    Actor::eBrain* read = ReadBrain("{Walker {Route \"far\" \"\" \"far\" \"a\"} {Attempts 99} {Started} {LastPosition 100 300}}");
    ASSERT_NE(read, nullptr);
    actor->SetBrain(read);
    read->OnSpawned();
    EXPECT_NE(Next(), "eWait");
    EXPECT_EQ(KvEntityTest::CountLines("cannot move to waypoint far"), 1);
}

TEST_F(WaypointMover, EveryPartOfTheRoutePositionIsInTheDump)
{
    Actor::eWaypointMover mover;
    mover.Start(eTag("b"), actor, false);
    const std::string base = Dump(mover);
    const std::vector<std::function<void(Actor::eWaypointMover&)>> changes = {
        [](Actor::eWaypointMover& m) { m.SetMode(1); },
        [](Actor::eWaypointMover& m) { m.Pause(true); },
        [&](Actor::eWaypointMover& m) { m.Start(eTag("c"), actor, false); },
        [&](Actor::eWaypointMover& m) { m.Start(eTag("b"), actor, true); },
    };
    for (size_t k = 0; k < changes.size(); ++k)
    {
        Actor::eWaypointMover changed;
        changed.Start(eTag("b"), actor, false);
        changes[k](changed);
        EXPECT_NE(Dump(changed), base) << k;
    }
    // A try under way: started, the position of the try and the count.
    std::unique_ptr<Order::eOrder>(mover.NextOrder(*actor));
    const std::string started = Dump(mover);
    EXPECT_NE(started, base);
    Place({120, 320});
    std::unique_ptr<Order::eOrder>(mover.NextOrder(*actor));
    EXPECT_NE(Dump(mover), started);
}
