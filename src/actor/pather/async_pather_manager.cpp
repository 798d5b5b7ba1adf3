#include "actor/pather/async_pather_manager.h"

#include "actor/pather/path_task.h"
#include "actor/pather/pather_profiles.h"
#include "base/app_main.h"
#include "entity/interaction/spatial_storage.h"
#include "platform/thread.h"
#include "scene/heightmap.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "scene/territory.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace Pather
{
    namespace
    {
        std::atomic<uint8_t> asyncEnabled{1};
        std::atomic<uint8_t> plannerReady{0};
        std::atomic<uint8_t> mirroring{0};
        std::atomic<uint64_t> passes{0};
        std::atomic<eAsyncPatherManager*> instance{nullptr};

        void Sleep10() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }
    }

    // ---- the manager

    eAsyncPatherManager& eAsyncPatherManager::Instance()
    {
        static eAsyncPatherManager manager;
        return manager;
    }

    bool eAsyncPatherManager::Exists() { return instance.load() != nullptr; }

    eAsyncPatherManager::eAsyncPatherManager()
    {
        thread = std::make_unique<Core::eTaskThread>("async_pather_manager", this, 0);
        instance = this;
        thread->Start(this, 0);
    }

    eAsyncPatherManager::~eAsyncPatherManager()
    {
        clearRequest.exchange(1);
        stopping = true;
        if (thread)
            thread->Stop();
        instance = nullptr;
    }

    void eAsyncPatherManager::Append(eQueue& queue, eJob&& job)
    {
        queue.Lock().push_back(std::move(job));
        queue.Unlock();
    }

    bool eAsyncPatherManager::TakeFirst(eQueue& queue, eJob& job)
    {
        std::deque<eJob>& list = queue.Lock();
        if (!list.empty())
        {
            job = std::move(list.front());
            list.pop_front();
        }
        const bool empty = list.empty();
        queue.Unlock();
        return empty;
    }

    void eAsyncPatherManager::Empty(eQueue& queue)
    {
        std::deque<eJob> dropped;
        dropped.swap(queue.Lock());
        queue.Unlock();
    }

    bool eAsyncPatherManager::PushUpdate(eJob job)
    {
        if (!IsPatherMirroring())
            return false;
        AwaitLaunchedTasks();
        std::deque<eJob>& list = updates.Lock();
        list.push_back(std::move(job));
        queuedUpdates.fetch_add(1);
        updates.Unlock();
        return true;
    }

    void eAsyncPatherManager::RunUpdate(eJob& job)
    {
        job();
        job = nullptr;
        appliedUpdates.fetch_add(1);
    }

    void eAsyncPatherManager::ApplyUpdatesThrough(uint64_t stamp)
    {
        while (appliedUpdates.load() < stamp)
        {
            eJob job;
            TakeFirst(updates, job);
            if (!job)
                return;   // emptied by a clear
            RunUpdate(job);
        }
    }

    bool eAsyncPatherManager::PushTask(eJob job)
    {
        if (!IsAsyncPatherActive())
            return false;
        Append(tasks, std::move(job));
        return true;
    }

    bool eAsyncPatherManager::PushBotTask(eJob job)
    {
        if (!IsAsyncPatherActive())
            return false;
        Append(botTasks, std::move(job));
        return true;
    }

    void eAsyncPatherManager::RequestClear() { clearRequest.exchange(1); }

    void eAsyncPatherManager::WaitPass()
    {
        // Two completed passes: the second began after the call, so it saw any clear requested
        // before it, and whatever job ran meanwhile has finished.
        passMarker.exchange(1);
        const uint64_t target = passes.load() + 2;
        while (passes.load() < target && !ended.load() && !Core::IsQuitRequested())
            Sleep10();
    }

    void eAsyncPatherManager::Run(uint64_t)
    {
        std::deque<eJob> batch;
        while (!Core::IsQuitRequested() && !stopping.load())
        {
            batch.swap(updates.Lock());
            updates.Unlock();
            for (eJob& job : batch)
                RunUpdate(job);
            batch.clear();

            eJob job;
            bool idle = TakeFirst(tasks, job);
            if (job)
            {
                job();
                job = nullptr;
            }
            if (idle)
            {
                idle = TakeFirst(botTasks, job);
                if (job)
                {
                    job();
                    job = nullptr;
                }
            }
            if (clearRequest.load())
            {
                {
                    // Dropped updates count as applied: no task waits for them any more.
                    std::deque<eJob>& list = updates.Lock();
                    appliedUpdates.fetch_add(list.size());
                    list.clear();
                    updates.Unlock();
                }
                Empty(tasks);
                Empty(botTasks);
                clearRequest.exchange(0);
            }
            if (passMarker.load())
                passMarker.exchange(0);
            passes.fetch_add(1);
            if (idle)
                Sleep10();
        }
        ended = true;
    }

    // ---- gates

    bool IsAsyncPatherActive()
    {
        return asyncEnabled.load() && Scene::SceneStage() == Scene::Running && plannerReady.load();
    }

    bool IsPatherMirroring() { return mirroring.load() != 0; }

    // ---- table-level operations

    int32_t AddObstacleToNetworks(eNetworkTable& table, std::shared_ptr<const eBoundingObject> shape,
                                  const eObstacleOwner& owner, uint8_t kind)
    {
        bool any = false;
        for (eNetwork* network : table)
            any |= network && network->built;
        if (!any)
            return -1;
        int32_t handle;
        if (!table.freeHandles.empty())
        {
            handle = table.freeHandles.front();
            table.freeHandles.erase(table.freeHandles.begin());
        }
        else
        {
            handle = int32_t(table.obstacleSlots.size());
            table.obstacleSlots.emplace_back();
        }
        std::vector<int32_t>& slots = table.obstacleSlots[size_t(handle)];
        slots.assign(table.size(), -1);
        for (size_t i = 0; i < table.size(); ++i)
            if (table[i] && table[i]->built)
                slots[i] = table[i]->AddObstacle(shape, owner, kind);
        return handle;
    }

    void RemoveObstacleFromNetworks(eNetworkTable& table, int32_t handle)
    {
        if (handle < 0 || size_t(handle) >= table.obstacleSlots.size())
            return;
        std::vector<int32_t>& slots = table.obstacleSlots[size_t(handle)];
        if (slots.empty())
            return;   // already free
        for (size_t i = 0; i < table.size() && i < slots.size(); ++i)
            if (table[i] && slots[i] >= 0)
                table[i]->RemoveObstacle(slots[i]);
        slots.clear();
        table.freeHandles.insert(std::lower_bound(table.freeHandles.begin(), table.freeHandles.end(), handle), handle);
    }

    void AddTerrainChangeToNetworks(eNetworkTable& table, const eBoundingBox2& box)
    {
        for (eNetwork* network : table)
            if (network)
                network->AddTerrainChange(box);
    }

    void RebuildNetworks(eNetworkTable& table)
    {
        for (eNetwork* network : table)
            if (network)
                network->Rebuild();
    }

    void DeleteNetworks(eNetworkTable& table)
    {
        for (eNetwork*& network : table)
        {
            delete network;
            network = nullptr;
        }
        table.clear();
        table.obstacleSlots.clear();
        table.freeHandles.clear();
    }

    void CreateNetworks(const ePatherContextRef& context)
    {
        eNetworkTable& table = context->Networks();
        DeleteNetworks(table);
        table.assign(PatherProfileCount(), nullptr);
        for (size_t i = 0; i < PatherProfileCount(); ++i)
            if (PatherProfileAt(i).Has(ePatherProfile::Network))
                table[i] = new eNetwork(uint8_t(i), context);
    }

    // ---- start and stop

    void StartPather()
    {
        plannerReady = 0;
        mirroring = 0;
        asyncEnabled = Scene::IsLibraryScene() ? 0 : 1;
        ePatherContextRef defaults = DefaultPatherContext();
        if (asyncEnabled)
        {
            CreateAsyncPatherContext();
            Scene::eTerritory* terrain = Scene::SceneTerrain();
            if (terrain)
                AsyncHeightmap()->CopyFrom(terrain->Heightmap());
            else
                ResetAsyncHeightmap();
            AsyncSpatialStorage().CopyFrom(ObstacleStorage());
        }
        plannerReady = 1;
        CreateNetworks(defaults);
        if (asyncEnabled)
            CreateNetworks(AsyncPatherContext());
        mirroring = asyncEnabled.load();
    }

    void StopPather()
    {
        plannerReady = 0;
        mirroring = 0;
        DeleteNetworks(DefaultPatherContext()->Networks());
        if (!asyncEnabled)
            return;
        eAsyncPatherManager& manager = eAsyncPatherManager::Instance();
        manager.RequestClear();
        manager.WaitPass();
        if (ePatherContextRef async = AsyncPatherContext())
            DeleteNetworks(async->Networks());
        AsyncSpatialStorage().Clear();
        AsyncHeightmap().reset();
    }

    void RebuildPatherNetworks()
    {
        RebuildNetworks(DefaultPatherContext()->Networks());
        if (IsPatherMirroring())
            eAsyncPatherManager::Instance().PushUpdate([] { RebuildNetworks(AsyncPatherContext()->Networks()); });
    }

    // ---- mirrored changes

    int32_t AddPatherObstacle(const eBoundingObject& shape, const eObstacleOwner& owner, uint8_t kind)
    {
        std::shared_ptr<const eBoundingObject> own(shape.Clone());
        const int32_t slot = AddObstacleToNetworks(DefaultPatherContext()->Networks(), own, owner, kind);
        if (IsPatherMirroring())
        {
            std::shared_ptr<const eBoundingObject> copy(shape.Clone());
            eAsyncPatherManager::Instance().PushUpdate(
                [copy, owner, kind] { AddObstacleToNetworks(AsyncPatherContext()->Networks(), copy, owner, kind); });
        }
        return slot;
    }

    void QueuePatherUpdate(int32_t slot)
    {
        RemoveObstacleFromNetworks(DefaultPatherContext()->Networks(), slot);
        if (IsPatherMirroring())
            eAsyncPatherManager::Instance().PushUpdate(
                [slot] { RemoveObstacleFromNetworks(AsyncPatherContext()->Networks(), slot); });
    }

    void AddPatherTerrainChange(const eBoundingBox2& box)
    {
        AddTerrainChangeToNetworks(DefaultPatherContext()->Networks(), box);
        if (IsPatherMirroring())
            eAsyncPatherManager::Instance().PushUpdate(
                [box] { AddTerrainChangeToNetworks(AsyncPatherContext()->Networks(), box); });
    }

    void InstallPatherMirrors()
    {
        eSpatialStorage::SetMirror([](const eSpatialUpdate& update) {
            if (IsPatherMirroring())
                eAsyncPatherManager::Instance().PushUpdate([update] { AsyncSpatialStorage().Apply(update); });
        });
        Scene::PlannerHooks().queuePatch = [](Scene::eHeightmap::ePatchRef patch) {
            if (IsPatherMirroring())
                eAsyncPatherManager::Instance().PushUpdate([patch]() mutable {
                    if (AsyncHeightmap())
                        AsyncHeightmap()->ApplyPatch(patch);
                });
        };
        Scene::PlannerHooks().queueReset = [] {
            if (IsPatherMirroring())
                eAsyncPatherManager::Instance().PushUpdate([] { ResetAsyncHeightmap(); });
        };
        Scene::eHeightmap::SetMirrorResizeHook(
            [](float offsetX, float offsetY, int width, int height, int shiftX, int shiftY, bool rebuild) {
                if (IsPatherMirroring())
                    eAsyncPatherManager::Instance().PushUpdate([=] {
                        if (AsyncHeightmap())
                            AsyncHeightmap()->ResizeMirror(offsetX, offsetY, width, height, shiftX, shiftY, rebuild);
                    });
            });
    }
}
