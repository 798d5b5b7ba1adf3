#include "scene_test_support.h"

#include "base/app_events.h"
#include "base/main_thread.h"
#include "platform/perf_counter.h"

#include <deque>

namespace KvSceneQuantTest
{
    using namespace KvSceneTest;
    using Scene::eScene;

    class SceneStep : public eRunningSceneFixture
    {
    };

    TEST_F(SceneStep, PhasesRunInTheirOrderWithScopesAndSections)
    {
        eRecorder recorder;
        eTestEntity& entity = Make(4);
        entity.onEarly = [&](eTestEntity&) { recorder.log.push_back("early @" + TopScope()); };
        entity.onMain = [&](eTestEntity&) { recorder.log.push_back("main @" + TopScope()); };
        entity.onQuant = [&](eTestEntity&) { recorder.log.push_back("after @" + TopScope()); };
        scene->AddEntity(&entity);
        Scene::SetSectionObserver([&](const char* name, uint32_t) { recorder.log.push_back(std::string("section ") + name); });
        Scene::Queries().bodyHasContacts = [] { return true; };
        Scene::Queries().faderActive = [] { return true; };
        Scene::Queries().serverMaster = [] { return true; };
        Step();
        Scene::SetSectionObserver(nullptr);
        const std::vector<std::string> expected = {
            "ScenarioManagerStep @scene:quant",
            "event 4174",
            "RegistratorsStep @scene:quant",
            "GameControlStep @scene:quant",
            "section triggers",
            "MissionTriggers @scene:quant.trig",
            "section animation",
            "AnimationStep @scene:quant.anim",
            "section SS.Collide",
            "CollisionPass @scene:quant.collide",
            "section entity.before",
            "early @scene:quant.ebf",
            "section contacts",
            "ResolveContacts @scene:quant.contacts",
            "section bullets",
            "BulletsStep @scene:quant.bullets",
            "section damages",
            "DamageQuant @scene:quant.dmg",
            "main @scene:quant",
            "section entity.after",
            "after @scene:quant:entity_1",
            "section squads",
            "SquadsStep @scene:quant",
            "section particles",
            "ParticlesStep @scene:quant.particles",
            "section fogmap",
            "FogStep @scene:quant.fog",
            "FaderUpdate @scene:quant",
            "EnvironmentTransition @scene:quant",
            "ExecuteEntityCommands @scene:quant.ecexec",
        };
        EXPECT_EQ(recorder.log, expected);
    }

    TEST_F(SceneStep, OptionalPhasesFollowTheirConditions)
    {
        eRecorder recorder(false);
        Scene::Queries().environmentFrozen = [] { return true; };
        Step();
        EXPECT_TRUE(recorder.Only({"ResolveContacts", "FaderUpdate", "EnvironmentTransition"}).empty());
        EXPECT_EQ(recorder.Only({"ExecuteEntityCommands"}).size(), 1u);
    }

    TEST_F(SceneStep, InventoryCheckFollowsTheEntityPhaseOnlyWhenSwitchedOn)
    {
        eRecorder recorder(false);
        std::vector<eTestEntity*> entities{&Make(1), &Make(2, Scene::ENTITY_DELETED), &Make(3, 0)};
        for (eTestEntity* entity : entities)
        {
            entity->onQuant = [&](eTestEntity& e) { recorder.log.push_back("after " + std::to_string(e.id)); };
            entity->onInventory = [&](eTestEntity& e) { recorder.log.push_back("inventory " + std::to_string(e.id)); };
            scene->AddEntity(entity);
        }
        for (int32_t on : {0, 1})
        {
            Scene::dbg_inventory = on;
            recorder.log.clear();
            Step();
            std::vector<std::string> expected{"after 1", "SquadsStep"};
            if (on)
                expected = {"after 1", "inventory 1", "inventory 3", "SquadsStep"};
            EXPECT_EQ(recorder.Only({"after", "inventory", "SquadsStep"}), expected) << "dbg_inventory " << on;
        }
        Scene::dbg_inventory = 0;
    }

