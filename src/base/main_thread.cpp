#include "base/main_thread.h"

#include "platform/window_backend.h"

#include "base/app_events.h"
#include "base/app_main.h"
#include "base/debug_stack.h"
#include "base/event_router.h"
#include "base/engine_init.h"
#include "base/event_scheduler.h"
#include "base/frame_executor.h"
#include "base/quant_control.h"
#include "core/referenced.h"
#include "base/timers.h"
#include "platform/known_folders.h"
#include "platform/perf_counter.h"

#include <algorithm>
#include <atomic>

namespace Core
{
    eConsoleInt g_fps_lock("g_fps_lock", 240);
    eConsoleBool g_shot_movie("g_shot_movie", false);
    eConsoleInt g_shot_movie_fps("g_shot_movie_fps", 0);
    eConsoleBool ui_testPage("ui_testPage", false);

    namespace
    {
        std::atomic<uint32_t> frameFlags{kInitialFrameFlags};
        std::atomic<int32_t> forcedQuantStep{0};
        std::atomic<bool> readWritePhase{false};
        std::atomic<bool> frameEnd{false};
        std::atomic<int64_t> renderTime{0};
        std::atomic<int64_t> quantTime{0};
        std::atomic<bool> drawing{false};
        std::atomic<uint32_t> screenshotRequest{0};

        eMainLoopHooks defaultHooks;
        std::atomic<eMainLoopHooks*> installedHooks{&defaultHooks};

        // Milliseconds between two counter values by the engine's rule.
        double FrameElapsedMs(int64_t from, int64_t to)
        {
            return static_cast<double>((to - from) * 10000 / TicksPerMillisecond) * 0.0001;
        }

        template <class Event>
        void SendFrameEvent(uint32_t flags)
        {
            Event event(flags);
            SendEvent(event);
        }

        int32_t FrameStepLength(int64_t previousQuantTick, bool hadQuantTick, int64_t now)
        {
            if (int32_t forced = forcedQuantStep.load())
                return forced;
            int32_t ms;
            if (g_shot_movie)
                ms = g_shot_movie_fps.value != 0 ? 1000 / g_shot_movie_fps.value : 40;
            else
                ms = hadQuantTick ? static_cast<int32_t>(FrameElapsedMs(previousQuantTick, now)) : 0;
            float slowdown = MainLoopHooks().QuantSlowdown();
            float scaled = static_cast<float>(ms);
            if (slowdown > 0)
                scaled /= slowdown;
            // Clamped as a float: a tiny factor makes the quotient too large (even infinite) for
            // an integer.
            if (!(scaled < 100.0f))
                return 100;
            return std::max(1, static_cast<int32_t>(scaled));
        }

        bool CommandLineAllowsServer()
        {
            return Platform::CommandLineText().find("-no_server") == std::string::npos;
        }
    }

    uint32_t ExchangeFrameFlags(uint32_t flags) { return frameFlags.exchange(flags); }
    uint32_t FrameFlags() { return frameFlags.load(std::memory_order_relaxed); }
    void SetFrameFlags(uint32_t bits, bool on)
    {
        uint32_t current = frameFlags.load();
        frameFlags.exchange(on ? (current | bits) : (current & ~bits));
    }
    void SetForcedQuantStep(int32_t milliseconds) { forcedQuantStep.exchange(milliseconds); }
    int32_t ForcedQuantStep() { return forcedQuantStep.load(); }
    bool InFrameRwPhase() { return readWritePhase.load(std::memory_order_relaxed); }
    bool FrameEndReached() { return frameEnd.load(std::memory_order_relaxed); }
    void AddFrameRenderTime(int64_t ticks) { renderTime.fetch_add(ticks, std::memory_order_relaxed); }
    void AddFrameQuantTime(int64_t ticks) { quantTime.fetch_add(ticks, std::memory_order_relaxed); }
    int64_t FrameRenderTime() { return renderTime.load(std::memory_order_relaxed); }
    int64_t FrameQuantTime() { return quantTime.load(std::memory_order_relaxed); }
    void SetFrameDrawing() { drawing = true; }
    bool FrameDrawing() { return drawing.load(); }
    void RequestScreenshot() { screenshotRequest.exchange(1); }

