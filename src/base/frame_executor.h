#pragma once
// The frame executors turn the frame events of the frame loop into work on three task threads:
// eRenderExecutor owns "render_scene" (role 4, draws the GUI layer while the scene is only read,
// between cmFrameStart and cmFrameRoEnd) and "render_context" (role 5, draws the scene and composes
// the picture in the read-write part), eQuantExecutor owns "quant" (role 2, one simulation step in
// the read-write part, beside "render_context"). Each thread runs at most one task per frame,
// started by one frame event and joined by a later one; only "main_loop" starts and joins.
//
// The drawing itself, the screen device and the camera belong to the renderer, the device layer
// and the in-game control; they plug in through eFrameWorkHooks (null members do nothing).
// InstallFrameExecutors subscribes the two process-wide executors (start-up does it).

#include "core/console_variable.h"
#include "base/event.h"
#include "base/task_thread.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Core
{
    extern eConsoleInt r_maxRenderThreads;
    extern eConsoleInt pro_sleepRender;

    struct eFrameWorkHooks
    {
        // Screen device: the main window minimised, or inactive in full-screen mode.
        bool (*skipDrawing)() = nullptr;
        void (*frameNotDrawn)() = nullptr;
        void (*beginFrame)() = nullptr;
        // The renderer's drawing of one kind (8: scene and target, 2: GUI).
        void (*renderFrame)(int32_t kind) = nullptr;
        void (*commitDeferredUpdates)() = nullptr;
        // Scene view camera at the end of the read-only part; camera follow after a step.
        void (*updateSceneCamera)() = nullptr;
        void (*updateCameraFollow)(bool afterStep) = nullptr;
        bool (*multiplayerStarted)() = nullptr;
        // Hand the drawing queued by the simulation over to the renderer.
        void (*flushQuantDrawing)() = nullptr;
        // Bind and restore the quant thread's own render context.
        void (*bindQuantContext)() = nullptr;
        void (*unbindQuantContext)() = nullptr;
    };
    void SetFrameWorkHooks(const eFrameWorkHooks& hooks);
    const eFrameWorkHooks& FrameWorkHooks();

    // Paint workers for the frame: min(processors / 2 + 1, "r_maxRenderThreads" clamped to 1..8).
    int32_t PaintWorkerCount();
    void UpdatePaintWorkerCount(int32_t processors);

    void InstallFrameExecutors();
    void RemoveFrameExecutors();
}

namespace Render
{
    class eRenderExecutor : public eEventable
    {
    public:
        class eExecItem : public Core::eTaskThread::eTask
        {
        public:
            void Create(int32_t kind);
            void Destroy();
            void Run(uint64_t argument) override;

            int32_t kind = 0;
            std::unique_ptr<Core::eTaskThread> thread;
            std::atomic<bool> enabled{false};
            int64_t startTime = 0;
            bool started = false;
        };

        eRenderExecutor();
        ~eRenderExecutor() override;
        void OnEvent(eEvent& event) override;
        void CreateThreads();
        void DestroyThreads();
        bool Drawing() const { return drawing; }
        // Waits for "render_context" work still under way, as the frame's end would.
        void FinishContext();

        eExecItem context;   // kind 8, "render_context"
        eExecItem scene;     // kind 2, "render_scene"

    private:
        bool drawing = false;
    };

    // The task body of the two render threads.
    void RenderFrame(int32_t kind);
    // The live render executor finishes its "render_context" work before a reduced frame draws
    // (a frame drawn over one whose context thread still runs would start that thread twice).
    void FinishRenderContext();
}

namespace Scene
{
    class eQuantExecutor : public eEventable, public Core::eTaskThread::eTask
    {
    public:
        eQuantExecutor();
        ~eQuantExecutor() override;
        void OnEvent(eEvent& event) override;
        void Run(uint64_t argument) override { Execute(); }
        void Execute();
        void CreateThread();
        void DestroyThread();

    private:
        std::unique_ptr<Core::eTaskThread> thread;
        int64_t startTime = 0;
        bool started = false;
    };
}
