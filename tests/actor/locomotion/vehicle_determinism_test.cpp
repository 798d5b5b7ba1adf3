// Vehicles driving their paths inside a real battle: the chassis state (through its owner), the
// draws, the navigation networks and the collision tracks reach the synchronised state, which must
// be equal after every step whatever the worker count; and the planner thread plans like the
// simulation side over its mirrored copy.

#include "scene/scene_test_support.h"
#include "support/scene_step.h"
#include "entity/entity_test_support.h"

#include "actor/locomotion/chassis_wheel.h"
#include "actor/pather/async_pather_manager.h"
#include "actor/pather/cost_integrator.h"
#include "actor/pather/grid_search.h"
#include "actor/pather/path.h"
#include "actor/pather/pather_profiles.h"
#include "actor/pather/pather_services.h"
#include "base/console_writer.h"
#include "core/console_variable.h"
#include "entity/obstacle_registry.h"
#include "entity/interaction/spatial_storage.h"
#include "scene/heightmap.h"
#include "scene/territory.h"

#include <atomic>
#include <fstream>
#include <iterator>

#include <deque>

namespace KvVehicleTest
{
    using KvSceneTest::eTestEntity;

    // A wheeled vehicle owned by a scene entity: the entity feeds the chassis into the check sum.
    class eVehicle : public eTestEntity
    {
    public:
        eVehicle(uint32_t id) : eTestEntity(id) {}
        void Sync(eSyncer& syncer) const override { wheel.Sync(syncer); }

        Actor::eChassisWheel wheel;
        Locomotion::ePath path;
        Locomotion::ePathCursor cursor;
        int32_t answer = 0;
        float lookAhead = 0.0f;
    };

    struct eBattleResult
    {
        std::vector<uint32_t> crcs;
        std::vector<GenericVec2> simulationPath, plannerPath;
    };

    class VehicleDeterminism : public KvEntityTest::eEntityFixture
    {
    protected:
        void SetUp() override
        {
            eEntityFixture::SetUp();
            ShipLevelOfDetailSets();
            Scene::ClearServiceHooks();
            Core::QuantControl().ResetAll();
            Pather::ClearPatherTables();
            ePatherProfile car;
            car.name = "car";
            car.radius = 20.0f;
            car.flags = ePatherProfile::Network;
            Pather::MutablePatherProfiles() = {car};
            ePatherObstacleKind wall;
            wall.name = "wall";
            wall.costs = {100000.0f};
            Pather::MutableObstacleKinds() = {wall};
            Pather::ClipperSource() = [](uint8_t player, Pather::eClipBoxes& out) {
                out.world = eBoundingBox2({0, 0}, {1999, 1999});
                return player == 255;
            };
        }
        void TearDown() override
        {
            Scene::ClearServiceHooks();
            Pather::ObstacleHooks() = {};
            eSpatialStorage::SetMirror(nullptr);
            ObstacleStorage().Clear();
            Pather::ClipperSource() = nullptr;
            Pather::ClearPatherTables();
            eEntityFixture::TearDown();
        }

        static std::vector<GenericVec2> Points(const Pather::ePath& path)
        {
            std::vector<GenericVec2> points;
            for (const auto& w : path.waypoints)
                points.push_back(w.Point());
            return points;
        }

