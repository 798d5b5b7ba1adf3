// The brain state tree's operations, the state registry and the notify-state order.

#include "actor/brain/brain_state.h"

#include "actor/brain/brain.h"
#include "core/report.h"
#include "text/format.h"

namespace Actor
{
    eBrainState::~eBrainState()
    {
        for (eBrainState* child : children)
            delete child;
    }

    eBrainState* eBrainState::AddChild(eBrainState* child)
    {
        child->brain = brain;
        child->parent = this;
        child->OnEvent({1, 0, 0});
        children.push_back(child);
        return child;
    }

    void eBrainState::SwitchChild(eBrainState* child)
    {
        if (activeChild)
            activeChild->Leave(1);
        activeChild = child;
        if (brain)
            brain->current = child;
        child->OnEvent({2, 0, 0});
    }

    void eBrainState::ReenterChild()
    {
        if (!activeChild)
            return;
        if (brain)
            brain->current = activeChild;
        activeChild->OnEvent({2, 1, 0});
    }

    void eBrainState::Leave(int64_t reason)
    {
        OnEvent({4, reason, 0});
        if (activeChild)
            activeChild->Leave(2);
        if (!parent)
            return;
        if (parent->activeChild == this)
            parent->activeChild = nullptr;
        if (brain)
        {
            brain->flags |= eBrain::FLAG_STATE_SWITCHED;
            brain->current = parent;
        }
        parent->OnEvent({3, reason, 0});
    }

    bool eBrainState::TakeOver(bool condition)
    {
        if (!condition)
            return false;
        if (brain)
        {
            brain->flags |= eBrain::FLAG_STATE_SWITCHED;
            if (brain->StateOrder())
                brain->SetStateOrder(nullptr);
            brain->current = this;
        }
        return true;
    }

    bool eBrainState::CheckPoint(const char* checkPoint)
    {
        if (!brain)
            return true;
        brain->lastCheckPoint = checkPoint;
        if (checkPoint && checkPoint == brain->orderCheckPoint)
            brain->flags |= eBrain::FLAG_CHECK_POINT_PASSED;
        return (brain->flags & eBrain::FLAG_CHECK_POINT_PASSED) == 0;
    }

    void eBrainState::SetDescription(const std::string& text, bool log)
    {
        description = text;
        if (log && !text.empty() && brain)
            brain->LogStateHistory(Path());
    }

    Order::eComplexOrder* eBrainState::NewStateOrder()
    {
        auto* order = new Order::eComplexOrder;
        if (brain)
            brain->SetStateOrder(order);
        return order;
    }

    bool eBrainState::SendEvent(const eBrainStateEvent& event)
    {
        bool answer = false;
        for (eBrainState* state = this; state; state = state->activeChild)
            answer = state->OnEvent(event);
        return answer;
    }

    std::string eBrainState::Path() const
    {
        std::vector<const eBrainState*> chain;
        for (const eBrainState* state = this; state; state = state->parent)
            chain.push_back(state);
        std::string path;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        {
            path += "/";
            path += (*it)->name;
            if (!(*it)->description.empty())
            {
                path += ".";
                path += (*it)->description;
            }
        }
        return path;
    }

    const eTags& eBrainState::LastLeafTags() const
    {
        static const eTags empty;
        if (!activeChild)
            return empty;
        const eBrainState* leaf = activeChild;
        while (leaf->activeChild)
            leaf = leaf->activeChild;
        return leaf->tags;
    }

    eBrainState* MakeBrainState(std::string_view name)
    {
        eBrainState* state = eBrainStateRegistry::Make(name);
        if (!state)
            FatalErrorString(eReportPlace{"eBrainState", 0},
                             eFormat("try to create unknown state - \"%1%\"").Arg(std::string(name)).Text(), APP_ERROR);
        return state;
    }
}

namespace Order
{
    eNotifyState::~eNotifyState()
    {
        if (!done && state && !(state->Brain() && (state->Brain()->flags & Actor::eBrain::FLAG_DESTROYING)))
            state->OnEvent({eventType, 0, 0});
    }

    int32_t eNotifyState::Exec(int32_t)
    {
        done = true;
        if (state)
            state->OnEvent({eventType, 1, 0});
        return 1;
    }

    void eNotifyState::Describe(std::string& text) const
    {
        text += eFormat("\"%1%\"").Arg(state ? state->Path() : std::string()).Text();
    }

    eOrder* MakeNotifyStateOrder(Actor::eBrainState* state, int32_t eventType, bool notifyWhenDropped)
    {
        return new eNotifyState(state, eventType, notifyWhenDropped);
    }
}
