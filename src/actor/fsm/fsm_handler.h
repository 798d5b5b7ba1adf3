#pragma once
// What the state machine needs of the actor that owns it, and the handlers that turn the machine's
// state and part changes into animations.
//
// The machine never sees the actor class: the actor implements eOwner (a notification when a
// requester's request ends, and a name for the trace) and hands itself to eFsm::SetActor. A handler
// kind is chosen by name in the definition; the soldier code registers its kinds at static start-up
// through a registration record:
//
//     static Actor::Fsm::eHandlerRecord kHuman("human", [] { return new MyHumanHandler; });

#include <cstdint>
#include <string>
#include <string_view>

class eTag;

namespace Actor
{
    class eFsm;
}

namespace Actor::Fsm
{
    // The actor side of a machine.
    class eOwner
    {
    public:
        virtual ~eOwner() = default;
        // The notification of kind 6: the request a requester stored with this handle has ended
        // (dropped, or replaced by a newer requester).
        virtual void OnFsmNotify(int32_t notifyId) = 0;
        // How the trace names the actor (the text after "A").
        virtual std::string FsmTraceName() const = 0;
    };

    class eHandler;
    struct eHandlerRecord;
    eHandler* CreateFsmHandler(const eHandlerRecord& record);

    class eHandler
    {
    public:
        eHandler() = default;
        eHandler(const eHandler&) = delete;
        eHandler& operator=(const eHandler&) = delete;

        // Called after the handler's actor has been set.
        virtual void OnActorChanged() {}
        virtual ~eHandler() = default;
        // The actor's notifications: kind 6 (an animation ended: a is its end code, b the address of
        // its name) from every actor, and the kinds a handler's actor class passes on.
        virtual void OnNotify(int32_t type, uint64_t a, uint64_t b) {}
        // A state (part -1, the state's name) or a part value (part 0.., the value) is entered
        // (enter true) or left. The machine ignores the answer.
        virtual bool OnState(int32_t part, const eTag& tag, bool enter) { return false; }

        const std::string& Name() const { return name; }
        eOwner* Owner() const { return owner; }

    private:
        friend class ::Actor::eFsm;
        friend eHandler* CreateFsmHandler(const eHandlerRecord& record);
        std::string name;        // the registry name it was made under; empty for the do-nothing one
        eOwner* owner = nullptr; // not owned
    };

    using eHandlerFactory = eHandler* (*)();

    // One record of the process-wide handler registry: a singly linked list, each new record linked
    // at the front, filled by static initialisers and read-only afterwards.
    struct eHandlerRecord
    {
        eHandlerRecord(const char* name, eHandlerFactory factory);
        const char* name;
        eHandlerFactory factory;
        const eHandlerRecord* next = nullptr;
    };

    void RegisterFsmHandler(eHandlerRecord* record);
    // The first record whose name equals the text ignoring ASCII case; null when none.
    const eHandlerRecord* FindFsmHandler(std::string_view name);
    // A new handler of the record's kind, its name set to the record's.
    eHandler* CreateFsmHandler(const eHandlerRecord& record);
}
