#include "base/engine_init.h"

#include "base/app_events.h"
#include "base/console_writer.h"
#include "base/crash_dump.h"
#include "base/debug_stack.h"
#include "base/event_scheduler.h"
#include "base/fatal_error.h"
#include "base/frame_executor.h"
#include "base/game_folders.h"
#include "base/log_channel.h"
#include "base/platform_info.h"
#include "base/quant_control.h"
#include "base/timers.h"
#include "base/version.h"
#include "platform/known_folders.h"
#include "platform/perf_counter.h"
#include "platform/thread.h"
#include "platform/window_backend.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>

namespace Core
{
    namespace EngineInitDetail
    {
        std::mutex& Lock()
        {
            static std::mutex lock;
            return lock;
        }
        std::map<std::string, std::function<void()>>& Installed()
        {
            static std::map<std::string, std::function<void()>> steps;
            return steps;
        }
        std::function<void(const std::string&)>& Observer()
        {
            static std::function<void(const std::string&)> observer;
            return observer;
        }
        std::atomic<int64_t> startTime{0};
        int64_t splashStart = 0;

        // Steps the kernel does itself; the rest are installed by their subsystems.
        std::map<std::string, std::function<void()>>& Kernel()
        {
            static std::map<std::string, std::function<void()>> steps = {
                {"start time", [] { startTime = static_cast<int64_t>(std::time(nullptr)); }},
                {"time base", [] { MarkAppStart(); }},
                {"splash start", [] { splashStart = Platform::PerfCounter(); }},
                {"fp mode", [] { Platform::SetSimulationFpMode(); }},
                {"platform info", [] { Platform::Init(); }},
                {"scene logs", [] { Log::ResetSceneLogs(); }},
                {"splash:mounting", [] { Device::WindowBackend().SetSplashText(kSplashMountingText); }},
                {"splash:starting", [] { Device::WindowBackend().SetSplashText(kSplashStartingText); }},
                {"launch information", [] { LogLaunchInformation(); }},
                {"registry:load", [] { LoadRegistry(); }},
                {"build information", [] { ReadBuildInformation(); }},
                {"ticks per millisecond", [] { InitTicksPerMillisecond(); }},
                {"build lines", [] { WriteBuildLines(); }},
                {"scheduler clock", [] { eEventScheduler::Instance().ResetClock(); }},
                {"splash minimum",
                 [] {
                     // Only a splash window that exists is held up.
                     if (!HasEngineStep("splash:start"))
                         return;
                     while (static_cast<double>(Platform::PerfCounter() - splashStart) / static_cast<double>(Platform::kPerfFrequency) < kSplashMinimumSeconds)
                         Platform::SleepMs(20);
                 }},
                {"frame executors", [] { InstallFrameExecutors(); }},
                {"scheduler clear", [] { eEventScheduler::Instance().Clear(); }},
                {"unload game data", [] { UnloadGameData(); }},
                {"unload game settings", [] { UnloadGameSettings(); }},
                {"load game settings", [] { LoadGameSettings(); }},
                {"frame executors remove", [] { RemoveFrameExecutors(); }},
                {"flush logs", [] { Log::FlushLogs(); }},
                {"shutdown pause", [] { Platform::SleepMs(100); }},
            };
            return steps;
        }

        const std::vector<const std::vector<std::string>*>& AllLists();

        bool IsKnown(const std::string& name)
        {
            for (const std::vector<std::string>* list : AllLists())
                for (const std::string& step : *list)
                    if (step == name)
                        return true;
            return name == "registry:load" || name == "actor components" || name == "mods:reapply";
        }

        void RunStep(const std::string& name)
        {
            std::function<void()> work;
            {
                std::lock_guard<std::mutex> hold(Lock());
                if (Observer())
                    Observer()(name);
                auto installed = Installed().find(name);
                if (installed != Installed().end())
                    work = installed->second;
            }
            if (!work)
            {
                auto kernel = Kernel().find(name);
                if (kernel != Kernel().end())
                    work = kernel->second;
            }
            if (work)
                work();
        }

        void RunSteps(const std::vector<std::string>& steps)
        {
            for (const std::string& step : steps)
                RunStep(step);
        }

