#pragma once
// The event router: a process-wide singleton that keeps the subscriptions (id -> receivers in
// subscription order) and the queue of posted events under two separate locks, and holds neither
// while it delivers, so handlers may send, post, subscribe and unsubscribe. A delivery calls the
// subscribers present when it began; one that is unsubscribed before it is reached is skipped.
// "main_loop" delivers the posted events once per frame (DispatchQueued).

#include "base/event.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class eEventRouter
{
public:
    static eEventRouter& Instance();

    void Send(eEvent& event);
    void Post(std::unique_ptr<eEvent> event);
    void PostCopy(const eEvent& event, eEventable* receiver);
    void DispatchQueued();
    // Sleeps until an event is posted, Wake is called or the time is up, whichever comes first;
    // true when something was posted or woke it. An idle frame loop waits here.
    bool WaitForPosted(int64_t microseconds);
    // Ends the current or the next WaitForPosted at once (a quit request).
    void Wake();
    void Subscribe(eEventable* receiver, uint32_t id);
    void Unsubscribe(eEventable* receiver, uint32_t id);
    void UnsubscribeAll(eEventable* receiver);

    // Entries (null ones included) in the list of an id: for diagnostics and tests.
    size_t SubscriberSlots(uint32_t id);
    size_t QueuedCount();

    eEventRouter();
    ~eEventRouter();
    eEventRouter(const eEventRouter&) = delete;
    eEventRouter& operator=(const eEventRouter&) = delete;

private:
    struct eStorage
    {
        explicit eStorage(uint32_t capacity);
        uint32_t capacity;
        std::atomic<uint32_t> size{0};
        std::unique_ptr<std::atomic<eEventable*>[]> items;
    };
    struct eSubscriberList
    {
        std::atomic<eStorage*> storage{nullptr};
    };

    // The lists by id for deliveries, read without a lock: a sorted table replaced (never changed)
    // when an id gets its first subscriber.
    using eIdTable = std::vector<std::pair<uint32_t, eSubscriberList*>>;

    eSubscriberList* FindList(uint32_t id);
    void Retire(eStorage* storage);
    void FreeRetiredIfIdle();
    void Compact(eSubscriberList* list);

    std::map<uint32_t, eSubscriberList*> subscriptions;
    std::mutex subscriptionLock;
    std::vector<eStorage*> retired;
    std::atomic<const eIdTable*> idTable{nullptr};
    std::vector<const eIdTable*> retiredTables;

    std::vector<eEvent*> queue;
    std::vector<eEvent*> spareBatch;
    std::vector<std::vector<eEvent*>*> activeBatches;
    std::mutex queueLock;
    std::condition_variable queueFilled;
    bool woken = false;

    std::atomic<int32_t> deliveryDepth{0};
};
