#include "base/quant_task.h"

#include "core/debug_print.h"
#include "base/fatal_error.h"
#include "base/quant_control.h"
#include "base/syncer.h"
#include "base/task_thread.h"
#include "text/randomizer.h"

#include <cmath>
#include <limits>

namespace Core
{
    namespace QuantTaskDetail
    {
        void RequireQuantThread(bool quantThreadOnly)
        {
            if (!QuantControl().InQuant())
                KV_FATAL("scheduler call outside of quant");
            int32_t role = CurrentThreadRole();
            if (role == THREAD_ROLE_QUANT_JOB || (quantThreadOnly && role != THREAD_ROLE_QUANT && role != THREAD_ROLE_NONE && role != THREAD_ROLE_MAIN_LOOP))
                KV_FATAL("must be called from quant thread");
        }
    }

    eQuantTask::eQuantTask(const char* name) : name(name) { eQuantTaskManager::Instance().RegisterTask(this); }

    eQuantTask::~eQuantTask() { eQuantTaskManager::Instance().UnregisterTask(this); }

    bool eQuantTask::Check(float minSeconds, float maxSeconds)
    {
        if (!IsDue())
            return false;
        Schedule(minSeconds, maxSeconds);
        if (skipCount > 0)
        {
            --skipCount;
            return false;
        }
        return true;
    }

    void eQuantTask::SetSkipCount(int32_t count, bool force)
    {
        if (skipCount <= 0 || force)
            skipCount = count;
    }

    eQuantScheduledTask::eQuantScheduledTask(const char* name, int32_t cellLimit)
        : eQuantTask(name), cellLimit(cellLimit < 0 ? 100 : cellLimit)
    {
    }

    eQuantScheduledTask::~eQuantScheduledTask()
    {
        if (IsPlaced())
            eQuantTaskManager::Instance().RemoveTask(this);
    }

    bool eQuantScheduledTask::IsDue() const { return CurrentQuant() >= dueQuant; }

    void eQuantScheduledTask::Schedule(float minSeconds, float maxSeconds)
    {
        QuantTaskDetail::RequireQuantThread(false);
        if (IsPlaced() && (minSeconds != rangeMin || maxSeconds != rangeMax))
            eQuantTaskManager::Instance().RemoveTask(this);
        if (!IsPlaced())
        {
            rangeMin = minSeconds;
            rangeMax = maxSeconds;
            eQuantTaskManager::Instance().PlaceTask(this, minSeconds, maxSeconds);
        }
        dueQuant = CurrentQuant() + SecondsToQuants(delay);
    }

    eQuantTaskManager& eQuantTaskManager::Instance()
    {
        static eQuantTaskManager instance;
        return instance;
    }

    eQuantTaskManager::eQuantTaskManager() { BuildGrid(); }

    void eQuantTaskManager::RegisterTask(eQuantTask* task) { task->listIndex = tasks.Insert(task); }

    void eQuantTaskManager::UnregisterTask(eQuantTask* task)
    {
        if (task->listIndex >= 0)
            tasks.Remove(task->listIndex);
        task->listIndex = -1;
    }

    eSlotList<eQuantScheduledTask>& eQuantTaskManager::eCell::For(const eTag& name)
    {
        for (auto& entry : names)
            if (entry.first == name)
                return entry.second;
        names.emplace_back(name, eSlotList<eQuantScheduledTask>());
        return names.back().second;
    }

    const eSlotList<eQuantScheduledTask>* eQuantTaskManager::eCell::Find(const eTag& name) const
    {
        for (const auto& entry : names)
            if (entry.first == name)
                return &entry.second;
        return nullptr;
    }

