#include "base/app_main.h"

#include "base/app_events.h"
#include "base/crash_handler.h"
#include "core/debug_print.h"
#include "base/debug_stack.h"
#include "base/event_router.h"
#include "base/main_thread.h"
#include "base/memory_allocator.h"
#include "platform/event.h"
#include "platform/quit_signals.h"
#include "platform/single_instance.h"
#include "platform/thread.h"
#include "platform/window_backend.h"
#include "text/randomizer.h"
#include "text/unicode_utils.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <ctime>

namespace Core
{
    namespace
    {
        std::atomic<Platform::eEvent*> quitEvent{nullptr};
        Platform::eSingleInstance instanceSection;
        bool anotherInstance = false;

        eMainThread mainThreadTask;

        eTaskThread& MainLoopThread()
        {
            static eTaskThread thread("main_loop", &mainThreadTask, 0, THREAD_ROLE_MAIN_LOOP);
            return thread;
        }

        uint32_t AppTickCount()
        {
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000);
        }

        // The window thread's timer: the GUI cursor, activation by another start, quit signals.
        void WindowTimerTick()
        {
            static int handledSignals = 0;
            MainLoopHooks().CursorTimerTick();
            if (instanceSection.PollActivation())
                Device::WindowBackend().Activate();
            int signals = Platform::QuitSignalCount();
            if (signals != handledSignals)
            {
                if (handledSignals == 0)
                    PostEvent(Events::cmQuit());
                else
                    SetQuitEvent();
                handledSignals = signals;
            }
        }

        bool AppHasSwitch(int argc, char** argv, const char* name)
        {
            for (int i = 1; i < argc; ++i)
                if (argv[i] && std::strcmp(argv[i], name) == 0)
                    return true;
            return false;
        }
    }

    void CreateQuitEvent()
    {
        delete quitEvent.exchange(new Platform::eEvent(true, false));
    }

    void CloseQuitEvent()
    {
        delete quitEvent.exchange(nullptr);
    }

    bool IsQuitRequested()
    {
        Platform::eEvent* event = quitEvent.load();
        return event && event->Wait(0);
    }

    void SetQuitEvent()
    {
        if (Platform::eEvent* event = quitEvent.load())
            event->Set();
        // An idle frame loop waits for posted events: it must see the quit at once.
        eEventRouter::Instance().Wake();
    }

    bool OpenInstanceSection()
    {
        // KOLVARN_INSTANCE_NAME keeps side-by-side runs apart (tests of several builds at once).
        const char* name = std::getenv("KOLVARN_INSTANCE_NAME");
        std::string instanceName = name && *name ? name : Platform::eSingleInstance::DefaultName();
        anotherInstance = instanceSection.Open(instanceName) == Platform::eSingleInstance::eOpenResult::Another;
        return !anotherInstance;
    }

    bool AnotherInstanceFound()
    {
        return anotherInstance;
    }

    void ActivateFirstInstance()
    {
        instanceSection.NotifyFirst();
    }

    void CloseInstanceSection()
    {
        instanceSection.Close();
        anotherInstance = false;
    }

    void AppMain(int argc, char** argv)
    {
        CreateQuitEvent();
        if (!AppHasSwitch(argc, argv, "-multi_instance"))
            OpenInstanceSection();
        if (AnotherInstanceFound())
        {
            DebugPrint("Another game process found. Switching to it");
            ActivateFirstInstance();
        }
        else
        {
            Platform::InstallQuitSignals();
            XRnd::ThreadRandomizer().SetSeed(AppTickCount());
            ThreadDebugStack().Push("main");
            AppRun();
            ThreadDebugStack().Pop();
        }
        if (!IsQuitRequested())
        {
            SetQuitEvent();
            Platform::SleepMs(100);
        }
        CloseQuitEvent();
        CloseInstanceSection();
    }

    void AppRun()
    {
        Memory::InitMemoryAllocator();
        InitIcu();
        ::InstallCrashHandler();
        MainLoopHooks().CreateMainWindow();
        RunWindowThread();
        MainLoopHooks().ReleaseMainWindow();
        ::RemoveCrashHandler();
        ShutdownIcu();
    }

    void RunWindowThread()
    {
        Device::eWindowBackend& window = Device::WindowBackend();
        window.SetTimer(20, WindowTimerTick);
        eTaskThread& mainLoop = MainLoopThread();
        mainLoop.Start();
        while (!IsQuitRequested())
            window.PumpMessage();
        while (!mainLoop.IsDone())
            window.PumpMessage();
        window.KillTimer();
    }
}
