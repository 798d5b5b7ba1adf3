// Crates that tumble into piles and a grenade, stepped by a real scene: the synchronised state,
// which carries every simulating body, must be equal after every step whatever the worker count.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "base/quant_control.h"
#include "entity/colliders.h"
#include "entity/contacts.h"
#include "entity/entity_scene.h"
#include "entity/entity_spawn.h"
#include "entity/game_entity.h"
#include "entity_test_support.h"
#include "scene/scene.h"
#include "scene/scene_services.h"
#include "scene/scene_variables.h"
#include "support/scene_step.h"
#include "text/randomizer.h"

namespace
{
    class PhysicsDeterminism : public KvEntityTest::eEntityFixture
    {
    protected:
        void SetUp() override
        {
            eEntityFixture::SetUp();
            Scene::ClearServiceHooks();
            Entity::InstallSceneServices();
            data.Resource("set/colliders.set", R"({colliders
                {"default" {ColliderId "thing"} {CollideWith "thing"}}
            })");
            eColliders::Load();
            const char* crate = R"({game_entity {Skeleton {Bone {Name "body"}}} {Constrain none}
                {Volume "box" {Box 20 20 20} {Position 0 0 10} {Density 0.0025} {Solid} {Ground}}
                {Mass 20} {Collider "default"} {Simulation {Able}}})";
            Define("props/crate.def", crate);
            Define("props/grenade.def", R"({game_entity {Skeleton {Bone {Name "body"}}} {Constrain none}
                {Volume "shell" {Box 2 2 4} {Density 0.1} {Solid} {Ground}}
                {Mass 0.6} {SimulatorId "grenade"} {Simulation {Able}}})");
            for (const char* file : {"level_of_detail.set", "level_of_detail_manual.set", "level_of_detail_zoom.set",
                                     "level_of_detail_scenario.set"})
            {
                std::ifstream in(KvTest::GameData() / "resource" / "set" / file, std::ios::binary);
                data.Resource(std::string("set/") + file, std::string(std::istreambuf_iterator<char>(in), {}));
            }
        }
        void TearDown() override
        {
            Scene::ClearServiceHooks();
            Physics::ClearContacts();
            eColliders::Clear();
            TerrainServices() = {};
            eEntityFixture::TearDown();
        }

        static std::vector<uint32_t> Run(int32_t workers, bool shuffled, int32_t steps, int32_t* stillSimulating = nullptr)
        {
            Scene::dev_maxClientQuantThreads = workers;
            Scene::dev_shuffleQuantTasks = shuffled ? 1 : 0;
            XRnd::SyncedGlobalRandomizer().SetSeed(777);
            XRnd::SyncedGlobalRandomizer().SetCount(0);
            XRnd::EntityLocalRandomizer().SetSeed(1);
            Core::QuantControl().ResetAll();
            Core::QuantControl().ResetClock();

            Scene::eScene* scene = eReferenced::New<Scene::eScene>();
            Scene::SetCurrentScene(scene);
            scene->SceneCreate();
            Core::QuantControl().PushInQuant(true);
            std::vector<eGameEntity*> bodies;
            // Three piles of four crates dropped on top of each other, slightly askew.
            for (int32_t pile = 0; pile < 3; ++pile)
                for (int32_t level = 0; level < 4; ++level)
                {
                    eEntitySpawnInfo request;
                    request.SetDefinition("crate")
                        .SetPosition({float(pile * 100) + float(level) * 3.0f, float(level) * 2.0f, 30.0f + float(level) * 30.0f})
                        .SetDirection({1, 0, 0})
                        .SetRandomOrientation();
                    if (auto* crate = dynamic_cast<eGameEntity*>(request.Spawn()))
                        bodies.push_back(crate);
                }
            eEntitySpawnInfo throwIt;
            throwIt.SetDefinition("grenade").SetPosition({150, 0, 80}).SetDirection({1, 0, 0});
            if (auto* grenade = dynamic_cast<eGameEntity*>(throwIt.Spawn()))
                bodies.push_back(grenade);
            for (eGameEntity* body : bodies)
                body->SimulationKick();
            Core::QuantControl().PopInQuant();
            scene->SceneInit();
            EXPECT_EQ(bodies.size(), 13u);

            std::vector<uint32_t> crcs;
            for (int32_t s = 0; s < steps; ++s)
            {
                KvTest::StepScene(20);
                crcs.push_back(KvTest::SyncedSceneCrc());
            }
            if (stillSimulating)
            {
                *stillSimulating = 0;
                for (eGameEntity* body : bodies)
                    *stillSimulating += body->HasState(eGameEntity::SIMULATING) ? 1 : 0;
            }
            scene->SceneDestroy();
            Scene::SetCurrentScene(nullptr);
            scene->Release();
            Scene::dev_maxClientQuantThreads = 0;
            Scene::dev_shuffleQuantTasks = 0;
            return crcs;
        }
    };

TEST_F(PhysicsDeterminism, PilesSettleTheSameWayWithAnyWorkerCount)
{
    int32_t simulating = -1;
    const std::vector<uint32_t> serial = Run(0, false, 500, &simulating);
    ASSERT_EQ(serial.size(), 500u);
    EXPECT_NE(serial[10], serial[100]);
    // Ten seconds later the piles have come to rest.
    EXPECT_EQ(simulating, 0);
    EXPECT_EQ(Run(4, false, 500), serial);
    EXPECT_EQ(Run(4, true, 500), serial);

    // Pinned, so that a change of the physics shows: update them on purpose, with the change that
    // moves the bodies, never to make a failing run pass.
    EXPECT_EQ(serial[99], 0xDCC3626Fu) << std::hex << "CRC after step 100: 0x" << serial[99];
    EXPECT_EQ(serial.back(), 0xFDF09663u) << std::hex << "CRC after step 500: 0x" << serial.back();
}
}