    void eMainLoopHooks::CreateMainWindow()
    {
        Device::WindowBackend().CreateMain();
    }

    void eMainLoopHooks::ReleaseMainWindow()
    {
        Device::WindowBackend().DestroyMain();
    }

    void eMainLoopHooks::CoreInit()
    {
        EngineInit();
    }

    void eMainLoopHooks::CoreDone()
    {
        EngineDone();
    }

    float eMainLoopHooks::QuantSlowdown()
    {
        return QuantControl().Slowdown();
    }

    void eMainLoopHooks::SetQuantStep(int32_t milliseconds)
    {
        QuantControl().SetStep(milliseconds);
    }

    void eMainLoopHooks::FinishRenderContext()
    {
        Render::FinishRenderContext();
    }

    void eMainLoopHooks::ExecuteConsoleLine(const std::string& line)
    {
        if (line == "q")
            QuitCommand();
    }

    void SetMainLoopHooks(eMainLoopHooks* hooks)
    {
        installedHooks = hooks ? hooks : &defaultHooks;
    }

    eMainLoopHooks& MainLoopHooks()
    {
        return *installedHooks.load();
    }

    void QuitCommand()
    {
        Events::cmQuit quit;
        SendEvent(quit);
    }

    void eMainThread::Run(uint64_t)
    {
        eMainLoopHooks& hooks = MainLoopHooks();
        Events::cmAppStarted started(true);
        SendEvent(started);
        hooks.CoreInit();
        hooks.InitGUIDesktop();
        hooks.StartGUI2();
        hooks.OpenFirstPage(ui_testPage ? "test" : "start");
        if (CommandLineAllowsServer() && hooks.MayStartLocalServerHost())
            hooks.StartLocalServerHost();

        const float targetMs = g_fps_lock.value != 0 ? 1000.0f / static_cast<float>(g_fps_lock.value + 1) : 0.0f;
        bool renderTicked = false, quantTicked = false, eventTicked = false;
        int64_t lastRenderTick = 0, lastQuantTick = 0, lastEventTick = 0;

        if (!IsQuitRequested())
        {
            for (;;)
            {
                renderTime = 0;
                quantTime = 0;
                drawing = false;
                frameEnd = false;

                hooks.ExecuteQueuedCommands();
                hooks.RunStoreCallbacks();
                {
                    Events::Steam::cmSteamProcessCallbacks callbacks;
                    SendEvent(callbacks);
                }
                {
                    Events::cmFramePrepare prepare;
                    SendEvent(prepare);
                }

                const int64_t now = Platform::PerfCounter();
                SetFrameFlags(FRAME_RENDER, false);
                if (!renderTicked || FrameElapsedMs(lastRenderTick, now) > targetMs)
                {
                    renderTicked = true;
                    lastRenderTick = now;
                    SetFrameFlags(FRAME_RENDER, true);
                }
                const int64_t previousQuantTick = lastQuantTick;
                const bool hadQuantTick = quantTicked;
                if (forcedQuantStep.load() == 0)
                {
                    SetFrameFlags(FRAME_QUANT, false);
                    if (!quantTicked || FrameElapsedMs(lastQuantTick, now) > targetMs)
                    {
                        quantTicked = true;
                        lastQuantTick = now;
                        SetFrameFlags(FRAME_QUANT, true);
                    }
                }
                const uint32_t flags = FrameFlags();

                SendFrameEvent<Events::cmFrameStart>(flags);
                SendFrameEvent<Events::cmFrameRoEnd>(flags);

                hooks.SetQuantStep(FrameStepLength(previousQuantTick, hadQuantTick, now));

                const int64_t readWriteStart = Platform::PerfCounter();
                readWritePhase = true;
                SendFrameEvent<Events::cmFrameRwStart>(flags);
                SendFrameEvent<Events::cmFrameEnd>(flags);
                readWritePhase = false;
                frameEnd = true;

                int64_t before = Platform::PerfCounter();
                SendFrameEvent<Events::cmFrameFinallyRender>(flags);
                int64_t after = Platform::PerfCounter();
                AddFrameRenderTime(after - before);
                SendFrameEvent<Events::cmFrameFinallyQuant>(flags);
                AddFrameQuantTime(Platform::PerfCounter() - after);

                DeleteDeferredObjects();

                const int64_t tickNow = Platform::PerfCounter();
                if (forcedQuantStep.load() == 0 || !eventTicked || FrameElapsedMs(lastEventTick, tickNow) > targetMs)
                {
                    eventTicked = true;
                    lastEventTick = tickNow;
                    eEventRouter::Instance().DispatchQueued();
                    eEventScheduler::Instance().Run(static_cast<uint64_t>(readWriteStart),
                                                    static_cast<uint64_t>(10 * TicksPerMillisecond));
                    hooks.UpdateGUI();
                    hooks.PollInputDevices(false);
                    hooks.UpdateCursor();
                }

                SendFrameEvent<Events::cmFrameUpdateStats>(flags);

                if (screenshotRequest.exchange(0) != 0)
                {
                    eScope scope("gui:ss");
                    hooks.TakeScreenshot();
                }

                if (IsQuitRequested())
                    break;

                // Nothing presents a picture to pace the frames: sleep until the next tick is due
                // or an event is posted (a quit request wakes it too) instead of spinning.
                if (targetMs > 0.0f && !hooks.FramesPacedByPresent())
                {
                    double dueMs = targetMs - FrameElapsedMs(lastRenderTick, Platform::PerfCounter());
                    if (forcedQuantStep.load() == 0)
                        dueMs = std::min(dueMs, targetMs - FrameElapsedMs(lastQuantTick, Platform::PerfCounter()));
                    else
                        dueMs = std::min(dueMs, targetMs - FrameElapsedMs(lastEventTick, Platform::PerfCounter()));
                    // A little past the due time: a tick is due only once more than T has passed.
                    if (dueMs > 0.0)
                        eEventRouter::Instance().WaitForPosted(static_cast<int64_t>(dueMs * 1000.0) + 50);
                }
            }
        }

        Events::cmAppStarted stopped(false);
        SendEvent(stopped);
        hooks.StopLocalServerHost();
        StopDeferredRelease();
        hooks.CoreDone();
    }

