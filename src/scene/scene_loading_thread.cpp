#include "scene/scene_loading_thread.h"

#include "base/app_events.h"
#include "base/event_router.h"
#include "base/event_scheduler.h"
#include "base/main_thread.h"
#include "platform/perf_counter.h"
#include "scene/loading_progress.h"
#include "scene/scene_manager.h"

#include <atomic>
#include <utility>

namespace Scene
{
namespace LoadingThreadDetail
{
    eLoadingRenderer* renderer = nullptr;
    std::function<void()> pump;
    std::atomic<bool> loadingActive{false};

    template <class Event>
    void SendFrame(uint32_t flags)
    {
        Event event(flags);
        SendEvent(event);
    }

    void DispatchPostedAndTimers()
    {
        eEventRouter::Instance().DispatchQueued();
        const int64_t ticksPerMillisecond = Platform::PerfFrequency() / 1000;
        eEventScheduler::Instance().Run(uint64_t(Platform::PerfCounter()), uint64_t(10 * ticksPerMillisecond));
    }
}

void SetLoadingRenderer(eLoadingRenderer* renderer)
{
    LoadingThreadDetail::renderer = renderer;
}

void PumpFrameEvents()
{
    if (LoadingThreadDetail::pump)
    {
        LoadingThreadDetail::pump();
        return;
    }
    LoadingThreadDetail::SendFrame<Events::cmFrameStart>(Core::FRAME_RENDER);
    LoadingThreadDetail::SendFrame<Events::cmFrameRoEnd>(Core::FRAME_RENDER);
    LoadingThreadDetail::SendFrame<Events::cmFrameRwStart>(Core::FRAME_RENDER);
    LoadingThreadDetail::SendFrame<Events::cmFrameEnd>(Core::FRAME_RENDER);
}

void SetFramePump(std::function<void()> pump)
{
    LoadingThreadDetail::pump = std::move(pump);
}

bool SceneLoadingActive()
{
    return LoadingThreadDetail::loadingActive.load();
}

void SetSceneLoadingActive(bool on)
{
    LoadingThreadDetail::loadingActive.store(on);
}

eSceneLoadTask::eSceneLoadTask(eManager* manager, const SceneLoadRequest* request)
    : thread("loading", this), manager(manager), request(request)
{
    SetSceneLoadingActive(true);
    Subscribe(Events::cmFrameRoEnd::kId);
    Subscribe(Events::Scene::cmSC_IOLoadingThreadUpdate::kId);
    LoadingProgress().BeginLoad();
    LoadingProgress().SetThreaded(true);
}

eSceneLoadTask::~eSceneLoadTask()
{
    // The last recording, made ready by Run, is merged before the contexts go.
    Events::cmFrameRoEnd last(Core::FRAME_RENDER);
    SendEvent(last, this);
    SetSceneLoadingActive(false);
    LoadingProgress().SetThreaded(false);
    LoadingProgress().End();
    if (eLoadingRenderer* renderer = LoadingThreadDetail::renderer)
    {
        renderer->DeleteContext(readyContext);
        renderer->DeleteContext(recording);
        if (binding)
            renderer->DeleteBinding(binding, true);
    }
    readyContext = recording = binding = 0;
    thread.Stop();
    Subscribe(Events::cmFrameRoEnd::kId, false);
    Subscribe(Events::Scene::cmSC_IOLoadingThreadUpdate::kId, false);
}

void eSceneLoadTask::Run(uint64_t)
{
    eLoadingRenderer* renderer = LoadingThreadDetail::renderer;
    if (renderer)
    {
        std::lock_guard<std::mutex> guard(lock);
        renderer->DeleteContext(recording);
        renderer->DeleteContext(readyContext);
        recording = renderer->CreateContext();
        readyContext = renderer->CreateContext();
        binding = renderer->BindContext(recording);
    }
    try
    {
        manager->LoadSceneBody(*request);
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    Events::Scene::cmSC_IOLoadingThreadUpdate finished;
    SendEvent(finished, this);
    if (renderer)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (binding)
            renderer->DeleteBinding(binding, true);
        binding = 0;
    }
}

void eSceneLoadTask::OnEvent(eEvent& event)
{
    eLoadingRenderer* renderer = LoadingThreadDetail::renderer;
    if (event.id == Events::Scene::cmSC_IOLoadingThreadUpdate::kId)
    {
        if (!thread.Running() || Core::CurrentTaskThread() != &thread)
            return;
        std::lock_guard<std::mutex> guard(lock);
        std::swap(recording, readyContext);
        if (renderer)
        {
            if (binding)
                renderer->DeleteBinding(binding, false);
            binding = renderer->BindContext(recording);
        }
        ready = true;
        ++swaps;
    }
    else if (event.id == Events::cmFrameRoEnd::kId)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!ready)
            return;
        if (renderer)
            renderer->MergeIntoMain(readyContext);
        ready = false;
        ++merges;
    }
}

void eSceneLoadTask::RunAndWait()
{
    thread.Start(this);
    const int64_t interval = int64_t(1.0 / 60.0 * 1000.0) * (Platform::PerfFrequency() / 1000);
    int64_t t0 = Platform::PerfCounter();
    while (!thread.IsDone())
    {
        const int64_t now = Platform::PerfCounter();
        if (now - t0 > interval)
        {
            t0 = now;
            LoadingThreadDetail::DispatchPostedAndTimers();
            PumpFrameEvents();
        }
    }
    LoadingThreadDetail::DispatchPostedAndTimers();
}
}
