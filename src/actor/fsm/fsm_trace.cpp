#include "actor/fsm/fsm_trace.h"

#include "actor/fsm/fsm.h"
#include "base/log_channel.h"
#include "base/quant_control.h"

namespace Actor::Fsm
{
    namespace
    {
        struct eTraceState
        {
            int32_t depth = 0;
            const void* lastActor = nullptr;
            int32_t lastQuant = -1;
            bool started = false;
            // The line of the innermost open scope, still waiting for a deeper line or its "}".
            std::string pending;
            int32_t pendingDepth = -1;
        };

        eTraceState& State()
        {
            thread_local eTraceState state;
            return state;
        }

        void WriteLine(const std::string& text) { Log::fsm.BeginLine() << text << Log::end; }

        void FlushPending(eTraceState& s)
        {
            if (s.pendingDepth < 0)
                return;
            WriteLine(s.pending);
            s.pending.clear();
            s.pendingDepth = -1;
        }
    }

    bool TraceOn() { return Log::fsm.Enabled(1); }

    void eTraceScope::Open(const eFsm& machine, std::string_view text)
    {
        eTraceState& s = State();
        const void* who = machine.Owner() ? static_cast<const void*>(machine.Owner()) : &machine;
        int32_t quant = Core::CurrentQuant();
        if (!s.started || who != s.lastActor || quant != s.lastQuant)
        {
            FlushPending(s);
            s.started = true;
            s.lastActor = who;
            s.lastQuant = quant;
            WriteLine("A" + (machine.Owner() ? machine.Owner()->FsmTraceName() : std::string()));
        }
        FlushPending(s);
        s.pending.assign(static_cast<size_t>(s.depth), '\t');
        s.pending += '{';
        s.pending.append(text);
        s.pendingDepth = s.depth;
        ++s.depth;
        open = true;
    }

    eTraceScope::~eTraceScope()
    {
        if (!open)
            return;
        eTraceState& s = State();
        --s.depth;
        if (s.pendingDepth == s.depth)
        {
            s.pending += '}';
            FlushPending(s);
            return;
        }
        FlushPending(s);
        WriteLine(std::string(static_cast<size_t>(s.depth), '\t') + "}");
    }
}
