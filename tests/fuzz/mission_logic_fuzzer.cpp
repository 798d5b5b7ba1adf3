// A mission's logic block and a saved game's threads from hostile text, as a map, a mod or a save
// gives them: sections, triggers with conditions and their terms, statement trees, functions, and
// the thread records with their paths and per-statement values. The readers run in exception mode:
// a data error is an accepted ending. What was read must survive the trigger pass and the threads
// for a few steps, and what it writes must read back into containers that write the same; a fatal
// report, a crash, undefined arithmetic, a hang or unbounded memory is a finding.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/event.h"
#include "base/quant_control.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "fuzz_support.h"
#include "io/stream.h"
#include "mission/mission_logic.h"
#include "mission/script_thread.h"
#include "mission/trigger.h"
#include "scene/scene_events.h"
#include "scene/scene_manager.h"

namespace
{
    // Logic and threads: the text's part before a line "====" is the logic, the rest the threads.
    bool Read(const std::string& logic, const std::string& threads)
    {
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        try
        {
            reader.OpenText(logic);
            Helper::LoadMissionLogic(reader);
            reader.Close();
            eSDLReader saved(eSDLReader::ERROR_EXCEPTION);
            saved.OpenText(threads);
            Helper::eReadScope scope(saved);
            Helper::Thread::ReadThreads(saved);
            saved.Close();
        }
        catch (const eSDLError&)
        {
            return false;
        }
        return true;
    }

    std::string Write()
    {
        IO::eMemoryStream stream(256);
        {
            eSDLWriter writer(stream);
            Helper::WriteMissionLogic(writer, 3);
            writer.Close();
        }
        return stream.Content();
    }

    void Reset()
    {
        Events::Scene::cmSceneDone done;
        SendEvent(done);
        Events::Scene::cmSceneDestroy destroy;
        SendEvent(destroy);
    }

    // Saves keep the triggers' timing only in game mode. The scene's tear-down in Reset drops its
    // manager, so each read starts with one of its own, in game mode, and both writes compared
    // below are made in it.
    void EnterGameMode()
    {
        if (!Scene::SceneManager())
            Scene::CreateSceneManager("default", true);
        Scene::SceneManager()->inGameMode = true;
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        EnterGameMode();
        const std::string text(reinterpret_cast<const char*>(data), size);
        const size_t split = text.find("====");
        const std::string logic = text.substr(0, split);
        const std::string threads = split == std::string::npos ? std::string() : text.substr(split + 4);
        Core::QuantControl().ResetClock();
        if (Read(logic, threads))
        {
            for (int32_t step = 0; step < 4; ++step)
            {
                Core::QuantControl().SetCounter(Core::QuantControl().Counter() + 100);
                Helper::Triggers().Quant();
                Helper::Thread::Manager().Quant();
            }
            const std::string written = Write();
            Reset();
            EnterGameMode();
            KV_FUZZ_CHECK(Read(written, ""));
            KV_FUZZ_CHECK(Write() == written);
        }
        Reset();
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .run = &FuzzInput};
