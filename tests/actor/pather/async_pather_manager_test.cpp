#include "pather_test_support.h"

#include "actor/pather/async_pather_manager.h"
#include "actor/pather/path_request.h"
#include "actor/pather/path_task.h"
#include "text/randomizer.h"
#include "scene/scene.h"

#include <atomic>
#include <mutex>
#include <thread>

using namespace KvPatherTest;

namespace KvPatherTest
{
    class AsyncPatherTest : public ePatherFixture
    {
    protected:
        void SetUp() override
        {
            ePatherFixture::SetUp();
            ePatherProfile tank;
            tank.name = "tank";
            tank.flags = ePatherProfile::Network;
            ePatherProfile man = tank;
            man.name = "man";
            ePatherProfile plain;
            plain.name = "plain";
            Pather::MutablePatherProfiles() = {tank, plain, man};
            ePatherObstacleKind wall;
            wall.name = "wall";
            wall.costs = {100000.0f, 100000.0f, 100000.0f};
            ePatherObstacleKind bush = wall;
            bush.name = "bush";
            bush.costs = {0.0f, 10.0f, 40.0f};   // a tank crosses bushes: its network keeps no slot
            Pather::MutableObstacleKinds() = {wall, bush};
            Pather::InstallPatherMirrors();
            // The networks cover the common clipper's world rectangle.
            Pather::ClipperSource() = [](uint8_t player, Pather::eClipBoxes& out) {
                out.world = eBoundingBox2({0, 0}, {1000, 1000});
                return player == 255;
            };
            Scene::SetSceneStage(Scene::Loading);
            ObstacleStorage().Init(Box3{GenericVec3(0, 0, 0), GenericVec3(1000, 1000, 0)}, 2000);
            Pather::StartPather();
        }
        void TearDown() override
        {
            Scene::SetSceneStage(Scene::Destroying);
            Pather::StopPather();
            Scene::SetSceneStage(Scene::None);
            eSpatialStorage::SetMirror(nullptr);
            ObstacleStorage().Clear();
            ConsoleValue<int32_t>("pro_pnetBuild") = 0;
            ePatherFixture::TearDown();
        }
        static Pather::eNetworkTable& Default() { return Pather::DefaultPatherContext()->Networks(); }
        static Pather::eNetworkTable& Async() { return Pather::AsyncPatherContext()->Networks(); }
        static void Sync() { Pather::eAsyncPatherManager::Instance().WaitPass(); }

        std::mutex lock;
        std::vector<std::string> order;
        void Note(const std::string& name)
        {
            std::lock_guard<std::mutex> guard(lock);
            order.push_back(name);
        }
    };
}

TEST_F(AsyncPatherTest, NetworksForNetworkedProfilesInBothContexts)
{
    ASSERT_EQ(Default().size(), 3u);
    ASSERT_EQ(Async().size(), 3u);
    EXPECT_NE(Default()[0], nullptr);
    EXPECT_EQ(Default()[1], nullptr);
    EXPECT_NE(Async()[2], nullptr);
    EXPECT_NE(Default()[0], Async()[0]);
    EXPECT_FALSE(Pather::DefaultPatherContext()->IsAsync());
    EXPECT_TRUE(Pather::AsyncPatherContext()->IsAsync());
    EXPECT_EQ(Pather::DefaultPatherContext(), Pather::DefaultPatherContext());
}

