#include "app/game_hooks.h"

#include "base/app_events.h"
#include "base/app_main.h"
#include "base/console_writer.h"
#include "base/crash_report.h"
#include "base/engine_init.h"
#include "data/registry.h"
#include "entity/entity_scene.h"
#include "entity/interaction/interaction_table.h"
#include "actor/actor_services.h"
#include "actor/pather/pather_services.h"
#include "actor/perception/perception_services.h"
#include "data/engine_start.h"
#include "io/io_init.h"
#include "mod/mod.h"
#include "scene/loading_tips.h"
#include "scene/scene_files.h"
#include "zel/render/bitmap_loading.h"
#include "zel/render/light_view.h"
#include "zel/render/render_context.h"
#include "l10n/localization_manager.h"
#include "l10n/xliff_file.h"
#include "data/active_template.h"
#include "core/debug_print.h"
#include "base/event_router.h"
#include "base/main_thread.h"
#include "platform/thread.h"
#include "device/device_registry.h"
#include "device/input/input_devices.h"
#include "device/input/window_messages.h"
#include "device/screen.h"
#include "device/window.h"
#include "gui/gui_manager.h"
#include "gui/screenshots.h"
#include "mission/mission_logic.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <string>

namespace App
{
    namespace
    {
        // Answers cmQuit until the front-end's shutdown manager takes the job over.
        class eShutdownStandIn : public eEventable
        {
        public:
            eShutdownStandIn() { Subscribe(Events::cmQuit::kId); }

            void OnEvent(eEvent& event) override
            {
                if (event.id != Events::cmQuit::kId)
                    return;
                if (shuttingDown)
                {
                    DebugPrint("Exit failed: application already exiting");
                    return;
                }
                shuttingDown = true;
                Events::cmShutdownStart start;
                SendEvent(start);
                Events::cmShutdownFinish finish;
                SendEvent(finish);
                Core::SetQuitEvent();
            }

        private:
            bool shuttingDown = false;
        };

        // A console command line typed on standard input, delivered on "main_loop".
        class eConsoleLineEvent : public eEvent
        {
        public:
            explicit eConsoleLineEvent(std::string line) : eEvent(EventIdByName("app.console_line")), line(std::move(line)) {}
            std::unique_ptr<eEvent> Clone() const override { return std::make_unique<eConsoleLineEvent>(*this); }
            std::string line;
        };

        class eConsoleLineRunner : public eEventable
        {
        public:
            void OnEvent(eEvent& event) override
            {
                if (event.id == EventIdByName("app.console_line"))
                    Core::MainLoopHooks().ExecuteConsoleLine(static_cast<eConsoleLineEvent&>(event).line);
            }
        };

        // Reads standard input line by line while the game runs. Without input (closed, at its
        // end, or /dev/null) it simply stops reading: the game keeps running.
        class eConsoleInput
        {
        public:
            void Start(eConsoleLineRunner* target)
            {
                // A game started in the background of a shell must not be stopped for reading the
                // terminal: the read then fails and the reader simply ends.
                std::signal(SIGTTIN, SIG_IGN);
                runner = target;
                stop = false;
                Core::CreateEngineThread(thread, [this] { Read(); }, "console_input");
                thread.Release();
            }

            void Stop()
            {
                stop = true;
                thread.Join();
            }

        private:
            void Read()
            {
                std::string pending;
                while (!stop && !Core::IsQuitRequested())
                {
                    pollfd input{0, POLLIN, 0};
                    int ready = poll(&input, 1, 100);
                    if (ready < 0)
                        continue;
                    if (ready == 0)
                        continue;
                    if (!(input.revents & POLLIN))
                        return;
                    char buffer[256];
                    ssize_t got = ::read(0, buffer, sizeof buffer);
                    if (got <= 0)
                        return;
                    pending.append(buffer, static_cast<size_t>(got));
                    for (size_t end; (end = pending.find('\n')) != std::string::npos;)
                    {
                        std::string line = pending.substr(0, end);
                        pending.erase(0, end + 1);
                        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
                            line.pop_back();
                        if (!line.empty())
                            PostEvent(eConsoleLineEvent(line), runner);
                    }
                }
            }

            Platform::eThread thread;
            eConsoleLineRunner* runner = nullptr;
            std::atomic<bool> stop{false};
        };

