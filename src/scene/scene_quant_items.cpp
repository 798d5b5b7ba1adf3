// Scene quant items: work that entities queue during their main update and that runs afterwards
// grouped by owner, in ascending entity id, on "quant" or split over the "scene_quant_job" pool.

#include "scene/scene.h"

#include "base/debug_stack.h"
#include "base/fatal_error.h"
#include "base/platform_info.h"
#include "scene/scene_variables.h"
#include "text/object_pool.h"
#include "text/randomizer.h"

#include <atomic>
#include <cmath>
#include <cstdlib>

namespace Scene
{
    namespace QuantItemsDetail
    {
        eOwnerList& OwnerList()
        {
            static eOwnerList owners;
            return owners;
        }

        eObjectPool<eSceneQuantTask>& TaskPool()
        {
            static eObjectPool<eSceneQuantTask> pool(1, INT32_MAX, 128);
            return pool;
        }

        // Items of different owners may draw from the two shared generators at the same time.
        std::mutex syncedDrawLock;
        std::mutex localDrawLock;

        void LockSharedRandomizers(bool on)
        {
            XRnd::SyncedGlobalRandomizer().SetDrawLock(on ? &syncedDrawLock : nullptr);
            XRnd::EntityLocalRandomizer().SetDrawLock(on ? &localDrawLock : nullptr);
        }

        XRnd::eRandomizer& OwnerRandomizer(const eSceneEntity* owner)
        {
            if (owner->IsLocal())
                return XRnd::EntityLocalRandomizer();
            return XRnd::SyncedGlobalRandomizer();
        }
    }

    std::pair<int32_t, int32_t> QuantShare(int32_t length, int32_t index, int32_t count)
    {
        float l = float(length);
        int32_t first = int32_t(std::floor(l * float(index) / float(count)));
        int32_t last = int32_t(std::floor(l * float(index + 1) / float(count)));
        return {first, last};
    }

    void RunQuantItem(eSceneQuantItem& item)
    {
        {
            Core::eScope scope("sqi:exec");
            item.callable();
        }
        if (item.done != nullptr)
            std::atomic_ref<uint8_t>(*item.done).store(1);
    }

    void eSceneQuantTask::Execute(const eOwnerList& owners)
    {
        Platform::SetSimulationFpMode();
        auto [first, last] = QuantShare(int32_t(owners.size()), index, count);
        for (int32_t i = first; i < last; ++i)
        {
            Core::eScope scope("scene:pq:exec");
            eOwnerItems* list = owners[size_t(i)].second;
            if (list->items.empty())
                continue;
            XRnd::eRandomizer& previous = XRnd::SetCurrentRandomizer(QuantItemsDetail::OwnerRandomizer(owners[size_t(i)].first));
            for (eSceneQuantItem& item : list->items)
                RunQuantItem(item);
            XRnd::SetCurrentRandomizer(previous);
        }
    }

    void eScene::PostQuantItem(std::function<void()> callable)
    {
        QueueQuantItem(eSceneQuantItem{CurrentUpdateEntity(), std::move(callable), nullptr}, 1);
    }

    void eScene::PostQuantItemWithFlag(uint8_t* done, std::function<void()> callable)
    {
        QueueQuantItem(eSceneQuantItem{CurrentUpdateEntity(), std::move(callable), done}, 1);
    }

    void eScene::PostFollowUpItem(eSceneEntity* owner, std::function<void()> callable)
    {
        QueueQuantItem(eSceneQuantItem{owner, std::move(callable), nullptr}, 2);
    }

    void eScene::QueueQuantItem(eSceneQuantItem item, int32_t phase)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (item.owner == nullptr)
            KV_FATAL("incorrect owner");
        if (phase != QuantItemPhase())
            KV_FATAL("incorrect phase");
        if (!item.callable)
            KV_FATAL("incorrect quant item");
        eOwnerItems& node = pendingItems[item.owner->id];
        node.owner = item.owner;
        node.items.push_back(std::move(item));
    }

    size_t eScene::PendingItemCount()
    {
        std::lock_guard<std::mutex> guard(lock);
        size_t count = 0;
        for (auto& [id, node] : pendingItems)
            count += node.items.size();
        return count;
    }

    void eScene::RunItemsSerially(eQuantItemMap& items)
    {
        // Each owner draws from its own generator, as on the pool: a local owner (one that may
        // exist on this machine only) must never advance the synchronised generator, or the
        // machines of a battle would drift apart.
        for (auto& [id, node] : items)
        {
            if (node.items.empty())
                continue;
            XRnd::eRandomizer& previous = XRnd::SetCurrentRandomizer(QuantItemsDetail::OwnerRandomizer(node.owner));
            for (eSceneQuantItem& item : node.items)
                RunQuantItem(item);
            XRnd::SetCurrentRandomizer(previous);
        }
    }

    void eScene::RunQuantItems()
    {
        SetQuantItemPhase(2);
        {
            std::lock_guard<std::mutex> guard(lock);
            if (!pendingItems.empty())
                pendingItems.swap(runningItems);
        }
        int32_t workers = QuantWorkerCount(dev_maxClientQuantThreads, Core::ProcessorCount());
        if (workers <= 0)
        {
            RunItemsSerially(runningItems);
        }
        else if (!runningItems.empty())
        {
            eOwnerList& owners = QuantItemsDetail::OwnerList();
            for (auto& [id, node] : runningItems)
                owners.emplace_back(node.owner, &node);
            if (dev_shuffleQuantTasks != 0)
            {
                for (size_t i = 1; i < owners.size(); ++i)
                    std::swap(owners[i], owners[size_t(std::rand()) % (i + 1)]);
            }
            quantPool->SetThreadCount(workers);
            QuantItemsDetail::LockSharedRandomizers(true);
            std::vector<eObjectPool<eSceneQuantTask>::eLease> tasks;
            tasks.reserve(size_t(workers));
            for (int32_t i = 0; i < workers; ++i)
            {
                tasks.push_back(QuantItemsDetail::TaskPool().Take());
                eSceneQuantTask* task = tasks.back().Get();
                task->index = i;
                task->count = workers;
                quantPool->Post(task, reinterpret_cast<uint64_t>(&owners));
            }
            quantPool->WaitAll();
            QuantItemsDetail::LockSharedRandomizers(false);
            owners.clear();
            tasks.clear();
        }
        runningItems.clear();
        SetQuantItemPhase(0);
        {
            std::lock_guard<std::mutex> guard(lock);
            if (!pendingItems.empty())
                pendingItems.swap(runningItems);
        }
        if (!runningItems.empty())
        {
            RunItemsSerially(runningItems);
            runningItems.clear();
        }
    }
}
