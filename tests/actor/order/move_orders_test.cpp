// The moving orders on a foot soldier over open ground: the move task plans and walks, gives up on
// an unreachable goal after its shifts, the move runs once and replicates on the master, received
// moves run on a client, and the rotate and the movement change answer as the chassis does.

#include "actor/order/order_test_support.h"

#include "actor/brain/brain.h"
#include "actor/command/movement_commands.h"
#include "actor/locomotion/chassis_foot.h"
#include "actor/order/basic_orders.h"
#include "actor/order/move_orders.h"
#include "actor/order/order_registry.h"
#include "actor/pather/collision_resolver.h"
#include "actor/pather/path_request.h"
#include "base/quant_control.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity_network.h"
#include "entity/interaction/spatial_storage.h"
#include "scene/terrain_type.h"

#include <cmath>
#include <limits>

namespace KvMoveOrdersTest
{
    using namespace KvActorTest;
    using Foot = Actor::eChassisFoot;

    class MoveOrders : public KvOrderTest::eSoldierFixture
    {
    protected:
        // The ids the master sent, each with its first payload byte after the actor reference (a
        // move's or rotate's mode).
        std::vector<std::pair<uint16_t, int32_t>> Sent() const
        {
            std::vector<std::pair<uint16_t, int32_t>> modes;
            for (const Entity::eCommand& command : sent)
                modes.push_back({command.id, command.payload.size() > 4 ? int32_t(command.payload[4]) : -1});
            return modes;
        }
    };

    // A cover part that notes why the actor left its cover.
    class eLeaveTrace : public Actor::eCover
    {
    public:
        void Leave(const char* reason) override { left.push_back(reason); }
        std::vector<std::string> left;
    };

    Pather::ePath Route(std::initializer_list<GenericVec2> goalFirst)
    {
        Pather::ePath route;
        route.found = true;
        for (const GenericVec2& p : goalFirst)
            route.PushBack(p.x, p.y, 0.0f);
        return route;
    }
}

using namespace KvMoveOrdersTest;

TEST(ChassisResult, PerformCodesBecomeOrderResults)
{
    const int32_t expected[] = {2, 2, 0, 0, 0, 2, 1};
    for (int32_t code = 0; code <= 6; ++code)
        EXPECT_EQ(Order::ChassisResult(code), expected[code]) << code;
    EXPECT_EQ(Order::ChassisResult(7), 2);
    EXPECT_EQ(Order::ChassisResult(-1), 2);
}

TEST_F(MoveOrders, AMoveTaskPlansAndWalksToItsGoal)
{
    std::unique_ptr<Order::eOrder> task(Order::MakeMoveTaskOrder({300.0f, 140.0f}, 0));
    task->SetOwner(actor);
    EXPECT_EQ(Run(*task, 400), 1);
    EXPECT_NEAR(At().x, 300.0f, 1.0f);
    EXPECT_NEAR(At().y, 140.0f, 1.0f);
    task->Stop();
    EXPECT_EQ(foot->patherState, Order::eMove::STATE_IDLE);
    EXPECT_FALSE(foot->HasFlag(Actor::eChassis::OrderActive)) << "the move gives the chassis back";
}

TEST_F(MoveOrders, AnUnreachableGoalIsShiftedTenTimesThenTheTaskFails)
{
    // No point at all: no plan is ever found (on this empty ground a straight line reaches any
    // real point).
    const float nowhere = std::numeric_limits<float>::infinity();
    auto* task = static_cast<Order::eMoveTask*>(Order::MakeMoveTaskOrder({nowhere, 1.0e5f}, 0));
    std::unique_ptr<Order::eOrder> held(task);
    task->SetOwner(actor);
    std::vector<GenericVec2> goals;
    int32_t result = 0;
    for (int32_t s = 0; s < 30 && result == 0; ++s)
    {
        result = task->Process();
        goals.push_back(task->Goal()->Point());
    }
    EXPECT_EQ(result, 2);
    EXPECT_EQ(goals.size(), 11u) << "ten shifted goals, then the eleventh plan fails the task";
    for (const GenericVec2& goal : goals)
        EXPECT_LE(std::fabs(goal.y - 1.0e5f), 10.0f * actor->Radius() + 0.01f) << "shifts within the radius";
}