TEST_F(AsyncPatherTest, GatesForUpdatesAndTasks)
{
    auto& manager = Pather::eAsyncPatherManager::Instance();
    // Loading: changes are mirrored already, tasks wait for the battle.
    EXPECT_TRUE(Pather::IsPatherMirroring());
    EXPECT_FALSE(Pather::IsAsyncPatherActive());
    EXPECT_TRUE(manager.PushUpdate([] {}));
    EXPECT_FALSE(manager.PushTask([] {}));
    EXPECT_FALSE(manager.PushBotTask([] {}));
    Scene::SetSceneStage(Scene::Running);
    EXPECT_TRUE(Pather::IsAsyncPatherActive());
    std::atomic<int> ran{0};
    EXPECT_TRUE(manager.PushTask([&] { ++ran; }));
    Sync();
    EXPECT_EQ(ran.load(), 1);

    // After the stop nothing is taken and nothing queued before runs later.
    std::atomic<bool> release{false};
    manager.PushUpdate([&] {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    for (int i = 0; i < 5; ++i)
        manager.PushTask([&] { ++ran; });
    std::thread stopper([] {
        Scene::SetSceneStage(Scene::Destroying);
        Pather::StopPather();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
    stopper.join();
    const int afterStop = ran.load();
    EXPECT_FALSE(manager.PushTask([&] { ++ran; }));
    EXPECT_FALSE(manager.PushUpdate([&] { ++ran; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(ran.load(), afterStop);
    EXPECT_TRUE(Async().empty());
    Scene::SetSceneStage(Scene::Loading);
    Pather::StartPather();
}

TEST_F(AsyncPatherTest, PassesDrainUpdatesThenOneTaskThenBots)
{
    Scene::SetSceneStage(Scene::Running);
    auto& manager = Pather::eAsyncPatherManager::Instance();
    std::atomic<bool> release{false}, started{false};
    manager.PushUpdate([&] {
        started = true;
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!started.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (const char* name : {"task1", "task2", "task3"})
        manager.PushTask([this, name] { Note(name); });
    for (const char* name : {"bot1", "bot2"})
        manager.PushBotTask([this, name] { Note(name); });
    for (const char* name : {"update1", "update2", "update3"})
        manager.PushUpdate([this, name] { Note(name); });
    release = true;
    Sync();
    Sync();
    EXPECT_EQ(order, (std::vector<std::string>{"task1", "update1", "update2", "update3", "task2", "task3", "bot1", "bot2"}));
}

TEST_F(AsyncPatherTest, ObstacleBurstsKeepHandlesAndSlotsInStep)
{
    Scene::SetSceneStage(Scene::Running);
    eBoundingCircle2 shape({100, 100}, 20);
    std::vector<int32_t> handles;
    for (int i = 0; i < 4; ++i)
        handles.push_back(Pather::AddPatherObstacle(shape, {100 + i, nullptr}, i == 1 ? 1 : 0));
    EXPECT_EQ(handles, (std::vector<int32_t>{0, 1, 2, 3}));
    Pather::QueuePatherUpdate(handles[1]);
    Pather::QueuePatherUpdate(handles[2]);
    Pather::QueuePatherUpdate(handles[2]);   // twice: nothing more
    EXPECT_EQ(Pather::AddPatherObstacle(shape, {200, nullptr}, 1), 1);
    EXPECT_EQ(Pather::AddPatherObstacle(shape, {201, nullptr}, 0), 2);
    Sync();
    for (Pather::eNetworkTable* table : {&Default(), &Async()})
    {
        ASSERT_EQ(table->obstacleSlots.size(), 4u);
        // The tank network ignores bushes: handle 1 has no slot there, but one in the man network.
        EXPECT_EQ(table->obstacleSlots[1][0], -1);
        EXPECT_GE(table->obstacleSlots[1][2], 0);
        EXPECT_EQ((*table)[0]->ObstacleCount(), 3u);
        EXPECT_EQ((*table)[2]->ObstacleCount(), 4u);
        EXPECT_EQ((*table)[2]->Owner(table->obstacleSlots[2][2])->entityId, 201);
    }
    EXPECT_EQ(Default().obstacleSlots, Async().obstacleSlots);

    // The point test of a request asks the network when bit 3 is set.
    ePathRequest request(0);
    request.flags |= ePathRequest::UseNetwork;
    EXPECT_TRUE(request.IsBlocked({100, 100}));
    EXPECT_FALSE(request.IsBlocked({200, 100}));
    ePathRequest owner(0);
    owner.bound = true;
    owner.flags |= ePathRequest::UseNetwork;
    for (int32_t h : {0, 2, 3})
        owner.ownObstacles.push_back({nullptr, h});
    owner.SetOwnObstaclesDisabled(true);
    EXPECT_FALSE(owner.IsBlocked({100, 100}));
    owner.SetOwnObstaclesDisabled(false);
    EXPECT_TRUE(owner.IsBlocked({100, 100}));
}

TEST_F(AsyncPatherTest, StorageHeightmapAndRebuildsAreMirrored)
{
    Scene::SetSceneStage(Scene::Running);
    ConsoleValue<int32_t>("pro_pnetBuild") = 1;
    const eBoundingCircle2 circle(GenericVec2(5, 5), 3.0f);
    eArea first(&ObstacleStorage(), &circle, kSpatialObstacle, 0), second = first;
    first.Insert();
    const int32_t b = second.Insert();
    first.Free();
    Pather::AddPatherTerrainChange(eBoundingBox2({0, 0}, {10, 10}));
    Pather::RebuildPatherNetworks();
    Pather::RebuildPatherNetworks();   // nothing pending any more
    Sync();
    EXPECT_EQ(Pather::AsyncSpatialStorage().Count(), 1u);
    EXPECT_NE(Pather::AsyncSpatialStorage().Get(b), nullptr);
    EXPECT_EQ(CountLines("rebuild "), 4);   // one per network and context
    EXPECT_EQ(Default()[0]->RebuildCount(), 1);
    EXPECT_EQ(Async()[0]->RebuildCount(), 1);
}

TEST_F(AsyncPatherTest, PlansGoToThePlannerThreadInBattleAndAnswerAsAtOnce)
{
    Scene::SetSceneStage(Scene::Running);
    ePathRequest request(1);
    const Pather::Task::ePoint goal({500, 100});
    Pather::ePath now;
    ASSERT_TRUE(goal.PlanNow(request, {100, 100}, now));

    XRnd::eRandomizer caller(1234);
    XRnd::eRandomizer& previous = XRnd::SetCurrentRandomizer(caller);
    auto result = std::make_shared<Pather::ePatherTaskResult>();
    goal.Start(request, {100, 100}, result);
    EXPECT_TRUE(result->queued);
    EXPECT_EQ(caller.Count(), 1u) << "one draw seeds the planner's jitter, however long the plan";
    Pather::Await(*result);
    ASSERT_TRUE(result->done.load());
    EXPECT_TRUE(result->found);
    ASSERT_EQ(result->path.waypoints.size(), now.waypoints.size());
    for (size_t i = 0; i < now.waypoints.size(); ++i)
    {
        EXPECT_EQ(result->path.waypoints[i].x, now.waypoints[i].x) << i;
        EXPECT_EQ(result->path.waypoints[i].y, now.waypoints[i].y) << i;
    }

    // Dropped before the planner got to it: the job finds nobody to answer.
    auto dropped = std::make_shared<Pather::ePatherTaskResult>();
    goal.Start(request, {100, 100}, dropped);
    dropped.reset();
    Sync();

    // Outside the battle a plan is made at once on the caller's thread.
    Scene::SetSceneStage(Scene::Loading);
    auto loading = std::make_shared<Pather::ePatherTaskResult>();
    goal.Start(request, {100, 100}, loading);
    EXPECT_FALSE(loading->queued);
    EXPECT_TRUE(loading->done.load());
    XRnd::SetCurrentRandomizer(previous);
}

namespace
{
    // The planner's side of some path data, changed only by updates.
    std::atomic<int> plannerData{0};

    // Reads the planner's data into the path's cost, as a search would read networks.
    class eProbeTask : public Pather::Task::eGeneric
    {
    public:
        GenericVec2 GetTarget() const override { return {}; }
        bool Run(const ePathRequest&, Pather::ePath& path, const GenericVec2&) const override
        {
            path.cost = float(plannerData.load());
            path.found = true;
            return true;
        }
        std::unique_ptr<eGeneric> Clone() const override { return std::make_unique<eProbeTask>(); }
    };
}

TEST_F(AsyncPatherTest, ALaunchedPlanSeesThePathDataOfItsLaunchAndNoLaterChange)
{
    Scene::SetSceneStage(Scene::Running);
    auto& manager = Pather::eAsyncPatherManager::Instance();
    plannerData = 0;
    // The planner is held inside a task while the updates around the launch queue up.
    std::atomic<bool> release{false}, started{false};
    manager.PushTask([&] {
        started = true;
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!started.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    manager.PushUpdate([] { plannerData = 1; });
    auto launched = eProbeTask().Start(ePathRequest(1), {0, 0});
    ASSERT_TRUE(launched->queued);
    EXPECT_EQ(Pather::LaunchedTaskCount(), 1);
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        release = true;
    });
    // A later change waits for the launched plan: otherwise the planner's next pass would apply it
    // first, or not, as the threads happen to run.
    manager.PushUpdate([] { plannerData = 2; });
    releaser.join();
    ASSERT_TRUE(launched->done.load());
    EXPECT_EQ(launched->path.cost, 1.0f);

    auto later = eProbeTask().Start(ePathRequest(1), {0, 0});
    Pather::AwaitLaunchedTasks();
    ASSERT_TRUE(later->done.load());
    EXPECT_EQ(later->path.cost, 2.0f);
    EXPECT_EQ(Pather::LaunchedTaskCount(), 0);

    // Dropped by its owner: the job still runs down and counts off.
    auto dropped = eProbeTask().Start(ePathRequest(1), {0, 0});
    dropped.reset();
    Pather::AwaitLaunchedTasks();
    EXPECT_EQ(Pather::LaunchedTaskCount(), 0);
}
