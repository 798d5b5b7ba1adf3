#pragma once
// Brain states: the hierarchical state machine a brain decides with. Each state owns its children;
// the brain owns the root and points at the innermost active state (its current state). States
// react to events, re-evaluate the situation each time the brain updates it (Interrupt, from the
// root down) and, when nobody else gives the actor something to do, choose the brain's state order
// (Idle). Check points let a decision made early in the chain pre-empt a state order that a later
// decision installed.
//
// Events: 1 added to the tree, 2 activated (argument 1: re-entered), 3 a child left (argument the
// reason), 4 leave (reason: 1 replaced, 2 the parent leaves, 0 the brain), 5 a switch was noticed,
// 6 waypoint changed, 7 reset, 8 move control changed, 10 a vehicle command; other numbers belong
// to the state that queued an eNotifyState. Everything runs on the "quant" thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "actor/order/order.h"
#include "actor/order/order_registry.h"
#include "text/tag.h"

namespace Actor
{
    class eBrain;

    struct eBrainStateEvent
    {
        int32_t type = 0;
        int64_t argument = 0;
        int64_t flag = 0;
    };

    class eBrainState
    {
    public:
        eBrainState() = default;
        explicit eBrainState(std::string name) : name(std::move(name)) {}
        eBrainState(const eBrainState&) = delete;
        eBrainState& operator=(const eBrainState&) = delete;
        virtual ~eBrainState();

        virtual void Hook() {}
        virtual bool OnEvent(const eBrainStateEvent& event) { return false; }
        virtual void Idle() {}
        virtual void Interrupt() {}

        eBrainState* AddChild(eBrainState* child);
        void SwitchChild(eBrainState* child);
        void ReenterChild();
        void Leave(int64_t reason);
        bool TakeOver(bool condition);
        bool TakeOverNow() { return TakeOver(true); }
        // Names compare by identity: pass the same static text each time.
        bool CheckPoint(const char* checkPoint);
        void SetDescription(const std::string& text, bool log);
        Order::eComplexOrder* NewStateOrder();
        bool SendEvent(const eBrainStateEvent& event);
        bool Enter(int32_t type) { return OnEvent({type, 0, 0}); }
        std::string Path() const;
        const eTags& LastLeafTags() const;

        eBrain* Brain() const { return brain; }
        eBrainState* Parent() const { return parent; }
        eBrainState* ActiveChild() const { return activeChild; }
        const std::vector<eBrainState*>& Children() const { return children; }
        const std::string& Name() const { return name; }
        const std::string& Description() const { return description; }

        eTags tags;

    private:
        friend class eBrain;

        std::vector<eBrainState*> children;
        eBrainState* parent = nullptr;
        eBrainState* activeChild = nullptr;
        eBrain* brain = nullptr;
        std::string name;
        std::string description;
    };

    using eBrainStateRegistry = Order::eRegistry<eBrainState>;
    using eBrainStateRegistration = eBrainStateRegistry::eRegistration;
    inline const eBrainStateRegistry::eRecord* FindBrainStateRecord(std::string_view name)
    {
        return eBrainStateRegistry::Find(name);
    }
    // Fatal "try to create unknown state - "..."" for a name nobody registered (a programming error;
    // names read from data are checked with FindBrainStateRecord first).
    eBrainState* MakeBrainState(std::string_view name);
}

namespace Order
{
    // Tells a state that the orders queued before it have run (argument 1), or, when it is dropped
    // unrun and notifyWhenDropped was given, that they were not (argument 0).
    class eNotifyState : public eSingleOrder
    {
    public:
        eNotifyState(Actor::eBrainState* state, int32_t eventType, bool notifyWhenDropped)
            : done(!notifyWhenDropped), state(state), eventType(eventType) {}
        ~eNotifyState() override;
        const char* Name() const override { return "eNotifyState"; }
        void Describe(std::string& text) const override;
        int32_t Exec(int32_t mode) override;

    private:
        bool done;
        Actor::eBrainState* state;
        int32_t eventType;
    };

    eOrder* MakeNotifyStateOrder(Actor::eBrainState* state, int32_t eventType, bool notifyWhenDropped);
}