TEST_F(MoveOrders, ZeroGoalsWarnAndTheTextFormRoundTrips)
{
    std::unique_ptr<Order::eOrder> zero(Order::MakeMoveTaskOrder({0.0f, 50.0f}, 0));
    EXPECT_EQ(KvEntityTest::CountLines("Moving to zero bug!"), 1);

    std::unique_ptr<Order::eOrder> task(Order::MakeOrder("emovetask"));
    ASSERT_NE(task, nullptr);
    {
        eSDLReader reader;
        reader.OpenText("0 0 9");
        task->Read(reader);
    }
    EXPECT_EQ(KvEntityTest::CountLines("loaded zero movetask"), 1);
    EXPECT_TRUE(task->IsRegistered());
    EXPECT_TRUE(task->IsSquadOrder());

    std::unique_ptr<Order::eOrder> copy(Order::MakeMoveTaskOrder({120.0f, -40.5f}, 4)->Clone(false));
    ASSERT_NE(copy, nullptr);
    const auto* moved = dynamic_cast<const Order::eMoveTask*>(copy.get());
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->Goal()->Point(), GenericVec2(120.0f, -40.5f));

    // A save's coordinates must be numbers.
    std::unique_ptr<Order::eOrder> bad(Order::MakeOrder("eMoveTask"));
    eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
    reader.OpenText("nan 4");
    EXPECT_THROW(bad->Read(reader), eSDLError);
}

TEST_F(MoveOrders, AMoveRunsOnceAndTellsTheOthersOnTheMaster)
{
    BeMaster();
    std::unique_ptr<Order::eMove> move(Order::MakeMoveOrder(Route({{400.0f, 100.0f}, {100.0f, 100.0f}}), 0));
    move->SetOwner(actor);
    EXPECT_EQ(Run(*move, 10), -1);
    EXPECT_EQ(foot->patherState, Order::eMove::STATE_MOVING);
    EXPECT_TRUE(foot->HasFlag(Actor::eChassis::OrderActive));
    EXPECT_GT(At().x, 100.0f);
    move->Stop();
    EXPECT_EQ(foot->patherState, Order::eMove::STATE_IDLE);

    // The start with the whole path, a synchronisation once 150 ms passed (every 180 ms at 30 ms a
    // step), and at the stop a last synchronisation and the drop.
    ASSERT_GE(Sent().size(), 4u);
    EXPECT_EQ(Sent().front(), (std::pair<uint16_t, int32_t>{9, 0}));
    EXPECT_EQ(Sent()[1], (std::pair<uint16_t, int32_t>{9, 2}));
    EXPECT_EQ(Sent()[Sent().size() - 2], (std::pair<uint16_t, int32_t>{9, 2}));
    EXPECT_EQ(Sent().back().first, 1);

    // A move runs once: started again it fails.
    EXPECT_EQ(move->Exec(0), 2);
}

TEST_F(MoveOrders, MovesThatCannotRunFail)
{
    struct Case
    {
        const char* what;
        Pather::ePath route;
        bool generic;
    } cases[] = {
        {"one point", Route({{100.0f, 100.0f}}), false},
        {"no points", Route({}), false},
        {"a chassis that does not move", Route({{200.0f, 100.0f}, {100.0f, 100.0f}}), true},
    };
    for (Case& c : cases)
    {
        if (c.generic)
            actor->SetChassis(eReferenced::New<Actor::eChassis>());
        std::unique_ptr<Order::eMove> move(Order::MakeMoveOrder(c.route, 0));
        move->SetOwner(actor);
        EXPECT_EQ(Run(*move, 3), 2) << c.what;
    }
}

