#include "base/frame_executor.h"

#include "base/app_events.h"
#include "base/debug_stack.h"
#include "base/main_thread.h"
#include "base/memory_allocator.h"
#include "base/quant_control.h"
#include "platform/perf_counter.h"

#include <algorithm>

namespace Core
{
    eConsoleInt r_maxRenderThreads("r_maxRenderThreads", 4);
    eConsoleInt pro_sleepRender("pro_sleepRender", 0);

    namespace FrameExecutorDetail
    {
        eFrameWorkHooks hooks;
        std::atomic<int32_t> paintWorkers{1};
        std::unique_ptr<Render::eRenderExecutor> renderExecutor;
        std::unique_ptr<Scene::eQuantExecutor> quantExecutor;
        std::atomic<Render::eRenderExecutor*> liveRenderExecutor{nullptr};
    }

    void SetFrameWorkHooks(const eFrameWorkHooks& hooks) { FrameExecutorDetail::hooks = hooks; }
    const eFrameWorkHooks& FrameWorkHooks() { return FrameExecutorDetail::hooks; }

    int32_t PaintWorkerCount() { return FrameExecutorDetail::paintWorkers.load(); }

    void UpdatePaintWorkerCount(int32_t processors)
    {
        r_maxRenderThreads.value = std::clamp(r_maxRenderThreads.value, 1, 8);
        FrameExecutorDetail::paintWorkers = std::min(processors / 2 + 1, r_maxRenderThreads.value);
    }

    void InstallFrameExecutors()
    {
        using namespace FrameExecutorDetail;
        if (!renderExecutor)
        {
            renderExecutor = std::make_unique<Render::eRenderExecutor>();
            renderExecutor->CreateThreads();
        }
        if (!quantExecutor)
        {
            quantExecutor = std::make_unique<Scene::eQuantExecutor>();
            quantExecutor->CreateThread();
        }
    }

    void RemoveFrameExecutors()
    {
        FrameExecutorDetail::quantExecutor.reset();
        FrameExecutorDetail::renderExecutor.reset();
    }
}

namespace Render
{
    void eRenderExecutor::eExecItem::Create(int32_t itemKind)
    {
        kind = itemKind;
        if (thread)
            return;
        if (kind == 2)
            thread = std::make_unique<Core::eTaskThread>("render_scene", this, 0, Core::THREAD_ROLE_RENDER_SCENE);
        else if (kind == 8)
            thread = std::make_unique<Core::eTaskThread>("render_context", this, 0, Core::THREAD_ROLE_RENDER_CONTEXT);
    }

    void eRenderExecutor::eExecItem::Destroy()
    {
        if (!thread)
            return;
        thread->Stop();
        thread.reset();
        started = false;
    }

    void eRenderExecutor::eExecItem::Run(uint64_t)
    {
        const Core::eFrameWorkHooks& hooks = Core::FrameWorkHooks();
        if (kind == 2)
        {
            if (!enabled)
                return;
            startTime = Platform::PerfCounter();
            RenderFrame(2);
        }
        else
        {
            startTime = Platform::PerfCounter();
            if (hooks.commitDeferredUpdates)
                hooks.commitDeferredUpdates();
            if (enabled)
                RenderFrame(8);
        }
        Core::AddFrameRenderTime(Platform::PerfCounter() - startTime);
    }

    eRenderExecutor::eRenderExecutor()
    {
        for (uint32_t id : {Events::cmAppStarted::kId, Events::cmFramePrepare::kId, Events::cmFrameStart::kId, Events::cmFrameRoEnd::kId,
                            Events::cmFrameRwStart::kId, Events::cmFrameEnd::kId, Events::cmFrameUpdateStats::kId})
            Subscribe(id);
        Core::FrameExecutorDetail::liveRenderExecutor = this;
    }

    eRenderExecutor::~eRenderExecutor()
    {
        Render::eRenderExecutor* self = this;
        Core::FrameExecutorDetail::liveRenderExecutor.compare_exchange_strong(self, nullptr);
        DestroyThreads();
    }

    void eRenderExecutor::FinishContext()
    {
        if (!context.started)
            return;
        // Straight to this executor, not through the router: only its own wait is wanted.
        Events::cmFrameEnd end(Core::FRAME_RENDER);
        OnEvent(end);
    }

    void FinishRenderContext()
    {
        if (eRenderExecutor* executor = Core::FrameExecutorDetail::liveRenderExecutor.load())
            executor->FinishContext();
    }

    void eRenderExecutor::CreateThreads()
    {
        context.Create(8);
        scene.Create(2);
    }

    void eRenderExecutor::DestroyThreads()
    {
        context.Destroy();
        scene.Destroy();
    }