        const std::vector<const std::vector<std::string>*>& AllLists()
        {
            static const std::vector<const std::vector<std::string>*> lists = {&CoreInitSteps(), &CoreDoneSteps(), &LoadGameSettingsSteps(),
                                                                             &UnloadGameSettingsSteps(), &LoadGameDataSteps(), &UnloadGameDataSteps()};
            return lists;
        }
    }

    const std::vector<std::string>& CoreInitSteps()
    {
        static const std::vector<std::string> steps = {
            "start time",            // 1
            "time base",             // 2
            "splash start",          // 3
            "fp mode",               // 4
            "com:init",              // 5 (no COM on this system: nothing to do, the step keeps its place)
            "platform info",         // 6
            "xml:init",              // 7
            "scene logs",            // 8
            "store:init",            // 9
            "splash:start",          // 10
            "splash:mounting",       // 11
            "mods:scan",             // 12
            "io:init",               // 13
            "splash:starting",       // 14
            "launch information",    // 15
            "registry:load",         // 16
            "build information",     // 17
            "exec:initialize.at",    // 18
            "profiles:cloud",        // 19
            "profiles:user",         // 20
            "localization",          // 21
            "screen:create",         // 22
            "lod:load",              // 23
            "texture:quality",       // 24
            "fonts:load",            // 25
            "ticks per millisecond", // 26
            "build lines",           // 27
            "scene control:sprite",  // 28
            "scheduler clock",       // 29
            "exec:startup.at",       // 30
            "scene:load tips",       // 31
            "profile:options",       // 32
            "sound:start",           // 33
            "media:start",           // 34
            "splash minimum",        // 35
            "window:show",           // 36
            "splash:close",          // 37
            "frame executors",       // the executors' threads, before the first frame
            "console:start",         // the console input of the headless game
        };
        return steps;
    }

    const std::vector<std::string>& CoreDoneSteps()
    {
        static const std::vector<std::string> steps = {
            "console:stop",
            "frame executors remove",
            "unload game data",      // 1
            "scene control:done",    // 2
            "gui2:done",             // 3
            "gui desktop:done",      // 4
            "fonts:done",            // 5
            "bitmaps:done",          // 6
            "lod:release",           // 7
            "scheduler clear",       // 8
            "profiles:done",         // 9
            "mods:unmount",          // 10
            "io:done",               // 11
            "store:done",            // 12
            "screen:destroy",        // 13
            "registry:clear",        // 14
            "xml:done",              // 15
            "com:done",              // 16 (no COM on this system)
            "shutdown pause",        // 17: threads ended by the steps above finish their last writes
            "flush logs",
        };
        return steps;
    }

    const std::vector<std::string>& LoadGameSettingsSteps()
    {
        static const std::vector<std::string> steps = {"settings:enumerators", "settings:tp control", "settings:ballistics", "settings:colliders",
                                                       "settings:materials", "settings:environment", "settings:stuffs", "settings:visions",
                                                       "settings:detection", "settings:talk", "settings:blows", "settings:abilities",
                                                       "settings:breeds", "settings:target selectors"};
        return steps;
    }

    const std::vector<std::string>& UnloadGameSettingsSteps()
    {
        static const std::vector<std::string> steps = {"unload:cached entities", "unload:environment", "unload:stuffs", "unload:visions",
                                                       "unload:detection", "unload:talk", "unload:blows", "unload:abilities", "unload:breeds",
                                                       "unload:target selectors", "unload:colliders", "unload:ballistics", "unload:materials",
                                                       "unload:tp control", "unload:enumerators"};
        return steps;
    }

    const std::vector<std::string>& LoadGameDataSteps()
    {
        static const std::vector<std::string> steps = {"registry:load", "localization", "data:pages", "data:armies", "data:mp load",
                                                       "data:interactions", "data:entities", "sound:start", "media:start", "data:interface",
                                                       "fonts:load", "data:market", "data:skin", "data:release media", "data:texture map",
                                                       "data:grass", "data:textures", "load game settings", "data:entity manager"};
        return steps;
    }