TEST_F(MoveOrders, AClientRunsTheMastersMoveAsItsStateOrder)
{
    Actor::eMovePath path;
    path.length = 200.0f;
    path.found = 1;
    path.points = {{200.0f, 100.0f, 100.0f}, {0.0f, 300.0f, 100.0f}};
    Locomotion::ePath plan;
    plan.AddLine(0, {100.0f, 100.0f}, {300.0f, 100.0f});
    Entity::NetworkRole().serverProcessClient = true;
    Actor::MovementOrders().StartMove(*actor, path, plan, 0);
    auto* move = dynamic_cast<Order::eMove*>(actor->Brain()->StateOrder());
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->Route().waypoints.front().Point(), GenericVec2(300.0f, 100.0f)) << "the goal comes first";
    EXPECT_EQ(move->Segments().Size(), 1u) << "the master's plan, not one of its own";
    EXPECT_TRUE(Actor::MovementOrders().HasMoveOrder(*actor));
    EXPECT_FALSE(Actor::MovementOrders().HasRotateOrder(*actor));

    // The master's progress: the cursor catches up, the side offset follows at 1 m/s at most.
    Actor::MovementOrders().SetMasterProgress(*actor, {10.0f, 0.0f}, 60.0f);
    Actor::MovementOrders().SetMoveState(*actor, Order::eMove::STATE_WAITING);
    EXPECT_EQ(foot->patherState, Order::eMove::STATE_WAITING);
    Actor::MovementOrders().SetMoveState(*actor, Order::eMove::STATE_MOVING);
    Run(*move, 5);
    EXPECT_GT(move->Progress().cursor.travelled, 0.0f);
    EXPECT_LE(move->Progress().offset.x, 0.6f * 5.0f + 1e-4f);

    Actor::MovementOrders().DropCurrent(*actor);
    EXPECT_EQ(actor->Brain()->StateOrder(), nullptr);
}

TEST_F(MoveOrders, RotatesTurnUntilWithinTheirTolerance)
{
    foot->heading = {1.0f, 0.0f};
    eTarget ahead;
    ahead.SetPoint({200.0f, 101.0f, 0.0f});
    std::unique_ptr<Order::eOrder> within(Order::MakeRotateOrder(ahead, 0.1f));
    within->SetOwner(actor);
    EXPECT_EQ(Run(*within, 1), 1) << "already facing it: done on the first step";

    eTarget above;
    above.SetPoint({100.0f, 300.0f, 0.0f});
    auto* rotate = static_cast<Order::eRotate*>(Order::MakeRotateOrder(above, 0.05f));
    std::unique_ptr<Order::eOrder> held(rotate);
    rotate->SetOwner(actor);
    EXPECT_EQ(Run(*rotate, 1), -1);
    EXPECT_EQ(foot->patherState, Order::eMove::STATE_ROTATING);
    EXPECT_EQ(Run(*rotate, 2000), 1);
    EXPECT_GT(foot->heading.y, 0.99f);
    rotate->Stop();
    EXPECT_EQ(foot->patherState, Order::eMove::STATE_IDLE);

    std::unique_ptr<Order::eOrder> read(Order::MakeOrder("eRotate"));
    eSDLReader reader;
    reader.OpenText("1 2 3 1 0.25");
    read->Read(reader);
    EXPECT_EQ(static_cast<Order::eRotate*>(read.get())->Target().Point(), GenericVec3(1.0f, 2.0f, 3.0f));
    EXPECT_FLOAT_EQ(static_cast<Order::eRotate*>(read.get())->Tolerance(), 0.25f);
}

TEST_F(MoveOrders, AMovementChangeWaitsForItsStanceAndFailsWhenSuperseded)
{
    std::unique_ptr<Order::eOrder> change(Order::MakeMovementChangeOrder(2, 1, true));
    change->SetOwner(actor);
    std::string text;
    change->Describe(text);
    EXPECT_EQ(text, "MT: 2 MM: 1 wait_for_complete");
    EXPECT_EQ(Run(*change, 1), -1) << "the stance is asked for, not yet taken";
    EXPECT_EQ(foot->requestedMovementType, 2);
    foot->OnMovementTypeChange(2);
    EXPECT_EQ(Run(*change, 1), 1);

    std::unique_ptr<Order::eOrder> superseded(Order::MakeMovementChangeOrder(1, -1, true));
    superseded->SetOwner(actor);
    EXPECT_EQ(Run(*superseded, 1), -1);
    foot->SetMovementType(0, false);
    EXPECT_EQ(Run(*superseded, 1), 2);

    std::unique_ptr<Order::eOrder> at(Order::MakeMovementChangeOrder(-1, 2, true));
    at->SetOwner(actor);
    EXPECT_EQ(Run(*at, 1), 1) << "a mode alone is not waited for";
}