    void RunOneFrame()
    {
        eMainLoopHooks& hooks = MainLoopHooks();
        hooks.FinishRenderContext();
        const uint32_t oldFlags = ExchangeFrameFlags(FRAME_RENDER);
        const bool savedFrameEnd = frameEnd.exchange(false);
        const bool savedReadWrite = readWritePhase.exchange(false);
        SendFrameEvent<Events::cmFrameStart>(FRAME_RENDER);
        SendFrameEvent<Events::cmFrameRoEnd>(FRAME_RENDER);
        readWritePhase = true;
        SendFrameEvent<Events::cmFrameRwStart>(FRAME_RENDER);
        SendFrameEvent<Events::cmFrameEnd>(FRAME_RENDER);
        readWritePhase = savedReadWrite;
        DeleteDeferredObjects();
        frameEnd = savedFrameEnd;
        hooks.UpdateCursor();
        ExchangeFrameFlags(oldFlags);
    }

    void RequestQuit(bool force)
    {
        eScope scope("app:shutdown");
        Events::cmQuitQuery query(false);
        SendEvent(query);
        if (!query.Get<0>() || force)
            MainLoopHooks().ExecuteConsoleLine("q");
    }

    void PumpEventsAndTimers(int64_t nowTicks, bool full)
    {
        eEventRouter::Instance().DispatchQueued();
        eEventScheduler::Instance().Run(static_cast<uint64_t>(nowTicks), static_cast<uint64_t>(10 * TicksPerMillisecond));
        if (full)
        {
            eMainLoopHooks& hooks = MainLoopHooks();
            hooks.UpdateGUI();
            hooks.PollInputDevices(false);
            hooks.UpdateCursor();
        }
    }
}
