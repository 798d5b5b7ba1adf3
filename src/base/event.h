#pragma once
// Numbered events and their receivers. An event is a small object with a 32-bit id, an optional
// receiver and a payload; it is sent (delivered at once on the sender's thread) or posted (copied
// into a queue that "main_loop" empties once per frame) through the eEventRouter (event_router.h).
// Ids by area: below 1000 the application, 1000s GUI dialogs, 2000s the store platform, 3000s
// entities, 4000s the scene, 5000s multiplayer, from 0x10000001 ids assigned to names at run time.
//
// A typed event is an eGenericEvent over its id and payload types; a receiver derives from
// eEventable and looks at the id in OnEvent:
//
//     using cmQuitQuery = eGenericEvent<11, bool>;
//     void OnEvent(eEvent& event) override
//     {
//         if (auto* query = EventAs<Events::cmQuitQuery>(event))
//             query->Get<0>() = true;  // veto: the sender reads it after SendEvent
//     }

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

class eEventable;

class eEvent
{
public:
    explicit eEvent(uint32_t id = 0) : id(id) {}
    eEvent(const eEvent&) = default;
    eEvent& operator=(const eEvent&) = default;
    virtual ~eEvent() = default;

    // A heap copy of the whole event.
    virtual std::unique_ptr<eEvent> Clone() const { return std::make_unique<eEvent>(*this); }
    // "eEvent(%d){%zx, %zx, %zx}" with the id and the three parameter words.
    virtual std::string ToString() const;

    uint32_t id;
    uint64_t word = 0;
    eEventable* receiver = nullptr;
    uint64_t parameters[3] = {0, 0, 0};
};

template <uint32_t Id, class... Payload>
class eGenericEvent : public eEvent
{
public:
    static constexpr uint32_t kId = Id;

    eGenericEvent() : eEvent(Id), payload() {}
    explicit eGenericEvent(Payload... values)
        requires(sizeof...(Payload) > 0)
        : eEvent(Id), payload(std::move(values)...)
    {
    }

    std::unique_ptr<eEvent> Clone() const override { return std::make_unique<eGenericEvent>(*this); }

    template <size_t Index>
    auto& Get() { return std::get<Index>(payload); }
    template <size_t Index>
    const auto& Get() const { return std::get<Index>(payload); }

    std::tuple<Payload...> payload;
};

// The event as the typed event class of its id, or null when the id differs.
template <class Typed>
Typed* EventAs(eEvent& event)
{
    return event.id == Typed::kId ? static_cast<Typed*>(&event) : nullptr;
}

// The base of every receiver of events and scheduled timers.
class eEventable
{
public:
    static constexpr uint8_t kMayHaveScheduledTasks = 1;
    static constexpr uint8_t kKnownToRouter = 2;

    eEventable() = default;
    eEventable(const eEventable&) : flags(0) {}
    eEventable& operator=(const eEventable&) { return *this; }
    virtual ~eEventable();

    virtual void OnEvent(eEvent& event) {}
    virtual void OnScheduled(uint32_t id) {}
    // A stored event of a timer that is replaced or removed; deleted after this returns.
    virtual void OnScheduledEventDropped(eEvent& event) {}

    // On: subscribes to broadcasts of the id; off: unsubscribes.
    void Subscribe(uint32_t id, bool on = true);

    // One-shot timer without event.
    void Schedule(uint32_t id, int32_t delayMs);
    // Repeating timer; a negative first delay means one period; period 0 fires once.
    void ScheduleRepeating(uint32_t id, int32_t periodMs, int32_t firstDelayMs = -1);
    // One-shot timer that sends a copy of the (owned) event; id 0 takes the next unique id.
    // Returns the timer's id.
    uint32_t ScheduleEvent(eEvent* event, int32_t delayMs, uint32_t id = 0);
    void CancelAllScheduled();

    uint8_t EventableFlags() const { return flags; }

private:
    friend class eEventRouter;
    uint8_t flags = 0;
};

// Delivers at once on the calling thread: to the receiver, or (null) to every subscriber of the
// id in subscription order. The caller keeps the event (it may live on the stack).
void SendEvent(eEvent& event, eEventable* receiver = nullptr);
// Queues a copy for delivery on "main_loop"; the caller keeps its own event.
void PostEvent(const eEvent& event, eEventable* receiver = nullptr);
// The id of a name, assigned on first use from 0x10000001 on.
uint32_t EventIdByName(const std::string& name);
// Process-wide 32-bit ids 0, 1, 2, ...; 0xFFFFFFFF (no id) is skipped.
uint32_t NextUniqueId();
void CancelScheduled(eEventable* receiver, uint32_t id);