TEST_F(MoveOrders, ASmoothMoveIsDoneOnceItsFirstLegIsBehind)
{
    auto* smooth = static_cast<Order::eMoveSmooth*>(Order::MakeMoveSmoothOrder({300.0f, 100.0f}, {300.0f, 300.0f}, {500.0f, 300.0f}));
    std::unique_ptr<Order::eOrder> held(smooth);
    smooth->SetOwner(actor);
    EXPECT_EQ(Run(*smooth, 400), 1);
    EXPECT_GE(smooth->FirstLegSegments(), 1);
    EXPECT_LT(At().y, 150.0f) << "done on reaching the first point, before the second leg";
    EXPECT_GT(At().x, 200.0f);
}

TEST_F(MoveOrders, ABrainUpdateAsksTheBrainToWeighItsSituationAgain)
{
    actor->Brain()->flags &= ~Actor::eBrain::FLAG_SITUATION;
    std::unique_ptr<Order::eOrder> update(Order::MakeOrder("ebrainupdate"));
    ASSERT_NE(update, nullptr);
    update->SetOwner(actor);
    EXPECT_EQ(update->Process(), 1);
    EXPECT_NE(actor->Brain()->flags & Actor::eBrain::FLAG_SITUATION, 0u);
}

TEST_F(MoveOrders, AStartingMoveLeavesCoverAndAStoppedOneStandsInTheWay)
{
    auto* cover = eReferenced::New<eLeaveTrace>();
    actor->SetCover(cover);
    Actor::CurrentUnit() = actor;
    const int32_t events = actor->interfaceEvents;
    // An active entity that moves is no obstacle of its own accord.
    actor->flags |= eEntity::ACTIVE;

    std::unique_ptr<Order::eMove> move(Order::MakeMoveOrder(Route({{400.0f, 100.0f}, {100.0f, 100.0f}}), 0));
    move->SetOwner(actor);
    EXPECT_EQ(Run(*move, 3), -1);
    EXPECT_EQ(cover->left, std::vector<std::string>{"eMove::Exec"});
    EXPECT_FALSE(actor->HasState(eGameEntity::OBSTACLES_REGISTERED)) << "a walking actor is no standing obstacle";
    move->Stop();
    EXPECT_TRUE(actor->HasState(eGameEntity::OBSTACLES_REGISTERED)) << "stopped, it stands in the others' way";
    EXPECT_EQ(actor->interfaceEvents, events + 1) << "the active unit's speed display is told";

    // An actor held by another entity keeps its cover, and the speed display is only the active
    // unit's.
    Actor::CurrentUnit() = nullptr;
    actor->state |= eGameEntity::LINKED;
    std::unique_ptr<Order::eMove> held(Order::MakeMoveOrder(Route({{400.0f, 100.0f}, {100.0f, 100.0f}}), 0));
    held->SetOwner(actor);
    held->Process();
    held->Stop();
    actor->state &= ~eGameEntity::LINKED;
    EXPECT_EQ(cover->left.size(), 1u);
    EXPECT_EQ(actor->interfaceEvents, events + 1);
    actor->SetCover(nullptr);
    actor->flags &= ~eEntity::ACTIVE;
}

