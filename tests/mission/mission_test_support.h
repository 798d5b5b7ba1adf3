#pragma once
// A running scene in game mode with the mission logic's hooks installed, fixture terms and
// commands whose results the tests set and whose runs they read, and the text helpers of the
// block format.

#include <gtest/gtest.h>

#include "base/quant_control.h"
#include "core/report.h"
#include "data/dda/accessors.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "io/stream.h"
#include "mission/command.h"
#include "mission/mission_logic.h"
#include "mission/script_function.h"
#include "mission/script_thread.h"
#include "mission/term.h"
#include "mission/trigger.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "scene/scene_services.h"
#include "scene/scene_variables.h"
#include "support/scene_step.h"
#include "text/randomizer.h"

#include <array>
#include <string>
#include <vector>

namespace KvMissionTest
{
    // The "probe" term: true or false as the test sets its slot; counts its evaluations.
    struct eProbes
    {
        std::array<bool, 16> value{};
        std::array<int32_t, 16> evaluations{};
        std::array<int32_t, 16> prepared{};
        std::array<int32_t, 16> rearmed{};
        void Reset() { *this = eProbes(); }
    };
    inline eProbes& Probes()
    {
        static eProbes probes;
        return probes;
    }

    class eTerm_probe : public Helper::eTerm
    {
    public:
        const char* Keyword() const override { return "probe"; }
        void Properties() override
        {
            eTerm::Properties();
            DDA::Property("slot", slot, DDA::Attr().Written(slot != 0));
        }
        void Prepare() override { ++Probes().prepared[Index()]; }
        void Rearm() override { ++Probes().rearmed[Index()]; }
        bool Evaluate(const Helper::eContext&) override
        {
            ++Probes().evaluations[Index()];
            return Probes().value[Index()];
        }
        size_t Index() const { return size_t(slot) % 16; }
        int32_t slot = 0;
    };
    inline Helper::eTerm* MakeProbe() { return new eTerm_probe(); }

    // The "log" command: writes its text and the quant it ran at.
    inline std::vector<std::string>& Log()
    {
        static std::vector<std::string> log;
        return log;
    }
    class eCmd_log : public Helper::eCommand
    {
    public:
        explicit eCmd_log(const char* name) : eCommand(name) {}
        void Properties() override { DDA::Property("text", text, DDA::Attr().Written(!text.empty()).Quoted()); }
        void Execute(const Helper::eContext& context) override
        {
            Log().push_back(text + "@" + std::to_string(Core::CurrentQuant()));
            lastContext = context;
        }
        std::string text;
        static inline Helper::eContext lastContext;
    };
    inline Helper::eCommand* MakeLog(const char* name) { return new eCmd_log(name); }

    // Warnings logged while a capture lives.
    class eWarnings
    {
    public:
        eWarnings()
        {
            Lines().clear();
            Core::SetReporter({nullptr, [](const char*, uint32_t, const char* message) { Lines().push_back(message); }, nullptr});
        }
        ~eWarnings() { Core::SetReporter({}); }
        static std::vector<std::string>& Lines()
        {
            static std::vector<std::string> lines;
            return lines;
        }
        size_t Count(const std::string& text) const
        {
            size_t n = 0;
            for (const std::string& line : Lines())
                n += line.find(text) != std::string::npos;
            return n;
        }
    };

    inline std::string WriteLogic(int flags)
    {
        IO::eMemoryStream stream(256);
        {
            eSDLWriter writer(stream);
            Helper::WriteMissionLogic(writer, flags);
            writer.Close();
        }
        return stream.Content();
    }

    inline std::string WriteThreadsText()
    {
        IO::eMemoryStream stream(256);
        {
            eSDLWriter writer(stream);
            Helper::Thread::WriteThreads(writer);
            writer.Close();
        }
        return stream.Content();
    }

    // Reads the body of a "Helpers" block as outside content (exception mode).
    inline void LoadLogic(const std::string& text)
    {
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        reader.OpenText(text);
        Helper::LoadMissionLogic(reader);
        reader.Close();
    }

    inline void LoadThreads(const std::string& text)
    {
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        reader.OpenText(text);
        Helper::eReadScope scope(reader);
        Helper::Thread::ReadThreads(reader);
        reader.Close();
    }

    // The message of the data error a load raises, "" when it loads.
    template <class F>
    std::string DataErrorOf(F&& load)
    {
        try
        {
            load();
        }
        catch (const eSDLError& error)
        {
            return error.Message();
        }
        return "";
    }

    class eMissionFixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            Core::QuantControl().ResetAll();
            Core::QuantControl().ResetClock();
            Scene::ClearServiceHooks();
            Scene::Queries() = {};
            Helper::InstallMissionServices();
            Scene::dev_maxClientQuantThreads = 0;
            Scene::dev_shuffleQuantTasks = 0;
            XRnd::SyncedGlobalRandomizer().SetSeed(12345);
            XRnd::SyncedGlobalRandomizer().SetCount(0);
            Probes().Reset();
            Log().clear();
            manager = Scene::CreateSceneManager("default", true);
            manager->inGameMode = true;
            scene = eReferenced::New<Scene::eScene>();
            Scene::SetCurrentScene(scene);
            scene->SceneCreate();
            Scene::SetSceneStage(Scene::Running);
        }
        void TearDown() override
        {
            Scene::SetSceneStage(Scene::None);
            scene->SceneDestroy();
            Scene::SetCurrentScene(nullptr);
            scene->Release();
            Scene::SetSceneManager(nullptr);
            Scene::ClearServiceHooks();
            Scene::Queries() = {};
            Core::QuantControl().ResetAll();
            Helper::MissionOutcome() = 0;
        }
        void Step(int32_t milliseconds = 40) { KvTest::StepScene(milliseconds); }
        // The scene torn down (the containers empty themselves) and made again, in game mode.
        void Recreate()
        {
            scene->SceneDestroy();
            scene->SceneCreate();
            Scene::SetSceneStage(Scene::Running);
            manager->inGameMode = true;
        }
        void StepUntil(uint32_t quant)
        {
            while (uint32_t(Core::CurrentQuant()) < quant)
                Step();
        }

        Helper::eTermFactory probeFactory{"probe", &MakeProbe};
        Helper::eCommandFactory logFactory{"log", &MakeLog};
        Scene::eManager* manager = nullptr;
        Scene::eScene* scene = nullptr;
    };
}