    TEST_F(SceneStep, VisibilityRefreshKeepsItsPeriodWithoutDrift)
    {
        eTestEntity& entity = Make(3, 0);
        scene->AddEntity(&entity);
        std::vector<int32_t> refreshed;
        for (int i = 0; i < 21; ++i)
        {
            int32_t before = entity.visibilityQueries;
            entity.visible0 = (i % 2) == 0;
            entity.visible1 = !entity.visible0;
            Step(40);
            if (entity.visibilityQueries != before)
            {
                refreshed.push_back(Core::CurrentQuant());
                EXPECT_EQ(entity.HasFlag(Scene::ENTITY_VISIBLE_SIDE0), entity.visible0);
                EXPECT_EQ(entity.HasFlag(Scene::ENTITY_VISIBLE_SIDE1), entity.visible1);
            }
        }
        EXPECT_EQ(refreshed, (std::vector<int32_t>{40, 320, 560, 800}));
        EXPECT_EQ(scene->NextVisibilityQuant(), 1040);
    }

    TEST_F(SceneStep, UpdateListDropsEntitiesThatStopWanting)
    {
        std::vector<std::string> calls;
        eTestEntity& quitter = Make(1);
        eTestEntity& stayer = Make(2);
        quitter.onEarly = [&](eTestEntity& e) {
            calls.push_back("early 1");
            e.SetFlag(Scene::ENTITY_WANTS_UPDATES, false);
        };
        quitter.onMain = [&](eTestEntity&) { calls.push_back("main 1"); };
        stayer.onEarly = [&](eTestEntity&) { calls.push_back("early 2"); };
        stayer.onMain = [&](eTestEntity&) {
            calls.push_back("main 2");
            EXPECT_EQ(Scene::CurrentUpdateEntity(), &stayer);
        };
        stayer.onQuant = [&](eTestEntity&) { calls.push_back("after 2"); };
        scene->AddEntity(&quitter);
        scene->AddEntity(&stayer);
        Step();
        EXPECT_EQ(calls, (std::vector<std::string>{"early 1", "early 2", "main 2", "after 2"}));
        EXPECT_FALSE(quitter.HasFlag(Scene::ENTITY_IN_UPDATE_LIST));
        EXPECT_TRUE(stayer.HasFlag(Scene::ENTITY_IN_UPDATE_LIST));
        EXPECT_EQ(scene->UpdateList(), (std::vector<Scene::eSceneEntity*>{&stayer}));
        EXPECT_EQ(Scene::CurrentUpdateEntity(), nullptr);
    }

    TEST_F(SceneStep, EntityUpdatesDrawFromTheirOwnRandomizer)
    {
        eTestEntity& synced = Make(1);
        eTestEntity& local = Make(2, Scene::ENTITY_WANTS_UPDATES | Scene::ENTITY_LOCAL);
        std::vector<std::string> names;
        auto note = [&](eTestEntity&) { names.push_back(XRnd::CurrentRandomizer().Name()); };
        synced.onMain = note;
        local.onMain = note;
        scene->AddEntity(&synced);
        scene->AddEntity(&local);
        Step();
        EXPECT_EQ(names, (std::vector<std::string>{"synced_global", "entity_local"}));
    }

    TEST_F(SceneStep, MasterBroadcastsChangedEntitiesAndEmptiesTheSet)
    {
        eTestEntity& changed = Make(1);
        eTestEntity& deleted = Make(2);
        scene->AddEntity(&changed);
        scene->AddEntity(&deleted);
        scene->MarkStateChanged(&changed);
        scene->MarkStateChanged(&deleted);
        deleted.SetFlag(Scene::ENTITY_DELETED, true);
        Step();
        EXPECT_EQ(scene->BroadcastSet().size(), 2u) << "not the master: the set stays";
        Scene::Queries().serverMaster = [] { return true; };
        Step();
        EXPECT_EQ(changed.broadcasts, 1);
        EXPECT_EQ(deleted.broadcasts, 0);
        EXPECT_TRUE(scene->BroadcastSet().empty());
    }