        static eBattleResult Run(int32_t workers, bool shuffled, int32_t steps)
        {
            KvTest::ResetSimulation(workers, shuffled, 4242);
            Pather::InstallPatherServices();
            // The test's own profiles stand: nothing is read from files.
            Scene::SetServiceHook(Scene::eService::LoadPatherSettings, [](const char*) {});

            Scene::eScene* scene = KvTest::CreateCurrentScene();
            // Level ground of 2048 units square, which the planner copies when it starts.
            const bool ownTerrain = Scene::SceneTerrain() == nullptr;
            if (ownTerrain)
                Scene::CreateSceneTerrain();
            Scene::eHeightmap& ground = Scene::SceneTerrain()->Heightmap();
            ground.ResizeMirror(0, 0, 128, 128, 0, 0, false);
            ground.Level(0).cellSize = 16;
            for (auto& cell : ground.Level(0).grid.cells)
                cell = Scene::HeightCell{0, 1};
            std::deque<eVehicle> vehicles;
            for (uint32_t k = 0; k < 8; ++k)
            {
                // Ids out of order: items run by ascending owner id, not by insertion.
                eVehicle& v = vehicles.emplace_back((k * 37u) % 11u + 1u);
                v.wheel.position = {100.0f, 150.0f + 200.0f * float(k)};
                v.wheel.heading = {1, 0};
                v.wheel.turnRadius = 100.0f;
                ePathRequest request(0);
                const std::vector<GenericVec3> route = {
                    {1700, 250.0f + 200.0f * float(k), 0}, {900, 100.0f + 200.0f * float(k), 0}, {100, 150.0f + 200.0f * float(k), 0}};
                v.wheel.CreateLocomotionPath(route, v.path, true, request);
                v.path.MarkStops();
                v.cursor.Reset(&v.path);
                // The chassis runs in the owner's update on the step thread, drawing from the
                // synchronised generator in update order: the throttle and a look-ahead cost.
                v.onQuant = [](eTestEntity& self) {
                    auto& me = static_cast<eVehicle&>(self);
                    XRnd::eRandomizer& rnd = XRnd::CurrentRandomizer();
                    me.wheel.currentSpeed = 0.1f + 0.2f * rnd.Unit();
                    float advanced = 0.0f;
                    ePathRequest ahead(0);
                    me.lookAhead = Pather::PathCursorCost(ahead, me.cursor, 60.0f, advanced);
                    if (me.answer != Actor::kMoveFinished)
                        me.answer = me.wheel.PerformMove(me.cursor, 0, 20.0f);
                };
                // Its jobs run on the workers when there are any, reading only its own state.
                v.onMain = [scene](eTestEntity& self) {
                    auto& me = static_cast<eVehicle&>(self);
                    scene->PostQuantItem([&me] { me.wheel.turnValue = me.wheel.steerAngle * 0.5f + me.lookAhead * 1e-6f; });
                };
                scene->AddEntity(&v);
            }
            // The scene's services are the test's own: the obstacle storage is laid here.
            ObstacleStorage().Init(Box3{GenericVec3(0, 0, 0), GenericVec3(2048, 2048, 0)}, 2000);
            scene->SceneInit();
            Scene::SetSceneStage(Scene::Running);

            eBattleResult result;
            for (int32_t s = 0; s < steps; ++s)
            {
                KvTest::StepScene(20);
                // A crate drops and goes every few steps; the networks repair at the step's end.
                if (s % 7 == 3)
                {
                    const int32_t handle = Pather::AddPatherObstacle(
                        eBoundingBox2({float(300 + 40 * s), 700}, {float(340 + 40 * s), 760}), {1000 + s, nullptr}, 0);
                    if (s % 14 == 10)
                        Pather::QueuePatherUpdate(handle);
                }
                Pather::RebuildPatherNetworks();
                result.crcs.push_back(KvTest::SyncedSceneCrc());
            }

            // The same question on the simulation side and on the planner thread's copy.
            const eBoundingBox2 wallShape(GenericVec2(900, 600), GenericVec2(940, 800));
            eArea wall(&ObstacleStorage(), &wallShape, kSpatialObstacle, 0);
            wall.ownerValue = Pather::ObstacleValue(0, 0);
            EXPECT_GE(wall.Insert(), 2500);
            auto plan = [](const Pather::ePatherContextRef& context, Pather::ePath& path) {
                ePathRequest request(0);
                request.context = context;
                Pather::eGridSearch search;
                Pather::Goal::eSinglePoint goal(&path, request, {700, 700}, {1300, 700});
                Pather::SearchCells(search, goal);
            };
            Pather::ePath simulation, planner;
            plan(Pather::DefaultPatherContext(), simulation);
            std::atomic<bool> done{false};
            EXPECT_TRUE(Pather::eAsyncPatherManager::Instance().PushTask([&] {
                plan(Pather::AsyncPatherContext(), planner);
                done = true;
            }));
            while (!done)
                Pather::eAsyncPatherManager::Instance().WaitPass();
            wall.Free();
            result.simulationPath = Points(simulation);
            result.plannerPath = Points(planner);

            Scene::SetSceneStage(Scene::Destroying);
            scene->SceneDestroy();
            Scene::SetCurrentScene(nullptr);
            scene->Release();
            if (ownTerrain)
                Scene::ReleaseSceneTerrain();
            Scene::dev_maxClientQuantThreads = 0;
            Scene::dev_shuffleQuantTasks = 0;
            return result;
        }
    };
}

using namespace KvVehicleTest;

TEST_F(VehicleDeterminism, VehiclesOnPathsGiveTheSameCrcWithAnyWorkerCount)
{
    const eBattleResult serial = Run(0, false, 60);
    ASSERT_EQ(serial.crcs.size(), 60u);
    EXPECT_NE(serial.crcs[5], serial.crcs[50]);
    EXPECT_EQ(Run(0, false, 60).crcs, serial.crcs) << "a second serial run";
    EXPECT_EQ(Run(4, false, 60).crcs, serial.crcs) << "four workers";
    EXPECT_EQ(Run(4, true, 60).crcs, serial.crcs) << "four workers, shuffled owners";

    // Around the wall, and the planner's copy answers alike.
    ASSERT_GT(serial.simulationPath.size(), 2u);
    EXPECT_EQ(serial.plannerPath, serial.simulationPath);
}