TEST_F(MoveOrders, AnActorToldToYieldWaitsAsAnObstacleAndGoesOnOnceTheWayIsClear)
{
    // A vehicle with right of way drives head-on at the soldier.
    eActor* vehicle = eReferenced::New<eActor>();
    vehicle->actorId = 900;
    vehicle->chassisKind = 2;
    actor->flags |= eEntity::ACTIVE;
    struct Case
    {
        const char* what;
        bool neverYield;
    } cases[] = {{"an ordinary soldier", false}, {"one that never yields", true}};
    for (const Case& c : cases)
    {
        Pather::CollisionResolver().Clear();
        Place({100.0f, 100.0f});
        actor->actorState = c.neverYield ? (actor->actorState | eActor::NEVER_YIELD) : (actor->actorState & ~eActor::NEVER_YIELD);
        Pather::eCollisionTrack track(*vehicle, 200, true);
        for (int32_t i = 0; i <= 10; ++i)
            track.points.push_back({400.0f - 30.0f * float(i), 100.0f});
        Pather::CollisionResolver().SetTrack(track, false);

        std::unique_ptr<Order::eMove> move(Order::MakeMoveOrder(Route({{400.0f, 100.0f}, {100.0f, 100.0f}}), 0));
        move->SetOwner(actor);
        std::vector<int32_t> states;
        for (int32_t s = 0; s < 20; ++s)
        {
            Run(*move, 1);
            if (states.empty() || states.back() != foot->patherState)
                states.push_back(foot->patherState);
        }
        if (c.neverYield)
        {
            EXPECT_EQ(states, std::vector<int32_t>{Order::eMove::STATE_MOVING}) << c.what;
            move->Stop();
            continue;
        }
        EXPECT_EQ(states, (std::vector<int32_t>{Order::eMove::STATE_YIELD, Order::eMove::STATE_WAITING})) << c.what;
        EXPECT_TRUE(actor->HasState(eGameEntity::OBSTACLES_REGISTERED)) << "a waiting actor is planned around";
        const GenericVec2 waited = At();

        // The way clears: the next re-check, at most 0.3 s later, lets it walk on.
        Pather::CollisionResolver().RemoveTrack(*vehicle, false);
        Run(*move, 11);
        EXPECT_EQ(foot->patherState, Order::eMove::STATE_MOVING) << c.what;
        EXPECT_FALSE(actor->HasState(eGameEntity::OBSTACLES_REGISTERED));
        Run(*move, 5);
        EXPECT_GT(At().x, waited.x);
        move->Stop();
    }
    actor->actorState &= ~eActor::NEVER_YIELD;
    actor->flags &= ~eEntity::ACTIVE;
    vehicle->Release();
}

TEST_F(MoveOrders, ABlockedStartIsEscapedFromAndGivenUpAfterTwentyOneTries)
{
    Pather::MutableObstacleKinds() = {ePatherObstacleKind{"wall", 0, {100000.0f, 100000.0f, 100000.0f}}};
    ObstacleStorage().Init(Box3{GenericVec3(-8192, -8192, 0), GenericVec3(8192, 8192, 0)}, 2000);
    struct Case
    {
        const char* what;
        float half;   // of the wall's square around the soldier
        int32_t result;
    } cases[] = {{"a small wall: out, then on to the goal", 15.0f, 1}, {"walled in for good", 8000.0f, 2}};
    for (const Case& c : cases)
    {
        Place({100.0f, 100.0f});
        const eBoundingBox2 square({100.0f - c.half, 100.0f - c.half}, {100.0f + c.half, 100.0f + c.half});
        eArea wall(&ObstacleStorage(), &square, kSpatialObstacle, 0);
        wall.ownerValue = Pather::ObstacleValue(0, 0);
        wall.Insert();
        auto* task = static_cast<Order::eMoveTask*>(Order::MakeMoveTaskOrder({100.0f, 400.0f}, 0));
        std::unique_ptr<Order::eOrder> held(task);
        task->SetOwner(actor);
        std::vector<int32_t> stages;
        int32_t result = 0;
        int32_t mostTries = 0;
        for (int32_t s = 0; s < 600 && result == 0; ++s)
        {
            foot->BeginStateQuant();
            result = task->Process();
            Core::QuantControl().SetCounter(Core::CurrentQuant() + 30);
            mostTries = std::max(mostTries, task->Tries());
            if (stages.empty() || stages.back() != task->Stage())
                stages.push_back(task->Stage());
        }
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(stages.front(), Order::eMoveTask::STAGE_ESCAPE) << c.what;
        if (c.result == 1)
        {
            EXPECT_NE(std::find(stages.begin(), stages.end(), Order::eMoveTask::STAGE_MOVE), stages.end()) << c.what;
            EXPECT_NEAR(At().y, 400.0f, 2.0f) << c.what;
        }
        else
            EXPECT_EQ(mostTries, Order::eMoveTask::kMaxEscapes + 1) << "21 escapes tried, " << c.what;
        task->Stop();
        wall.Free();
    }
    ObstacleStorage().Clear();
    Pather::MutableObstacleKinds().clear();
}
