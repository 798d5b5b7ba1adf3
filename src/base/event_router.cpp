#include "base/event_router.h"

#include "base/event_scheduler.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>

std::string eEvent::ToString() const
{
    char text[128];
    std::snprintf(text, sizeof text, "eEvent(%d){%zx, %zx, %zx}", static_cast<int>(id), static_cast<size_t>(parameters[0]),
                  static_cast<size_t>(parameters[1]), static_cast<size_t>(parameters[2]));
    return text;
}

eEventable::~eEventable()
{
    if (flags & kMayHaveScheduledTasks)
    {
        flags &= static_cast<uint8_t>(~kMayHaveScheduledTasks);
        eEventScheduler::Instance().RemoveTasksOf(this);
    }
    if (flags & kKnownToRouter)
        eEventRouter::Instance().UnsubscribeAll(this);
}

void eEventable::Subscribe(uint32_t id, bool on)
{
    if (on)
    {
        flags |= kKnownToRouter;
        eEventRouter::Instance().Subscribe(this, id);
    }
    else
        eEventRouter::Instance().Unsubscribe(this, id);
}

void SendEvent(eEvent& event, eEventable* receiver)
{
    event.receiver = receiver;
    eEventRouter::Instance().Send(event);
}

void PostEvent(const eEvent& event, eEventable* receiver)
{
    eEventRouter::Instance().PostCopy(event, receiver);
}

namespace
{
    struct eEventMap
    {
        std::mutex lock;
        std::map<std::string, uint32_t> ids;
        uint32_t counter = 0x10000000;
    };
}

uint32_t EventIdByName(const std::string& name)
{
    static auto* map = new eEventMap();
    std::lock_guard guard(map->lock);
    auto [it, added] = map->ids.try_emplace(name, 0);
    if (added)
        it->second = ++map->counter;
    return it->second;
}

eEventRouter::eStorage::eStorage(uint32_t capacity) : capacity(capacity), items(new std::atomic<eEventable*>[capacity])
{
    for (uint32_t i = 0; i < capacity; ++i)
        items[i].store(nullptr, std::memory_order_relaxed);
}

eEventRouter& eEventRouter::Instance()
{
    // Kept to the very end: receivers with static storage leave it in their destructors.
    static auto* router = new eEventRouter();
    return *router;
}

eEventRouter::eEventRouter() = default;

eEventRouter::~eEventRouter()
{
    {
        std::lock_guard guard(queueLock);
        for (eEvent* event : queue)
            delete event;
        queue.clear();
    }
    for (auto& [id, list] : subscriptions)
    {
        delete list->storage.load();
        delete list;
    }
    for (eStorage* storage : retired)
        delete storage;
    for (const eIdTable* table : retiredTables)
        delete table;
    delete idTable.load();
}

eEventRouter::eSubscriberList* eEventRouter::FindList(uint32_t id)
{
    // Called with the delivery depth raised, so the table read here is not freed meanwhile.
    const eIdTable* table = idTable.load();
    if (!table)
        return nullptr;
    auto it = std::lower_bound(table->begin(), table->end(), id,
                               [](const std::pair<uint32_t, eSubscriberList*>& entry, uint32_t wanted) {
                                   return entry.first < wanted;
                               });
    return it != table->end() && it->first == id ? it->second : nullptr;
}

void eEventRouter::Retire(eStorage* storage)
{
    if (storage)
        retired.push_back(storage);
}

void eEventRouter::FreeRetiredIfIdle()
{
    // A delivery raises the depth before it reads any table or storage, so at depth 0 nobody
    // holds one.
    if ((retired.empty() && retiredTables.empty()) || deliveryDepth.load() != 0)
        return;
    for (eStorage* storage : retired)
        delete storage;
    retired.clear();
    for (const eIdTable* table : retiredTables)
        delete table;
    retiredTables.clear();
}

void eEventRouter::Send(eEvent& event)
{
    deliveryDepth.fetch_add(1);
    if (event.receiver)
    {
        event.receiver->OnEvent(event);
        deliveryDepth.fetch_sub(1);
        return;
    }
    eSubscriberList* list = FindList(event.id);
    eStorage* initial = list ? list->storage.load() : nullptr;
    if (!initial)
    {
        deliveryDepth.fetch_sub(1);
        return;
    }
    const uint32_t count = initial->size.load(std::memory_order_acquire);
    bool sawNull = false;
    for (uint32_t i = 0; i < count; ++i)
    {
        // Handlers may have grown the list: read from its current storage (indices stay valid).
        eStorage* current = list->storage.load();
        eEventable* receiver = i < current->size.load(std::memory_order_acquire) ? current->items[i].load() : nullptr;
        if (receiver)
            receiver->OnEvent(event);
        else
            sawNull = true;
    }
    if (sawNull && deliveryDepth.load() == 1)
        Compact(list);
    deliveryDepth.fetch_sub(1);
}

void eEventRouter::Compact(eSubscriberList* list)
{
    std::lock_guard guard(subscriptionLock);
    eStorage* old = list->storage.load();
    uint32_t size = old->size.load();
    auto* compacted = new eStorage(old->capacity);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < size; ++i)
        if (eEventable* receiver = old->items[i].load())
            compacted->items[kept++].store(receiver);
    compacted->size.store(kept);
    // Published as a new storage: a delivery that began on another thread meanwhile keeps reading
    // the old one safely until the depth falls to 0.
    list->storage.store(compacted);
    Retire(old);
}

