#pragma once
// Timers for receivers: after a delay, once or repeatedly, a receiver gets OnScheduled with its
// id, or a copy of a stored event. A timer is keyed by (receiver, id); scheduling the pair again
// replaces it. The scheduler runs on "main_loop" with its own clock in performance-counter
// ticks, advanced in fixed steps (10 ms) by the frame loop: up to 20 due steps run; when more are
// due the clock jumps to one step before now and a single step runs. A repeating timer fires at
// most once per Run; it does not make up for missed periods. No lock: "main_loop" only.

#include "base/event.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class eEventScheduler
{
public:
    static eEventScheduler& Instance();

    eEventScheduler() = default;
    ~eEventScheduler();
    eEventScheduler(const eEventScheduler&) = delete;
    eEventScheduler& operator=(const eEventScheduler&) = delete;

    // Adds or replaces the timer (receiver, id); takes over the event (may be null).
    void AddTask(eEventable* receiver, uint32_t id, uint64_t delayTicks, uint64_t periodTicks, eEvent* event);
    void RemoveTask(eEventable* receiver, uint32_t id);
    void RemoveTasksOf(eEventable* receiver);
    void Run(uint64_t nowTicks, uint64_t stepTicks);
    void ResetClock();
    // Sets the clock (tests and replays).
    void SetClock(uint64_t ticks) { clock = ticks; }
    uint64_t Clock() const { return clock; }
    void Clear();

    size_t TaskCount() const { return index.size(); }
    size_t SlotCount() const { return slots.size(); }
    // The slot of a timer, or -1 (diagnostics and tests).
    int64_t SlotOf(eEventable* receiver, uint32_t id) const;

private:
    using eKey = std::pair<eEventable*, uint32_t>;
    using eIndex = std::map<eKey, size_t>;

    struct eSlot
    {
        eEventable* receiver = nullptr;
        uint64_t due = 0;
        eIndex::iterator entry;
        eEvent* event = nullptr;
        uint64_t period = 0;
    };

    void DropTask(size_t slot, bool hand);
    void RunStep();

    eIndex index;
    std::vector<eSlot> slots;
    std::vector<size_t> freeSlots;
    uint64_t clock = 0;
};
