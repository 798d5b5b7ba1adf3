#pragma once
// Periodic jobs of game objects spread over time. Every job is an eQuantTask with a name (its kind)
// and a delay range in seconds; the manager gives each task one fixed delay from that range, in
// steps of 25 ms, chosen so that as few tasks of the same name as possible share a delay. A due
// task runs and is scheduled again one delay later:
//
//     eQuantScheduledTask look{"taskLookAround", 64};
//     if (look.Check(0.5f, 1.0f)) LookAround();     // once per step, on "quant"
//
// The grid of 200 delay cells (0 .. 4975 ms) is synchronised state: its dump goes into the
// out-of-sync check. Everything runs on "quant" inside a step, or on "main_loop" while the quant
// thread is idle (construction, destruction, Reset, DumpState); no lock.

#include <type_traits>   // before text/tag.h, whose arena header needs it

#include "text/tag.h"

#include <cstdint>
#include <utility>
#include <vector>

class eSyncer;

namespace Core
{
    // Slots with reuse of the lowest free index.
    template <class T>
    class eSlotList
    {
    public:
        int32_t Insert(T* item)
        {
            for (size_t i = static_cast<size_t>(lowestFree); i < slots.size(); ++i)
                if (!slots[i].second)
                {
                    slots[i] = {item, true};
                    ++count;
                    return static_cast<int32_t>(i);
                }
            slots.push_back({item, true});
            ++count;
            ++lowestFree;
            return static_cast<int32_t>(slots.size() - 1);
        }
        void Remove(int32_t index)
        {
            slots[static_cast<size_t>(index)] = {nullptr, false};
            if (index < lowestFree)
                lowestFree = index;
            --count;
        }
        int32_t Count() const { return count; }
        T* At(int32_t index) const { return slots[static_cast<size_t>(index)].first; }

    private:
        std::vector<std::pair<T*, bool>> slots;
        int32_t lowestFree = 0;
        int32_t count = 0;
    };

    class eQuantTask
    {
    public:
        explicit eQuantTask(const char* name);
        virtual ~eQuantTask();
        eQuantTask(const eQuantTask&) = delete;
        eQuantTask& operator=(const eQuantTask&) = delete;

        virtual int32_t CellLimit() const { return 100; }
        virtual bool IsDue() const = 0;
        virtual void Schedule(float minSeconds, float maxSeconds) = 0;

        // Once per step: false when not due; when due, scheduled again and true unless a skip is
        // pending (then one skip is used up).
        bool Check(float minSeconds, float maxSeconds);
        void SetSkipCount(int32_t count, bool force);

        const eTag& Name() const { return name; }
        int32_t ListIndex() const { return listIndex; }
        int32_t SkipCount() const { return skipCount; }

    private:
        friend class eQuantTaskManager;
        eTag name;
        int32_t listIndex = -1;
        int32_t skipCount = 0;
    };

    class eQuantScheduledTask : public eQuantTask
    {
    public:
        // A negative limit gives 100.
        eQuantScheduledTask(const char* name, int32_t cellLimit = -1);
        ~eQuantScheduledTask() override;

        int32_t CellLimit() const override { return cellLimit; }
        bool IsDue() const override;
        void Schedule(float minSeconds, float maxSeconds) override;

        bool IsPlaced() const { return cell != -1 && slot != -1; }
        int32_t Cell() const { return cell; }
        int32_t Slot() const { return slot; }
        int32_t DueQuant() const { return dueQuant; }
        float Delay() const { return delay; }

    private:
        friend class eQuantTaskManager;
        int32_t cellLimit;
        int32_t cell = -1;
        int32_t slot = -1;
        float rangeMin = 0;
        float rangeMax = 0;
        int32_t dueQuant = 0;
        float delay = 0;
    };

    class eQuantTaskManager
    {
    public:
        static constexpr int32_t kCellCount = 200;
        static constexpr float kCellMilliseconds = 25.0f;

        static eQuantTaskManager& Instance();
        eQuantTaskManager();

        void RegisterTask(eQuantTask* task);
        void UnregisterTask(eQuantTask* task);
        // Chooses a cell and a slot; returns the delay in seconds.
        float PlaceTask(eQuantScheduledTask* task, float minSeconds, float maxSeconds);
        void RemoveTask(eQuantScheduledTask* task);
        // Fresh grid; only while no task is placed (scene construction and teardown).
        void Reset();
        void DumpState(eSyncer& syncer) const;

        int32_t CellCount(int32_t cell, const eTag& name) const;
        float CellOffset(int32_t cell) const { return grid[static_cast<size_t>(cell)].offset; }
        int32_t TaskCount() const { return tasks.Count(); }

    private:
        struct eCell
        {
            float offset = 0;
            // Per task name, in the order names first came to the cell (the same on every machine).
            std::vector<std::pair<eTag, eSlotList<eQuantScheduledTask>>> names;
            eSlotList<eQuantScheduledTask>& For(const eTag& name);
            const eSlotList<eQuantScheduledTask>* Find(const eTag& name) const;
        };
        void BuildGrid();

        eSlotList<eQuantTask> tasks;
        std::vector<eCell> grid;
    };

    // A task that keeps its own due quant without the grid: the delay follows the step length
    // (min at 20 ms steps or less, max at 100 ms or more) and varies by +-20 % by the synchronised
    // generator. Returns the due quant.
    struct eRandomDueTask
    {
        int32_t dueQuant = 0;
        bool IsDueAt() const;
    };
    int32_t RandomDueQuant(eRandomDueTask& task, float minSeconds, float maxSeconds);
}
