// Crates that tumble into piles, a grenade thrown into one of them and an entity-manager group that
// fades out the crates beyond its limit, stepped by a real scene: the synchronised state, which
// carries every simulating body and every draw of the synchronised generator, must be equal after
// every step whatever the worker count.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "base/app_events.h"
#include "base/main_thread.h"
#include "base/quant_control.h"
#include "entity/body_simulator.h"
#include "entity/colliders.h"
#include "entity/contacts.h"
#include "entity/entity_manager.h"
#include "entity/entity_scene.h"
#include "entity/entity_spawn.h"
#include "entity/game_entity.h"
#include "entity_test_support.h"
#include "scene/scene.h"
#include "scene/scene_services.h"
#include "scene/scene_variables.h"
#include "support/fake_game_server.h"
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
            // Eight crates stay; the others fade out after one to four seconds.
            data.Resource("set/entitymanager.set", R"({entitymanager
                {Group "crates" GameEntity {Remove Dissolve} {Entity "crate"} {Limit 8}}
                {Enabled}
            })");
            const char* crate = R"({game_entity {Skeleton {Bone {Name "body"}}} {Constrain none}
                {Volume "box" {Box 20 20 20} {Position 0 0 10} {Density 0.0025} {able clear {contact} {contact_ground}}}
                {Mass 20} {Collider "default"} {Simulation {Able}}})";
            Define("props/crate.def", crate);
            Define("props/grenade.def", R"({game_entity {Skeleton {Bone {Name "body"}}} {Constrain none}
                {Volume "shell" {Box 2 2 4} {Density 0.1} {able clear {contact} {contact_ground}}}
                {Mass 0.6} {Collider "default"} {SimulatorId "grenade"} {Simulation {Able}}})");
            ShipLevelOfDetailSets();
        }
        void TearDown() override
        {
            Scene::ClearServiceHooks();
            Physics::ClearContacts();
            eColliders::Clear();
            TerrainServices() = {};
            eEntityFixture::TearDown();
        }

        // With a server, the run is the master's (the server takes what it sends) or, with feed
        // set, an ordinary client's (the server hands it the master's commands as their quant comes).
        static std::vector<uint32_t> Run(int32_t workers, bool shuffled, int32_t steps, int32_t* stillSimulating = nullptr,
                                         int32_t* removed = nullptr, float* grenadeX = nullptr,
                                         KvTest::eFakeGameServer* server = nullptr, bool feed = false,
                                         float* highestCrate = nullptr)
        {
            Entity::NetworkRole() = {};
            if (server)
            {
                Entity::NetworkRole().multiplayerStarted = true;
                Entity::NetworkRole().serverProcessMaster = !feed;
                Entity::NetworkRole().serverProcessClient = feed;
                Entity::NetworkRole().masterPeer = KvTest::eFakeGameServer::kMasterPeer;
                server->Attach();
                server->next = 0;
            }
            KvTest::ResetSimulation(workers, shuffled, 777);

            float& shortest = KvEntityTest::ConsoleValue<float>("g_entityManagerMinWaitTime");
            float& longest = KvEntityTest::ConsoleValue<float>("g_entityManagerMaxWaitTime");
            const float keptShortest = shortest, keptLongest = longest;
            shortest = 1.0f;
            longest = 4.0f;
            Scene::eScene* scene = KvTest::CreateCurrentScene();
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
            throwIt.SetDefinition("grenade").SetPosition({150, 0, 70}).SetDirection({1, 0, 0});
            eGameEntity* grenade = dynamic_cast<eGameEntity*>(throwIt.Spawn());
            if (grenade)
                bodies.push_back(grenade);
            // The manager deletes crates while the run goes on; the run looks at them to the end.
            for (eGameEntity* body : bodies)
            {
                body->AddRef();
                body->SimulationKick();
            }
            // Thrown at the far pile fast enough to cross a crate in one step, so the sweep stops it.
            if (grenade && grenade->simulator)
                grenade->simulator->body.SetLinearVelocity({0.8f, 0.0f, 0.0f});
            Core::QuantControl().PopInQuant();
            scene->SceneInit();
            EXPECT_EQ(bodies.size(), 13u);

            std::vector<uint32_t> crcs;
            for (int32_t s = 0; s < steps; ++s)
            {
                if (server && feed)
                    server->DeliverUpTo(Core::CurrentQuant());
                KvTest::StepScene(20);
                // The post-step phases, where the master sends what the step produced.
                if (server)
                {
                    Events::cmFrameFinallyQuant frame(Core::FRAME_SIMULATE);
                    SendEvent(frame);
                }
                crcs.push_back(KvTest::SyncedSceneCrc());
                if (s == 2 && grenadeX && grenade)
                    *grenadeX = grenade->placement.o.x;
                if (s == 99 && highestCrate)
                {
                    *highestCrate = 0.0f;
                    for (eGameEntity* body : bodies)
                        if (body != grenade && !body->HasFlag(eEntity::DELETED))
                            *highestCrate = std::max(*highestCrate, body->placement.o.z);
                }
            }
            if (stillSimulating)
            {
                *stillSimulating = 0;
                for (eGameEntity* body : bodies)
                    *stillSimulating += body->HasState(eGameEntity::SIMULATING) && !body->HasFlag(eEntity::DELETED) ? 1 : 0;
            }
            if (removed)
                *removed = Entity::Manager().removedCount;
            scene->SceneDestroy();
            Scene::SetCurrentScene(nullptr);
            scene->Release();
            for (eGameEntity* body : bodies)
                body->Release();
            shortest = keptShortest;
            longest = keptLongest;
            Scene::dev_maxClientQuantThreads = 0;
            Scene::dev_shuffleQuantTasks = 0;
            Entity::NetworkRole() = {};
            return crcs;
        }
    };

