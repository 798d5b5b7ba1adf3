#include "base/quant_control.h"
#include "data/dda/server.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "io/stream.h"
#include "scene/registered_entity.h"
#include "scene/scene_manager.h"
#include "scene/scene_signals.h"
#include "scene/scene_test_support.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace KvSceneSignalsTest
{
    struct eListener
    {
        Scene::eRegisteredEntity entity;
        bool listens = true;
        float threshold = 0.0f;
        std::vector<Scene::SignalNotice> heard;
    };

    class SceneSignals : public KvSceneTest::eSceneFixture
    {
    protected:
        void SetUp() override
        {
            eSceneFixture::SetUp();
            manager = Scene::CreateSceneManager("default", true);
            manager->inGameMode = true;
            Scene::eSignalHooks& hooks = Scene::SignalHooks();
            hooks.query = [this](const GenericVec3&, float radius, int32_t, std::vector<Scene::eRegisteredEntity*>& owners) {
                queried.push_back(radius);
                for (eListener& listener : listeners)
                    owners.push_back(&listener.entity);
            };
            hooks.listens = [this](const Scene::eRegisteredEntity& entity) { return Find(entity).listens; };
            hooks.threshold = [this](const Scene::eRegisteredEntity& entity) { return Find(entity).threshold; };
            hooks.deliver = [this](Scene::eRegisteredEntity& entity, const Scene::SignalNotice& notice) { Find(entity).heard.push_back(notice); };
            hooks.zones = [this](const Scene::SignalNotice& notice) { zoneNotices.push_back(notice); };
        }
        void TearDown() override
        {
            Scene::SignalHooks() = {};
            Scene::ScenarioHooks() = {};
            Scene::SetSceneManager(nullptr);
            eSceneFixture::TearDown();
        }
        eListener& Find(const Scene::eRegisteredEntity& entity)
        {
            for (eListener& listener : listeners)
                if (&listener.entity == &entity)
                    return listener;
            throw std::logic_error("not a listener");
        }
        eListener& Listener(float threshold)
        {
            eListener& listener = listeners.emplace_back();
            listener.threshold = threshold;
            return listener;
        }

        Scene::eManager* manager = nullptr;
        std::deque<eListener> listeners;
        std::vector<float> queried;
        std::vector<Scene::SignalNotice> zoneNotices;
    };

    TEST_F(SceneSignals, SignalsAreReadInLengthUnitsAndUnknownNamesAreErrors)
    {
        struct eCase
        {
            const char* text;
            int32_t kind;
            float radius;
        };
        for (const eCase& c : {eCase{"shot 10", Scene::SIGNAL_SHOT, 200.0f}, {"MOVEMENT 0.5", Scene::SIGNAL_MOVEMENT, 10.0f},
                               {"Ally_Info 2", Scene::SIGNAL_ALLY_INFO, 40.0f}, {"mandie 1", Scene::SIGNAL_MANDIE, 20.0f}})
        {
            eSDLReader reader;
            reader.OpenText(c.text);
            Scene::SceneSignal signal;
            Scene::ReadSignal(signal, reader);
            EXPECT_EQ(signal.kind, c.kind) << c.text;
            EXPECT_FLOAT_EQ(signal.radius, c.radius) << c.text;
        }
        const std::string fatal = KvSceneTest::FatalMessage([] {
            eSDLReader reader;
            reader.OpenText("whisper 3");
            Scene::SceneSignal signal;
            Scene::ReadSignal(signal, reader);
        });
        EXPECT_NE(fatal.find("Unknown signal"), std::string::npos) << fatal;
        EXPECT_EQ(Scene::SignalKindOf("explosion"), Scene::SIGNAL_EXPLOSION);
        EXPECT_STREQ(Scene::SignalKindName(Scene::SIGNAL_SOUND), "sound");
    }

    TEST_F(SceneSignals, OnlyListenersBelowTheRadiusHearAndNeverTheSource)
    {
        eListener& source = Listener(0.0f);
        eListener& below = Listener(199.0f);
        eListener& equal = Listener(200.0f);
        eListener& deaf = Listener(0.0f);
        deaf.listens = false;
        eListener& local = Listener(0.0f);
        local.entity.SetFlag(Scene::ENTITY_LOCAL, true);
        const Scene::SceneSignal shot{Scene::SIGNAL_SHOT, 200.0f};
        int extra = 0;
        Scene::EmitSignal(shot, &source.entity, {1, 2, 3}, &extra);
        EXPECT_TRUE(source.heard.empty()) << "the source never hears its own signal";
        ASSERT_EQ(below.heard.size(), 1u);
        EXPECT_TRUE(equal.heard.empty()) << "the radius must be strictly above the threshold";
        EXPECT_TRUE(deaf.heard.empty());
        EXPECT_TRUE(local.heard.empty());
        EXPECT_EQ(below.heard[0].source, &source.entity);
        EXPECT_EQ(below.heard[0].extra, &extra);
        EXPECT_FLOAT_EQ(below.heard[0].point.z, 3.0f);
        ASSERT_EQ(zoneNotices.size(), 1u) << "the zones get every signal that is not dropped";

        source.entity.isGameEntity = false;
        Scene::EmitSignal(shot, &source.entity, {}, nullptr);
        EXPECT_EQ(below.heard.back().source, nullptr) << "a source that is not a game entity is none";

        // Dropped: outside game mode, or from a local entity.
        const size_t zones = zoneNotices.size();
        Scene::EmitSignal(shot, &local.entity, {}, nullptr);
        manager->inGameMode = false;
        Scene::EmitSignal(shot, nullptr, {}, nullptr);
        EXPECT_EQ(zoneNotices.size(), zones);
        EXPECT_EQ(queried.size(), 2u);
    }

    // A data object holding a message, as the mission command does.
    struct eHolder : DDA::eServer
    {
        const char* GetClassName() const override { return "holder"; }
        void Properties() override { message.Properties(); }
        Scene::ScenarioMessage message;
    };

    std::string Written(eHolder& holder)
    {
        IO::eMemoryStream memory;
        {
            eSDLWriter writer(memory);
            writer.BeginBlock().WriteWord("cmd").NewLine();
            holder.Write(writer);
            writer.EndBlock().NewLine();
            writer.Close();
        }
        return memory.Content();
    }

    TEST_F(SceneSignals, AScenarioMessageWritesOnlyWhatDiffersFromItsDefaults)
    {
        eHolder fresh;
        const std::string empty = Written(fresh);
        EXPECT_EQ(empty.find('{', 1), std::string::npos) << "a reset message writes no property: " << empty;

        eHolder holder;
        holder.message.text = "mission/intro";
        holder.message.smoothEnd = false;
        holder.message.quantMode = 0;
        holder.message.cameraPath = Helper::eRemapableId("Intro");
        holder.message.doNotStoreCamera = true;
        const std::string text = Written(holder);
        for (const char* expected : {"mission/intro", "smooth_end", "quant_mode", "name", "do_not_store_camera"})
            EXPECT_NE(text.find(expected), std::string::npos) << expected << " in " << text;
        for (const char* absent : {"smooth_begin", "loop", "sound", "event_on_next", "force_auto_complete"})
            EXPECT_EQ(text.find(absent), std::string::npos) << absent << " in " << text;

        eHolder back;
        eSDLReader reader;
        reader.OpenText(text, "cmd");
        back.Read(reader);
        EXPECT_EQ(back.message.text, "mission/intro");
        EXPECT_FALSE(back.message.smoothEnd);
        EXPECT_TRUE(back.message.smoothBegin);
        EXPECT_EQ(back.message.quantMode, 0);
        EXPECT_EQ(back.message.cameraPath.tag.ToString(), "intro");
        EXPECT_TRUE(back.message.doNotStoreCamera);
    }

    TEST_F(SceneSignals, MessagesPauseStoreAndRestoreTheCameraAsTheyAsk)
    {
        std::vector<std::string> log;
        Scene::eScenarioHooks& hooks = Scene::ScenarioHooks();
        hooks.playSound2D = [&](const eResourceName& sound) { log.push_back("sound " + sound.Path()); };
        hooks.storeCamera = [&] { log.push_back("store"); };
        hooks.playPath = [&](const eTag& path, uint32_t flags) { log.push_back("play " + path.ToString() + " " + std::to_string(flags)); };
        hooks.stopPath = [&] { log.push_back("stop"); };
        hooks.restoreCamera = [&](bool smooth) { log.push_back(smooth ? "restore smoothly" : "restore at once"); };
        struct eScenarioListener : eEventable
        {
            std::vector<bool> heard;
            eScenarioListener() { Subscribe(Events::Dialog::cmScenario::kId); }
            void OnEvent(eEvent& event) override
            {
                if (auto* scenario = EventAs<Events::Dialog::cmScenario>(event))
                    heard.push_back(scenario->Get<0>());
            }
        } listener;

        const int owner = 0;
        Scene::ScenarioMessage message;
        message.sound = eResourceName("/sound/intro");
        message.cameraPath = Helper::eRemapableId("3");
        message.loop = true;
        message.quantMode = 0;
        message.smoothEnd = false;
        Scene::StartScenarioMessage(message, &owner);
        EXPECT_TRUE(Core::QuantControl().IsPausedBy(&owner)) << "a disabled quant mode pauses the battle";
        EXPECT_TRUE(Scene::ScenarioState());
        Scene::FinishScenarioMessage(message, &owner);
        EXPECT_FALSE(Core::QuantControl().IsPaused());
        EXPECT_EQ(log, (std::vector<std::string>{"sound /sound/intro", "store", "play 3 7", "stop", "restore at once"}));
        EXPECT_EQ(listener.heard, (std::vector<bool>{true, false}));
        EXPECT_TRUE(message.cameraPath.IsEmpty()) << "reset after its end";
        EXPECT_EQ(message.quantMode, 1);

        log.clear();
        message.cameraPath = Helper::eRemapableId("5");
        message.doNotStoreCamera = true;
        message.notSynced = true;
        message.smoothBegin = false;
        Scene::StartScenarioMessage(message, &owner);
        EXPECT_FALSE(Core::QuantControl().IsPaused()) << "the default quant mode lets the battle go on";
        Scene::FinishScenarioMessage(message, &owner);
        EXPECT_EQ(log, (std::vector<std::string>{"play 5 0", "stop", "restore smoothly"})) << "the key frame stored last comes back";

        log.clear();
        Scene::StartScenarioMessage(message, &owner);
        Scene::FinishScenarioMessage(message, &owner);
        EXPECT_EQ(log, std::vector<std::string>{"stop"}) << "no camera path: nothing stored or restored";
        EXPECT_FALSE(message.CameraFinished());

        hooks.gameClientServicePause = [&](bool pause) {
            log.push_back(pause ? "service pause" : "service resume");
            return true;
        };
        log.clear();
        message.quantMode = 0;
        Scene::StartScenarioMessage(message, &owner);
        EXPECT_FALSE(Core::QuantControl().IsPaused()) << "on a server-process master the service pauses";
        Scene::FinishScenarioMessage(message, &owner);
        EXPECT_EQ(log, (std::vector<std::string>{"service pause", "service resume", "stop"}));
        Core::QuantControl().ResetAll();
    }
}
