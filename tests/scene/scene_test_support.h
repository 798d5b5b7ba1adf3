#pragma once
// Shared pieces of the scene tests: a recorder that notes every service call, scene event and random
// section in one list (each service call with the debug scope it ran under), test entities whose
// updates run a callback, and a fixture that leaves the process-wide scene state as it found it.

#include "base/debug_stack.h"
#include "base/quant_control.h"
#include "base/syncer.h"
#include "scene/scene.h"
#include "scene/scene_events.h"
#include "scene/scene_variables.h"
#include "support/fatal_trap.h"
#include "support/scene_step.h"
#include "text/randomizer.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace KvSceneTest
{
    inline std::string TopScope()
    {
        const auto& entries = ThreadDebugStack().Entries();
        if (entries.empty())
            return "";
        const eDebugStack::eEntry& top = entries.back();
        return top.staticText ? top.staticText : top.ownedText;
    }

    class eRecorder : public eEventable
    {
    public:
        explicit eRecorder(bool withScopes = true) : withScopes(withScopes)
        {
            for (int32_t i = 0; i < int32_t(Scene::eService::Count); ++i)
            {
                auto service = Scene::eService(i);
                Scene::SetServiceHook(service, [this, service](const char* argument) {
                    std::string line = Scene::ServiceName(service);
                    if (argument)
                        line += std::string("(") + argument + ")";
                    if (this->withScopes)
                        line += " @" + TopScope();
                    log.push_back(line);
                });
            }
            for (uint32_t id : {4017u, 4019u, 4020u, 4021u, 4022u, 4174u})
                Subscribe(id);
        }
        ~eRecorder() override { Scene::ClearServiceHooks(); }

        void OnEvent(eEvent& event) override { log.push_back("event " + std::to_string(event.id)); }

        // The entries of the log that start with one of the prefixes, in order.
        std::vector<std::string> Only(const std::vector<std::string>& prefixes) const
        {
            std::vector<std::string> kept;
            for (const std::string& line : log)
                for (const std::string& prefix : prefixes)
                    if (line.rfind(prefix, 0) == 0)
                    {
                        kept.push_back(line);
                        break;
                    }
            return kept;
        }

        bool withScopes;
        std::vector<std::string> log;
    };

    class eTestEntity : public Scene::eSceneEntity
    {
    public:
        eTestEntity(uint32_t id, uint32_t flags = Scene::ENTITY_WANTS_UPDATES) : eSceneEntity(id, flags) {}

        void EarlyUpdate() override { if (onEarly) onEarly(*this); }
        void MainUpdate() override { if (onMain) onMain(*this); }
        void Quant() override { if (onQuant) onQuant(*this); }
        bool IsVisibleToSide(int32_t side) const override
        {
            ++visibilityQueries;
            return side == 0 ? visible0 : visible1;
        }
        void Sync(eSyncer& syncer) const override
        {
            syncer.SyncInt("entity.value", &value, "test_entity", 1);
        }
        void BroadcastState(uint32_t) override
        {
            ++broadcasts;
            if (onBroadcast)
                onBroadcast(*this);
        }
        void Destroy() override { destroyed = true; }
        void InventorySelfCheck() override { if (onInventory) onInventory(*this); }

        std::function<void(eTestEntity&)> onEarly, onMain, onQuant, onBroadcast, onInventory;
        bool visible0 = false, visible1 = false;
        mutable int32_t visibilityQueries = 0;
        bool destroyed = false;
        int32_t value = 0;
        int32_t broadcasts = 0;
    };

    using KvTest::FatalMessage;

    class eSceneFixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            Core::QuantControl().ResetAll();
            Core::QuantControl().ResetClock();
            Scene::ClearServiceHooks();
            Scene::SetSceneStage(Scene::None);
            Scene::dev_maxClientQuantThreads = 0;
            Scene::dev_shuffleQuantTasks = 0;
            Scene::pro_sleepQuant = 0;
            XRnd::SyncedGlobalRandomizer().SetSeed(12345);
            XRnd::SyncedGlobalRandomizer().SetCount(0);
        }
        void TearDown() override
        {
            Scene::SetCurrentScene(nullptr);
            Scene::ClearServiceHooks();
            Scene::SetSceneStage(Scene::None);
            Scene::dev_maxClientQuantThreads = 0;
            Scene::dev_shuffleQuantTasks = 0;
            Core::QuantControl().ResetAll();
        }

        void Step(int32_t milliseconds = 40) { KvTest::StepScene(milliseconds); }
    };

    // A scene created and initialised, current while the test runs. Make builds a test entity that
    // lives as long as the fixture; Add also puts it into the scene.
    class eRunningSceneFixture : public eSceneFixture
    {
    protected:
        void SetUp() override
        {
            eSceneFixture::SetUp();
            scene = eReferenced::New<Scene::eScene>();
            scene->SceneCreate();
            scene->SceneInit();
            Scene::SetCurrentScene(scene);
        }
        void TearDown() override
        {
            Scene::SetQuantItemPhase(0);
            Scene::SetCurrentUpdateEntity(nullptr);
            Scene::ClearServiceHooks();
            scene->SceneDestroy();
            scene->Release();
            eSceneFixture::TearDown();
        }
        eTestEntity& Make(uint32_t id, uint32_t flags = Scene::ENTITY_WANTS_UPDATES) { return made.emplace_back(id, flags); }
        eTestEntity& Add(uint32_t id, uint32_t flags = Scene::ENTITY_WANTS_UPDATES)
        {
            eTestEntity& entity = Make(id, flags);
            scene->AddEntity(&entity);
            return entity;
        }

        std::deque<eTestEntity> made;
        Scene::eScene* scene = nullptr;
    };
}