    TEST_F(SceneStep, MasterBroadcastsInEntityIdOrderWhateverTheMemoryLayout)
    {
        // Made in descending id order, so the later (higher-addressed, usually) entity has the
        // lower id: address order and id order disagree for at least one of the two layouts.
        std::vector<eTestEntity*> entities{&Make(30), &Make(10), &Make(20)};
        std::vector<uint32_t> sent;
        for (eTestEntity* entity : entities)
        {
            scene->AddEntity(entity);
            entity->onBroadcast = [&sent](eTestEntity& e) { sent.push_back(e.id); };
            scene->MarkStateChanged(entity);
        }
        Scene::Queries().serverMaster = [] { return true; };
        Step();
        EXPECT_EQ(sent, (std::vector<uint32_t>{10, 20, 30}));
    }

    TEST_F(SceneStep, SleepMakesEveryStepLastAtLeastItsMilliseconds)
    {
        Scene::pro_sleepQuant = 5;
        int64_t start = Platform::PerfCounter();
        Step();
        int64_t elapsed = Platform::PerfCounter() - start;
        Scene::pro_sleepQuant = 0;
        EXPECT_GE(elapsed, 5 * Platform::PerfFrequency() / 1000);
    }

    TEST_F(SceneStep, PostStepPlaysSoundsDeletesMarkedEntitiesAndSendsMessages)
    {
        eRecorder recorder;
        Scene::Queries().playSound = [&](const Scene::eSoundRequest& request) {
            recorder.log.push_back("sound " + request.name + (request.looped ? " looped" : "") + " @" + TopScope());
        };
        eTestEntity& doomed = Make(5);
        eTestEntity& kept = Make(6);
        doomed.onMain = [&](eTestEntity& e) {
            float position[3] = {1, 2, 3};
            scene->QueueSound("boom", position, &e, false);
            scene->QueueSound("engine", position, nullptr, true);
            e.SetFlag(Scene::ENTITY_MARKED_FOR_DELETION, true);
            Scene::SetDeletionPending();
        };
        scene->AddEntity(&doomed);
        scene->AddEntity(&kept);
        Scene::SetLandEntity(&doomed);
        Step();
        EXPECT_EQ(scene->Entities().size(), 2u) << "marked entities stay until the post-step";
        recorder.log.clear();
        Events::cmFrameFinallyQuant frame(Core::FRAME_SIMULATE);
        SendEvent(frame);
        const std::vector<std::string> expected = {
            "sound boom @scene:quant.psig",
            "sound engine looped @scene:quant.psig",
            "UnregisterEntity @scene:quant.ecl",
            "RemoveExpiredVisibilityPatches @scene:quant.ecl",
            "PathPlannerStep @scene:quant.ecl",
            "GlobalLightUpdate @scene:quant.light",
            "SendGameMessages(103 40) @",
        };
        EXPECT_EQ(recorder.log, expected);
        EXPECT_TRUE(doomed.destroyed);
        EXPECT_EQ(Scene::LandEntity(), nullptr) << "a deleted land entity is not found by its old address";
        EXPECT_EQ(scene->Entities(), (std::vector<Scene::eSceneEntity*>{&kept}));
        EXPECT_EQ(scene->UpdateList(), (std::vector<Scene::eSceneEntity*>{&kept}));
        EXPECT_TRUE(scene->Sounds().empty());
        EXPECT_FALSE(Scene::DeletionPending());

        recorder.log.clear();
        Core::QuantControl().Pause(this);
        Scene::Queries().serverMaster = [] { return true; };
        SendEvent(frame);
        Core::QuantControl().Unpause(this);
        EXPECT_EQ(recorder.log, (std::vector<std::string>{"RemoveExpiredVisibilityPatches @scene:quant.ecl",
                                                          "PathPlannerStep @scene:quant.ecl",
                                                          "GlobalLightUpdate @scene:quant.light",
                                                          "FlushEntityCommands @scene:quant.ecsend"}));
    }
}
