#pragma once
// The "fsm" log channel's trace of what machines do ("log_fsm"). Each traced operation opens a
// scope: a line of one tab per nesting level, "{" and its text; the operations it calls open lines
// one level deeper; its "}" closes its own line when nothing deeper was written, else stands on a
// line of its own. Before the first line of an actor in a quant comes "A" and the actor's name.
//
// The nesting and the last actor and quant are per thread: scene workers may step different actors
// at once, and a shared depth would interleave their lines into nonsense.

#include <string>
#include <string_view>

namespace Actor
{
    class eFsm;
}

namespace Actor::Fsm
{
    bool TraceOn();

    class eTraceScope
    {
    public:
        eTraceScope() = default;
        ~eTraceScope();
        eTraceScope(const eTraceScope&) = delete;
        eTraceScope& operator=(const eTraceScope&) = delete;

        // Opens the scope's line (call only while TraceOn()).
        void Open(const eFsm& machine, std::string_view text);

    private:
        bool open = false;
    };
}
