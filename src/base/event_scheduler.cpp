#include "base/event_scheduler.h"

#include "base/fatal_error.h"
#include "base/timers.h"
#include "platform/perf_counter.h"

#include <atomic>

namespace
{
    std::atomic<uint32_t> uniqueIdCounter{0xFFFFFFFFu};
}

uint32_t NextUniqueId()
{
    uint32_t id = uniqueIdCounter.fetch_add(1) + 1;
    if (id == 0xFFFFFFFFu)
        id = uniqueIdCounter.fetch_add(1) + 1;
    return id;
}

void CancelScheduled(eEventable* receiver, uint32_t id)
{
    eEventScheduler::Instance().RemoveTask(receiver, id);
}

void eEventable::Schedule(uint32_t id, int32_t delayMs)
{
    flags |= kMayHaveScheduledTasks;
    eEventScheduler::Instance().AddTask(this, id, Core::MillisecondsToTicks(delayMs), 0, nullptr);
}

void eEventable::ScheduleRepeating(uint32_t id, int32_t periodMs, int32_t firstDelayMs)
{
    flags |= kMayHaveScheduledTasks;
    int32_t first = firstDelayMs < 0 ? periodMs : firstDelayMs;
    eEventScheduler::Instance().AddTask(this, id, Core::MillisecondsToTicks(first), Core::MillisecondsToTicks(periodMs),
                                        nullptr);
}

uint32_t eEventable::ScheduleEvent(eEvent* event, int32_t delayMs, uint32_t id)
{
    flags |= kMayHaveScheduledTasks;
    if (id == 0)
        id = NextUniqueId();
    eEventScheduler::Instance().AddTask(this, id, Core::MillisecondsToTicks(delayMs), 0, event);
    return id;
}

void eEventable::CancelAllScheduled()
{
    if (!(flags & kMayHaveScheduledTasks))
        return;
    flags &= static_cast<uint8_t>(~kMayHaveScheduledTasks);
    eEventScheduler::Instance().RemoveTasksOf(this);
}

eEventScheduler& eEventScheduler::Instance()
{
    // Kept to the very end: receivers with static storage remove their timers in their destructors.
    static auto* scheduler = new eEventScheduler();
    return *scheduler;
}

eEventScheduler::~eEventScheduler()
{
    Clear();
}

void eEventScheduler::AddTask(eEventable* receiver, uint32_t id, uint64_t delayTicks, uint64_t periodTicks, eEvent* event)
{
    if (!receiver)
        FatalError(eReportPlace{"eEventScheduler", 85}, "Attempted to add task to null object", APP_ERROR);
    const uint64_t due = static_cast<uint64_t>(Platform::PerfCounter()) + delayTicks;
    auto found = index.find({receiver, id});
    if (found == index.end())
    {
        size_t slot;
        if (!freeSlots.empty())
        {
            slot = freeSlots.back();
            freeSlots.pop_back();
        }
        else
        {
            slot = slots.size();
            slots.emplace_back();
        }
        auto entry = index.emplace(eKey{receiver, id}, slot).first;
        slots[slot] = eSlot{receiver, due, entry, event, periodTicks};
        return;
    }
    eSlot& slot = slots[found->second];
    if (slot.event)
    {
        eEvent* dropped = slot.event;
        slot.event = nullptr;
        receiver->OnScheduledEventDropped(*dropped);
        delete dropped;
    }
    eSlot& current = slots[found->second];
    current.event = event;
    current.due = due;
    current.period = periodTicks;
}

void eEventScheduler::DropTask(size_t number, bool hand)
{
    eSlot& slot = slots[number];
    eEventable* receiver = slot.receiver;
    eEvent* event = slot.event;
    index.erase(slot.entry);
    slot.receiver = nullptr;
    slot.event = nullptr;
    slot.entry = index.end();
    freeSlots.push_back(number);
    if (event)
    {
        if (hand && receiver)
            receiver->OnScheduledEventDropped(*event);
        delete event;
    }
}

void eEventScheduler::RemoveTask(eEventable* receiver, uint32_t id)
{
    auto found = index.find({receiver, id});
    if (found != index.end())
        DropTask(found->second, true);
}

void eEventScheduler::RemoveTasksOf(eEventable* receiver)
{
    auto it = index.lower_bound({receiver, 0});
    while (it != index.end() && it->first.first == receiver)
    {
        size_t slot = it->second;
        ++it;
        DropTask(slot, true);
        // A handler may have changed the index: look the next entry up again.
        it = index.lower_bound({receiver, 0});
    }
}

void eEventScheduler::Run(uint64_t nowTicks, uint64_t stepTicks)
{
    if (stepTicks == 0)
        return;
    const auto steps = static_cast<int64_t>(static_cast<float>(static_cast<int64_t>(nowTicks - clock)) /
                                            static_cast<float>(stepTicks));
    if (steps > 20)
    {
        clock = nowTicks - stepTicks;
        clock += stepTicks;
        RunStep();
        return;
    }
    for (int64_t i = 0; i < steps; ++i)
    {
        clock += stepTicks;
        RunStep();
    }
}

void eEventScheduler::RunStep()
{
    const size_t count = slots.size();
    for (size_t i = count; i-- > 0;)
    {
        if (i >= slots.size())
            continue;
        eSlot& slot = slots[i];
        if (!slot.receiver || clock < slot.due)
            continue;
        eEventable* receiver = slot.receiver;
        if (slot.event)
        {
            std::unique_ptr<eEvent> copy = slot.event->Clone();
            if (slot.period)
                slot.due = static_cast<uint64_t>(Platform::PerfCounter()) + slot.period;
            else
                DropTask(i, false);
            SendEvent(*copy, receiver);
        }
        else
        {
            const uint32_t id = slot.entry->first.second;
            if (slot.period)
                slot.due = static_cast<uint64_t>(Platform::PerfCounter()) + slot.period;
            else
                DropTask(i, false);
            receiver->OnScheduled(id);
        }
    }
}

void eEventScheduler::ResetClock()
{
    clock = static_cast<uint64_t>(Platform::PerfCounter());
}

void eEventScheduler::Clear()
{
    for (eSlot& slot : slots)
        delete slot.event;
    slots.clear();
    freeSlots.clear();
    index.clear();
}

int64_t eEventScheduler::SlotOf(eEventable* receiver, uint32_t id) const
{
    auto found = index.find({receiver, id});
    return found == index.end() ? -1 : static_cast<int64_t>(found->second);
}
