// Real entities in a running scene: spawned from definitions with synchronised draws, stepped by the
// scene, and the synchronised state equal after every step on every run, with or without workers.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>

#include "base/quant_control.h"
#include "base/syncer.h"
#include "entity/entity.h"
#include "entity/entity_spawn.h"
#include "entity/entity_scene.h"
#include "entity/game_entity.h"
#include "entity/view_pyramid.h"
#include "entity_test_support.h"
#include "scene/carry_over.h"
#include "scene/scene.h"
#include "scene/scene_events.h"
#include "scene/scene_services.h"
#include "scene/scene_variables.h"
#include "support/scene_step.h"
#include "text/randomizer.h"

namespace
{
    class SceneEntities : public KvEntityTest::eEntityFixture
    {
    protected:
        void SetUp() override
        {
            eEntityFixture::SetUp();
            Scene::ClearServiceHooks();
            Entity::InstallSceneServices();
            Define("props/crate.def", "{entity {Skeleton {Bone {Name \"body\"} {View \"v\" {Box -1 -1 0 1 1 2}}}}}");
            Define("props/barrel.def", "{game_entity {Skeleton {Bone {Name \"body\"}}} {Constrain none}}");
            wander.emplace("wander", &MakeWander);
            // Scene initialisation reloads the shipped level-of-detail sets.
            ShipLevelOfDetailSets();
        }
        void TearDown() override
        {
            Scene::ClearServiceHooks();
            TerrainServices() = {};
            wander.reset();
            eEntityFixture::TearDown();
        }

        // Moves its entity by a synchronised draw every step.
        struct eWander : Entity::eExtender
        {
            eWander() { flags = 1u << Entity::EE_UPDATE; }
            void OnEvent(const Entity::eExtenderEventRecord&) override
            {
                owner->placement.o.x += XRnd::CurrentRandomizer().Unit();
                owner->SetMatrix(1, 0);
            }
        };
        static Entity::eExtender* MakeWander() { return eReferenced::New<eWander>(); }
        std::optional<Entity::eExtenderRegistration> wander;

        static std::vector<uint32_t> Run(int32_t workers, int32_t steps, size_t* entityCount = nullptr)
        {
            KvTest::ResetSimulation(workers, false, 4242);

            Scene::eScene* scene = KvTest::CreateCurrentScene();
            // Loading spawns count as done inside the quant: they draw from "synced_global".
            Core::QuantControl().PushInQuant(true);
            for (int32_t k = 0; k < 12; ++k)
            {
                eEntitySpawnInfo request;
                request.SetDefinition(k % 3 == 0 ? "crate" : "barrel")
                    .SetPosition2D(float(k * 50), float(k * 30))
                    .SetDirection({1, 0, 0})
                    .SetRandomOrientation()
                    .SetRandomScale(0.5f, 2.0f);
                if (k % 4 == 3)
                    request.SetLocal();
                eEntity* entity = request.Spawn();
                if (entity && (entity->classBits & eEntity::CLASS_GAME_ENTITY))
                {
                    static_cast<eGameEntity*>(entity)->GetOrCreateExtender(eTag("wander"));
                    eEntity::UpdateActive(entity);
                }
            }
            Core::QuantControl().PopInQuant();
            scene->SceneInit();
            if (entityCount)
                *entityCount = scene->Entities().size();
            // The pyramid was built at initialisation; spawned skeletons are filed at their next pass.
            EXPECT_EQ(SpatialPyramid::ViewPyramid().NodeCount(), 5461);
            SpatialPyramid::ViewPyramid().ProcessUpdateList(false);

            std::vector<uint32_t> crcs;
            for (int32_t s = 0; s < steps; ++s)
            {
                KvTest::StepScene();
                crcs.push_back(KvTest::SyncedSceneCrc());
            }
            scene->SceneDestroy();
            EXPECT_FALSE(SpatialPyramid::ViewPyramid().IsBuilt());
            Scene::SetCurrentScene(nullptr);
            scene->Release();
            Scene::dev_maxClientQuantThreads = 0;
            return crcs;
        }
    };

TEST_F(SceneEntities, SpawnedEntitiesGiveTheSameSynchronisedStateOnEveryRun)
{
    size_t count = 0;
    const std::vector<uint32_t> serial = Run(0, 20, &count);
    EXPECT_GE(count, 12u);
    ASSERT_EQ(serial.size(), 20u);
    EXPECT_NE(serial.front(), serial.back());   // the wandering entities change the state
    EXPECT_EQ(Run(0, 20), serial);
    EXPECT_EQ(Run(4, 20), serial);
}

TEST_F(SceneEntities, CarriedOverUnitsAreSwitchedInactiveAndBackThroughTheEntityModel)
{
    const Scene::eCarryOverHooks& hooks = Scene::CarryOverHooks();
    ASSERT_TRUE(hooks.setInactive && hooks.setInactiveSynced);
    Scene::eScene* scene = KvTest::CreateCurrentScene();
    Core::QuantControl().PushInQuant(true);
    eEntity* barrel = eEntitySpawnInfo().SetDefinition("barrel").SetPosition2D(10, 10).Spawn();
    Core::QuantControl().PopInQuant();
    ASSERT_NE(barrel, nullptr);
    hooks.setInactive(*barrel, true);
    EXPECT_TRUE(barrel->HasFlag(eEntity::INACTIVE));
    hooks.setInactiveSynced(*barrel, false);
    EXPECT_FALSE(barrel->HasFlag(eEntity::INACTIVE));
    scene->SceneDestroy();
    Scene::SetCurrentScene(nullptr);
    scene->Release();
}
}