        // The screen's part of the frame start: a pending size or mode is applied before a frame
        // that draws; a full-screen window that lost the foreground goes through windowed mode.
        class eScreenFrameStart : public eEventable
        {
        public:
            eScreenFrameStart() { Subscribe(Events::cmFrameStart::kId); }
            ~eScreenFrameStart() override { Subscribe(Events::cmFrameStart::kId, false); }
            void OnEvent(eEvent& event) override
            {
                auto* start = EventAs<Events::cmFrameStart>(event);
                if (!start)
                    return;
                Device::eWindowMain& window = Device::MainWindow();
                if (!window.minimised.load() && !window.active.load() && window.windowMode == 1)
                    eScreen::HandleMinimize();
                else if (!window.minimised.load() && (start->Get<0>() & Core::FRAME_RENDER))
                    eScreen::ApplyPendingReset();
                else
                    eScreen::HandleMinimize();
            }
        };

        class eGameHooks : public Core::eMainLoopHooks
        {
        public:
            void CreateMainWindow() override { Device::MainWindow().Create(); }
            void ReleaseMainWindow() override
            {
                Device::Input::eWindowMessage terminate;
                terminate.message = Device::WM_TERMINATE;
                Device::MainWindow().Procedure(terminate);
                Device::MainWindow().Release();
            }
            void InitGUIDesktop() override { ::InitGUIDesktop(); }
            void UpdateGUI() override { ::UpdateGUI(); }
            void PollInputDevices(bool skip) override { Device::PollInputDevices(skip); }
            void UpdateCursor() override { ApplyCursor(); }
            void CursorTimerTick() override { UpdateSystemCursor(); }
            void TakeScreenshot() override { TakeAutoScreenshot(); }

            void CoreInit() override
            {
                eMainLoopHooks::CoreInit();
                shutdown = std::make_unique<eShutdownStandIn>();
                consoleRunner = std::make_unique<eConsoleLineRunner>();
                console.Start(consoleRunner.get());
            }

            // Lines of the console run as console command lines (the built-in "q" and "exec" ...).
            void ExecuteConsoleLine(const std::string& line) override
            {
                consoleContext.error.clear();
                ActiveTemplate::Execute(consoleContext, line);
                if (!consoleContext.error.empty())
                    Console::eWriter(Console::e_error) << consoleContext.error;
            }

            void CoreDone() override
            {
                ::DoneGUIDesktop();
                console.Stop();
                consoleRunner.reset();
                shutdown.reset();
                eMainLoopHooks::CoreDone();
            }

        private:
            ActiveTemplate::eContext consoleContext;
            std::unique_ptr<eShutdownStandIn> shutdown;
            std::unique_ptr<eConsoleLineRunner> consoleRunner;
            eConsoleInput console;
        };
    }

    void InstallGameHooks()
    {
        static eGameHooks hooks;
        Core::SetMainLoopHooks(&hooks);
        Debug::Dump::SetFullDumpSwitchSource([] { return eRegistry::Root().Find("cmdline/advanced_crashdump") != nullptr; });
        // Mounting the resource tree, the registry and the console scripts in their start-up steps.
        EngineStart::InstallEngineStart();
        // The mods are found again before the base folder is mounted.
        Core::SetEngineStep("io:init", [] {
            Mod::Rescan();
            IO::Init();
        });
        // The texts shown to the player: at start-up and again with every reload of the game data.
        Core::SetEngineStep("xml:init", [] { Text::StartXmlParser(); });
        Core::SetEngineStep("xml:done", [] { Text::StopXmlParser(); });
        Core::SetEngineStep("localization", [] { Text::LoadLocalization(); });
        // What the scene asks of its file bookkeeping and of the entity model.
        Scene::InstallSceneFileServices();
        Entity::InstallSceneServices();
        Interaction::InstallSceneServices();
        Actor::InstallActorServices();
        Helper::InstallMissionServices();
        Entity::InstallEngineSteps();
        Pather::InstallPatherServices();
        Perception::InstallPerceptionServices();
        // The frame executors' drawing: the paint and frame contexts, and the quant thread's context.
        Render::InstallRenderFrame();
        InstallBitmapPreloadHooks();
        // Light views refresh their records in the scene's light phase.
        Render::InstallLightServices();
        // The screen device and the main window.
        Core::SetEngineStep("screen:create", [] {
            eScreen::Create();
            static eScreenFrameStart frameStart;
        });
        Core::SetEngineStep("screen:destroy", [] { eScreen::Destroy(); });
        Core::SetEngineStep("window:show", [] {
            Device::WindowBackend().Send([] { Device::MainWindow().Show(); });
        });
        // The unit constants once more after the start-up script (they must come out the same).
        Core::SetEngineStep("scene:load tips", [] {
            Device::InitUnitConstants();
            Scene::LoadTips();
        });
    }
}
