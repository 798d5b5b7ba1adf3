// Soldiers walking, knocked down and getting up again give the same synchronised state with and
// without workers, and the human's own state is part of it.

#include <gtest/gtest.h>

#include <vector>

#include "actor/actor_test_support.h"
#include "actor/human/fsm_handler.h"
#include "actor/human/human.h"
#include "base/quant_control.h"
#include "entity/entity_spawn.h"
#include "scene/scene.h"
#include "scene/scene_players.h"
#include "scene/scene_variables.h"
#include "support/scene_step.h"
#include "text/randomizer.h"

namespace
{
    using namespace KvActorTest;

    class HumanDeterminism : public eActorFixture
    {
    protected:
        void SetUp() override
        {
            eActorFixture::SetUp();
            InstallBattleServices();
            Define("humans/rifleman.def", R"({human {Volume "body" {Box 4 4 18}} {Extender vitality {Health {max 100} {current 100}}}
                {Fsm {start "stand"} {state "stand" {tag "idle"} {tag "move"} {tag "rush"} {tag "rotate"} {tag "switch-move"} {tag "squat"} {tag "swim"} {tag "quick-down"} {tag "down"} {tag "up"} {tag "kick"} {tag "stop-move"} {to "fallen"}}
                     {state "fallen" {tag "knock-down"} {tag "keep-knock-down"} {to "stand"}} {state "dead" {tag "dead"} {from "stand"} {from "fallen"}}
                     {request "idle"} {request "move"} {request "rush"} {request "rotate"} {request "switch-move"} {request "squat"} {request "swim"} {request "quick-down"} {request "down"} {request "up"} {request "kick"} {request "stop-move"} {request "knock-down"} {request "keep-knock-down"}}
                {Chassis "foot" {Run {Slow 6 6 200} {Normal 12 12 250} {Fast 20 20 400}}}})");
            ShipLevelOfDetailSets();
        }
        void TearDown() override
        {
            Scene::ClearServiceHooks();
            eActorFixture::TearDown();
        }

        // A scene of two players and soldiers of the definition on a grid four wide, the sides
        // alternating, each with a foot brain when asked.
        static Scene::eScene* SceneWithSoldiers(int32_t workers, bool shuffled, uint32_t seed, const char* definition, int32_t count,
                                                bool footBrains, std::vector<eHuman*>& soldiers)
        {
            KvTest::ResetSimulation(workers, shuffled, seed);
            Scene::eScene* scene = KvTest::CreateCurrentScene();
            Scene::InitScenePlayers();
            Scene::SetPlayerCount(2);
            Core::QuantControl().PushInQuant(true);
            const uint32_t drawsBefore = XRnd::SyncedGlobalRandomizer().Count();
            for (int32_t k = 0; k < count; ++k)
            {
                eEntitySpawnInfo request;
                request.SetDefinition(definition).SetPosition({float(k % 4) * 40.0f, float(k / 4) * 40.0f, 0.0f}).SetDirection({1, 0, 0});
                auto* soldier = AsHuman(request.Spawn());
                if (!soldier)
                    continue;
                if (footBrains)
                    soldier->SetBrain(eReferenced::New<eFootBrain>());
                soldier->SetPlayer(uint8_t(k % 2));
                soldier->actorState |= eActor::OPERATABLE;
                eEntity::UpdateActive(soldier);
                soldiers.push_back(soldier);
            }
            EXPECT_EQ(XRnd::SyncedGlobalRandomizer().Count(), drawsBefore) << "issuing soldiers draws nothing";
            Core::QuantControl().PopInQuant();
            scene->SceneInit();
            EXPECT_EQ(soldiers.size(), size_t(count));
            return scene;
        }