void eEventRouter::Subscribe(eEventable* receiver, uint32_t id)
{
    std::lock_guard guard(subscriptionLock);
    FreeRetiredIfIdle();
    eSubscriberList*& list = subscriptions[id];
    if (!list)
    {
        list = new eSubscriberList();
        auto* table = new eIdTable(subscriptions.begin(), subscriptions.end());
        if (const eIdTable* old = idTable.exchange(table))
            retiredTables.push_back(old);
    }
    eStorage* storage = list->storage.load();
    if (!storage)
    {
        storage = new eStorage(4);
        list->storage.store(storage);
    }
    uint32_t size = storage->size.load();
    for (uint32_t i = 0; i < size; ++i)
        if (storage->items[i].load() == receiver)
            return;
    if (size == storage->capacity)
    {
        auto* grown = new eStorage(storage->capacity * 2);
        for (uint32_t i = 0; i < size; ++i)
            grown->items[i].store(storage->items[i].load());
        grown->size.store(size);
        list->storage.store(grown);
        Retire(storage);
        storage = grown;
    }
    storage->items[size].store(receiver);
    storage->size.store(size + 1, std::memory_order_release);
}

void eEventRouter::Unsubscribe(eEventable* receiver, uint32_t id)
{
    std::lock_guard guard(subscriptionLock);
    FreeRetiredIfIdle();
    auto it = subscriptions.find(id);
    if (it == subscriptions.end())
        return;
    eStorage* storage = it->second->storage.load();
    if (!storage)
        return;
    uint32_t size = storage->size.load();
    for (uint32_t i = 0; i < size; ++i)
        if (storage->items[i].load() == receiver)
            storage->items[i].store(nullptr);
}

void eEventRouter::UnsubscribeAll(eEventable* receiver)
{
    {
        std::lock_guard guard(subscriptionLock);
        FreeRetiredIfIdle();
        for (auto& [id, list] : subscriptions)
        {
            eStorage* storage = list->storage.load();
            if (!storage)
                continue;
            uint32_t size = storage->size.load();
            for (uint32_t i = 0; i < size; ++i)
                if (storage->items[i].load() == receiver)
                    storage->items[i].store(nullptr);
        }
    }
    std::lock_guard guard(queueLock);
    auto cancel = [receiver](std::vector<eEvent*>& events) {
        for (eEvent* event : events)
        {
            if (event->receiver == receiver)
            {
                event->id = 0;
                event->receiver = nullptr;
            }
        }
    };
    cancel(queue);
    for (std::vector<eEvent*>* active : activeBatches)
        cancel(*active);
}

void eEventRouter::Post(std::unique_ptr<eEvent> event)
{
    {
        std::lock_guard guard(queueLock);
        queue.push_back(event.get());
        event.release();
    }
    queueFilled.notify_all();
}

bool eEventRouter::WaitForPosted(int64_t microseconds)
{
    std::unique_lock hold(queueLock);
    bool ready = queueFilled.wait_for(hold, std::chrono::microseconds(microseconds), [this] { return woken || !queue.empty(); });
    woken = false;
    return ready;
}

void eEventRouter::Wake()
{
    {
        std::lock_guard guard(queueLock);
        woken = true;
    }
    queueFilled.notify_all();
}

void eEventRouter::PostCopy(const eEvent& event, eEventable* receiver)
{
    std::unique_ptr<eEvent> copy = event.Clone();
    copy->receiver = receiver;
    if (receiver)
        receiver->flags |= eEventable::kKnownToRouter;
    Post(std::move(copy));
}

void eEventRouter::DispatchQueued()
{
    // Each call delivers its own batch, so a handler that pumps posted events itself (a loading
    // screen) does not disturb the batch of the call around it.
    std::vector<eEvent*> taken;
    {
        std::lock_guard guard(queueLock);
        taken.swap(spareBatch);
        taken.swap(queue);
        activeBatches.push_back(&taken);
    }
    const size_t count = taken.size();
    for (size_t i = 0; i < count; ++i)
    {
        eEvent* event;
        {
            std::lock_guard guard(queueLock);
            event = taken[i];
            if (event->id == 0)
                continue;
        }
        Send(*event);
    }
    std::lock_guard guard(queueLock);
    activeBatches.erase(std::find(activeBatches.begin(), activeBatches.end(), &taken));
    for (eEvent* event : taken)
        delete event;
    taken.clear();
    if (taken.capacity() > spareBatch.capacity())
        spareBatch.swap(taken);
}

size_t eEventRouter::SubscriberSlots(uint32_t id)
{
    std::lock_guard guard(subscriptionLock);
    auto it = subscriptions.find(id);
    eStorage* storage = it != subscriptions.end() ? it->second->storage.load() : nullptr;
    return storage ? storage->size.load() : 0;
}

size_t eEventRouter::QueuedCount()
{
    std::lock_guard guard(queueLock);
    return queue.size();
}
