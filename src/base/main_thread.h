#pragma once
// The "main_loop" thread's task: it starts the engine, runs the frame loop until the quit event is
// signalled, and takes the engine down again. The loop owns no game logic: every frame it sends a
// fixed sequence of frame events, each carrying the frame flags word sampled once per frame,
//
//     cmFramePrepare, cmFrameStart, cmFrameRoEnd, cmFrameRwStart, cmFrameEnd,
//     cmFrameFinallyRender, cmFrameFinallyQuant, (deferred deletion, posted events, timers),
//     cmFrameUpdateStats
//
// and the subscribers (render and quant executors, scene, GUI, multiplayer) do the work.
// FRAME_RENDER and FRAME_QUANT are set when more than 1000 / ("g_fps_lock" + 1) ms have passed
// since their last tick (every frame with "g_fps_lock" 0). Each frame begins with the store's
// callbacks and cmSteamProcessCallbacks. When no present paces the frames (headless), the loop
// sleeps until the next tick is due or an event is posted or a quit is requested.
//
// Later subsystems plug their per-frame and start-up work in through eMainLoopHooks (the app
// installs one implementation that calls them); the kernel itself needs none of it.

#include "core/console_variable.h"
#include "base/task_thread.h"

#include <cstdint>
#include <string>

namespace Core
{
    constexpr uint32_t FRAME_QUANT = 2;
    constexpr uint32_t FRAME_SIMULATE = 4;
    constexpr uint32_t FRAME_RENDER = 8;
    constexpr uint32_t kInitialFrameFlags = 0xFF;

    extern eConsoleInt g_fps_lock;
    extern eConsoleBool g_shot_movie;
    extern eConsoleInt g_shot_movie_fps;
    extern eConsoleBool ui_testPage;

    uint32_t ExchangeFrameFlags(uint32_t flags);
    uint32_t FrameFlags();
    void SetFrameFlags(uint32_t bits, bool on);
    // Milliseconds of a step forced by the multiplayer code; 0 ends forcing.
    void SetForcedQuantStep(int32_t milliseconds);
    int32_t ForcedQuantStep();
    bool InFrameRwPhase();
    bool FrameEndReached();
    // Time spent drawing and simulating in the current frame (performance-counter ticks).
    void AddFrameRenderTime(int64_t ticks);
    void AddFrameQuantTime(int64_t ticks);
    int64_t FrameRenderTime();
    int64_t FrameQuantTime();
    void SetFrameDrawing();
    bool FrameDrawing();
    // Set by the screenshot hot key; the loop takes it once per frame.
    void RequestScreenshot();

    // What the frame loop and start-up call of the subsystems above the kernel. Start-up and
    // teardown run the engine's step lists, the step goes to the simulation clock, and every other
    // operation does nothing here; the app installs an implementation that forwards to the
    // subsystems.
    class eMainLoopHooks
    {
    public:
        virtual ~eMainLoopHooks() = default;
        // The main window, made on the window thread before its loop and released after it (here:
        // the window backend's own main window).
        virtual void CreateMainWindow();
        virtual void ReleaseMainWindow();
        // "core:init" and "core:done" (engine initialisation and teardown in their fixed order).
        virtual void CoreInit();
        virtual void CoreDone();
        virtual void InitGUIDesktop() {}
        virtual void StartGUI2() {}
        virtual void OpenFirstPage(const char* name) {}
        // Whether the local multiplayer server host may start (multiplayer core state, store check).
        virtual bool MayStartLocalServerHost() { return false; }
        virtual void StartLocalServerHost() {}
        virtual void StopLocalServerHost() {}
        // Queued commands of the second GUI layer, run at the start of every frame.
        virtual void ExecuteQueuedCommands() {}
        virtual void RunStoreCallbacks() {}
        // Whether presenting a picture paces the frames (a display's refresh); otherwise an idle
        // loop sleeps until its next tick.
        virtual bool FramesPacedByPresent() { return false; }
        // The simulation clock's slowdown factor and the step length the loop computed.
        virtual float QuantSlowdown();
        virtual void SetQuantStep(int32_t milliseconds);
        virtual void UpdateGUI() {}
        virtual void PollInputDevices(bool skip) {}
        virtual void UpdateCursor() {}
        // The window thread's 20 ms timer: the GUI cursor's tick (runs on the window thread).
        virtual void CursorTimerTick() {}
        virtual void TakeScreenshot() {}
        // The render executor finishes drawing work still under way (reduced frame).
        virtual void FinishRenderContext();
        // A console command line in a console execution context; here only "q" is known.
        virtual void ExecuteConsoleLine(const std::string& line);
    };

    void SetMainLoopHooks(eMainLoopHooks* hooks);
    eMainLoopHooks& MainLoopHooks();

    class eMainThread : public eTaskThread::eTask
    {
    public:
        void Run(uint64_t argument) override;
    };

    // The reduced frame: only redraws (loading screens keep "main_loop" busy outside the loop).
    void RunOneFrame();
    // The application's quit request: cmQuitQuery (any receiver may veto), then the "q" command.
    void RequestQuit(bool force);
    // Posted events and timers outside the loop; with full also GUI, input and cursor.
    void PumpEventsAndTimers(int64_t nowTicks, bool full);
    // The handler of the console command "q" ("quit"): sends cmQuit.
    void QuitCommand();
}
