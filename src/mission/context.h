#pragma once
// The context record of mission logic: what a condition, a term, a selector, a statement or a
// command runs for. Triggers fill it from their condition, threads from their state; `root` is read
// only when a thread is started.

#include <cstdint>

class eActor;

namespace Actor
{
    class eSquad;
}

namespace Helper
{
    class eWaypoint;
    class eTrigger;
    class eSelector;
    namespace Thread
    {
        class eStatement;
    }

    // The kind of block a statement or command was created in; it decides where a command's
    // selector takes its entities by default.
    enum eContextKind : int32_t
    {
        CONTEXT_TRIGGER = 0,
        CONTEXT_WAYPOINT = 1,
        CONTEXT_FUNCTION = 2,
    };

    inline constexpr uint8_t kNoPlayer = 255;

    struct eContext
    {
        eWaypoint* waypoint = nullptr;
        eTrigger* trigger = nullptr;
        eActor* actor = nullptr;
        Actor::eSquad* squad = nullptr;
        uint8_t player = kNoPlayer;
        eSelector* selector = nullptr;
        Thread::eStatement* root = nullptr;
    };
}
