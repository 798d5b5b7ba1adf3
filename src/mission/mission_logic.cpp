#include "mission/mission_logic.h"

#include "base/syncer.h"
#include "core/console_variable.h"
#include "core/report.h"
#include "data/active_template.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "mission/script_function.h"
#include "mission/script_thread.h"
#include "mission/trigger.h"
#include "scene/scene_events.h"
#include "scene/scene_files.h"
#include "scene/scene_manager.h"
#include "scene/scene_services.h"

#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace Helper
{
    namespace MissionDetail
    {
        // The sections of the containers that come with later subsystems: kept as read, written
        // back in their place. Reading adds, as the containers themselves do.
        enum eKeptSection
        {
            KEPT_EDIFICE,
            KEPT_EVENT,
            KEPT_ZONE,
            KEPT_TASKS,
            KEPT_REINFORCEMENTS,
            KEPT_CAMERAS,
            KEPT_VARS,
            KEPT_MISSION_OPTIONS,
            KEPT_WAYPOINTS,
            KEPT_MODIFIERS,
            KEPT_COUNT,
        };
        constexpr const char* kKeptWords[KEPT_COUNT] = {"edifice", "event",    "zone",    "tasks",           "reinforcements",
                                                        "cameras", "vars",     "mission_options", "waypoints", "modifiers"};
        // Sections of objects (one block per object) are left out when there is none; the sections
        // of the reflected vectors are always written.
        constexpr bool kPerObject[KEPT_COUNT] = {false, true, true, false, false, false, false, false, true, false};

        class eKeptSections : public eHelpers
        {
        public:
            eKeptSections()
            {
                Subscribe(Events::Scene::cmSceneCreate::kId);
                Subscribe(Events::Scene::cmSceneDestroy::kId);
            }
            void OnEvent(eEvent& event) override
            {
                if (event.id == Events::Scene::cmSceneCreate::kId)
                    outcome = 0;
                else if (event.id == Events::Scene::cmSceneDestroy::kId)
                    for (auto& list : sections)
                        list.clear();
            }
            void Write(eSDLWriter& writer, int section) const
            {
                bool written = false;
                for (const Scene::eKeptTokens& tokens : sections[section])
                {
                    // An empty section adds nothing: it is the section's empty form below.
                    if (tokens.tokens.empty())
                        continue;
                    writer.BeginBlock().WriteWord(kKeptWords[section]);
                    tokens.Write(writer);
                    writer.EndBlock().NewLine();
                    written = true;
                }
                if (!written && !kPerObject[section])
                    writer.BeginBlock().WriteWord(kKeptWords[section]).NewLine().EndBlock().NewLine();
            }

            std::array<std::vector<Scene::eKeptTokens>, KEPT_COUNT> sections;
            int32_t outcome = 0;
        };

        // The containers, made in the order in which they subscribe to the scene's events.
        struct eContainers
        {
            eKeptSections kept;
            eTriggers triggers;
            C_Functions functions;
            Thread::eManager threads;
        };

        eContainers& Containers()
        {
            static eContainers containers;
            return containers;
        }
        const bool containersMade = (Containers(), true);

        thread_local eSDLReader* currentReader = nullptr;

        Core::eConsoleInt dbg_cameraTerm("dbg_cameraTerm", 0);
        Core::eConsoleInt v_interior("v_interior", 1);
        Core::eConsoleInt g_mineApStep("g_mineApStep", 40);
        Core::eConsoleInt g_mineAtStep("g_mineAtStep", 50);
        // The mine fields answer these once they exist.
        void MineFieldsAbsent(ActiveTemplate::eArgs&) {}
        ActiveTemplate::eAtomRegistration g_defuse("g_defuse", &MineFieldsAbsent, "");
        ActiveTemplate::eAtomRegistration g_mineP("g_mineP", &MineFieldsAbsent, "");

        int KeptIndex(const std::string& word)
        {
            for (int i = 0; i < KEPT_COUNT; ++i)
                if (word == kKeptWords[i])
                    return i;
            return -1;
        }

        void WriteVectorSection(eSDLWriter& writer, const char* word, const std::function<void()>& content)
        {
            writer.BeginBlock().WriteWord(word).NewLine();
            content();
            writer.EndBlock().NewLine();
        }
    }

    eTriggers& Triggers() { return MissionDetail::Containers().triggers; }
    C_Functions& Functions() { return MissionDetail::Containers().functions; }
    Thread::eManager& Thread::Manager() { return MissionDetail::Containers().threads; }
    int32_t& MissionOutcome() { return MissionDetail::Containers().kept.outcome; }

    eReadScope::eReadScope(eSDLReader& reader) : previous(MissionDetail::currentReader) { MissionDetail::currentReader = &reader; }
    eReadScope::~eReadScope() { MissionDetail::currentReader = previous; }

    void DataError(const char* source, int32_t line, const std::string& message)
    {
        if (eSDLReader* reader = MissionDetail::currentReader)
            reader->ReportError(source, line, message);
        FatalErrorString(source, uint32_t(line), message, APP_ERROR);
    }

    int32_t SavedSecondsToQuants(float seconds) { return int32_t(std::lround(double(seconds) * 1000.0)); }

    void LoadMissionLogic(eSDLReader& reader)
    {
        eReadScope scope(reader);
        // Inside the logic a block labelled "#" is a disabled element, read as such, not skipped.
        struct eObjectRead
        {
            eSDLReader& reader;
            explicit eObjectRead(eSDLReader& r) : reader(r) { reader.PushObjectRead(1); }
            ~eObjectRead() { reader.PopObjectRead(); }
        } objectRead(reader);
        auto& containers = MissionDetail::Containers();
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const std::string word = reader.ReadIdentifier(true);
            if (word == "triggers")
                containers.triggers.ReadSection(reader);
            else if (word == "functions")
                containers.functions.ReadSection(reader);
            else if (const int kept = MissionDetail::KeptIndex(word); kept >= 0)
            {
                Scene::eKeptTokens tokens;
                tokens.ReadRest(reader);
                containers.kept.sections[size_t(kept)].push_back(std::move(tokens));
                continue;
            }
            else
                reader.ReportError("eHelper", 50, "unexpected token");
            reader.ReadBlockEnd();
        }
    }

    void WriteMissionLogic(eSDLWriter& writer, int flags)
    {
        using namespace MissionDetail;
        const eContainers& containers = Containers();
        if (flags & 1)
            containers.kept.Write(writer, KEPT_EDIFICE);
        if (!(flags & 2))
            return;
        for (int section : {KEPT_EVENT, KEPT_ZONE, KEPT_TASKS, KEPT_REINFORCEMENTS, KEPT_CAMERAS, KEPT_VARS})
            containers.kept.Write(writer, section);
        WriteVectorSection(writer, "functions", [&] { containers.functions.WriteSection(writer); });
        containers.kept.Write(writer, KEPT_MISSION_OPTIONS);
        WriteVectorSection(writer, "triggers", [&] { containers.triggers.WriteSection(writer); });
        containers.kept.Write(writer, KEPT_WAYPOINTS);
        containers.kept.Write(writer, KEPT_MODIFIERS);
    }

    void SyncMissionLogic(eSyncer& syncer)
    {
        syncer.SyncInt("Helper::MissionOutcome()", &MissionOutcome(), __FILE__, __LINE__);
        const eTriggers& triggers = Triggers();
        for (size_t i = 0; i < triggers.size(); ++i)
        {
            const eTrigger& trigger = *triggers.At(i);
            syncer.SyncBool("Helper::eTrigger::on", &trigger.on, __FILE__, __LINE__);
            syncer.SyncUInt("Helper::eTrigger::nextCheck", &trigger.nextCheck, __FILE__, __LINE__);
            syncer.SyncBool("Helper::eCondition::failed", &trigger.condition.failed, __FILE__, __LINE__);
        }
        Thread::SyncThreads(syncer);
    }

    void InstallMissionServices()
    {
        Scene::SetServiceHook(Scene::eService::MissionTriggers, [](const char*) { Triggers().Quant(); });
        Scene::Queries().checkMission = [](eSyncer& syncer) { SyncMissionLogic(syncer); };
        Scene::SetSceneBlockOwner(Scene::kwHelpers, {[](eSDLReader& reader, int) { LoadMissionLogic(reader); },
                                                     [](eSDLWriter& writer, int phase) {
                                                         if (phase == 1 || phase == 2)
                                                             WriteMissionLogic(writer, phase);
                                                     }});
        // Only the game file keeps threads.
        Scene::SetSceneBlockOwner(Scene::kwThreads, {[](eSDLReader& reader, int) {
                                                         eReadScope scope(reader);
                                                         Thread::ReadThreads(reader);
                                                     },
                                                     [](eSDLWriter& writer, int phase) {
                                                         if (phase == 0)
                                                             Thread::WriteThreads(writer);
                                                     }});
    }
}