    void eRenderExecutor::OnEvent(eEvent& event)
    {
        const Core::eFrameWorkHooks& hooks = Core::FrameWorkHooks();
        if (auto* started = EventAs<Events::cmAppStarted>(event))
        {
            if (started->Get<0>())
                CreateThreads();
            else
                DestroyThreads();
            return;
        }
        if (event.id == Events::cmFramePrepare::kId)
            return;
        if (event.id == Events::cmFrameUpdateStats::kId)
        {
            if (Core::Memory::eMemoryAllocator* allocator = Core::Memory::CurrentAllocator())
                allocator->OnFrameStatistics();
            return;
        }
        uint32_t frameFlags = 0;
        if (auto* e = EventAs<Events::cmFrameStart>(event))
            frameFlags = e->Get<0>();
        else if (auto* e = EventAs<Events::cmFrameRoEnd>(event))
            frameFlags = e->Get<0>();
        else if (auto* e = EventAs<Events::cmFrameRwStart>(event))
            frameFlags = e->Get<0>();
        else if (auto* e = EventAs<Events::cmFrameEnd>(event))
            frameFlags = e->Get<0>();
        const bool render = (frameFlags & Core::FRAME_RENDER) != 0;

        switch (event.id)
        {
        case Events::cmFrameStart::kId:
        {
            if (!render || (hooks.skipDrawing && hooks.skipDrawing()))
            {
                if (hooks.frameNotDrawn)
                    hooks.frameNotDrawn();
                return;
            }
            Core::SetFrameDrawing();
            drawing = true;
            int64_t begin = Platform::PerfCounter();
            if (hooks.beginFrame)
                hooks.beginFrame();
            Core::QuantControl().PushInQuant(false);
            Core::UpdatePaintWorkerCount(Core::ProcessorCount());
            Core::AddFrameRenderTime(Platform::PerfCounter() - begin);
            scene.enabled = true;
            if (scene.thread)
            {
                scene.thread->Start();
                scene.started = true;
            }
            return;
        }
        case Events::cmFrameRoEnd::kId:
            if (!drawing)
                return;
            if (scene.started)
            {
                scene.thread->Wait();
                scene.started = false;
            }
            if (hooks.updateSceneCamera)
                hooks.updateSceneCamera();
            Core::QuantControl().PopInQuant();
            return;
        case Events::cmFrameRwStart::kId:
            if (!render)
                return;
            context.enabled = drawing;
            if (context.thread)
            {
                context.thread->Start();
                context.started = true;
            }
            return;
        case Events::cmFrameEnd::kId:
            if (!render)
                return;
            if (context.started)
            {
                context.thread->Wait();
                context.started = false;
            }
            drawing = false;
            Core::Memory::UpdateAllocationCounters();
            return;
        default:
            return;
        }
    }

    void RenderFrame(int32_t kind)
    {
        Core::eScope scope("render.scr");
        const Core::eFrameWorkHooks& hooks = Core::FrameWorkHooks();
        if (hooks.renderFrame)
            hooks.renderFrame(kind);
        if (kind == 8 && Core::pro_sleepRender.value > 0)
        {
            const int64_t until = Platform::PerfCounter() + static_cast<int64_t>(Core::pro_sleepRender.value) * (Platform::kPerfFrequency / 1000);
            while (Platform::PerfCounter() < until)
            {
            }
        }
    }
}

namespace Scene
{
    eQuantExecutor::eQuantExecutor()
    {
        for (uint32_t id : {Events::cmAppStarted::kId, Events::cmFrameRwStart::kId, Events::cmFrameEnd::kId})
            Subscribe(id);
    }

    eQuantExecutor::~eQuantExecutor() { DestroyThread(); }

    void eQuantExecutor::CreateThread()
    {
        if (!thread)
            thread = std::make_unique<Core::eTaskThread>("quant", this, 0, Core::THREAD_ROLE_QUANT);
    }

    void eQuantExecutor::DestroyThread()
    {
        if (!thread)
            return;
        thread->Stop();
        thread.reset();
        started = false;
    }

    void eQuantExecutor::OnEvent(eEvent& event)
    {
        if (auto* app = EventAs<Events::cmAppStarted>(event))
        {
            if (app->Get<0>())
                CreateThread();
            else
                DestroyThread();
            return;
        }
        if (auto* rw = EventAs<Events::cmFrameRwStart>(event))
        {
            if ((rw->Get<0>() & Core::FRAME_QUANT) && thread)
            {
                thread->Start();
                started = true;
            }
            return;
        }
        if (auto* end = EventAs<Events::cmFrameEnd>(event))
        {
            if ((end->Get<0>() & Core::FRAME_QUANT) && started)
            {
                thread->Wait();
                started = false;
                if (Core::FrameWorkHooks().flushQuantDrawing)
                    Core::FrameWorkHooks().flushQuantDrawing();
            }
        }
    }

    void eQuantExecutor::Execute()
    {
        const Core::eFrameWorkHooks& hooks = Core::FrameWorkHooks();
        if (hooks.bindQuantContext)
            hooks.bindQuantContext();
        startTime = Platform::PerfCounter();
        Core::eScope scope("eQuantExecutor:Execute");
        Core::eQuantControl& clock = Core::QuantControl();
        clock.PushInQuant(true);
        const bool multiplayer = hooks.multiplayerStarted && hooks.multiplayerStarted();
        if (!clock.IsPaused() && (Core::FrameFlags() & Core::FRAME_SIMULATE))
        {
            Core::eScope step("quantThread:onExecute:nq");
            clock.Quant();
            if (!multiplayer && hooks.updateCameraFollow)
                hooks.updateCameraFollow(true);
        }
        {
            Core::eScope nonPaused("quantThread:onExecute:npq");
            const bool follow = !clock.IsPaused() && multiplayer && hooks.updateCameraFollow;
            if (follow)
                hooks.updateCameraFollow(false);
            Events::Scene::cmNonPausedQuant event;
            SendEvent(event);
            if (follow)
                hooks.updateCameraFollow(false);
        }
        clock.PopInQuant();
        Core::AddFrameQuantTime(Platform::PerfCounter() - startTime);
        if (hooks.unbindQuantContext)
            hooks.unbindQuantContext();
    }
}
