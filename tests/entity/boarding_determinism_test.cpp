// Soldiers board the shipped demo carrier through its door, one after another, into every free
// place of two carriers; the first carrier seals its hatch, and the second lets its occupants walk
// out again, stepped by a real scene: the synchronised state, which carries the places, the
// walkers and every entity's placement, must be equal after every step whatever the worker count.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "base/quant_control.h"
#include "entity/boarder.h"
#include "entity/colliders.h"
#include "entity/entity_scene.h"
#include "entity/entity_spawn.h"
#include "entity/game_entity.h"
#include "entity/linker.h"
#include "entity/placer.h"
#include "entity_test_support.h"
#include "scene/scene.h"
#include "scene/scene_services.h"
#include "scene/scene_variables.h"
#include "support/scene_step.h"
#include "support/temp_tree.h"

namespace
{
    class BoardingDeterminism : public KvEntityTest::eEntityFixture
    {
    protected:
        void SetUp() override
        {
            eEntityFixture::SetUp();
            Scene::ClearServiceHooks();
            Entity::InstallSceneServices();
            std::ifstream in(KvTest::GameData() / "resource" / "entity" / "vehicles" / "demo_carrier.def", std::ios::binary);
            Define("vehicles/demo_carrier.def", std::string(std::istreambuf_iterator<char>(in), {}));
            Define("humans/walker.def", R"({game_entity {Skeleton {Bone {Name "body"}}} {Constrain none}
                {Volume "body" {Box 4 4 18} {Position 0 0 9} {able clear {contact}}}})");
            ShipLevelOfDetailSets();
        }
        void TearDown() override
        {
            Scene::ClearServiceHooks();
            eEntityFixture::TearDown();
        }

        struct eOutcome
        {
            std::vector<uint32_t> crcs;
            int32_t seatedAtStep150 = 0;
            int32_t walkersStarted = 0;
            bool hatchSealed = false;
            int32_t linkedAtEnd = 0;
        };

        static eOutcome Run(int32_t workers, bool shuffled, int32_t steps)
        {
            eOutcome outcome;
            KvTest::ResetSimulation(workers, shuffled, 4242);
            Scene::eScene* scene = KvTest::CreateCurrentScene();
            Core::QuantControl().PushInQuant(true);
            std::vector<eGameEntity*> carriers;
            std::vector<eGameEntity*> soldiers;
            for (int32_t i = 0; i < 2; ++i)
            {
                eEntitySpawnInfo request;
                request.SetDefinition("demo_carrier").SetPosition({float(i) * 300.0f, 0.0f, 0.0f}).SetDirection({1, 0, 0});
                if (auto* carrier = dynamic_cast<eGameEntity*>(request.Spawn()))
                    carriers.push_back(carrier);
            }
            for (int32_t i = 0; i < 8; ++i)
            {
                eEntitySpawnInfo request;
                request.SetDefinition("walker").SetPosition({float(i % 2) * 300.0f - 20.0f, 60.0f + float(i) * 10.0f, 0.0f}).SetDirection({0, -1, 0});
                if (auto* soldier = dynamic_cast<eGameEntity*>(request.Spawn()))
                    soldiers.push_back(soldier);
            }
            for (eGameEntity* entity : carriers)
                entity->AddRef();
            for (eGameEntity* entity : soldiers)
                entity->AddRef();
            Core::QuantControl().PopInQuant();
            scene->SceneInit();
            EXPECT_EQ(carriers.size(), 2u);
            EXPECT_EQ(soldiers.size(), 8u);

            for (int32_t s = 0; s < steps; ++s)
            {
                Core::QuantControl().PushInQuant(true);
                // Soldiers come to their carrier's door one after another, a synchronised draw
                // apart, and board whatever place is free.
                const size_t next = size_t(s / 12);
                if (s % 12 == 0 && next < soldiers.size() && carriers.size() == 2)
                {
                    eGameEntity* soldier = soldiers[next];
                    eGameEntity* carrier = carriers[(next + XRnd::SyncedGlobalRandomizer().Index(2)) % 2];
                    if (carrier->boarder->CapturePlace(soldier, "") >= 0)
                    {
                        carrier->boarder->StartIn(soldier, eTag("door_left"), false);
                        ++outcome.walkersStarted;
                    }
                }
                if (s == 180 && !carriers.empty())
                {
                    carriers[0]->placer->Seal(true);
                    outcome.hatchSealed = carriers[0]->placer->IsSealed();
                }
                if (s == 200 && carriers.size() == 2)
                {
                    Entity::ePlacer& placer = *carriers[1]->placer;
                    for (size_t i = 0; i < placer.places.size(); ++i)
                        if (eGameEntity* occupant = placer.EmitInstant(int32_t(i)))
                            carriers[1]->boarder->StartOut(occupant, eTag("door_left"), int16_t(i), nullptr);
                }
                Core::QuantControl().PopInQuant();
                KvTest::StepScene(20);
                outcome.crcs.push_back(KvTest::SyncedSceneCrc());
                if (s == 149)
                    for (eGameEntity* carrier : carriers)
                        for (const Entity::ePlace& place : carrier->placer->places)
                            outcome.seatedAtStep150 += place.IsOccupied() ? 1 : 0;
            }
            for (eGameEntity* soldier : soldiers)
                outcome.linkedAtEnd += soldier->Linker().IsLinked() ? 1 : 0;
            KvTest::DestroyCurrentScene(scene);
            for (eGameEntity* entity : soldiers)
                entity->Release();
            for (eGameEntity* entity : carriers)
                entity->Release();
            return outcome;
        }
    };

    TEST_F(BoardingDeterminism, SoldiersBoardAndLeaveTheSameWayWithAnyWorkerCount)
    {
        const eOutcome serial = Run(0, false, 400);
        ASSERT_EQ(serial.crcs.size(), 400u);
        EXPECT_EQ(serial.walkersStarted, 8);
        EXPECT_GE(serial.seatedAtStep150, 4) << "the first soldiers have reached their places";
        EXPECT_TRUE(serial.hatchSealed);
        EXPECT_GT(serial.linkedAtEnd, 0) << "the first carrier keeps its occupants";
        EXPECT_LT(serial.linkedAtEnd, 8) << "the second carrier's have walked out";
        EXPECT_NE(serial.crcs[50], serial.crcs[150]);
        EXPECT_EQ(Run(4, false, 400).crcs, serial.crcs);
        EXPECT_EQ(Run(4, true, 400).crcs, serial.crcs);
    }
}