    float eQuantTaskManager::PlaceTask(eQuantScheduledTask* task, float minSeconds, float maxSeconds)
    {
        if (!(minSeconds >= 0 && minSeconds < 5000))
            KV_FATAL("minDelay");
        if (!(maxSeconds >= 0 && maxSeconds < 5000))
            KV_FATAL("maxDelay");
        int32_t first = std::max(0, static_cast<int32_t>(std::ceil(minSeconds * 1000.0f / kCellMilliseconds)));
        int32_t last = std::fabs(minSeconds - maxSeconds) <= 1e-5f ? first + 9 : static_cast<int32_t>(std::ceil(maxSeconds * 1000.0f / kCellMilliseconds));
        int32_t end = std::min(kCellCount, last);
        int32_t limit = task->CellLimit();

        int32_t chosen = -1;
        int32_t chosenCount = 0;
        for (int32_t j = first; j < end; ++j)
        {
            int32_t count = grid[static_cast<size_t>(j)].For(task->Name()).Count();
            if (count > limit)
                continue;
            if (chosen < 0 || count < chosenCount)
            {
                chosen = j;
                chosenCount = count;
            }
        }
        if (chosen < 0)
        {
            DebugPrint("no empty cells found for task %s, looking for closest", task->Name().c_str());
            for (int32_t j = std::max(end, 0); j < kCellCount && chosen < 0; ++j)
                if (grid[static_cast<size_t>(j)].For(task->Name()).Count() < limit)
                    chosen = j;
        }
        if (chosen < 0)
        {
            // Every cell from the window on is full (or the range starts at 5 s): the least used
            // cell of the whole grid, the latest among equals, so that the task still runs.
            int32_t best = std::numeric_limits<int32_t>::max();
            for (int32_t j = kCellCount - 1; j >= 0; --j)
            {
                int32_t count = grid[static_cast<size_t>(j)].For(task->Name()).Count();
                if (count < best)
                {
                    best = count;
                    chosen = j;
                }
            }
        }
        eCell& cell = grid[static_cast<size_t>(chosen)];
        task->cell = chosen;
        task->slot = cell.For(task->Name()).Insert(task);
        task->delay = cell.offset / 1000.0f;
        return task->delay;
    }

    void eQuantTaskManager::RemoveTask(eQuantScheduledTask* task)
    {
        if (task->IsPlaced())
            grid[static_cast<size_t>(task->cell)].For(task->Name()).Remove(task->slot);
        task->cell = -1;
        task->slot = -1;
        task->dueQuant = 0;
        task->delay = 0;
    }

    void eQuantTaskManager::Reset() { BuildGrid(); }

    void eQuantTaskManager::BuildGrid()
    {
        grid.clear();
        grid.resize(kCellCount);
        for (int32_t i = 0; i < kCellCount; ++i)
            grid[static_cast<size_t>(i)].offset = static_cast<float>(i) * kCellMilliseconds;
    }

    int32_t eQuantTaskManager::CellCount(int32_t cell, const eTag& name) const
    {
        const eSlotList<eQuantScheduledTask>* list = grid[static_cast<size_t>(cell)].Find(name);
        return list ? list->Count() : 0;
    }

    void eQuantTaskManager::DumpState(eSyncer& syncer) const
    {
        int64_t size = static_cast<int64_t>(grid.size());
        syncer.SyncInt64("taskGrid.size()", &size, __FILE__, __LINE__);
        for (const eCell& cell : grid)
        {
            syncer.SyncFloat("taskGridCell.offset", &cell.offset, __FILE__, __LINE__);
            for (const auto& entry : cell.names)
            {
                syncer.SyncText("cell.first", entry.first.View(), __FILE__, __LINE__);
                int64_t count = entry.second.Count();
                syncer.SyncInt64("cell.second.Size()", &count, __FILE__, __LINE__);
            }
        }
    }

    bool eRandomDueTask::IsDueAt() const { return CurrentQuant() >= dueQuant; }

    int32_t RandomDueQuant(eRandomDueTask& task, float minSeconds, float maxSeconds)
    {
        QuantTaskDetail::RequireQuantThread(true);
        int32_t step = QuantControl().Step();
        float base;
        if (step <= 20)
            base = minSeconds;
        else if (step >= 100)
            base = maxSeconds;
        else
            base = minSeconds + (maxSeconds - minSeconds) * static_cast<float>(step - 20) / 80.0f;
        float u = XRnd::CurrentRandomizer().Unit();
        task.dueQuant = CurrentQuant() + SecondsToQuants((0.8f + 0.4f * u) * base);
        return task.dueQuant;
    }
}
