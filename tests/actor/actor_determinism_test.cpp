// Actors with state machines whose brains damage their components, switch states and unmask them
// for players by synchronised draws, stepped by a real scene: the synchronised state, which carries
// every actor's Sync, must be equal after every step whatever the worker count.

#include "actor_test_support.h"

#include "entity/interaction/interaction_handler.h"

#include <fstream>
#include <iterator>

#include "base/quant_control.h"
#include "entity/entity_scene.h"
#include "entity/entity_spawn.h"
#include "scene/scene.h"
#include "scene/scene_players.h"
#include "scene/scene_services.h"
#include "scene/scene_variables.h"
#include "support/scene_step.h"
#include "support/temp_tree.h"
#include "text/randomizer.h"

namespace KvActorDeterminismTest
{
    using namespace KvActorTest;

    // Every step: one draw decides what happens to the actor.
    struct eBattleBrain : Actor::eBrain
    {
        void Quant() override
        {
            eActor& actor = *owner;
            const uint32_t roll = XRnd::CurrentRandomizer().Index(100);
            auto& components = actor.components.components;
            if (roll < 30 && !components.empty())
            {
                Actor::eComponent& hit = components[roll % components.size()];
                hit.TakeDamage(float(roll % 7) + 0.5f);
                if (hit.health < 0.00001f && hit.state == Actor::COMPONENT_WORK)
                    hit.SetState(Actor::COMPONENT_BROKEN, nullptr);
                else if (hit.maxHealthBroken > 0.0f && hit.healthBroken < 0.00001f && hit.state == Actor::COMPONENT_BROKEN)
                    hit.SetState(Actor::COMPONENT_DESTROYED, nullptr);
            }
            else if (roll < 45 && actor.HasRealFsm())
                actor.Fsm()->SwitchState(eTag(roll % 2 ? "move" : "idle"));
            else if (roll < 55)
                actor.observation.Unmask(int32_t(roll % 3), int32_t(roll) * 10);
            else if (roll < 65)
            {
                // A shell through the health damage action, now or when a named timer falls due.
                Interaction::eInfo info(&actor);
                if (roll % 2)
                    info.Raise(eTag("shell"));
                else
                    actor.CreateInteractionHandler().ScheduleTimer(eTag("shell"), float(roll % 5) * 0.1f + 0.05f);
            }
            else if (roll > 97 && !components.empty())
                components[0].SetState(Actor::COMPONENT_WORK, nullptr);
        }
    };

    class ActorDeterminism : public eActorFixture
    {
    protected:
        void SetUp() override
        {
            eActorFixture::SetUp();
            Scene::ClearServiceHooks();
            Entity::InstallSceneServices();
            std::string battleTank = kTank;
            battleTank.insert(battleTank.size() - 1, R"( {Fsm {start "idle"} {state "idle" {to "move"}} {state "move" {to "idle"}}})");
            Define("vehicles/battle_tank.def", battleTank);
            data.Resource("set/interaction_entity/entity.set", R"({entities
                {"tank" {on "shell" {health_damage_count 7 {effects "hit" "scratch" "wound" "death"}}}
                        {on "hit" {tally "hit"}} {on "death" {tally "death"}}}})");
            Interaction::Load();
            ShipLevelOfDetailSets();
        }
        void TearDown() override
        {
            Scene::ClearServiceHooks();
            eActorFixture::TearDown();
        }

        static std::vector<uint32_t> Run(int32_t workers, bool shuffled, int32_t steps)
        {
            KvTest::ResetSimulation(workers, shuffled, 4242);

            Scene::eScene* scene = KvTest::CreateCurrentScene();
            Scene::InitScenePlayers();
            Scene::SetPlayerCount(3);
            Core::QuantControl().PushInQuant(true);
            std::vector<eActor*> actors;
            for (int32_t k = 0; k < 12; ++k)
            {
                eEntitySpawnInfo request;
                request.SetDefinition("battle_tank").SetPosition({float(k * 60), float((k * 37) % 5) * 30.0f, 0.0f}).SetDirection({1, 0, 0});
                auto* actor = dynamic_cast<eActor*>(request.Spawn());
                if (!actor)
                    continue;
                EXPECT_TRUE(actor->HasRealFsm());
                EXPECT_EQ(actor->Fsm()->Owner(), actor) << "bound when spawned";
                actor->SetBrain(eReferenced::New<eBattleBrain>());
                actor->SetPlayer(uint8_t(k % 3));
                eEntity::UpdateActive(actor);
                actors.push_back(actor);
            }
            Core::QuantControl().PopInQuant();
            scene->SceneInit();
            EXPECT_EQ(actors.size(), 12u);

            std::vector<uint32_t> crcs;
            for (int32_t s = 0; s < steps; ++s)
            {
                KvTest::StepScene(40);
                crcs.push_back(KvTest::SyncedSceneCrc());
            }
            int32_t broken = 0, moving = 0;
            for (eActor* actor : actors)
                moving += actor->Fsm()->CurrentState() == actor->Fsm()->FindState(eTag("move")) ? 1 : 0;
            EXPECT_GT(moving, 0) << "the machines switch";
            int32_t hurt = 0;
            for (eActor* actor : actors)
                hurt += Actor::Vitality(*actor)->Health() < 200.0f ? 1 : 0;
            EXPECT_GT(hurt, 0) << "the shells take health";
            for (eActor* actor : actors)
                for (const Actor::eComponent& component : actor->components.components)
                    broken += component.state != Actor::COMPONENT_WORK ? 1 : 0;
            EXPECT_GT(broken, 0) << "the battle damages components";
            const uint32_t before = KvTest::SyncedSceneCrc();
            actors[0]->components.components[2].healthBroken += 1.0f;
            EXPECT_NE(KvTest::SyncedSceneCrc(), before) << "the actors' components are in the checksum";
            actors[0]->components.components[2].healthBroken -= 1.0f;
            actors[0]->actorState ^= eActor::OPERATABLE;
            EXPECT_NE(KvTest::SyncedSceneCrc(), before) << "the actor's own state is in the checksum";
            actors[0]->actorState ^= eActor::OPERATABLE;
            scene->SceneDestroy();
            Scene::SetCurrentScene(nullptr);
            scene->Release();
            Scene::ResetScenePlayers();
            Scene::dev_maxClientQuantThreads = 0;
            Scene::dev_shuffleQuantTasks = 0;
            return crcs;
        }
    };

    TEST_F(ActorDeterminism, DamagedActorsGiveTheSameCrcAfterEveryStepWithAnyWorkerCount)
    {
        const std::vector<uint32_t> serial = Run(0, false, 100);
        ASSERT_EQ(serial.size(), 100u);
        EXPECT_NE(serial[10], serial[90]);
        EXPECT_EQ(Run(4, false, 100), serial) << "four workers";
        EXPECT_EQ(Run(4, true, 100), serial) << "four workers, shuffled";
    }
}