        static std::vector<uint32_t> Run(int32_t workers, bool shuffled, int32_t steps)
        {
            std::vector<eHuman*> soldiers;
            Scene::eScene* scene = SceneWithSoldiers(workers, shuffled, 4343, "rifleman", 16, true, soldiers);

            std::vector<uint32_t> crcs;
            int32_t knocked = 0, risen = 0;
            for (int32_t s = 0; s < steps; ++s)
            {
                // Now and then one falls for a while, on the synchronised generator.
                XRnd::eRandomizer& random = XRnd::SyncedGlobalRandomizer();
                if (s % 15 == 4 && !soldiers.empty())
                {
                    eHuman* soldier = soldiers[random.Index(uint32_t(soldiers.size()))];
                    if (soldier->knockdownEnd == 0)
                    {
                        soldier->knockdownEnd = Core::CurrentQuant() + 200 + int32_t(random.Index(600));
                        soldier->Fsm()->MakeRequest(eTag("knock-down"), 0, "eHuman::KnockDown");
                        Actor::Vitality(*soldier)->SetDown(true, false, true);
                        ++knocked;
                    }
                }
                KvTest::StepScene(40);
                crcs.push_back(KvTest::SyncedSceneCrc());
            }
            for (eHuman* soldier : soldiers)
                risen += soldier->knockdownEnd == 0 && !Actor::Vitality(*soldier)->IsDown() ? 1 : 0;
            EXPECT_GT(knocked, 2);
            EXPECT_EQ(risen, int32_t(soldiers.size())) << "every knock-down ended and the soldier got up";
            int32_t walked = 0;
            for (eHuman* soldier : soldiers)
                walked += soldier->Chassis().Kind() == Actor::eChassis::KindFoot ? 1 : 0;
            EXPECT_GT(walked, 8);

            const uint32_t before = KvTest::SyncedSceneCrc();
            if (!soldiers.empty())
            {
                eHuman& first = *soldiers[0];
                for (int32_t* value : {&first.knockdownEnd, &first.weaponDisposeAt, &first.nextMineCheck, &first.nameId.first})
                {
                    *value += 1;
                    EXPECT_NE(KvTest::SyncedSceneCrc(), before) << "the human's timers and name are in the checksum";
                    *value -= 1;
                }
                first.humanFlags ^= eHuman::KEEP_KNOCKDOWN_REACHED;
                EXPECT_NE(KvTest::SyncedSceneCrc(), before) << "the human's flags are in the checksum";
                first.humanFlags ^= eHuman::KEEP_KNOCKDOWN_REACHED;
                EXPECT_EQ(KvTest::SyncedSceneCrc(), before);
            }
            KvTest::DestroyCurrentScene(scene);
            Scene::ResetScenePlayers();
            return crcs;
        }
    };

    TEST_F(HumanDeterminism, WalkingAndKnockedDownSoldiersGiveTheSameCrcWithAnyWorkerCount)
    {
        const std::vector<uint32_t> serial = Run(0, false, 90);
        ASSERT_EQ(serial.size(), 90u);
        EXPECT_NE(serial[10], serial[80]);
        // The same bits on every machine and build.
        EXPECT_EQ(serial.back(), 0x529ef8c9u);
        EXPECT_EQ(Run(4, false, 90), serial) << "four workers";
        EXPECT_EQ(Run(4, true, 90), serial) << "four workers, shuffled";
    }

    // Soldiers standing idle choose their idle animations inside the step on the synchronised
    // sequence, so the choices, retries and handler state agree at any worker count.
    class HumanIdleDeterminism : public HumanDeterminism
    {
    protected:
        void SetUp() override
        {
            HumanDeterminism::SetUp();
            Define("humans/idler.def", R"({human {Volume "body" {Box 4 4 18}} {Extender vitality {Health {max 100} {current 100}}}
                {Extender inventory {hand_right} {hand_left}}
                {Fsm "human" {start "idle"} {state "idle" {tag "idle"} {tag "stand"}} {request "idle"}
                     {subset "default"} {subset "with_weapon"} {subset "with_bazooka"} {subset "with_item"}}
                {Chassis "foot" {Run {Slow 6 6 200} {Normal 12 12 250} {Fast 20 20 400}}}})");
        }

        static std::vector<uint32_t> RunIdle(int32_t workers, bool shuffled, int32_t& idles)
        {
            std::vector<eHuman*> soldiers;
            Scene::eScene* scene = SceneWithSoldiers(workers, shuffled, 977, "idler", 12, false, soldiers);
            std::vector<uint32_t> crcs;
            idles = 0;
            for (int32_t s = 0; s < 250; ++s)
            {
                KvTest::StepScene(40);
                for (eHuman* soldier : soldiers)
                    if (const Human::eFsmHandler* handler = Human::HandlerOf(*soldier); handler && !handler->idleAnimation.IsEmpty())
                        ++idles;
                crcs.push_back(KvTest::SyncedSceneCrc());
            }
            if (Human::eFsmHandler* handler = soldiers.empty() ? nullptr : Human::HandlerOf(*soldiers[0]))
            {
                const uint32_t before = KvTest::SyncedSceneCrc();
                for (int32_t* timer : {&handler->nextIdleTime, &handler->idleRetryTime, &handler->nextRepairTime})
                {
                    *timer += 1;
                    EXPECT_NE(KvTest::SyncedSceneCrc(), before) << "the idle and repair timers are in the checksum";
                    *timer -= 1;
                }
                EXPECT_EQ(KvTest::SyncedSceneCrc(), before);
            }
            KvTest::DestroyCurrentScene(scene);
            Scene::ResetScenePlayers();
            return crcs;
        }
    };

    TEST_F(HumanIdleDeterminism, IdleChoicesGiveTheSameCrcWithAnyWorkerCount)
    {
        int32_t idles = 0, idles4 = 0, shuffledIdles = 0;
        const std::vector<uint32_t> serial = RunIdle(0, false, idles);
        EXPECT_GT(idles, 0) << "some soldiers chose idles";
        EXPECT_EQ(RunIdle(4, false, idles4), serial) << "four workers";
        EXPECT_EQ(RunIdle(4, true, shuffledIdles), serial) << "four workers, shuffled";
        EXPECT_EQ(idles4, idles);
        EXPECT_EQ(shuffledIdles, idles);
    }
}