TEST_F(PhysicsDeterminism, PilesSettleTheSameWayWithAnyWorkerCount)
{
    int32_t simulating = -1, removed = -1;
    float grenadeX = 0.0f, highest = 0.0f;
    const std::vector<uint32_t> serial = Run(0, false, 500, &simulating, &removed, &grenadeX, nullptr, false, &highest);
    // The third step would carry the grenade 16 units through the far pile's second crate, whose
    // face is near x = 193: the sweep stops it half a unit short.
    EXPECT_GT(grenadeX, 190.0f);
    EXPECT_LT(grenadeX, 193.0f);
    // Two seconds in, the crates have landed on one another: the piles stand three high.
    EXPECT_GT(highest, 30.0f);
    ASSERT_EQ(serial.size(), 500u);
    EXPECT_NE(serial[10], serial[100]);
    // Ten seconds later the piles have come to rest, and the manager has faded out some crates.
    EXPECT_EQ(simulating, 0);
    EXPECT_GT(removed, 0);
    EXPECT_EQ(Run(4, false, 500), serial);
    EXPECT_EQ(Run(4, true, 500), serial);

    // Pinned, so that a change of the physics shows: update them on purpose, with the change that
    // moves the bodies, never to make a failing run pass.
    EXPECT_EQ(serial[99], 0x596876F7u) << std::hex << "CRC after step 100: 0x" << serial[99];
    EXPECT_EQ(serial.back(), 0x6DDBF9B2u) << std::hex << "CRC after step 500: 0x" << serial.back();
}

TEST_F(PhysicsDeterminism, ClientsFedTheMastersCommandsFadeTheSameCratesWithAnyWorkerCount)
{
    KvTest::eFakeGameServer server;
    int32_t masterRemoved = -1;
    Run(0, false, 500, nullptr, &masterRemoved, nullptr, &server);
    ASSERT_FALSE(server.stamped.empty()) << "the master's manager sends its fades";
    for (const std::vector<uint8_t>& message : server.stamped)
        EXPECT_EQ(message[1], 0x9A);

    int32_t removedA = -1, removedB = -1;
    const std::vector<uint32_t> a = Run(0, false, 500, nullptr, &removedA, nullptr, &server, true);
    EXPECT_EQ(server.next, server.stamped.size()) << "every command reached the client";
    const std::vector<uint32_t> b = Run(4, true, 500, nullptr, &removedB, nullptr, &server, true);
    EXPECT_EQ(a, b);
    EXPECT_GT(removedA, 0) << "the client fades what the master told it to";
    EXPECT_EQ(removedA, masterRemoved);
    EXPECT_EQ(removedA, removedB);
    EXPECT_EQ(Entity::EntityCommandRouterInstance().RefusedFrom(KvTest::eFakeGameServer::kMasterPeer), 0u);
}
}