    const std::vector<std::string>& UnloadGameDataSteps()
    {
        static const std::vector<std::string> steps = {"unload:texture sets", "unload:grass", "unload:interactions", "unload:entities",
                                                       "unload:entity manager", "unload:interface", "data:release media", "unload:pages",
                                                       "unload game settings", "unload:texture map", "media:stop", "sound:stop",
                                                       "unload:mp", "unload:armies", "fonts:release"};
        return steps;
    }

    void SetEngineStep(const std::string& name, std::function<void()> work)
    {
        if (!EngineInitDetail::IsKnown(name))
            KV_FATAL("Unknown engine step \"" + name + "\"");
        std::lock_guard<std::mutex> hold(EngineInitDetail::Lock());
        if (work)
            EngineInitDetail::Installed()[name] = std::move(work);
        else
            EngineInitDetail::Installed().erase(name);
    }

    bool HasEngineStep(const std::string& name)
    {
        std::lock_guard<std::mutex> hold(EngineInitDetail::Lock());
        return EngineInitDetail::Installed().count(name) != 0;
    }

    void SetEngineStepObserver(std::function<void(const std::string&)> observer)
    {
        std::lock_guard<std::mutex> hold(EngineInitDetail::Lock());
        EngineInitDetail::Observer() = std::move(observer);
    }

    void EngineInit()
    {
        eScope scope("core:init");
        EngineInitDetail::RunSteps(CoreInitSteps());
    }

    void EngineDone()
    {
        eScope scope("core:done");
        EngineInitDetail::RunSteps(CoreDoneSteps());
    }

    void LoadGameSettings() { EngineInitDetail::RunSteps(LoadGameSettingsSteps()); }
    void UnloadGameSettings() { EngineInitDetail::RunSteps(UnloadGameSettingsSteps()); }

    void ReloadGameSettings()
    {
        UnloadGameSettings();
        LoadGameSettings();
        EngineInitDetail::RunStep("actor components");
    }

    void LoadGameData() { EngineInitDetail::RunSteps(LoadGameDataSteps()); }
    void UnloadGameData() { EngineInitDetail::RunSteps(UnloadGameDataSteps()); }

    void ReloadGameData()
    {
        UnloadGameData();
        EngineInitDetail::RunStep("mods:reapply");
        LoadGameData();
    }

    void LoadRegistry()
    {
        // The registry's own layer installs the work under "registry:load"; without it the kernel
        // only announces that the (empty) registry is ready.
        std::function<void()> work;
        {
            std::lock_guard<std::mutex> hold(EngineInitDetail::Lock());
            auto installed = EngineInitDetail::Installed().find("registry:load");
            if (installed != EngineInitDetail::Installed().end())
                work = installed->second;
        }
        if (work)
            work();
        else
        {
            Events::cmRegistryInit event;
            SendEvent(event);
        }
    }

    double ProcessUptime()
    {
        int64_t start = EngineInitDetail::startTime.load();
        if (start == 0)
            return 0.0;
        return static_cast<double>(static_cast<int64_t>(std::time(nullptr)) - start);
    }

    void SetProcessStartTime(int64_t unixSeconds) { EngineInitDetail::startTime = unixSeconds; }

    std::string ProcessUptimeText(double seconds)
    {
        int64_t whole = static_cast<int64_t>(seconds);
        int64_t ofDay = whole % 86400;
        char text[64];
        std::snprintf(text, sizeof text, "Process is running for %02d:%02d:%02d", static_cast<int>(ofDay / 3600), static_cast<int>(ofDay / 60 % 60),
                      static_cast<int>(ofDay % 60));
        return text;
    }

    std::string MemorySizeText(uint64_t bytes) { return Debug::Dump::SizeText(bytes); }

    void LogLaunchInformation()
    {
        Console::eWriter(Console::e_system) << "Launch information:";
        Console::eWriter(Console::e_system) << "CWD: " << CurrentDirectory();
        Console::eWriter(Console::e_system) << "CMD: " << Platform::CommandLineText();
        Console::eWriter(Console::e_system) << "CONFIG: " << UserDataFolder();
        Console::eWriter(Console::e_system) << "OS: " << Platform::OsVersionName();
        Console::eWriter(Console::e_system) << "CPU: " << Platform::CpuBrandName();
        Console::eWriter(Console::e_system) << "Memory: " << MemorySizeText(Platform::TotalPhysicalMemory());
    }
}
