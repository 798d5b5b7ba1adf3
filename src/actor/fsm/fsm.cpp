#include "actor/fsm/fsm.h"

#include <algorithm>
#include <deque>

#include "actor/fsm/fsm_trace.h"
#include "base/syncer.h"
#include "core/report.h"
#include "text/format.h"

namespace Actor::Fsm
{
    const char* PhaseName(int32_t phase)
    {
        static const char* const kNames[] = {"do_enter", "entering", "inside", "do_exit", "exiting", "outside"};
        return phase >= 0 && phase < 6 ? kNames[phase] : "?";
    }

    const char* KindName(int32_t kind)
    {
        static const char* const kNames[] = {"switch", "action", "job", "state"};
        return kind >= 0 && kind < 4 ? kNames[kind] : "?";
    }

    const char* ChainPositionName(int32_t position)
    {
        static const char* const kNames[] = {"start", "end", "inside"};
        return position >= 0 && position < 3 ? kNames[position] : "?";
    }
}

namespace Actor
{
    using namespace Fsm;

    namespace
    {
        const char* const kNone = "none";

        // The chain a request is eligible in: a chain's opening request waits for no chain.
        std::string_view EffectiveChain(const eRequest& request)
        {
            return request.chainPosition == kChainStart ? std::string_view(kNone) : std::string_view(request.chainName);
        }

        // The target that a switch table gives a state, read forward (first to second) or reverse.
        bool MapThroughSwitch(const eSwitch& table, bool reverse, int32_t state, int32_t& target)
        {
            for (const auto& [first, second] : table.pairs)
            {
                if (!reverse && first == state)
                {
                    target = second;
                    return true;
                }
                if (reverse && second == state)
                {
                    target = first;
                    return true;
                }
            }
            return false;
        }

        const eTag& EmptyTag()
        {
            static const eTag empty;
            return empty;
        }
    }

    eFsm::eFsm() : shared(std::make_shared<eShared>()), handler(&NullHandler()), currentPartValues(defaultPartValues) {}

    eFsm::eShared& eFsm::Edit()
    {
        if (shared.use_count() > 1)
            shared = std::make_shared<eShared>(*shared);
        return *shared;
    }

    void eFsm::SizeScratch()
    {
        const size_t n = shared->states.size();
        if (enabled.size() != n)
            enabled.resize(n, 1);
        if (searchDistance.size() != n)
        {
            searchDistance.resize(n, -1);
            searchParent.resize(n, -1);
        }
    }

    bool eFsm::StateEnabled(int32_t index) const
    {
        if (index < 0 || static_cast<size_t>(index) >= shared->states.size())
            return false;
        return static_cast<size_t>(index) >= enabled.size() || enabled[static_cast<size_t>(index)] != 0;
    }

    eFsm::~eFsm()
    {
        if (handler != &NullHandler())
            delete handler;
    }

    eFsm& eFsm::Empty()
    {
        static eFsm empty;
        return empty;
    }

    eHandler& eFsm::NullHandler()
    {
        static eHandler none;
        return none;
    }

    eResource* eFsm::CreateSameClass() const { return eReferenced::New<eFsm>(); }

    void eFsm::CopyFrom(const eResource& source, uint32_t requestFlags)
    {
        eResource::CopyFrom(source, requestFlags);
        const auto* other = dynamic_cast<const eFsm*>(&source);
        if (!other)
            return;
        hasStates = other->hasStates;
        startState = other->startState;
        shared = other->shared;
        enabled = other->enabled;
        requests = other->requests;
        partCount = other->partCount;
        currentPartValues = other->currentPartValues;
        defaultPartValues = other->defaultPartValues;
        fromOutside = other->fromOutside;
        refused = other->refused;
        eHandler* made = nullptr;
        if (&other->Handler() != &NullHandler())
            if (const eHandlerRecord* record = FindFsmHandler(other->Handler().Name()))
                made = CreateFsmHandler(*record);
        SetHandler(made);
    }

    void eFsm::SetHandler(eHandler* newHandler)
    {
        if (!newHandler)
            newHandler = &NullHandler();
        if (newHandler == handler)
            return;
        if (handler != &NullHandler())
            delete handler;
        handler = newHandler;
        if (handler != &NullHandler() && actor && handler->owner != actor)
        {
            handler->owner = actor;
            handler->OnActorChanged();
        }
    }

    void eFsm::SetActor(eOwner* owner)
    {
        actor = owner;
        if (handler != &NullHandler() && handler->owner != actor)
        {
            handler->owner = actor;
            handler->OnActorChanged();
        }
        if (hasStates && startState >= 0)
            StartState(startState);
    }

    // ---- lookups -------------------------------------------------------------------------------

    int32_t eFsm::FindState(const eTag& name) const
    {
        for (size_t i = shared->states.size(); i-- > 0;)
            if (shared->states[i].name == name)
                return static_cast<int32_t>(i);
        return -1;
    }

    const eTag& eFsm::StateName(int32_t index) const
    {
        if (index < 0 || static_cast<size_t>(index) >= shared->states.size())
            return EmptyTag();
        return shared->states[static_cast<size_t>(index)].name;
    }

    int32_t eFsm::FindStateByTags(const eTags& tags) const
    {
        for (size_t i = shared->states.size(); i-- > 0;)
            if (shared->states[i].tags.ContainsAll(tags))
                return static_cast<int32_t>(i);
        return -1;
    }

    bool eFsm::StateHasTag(const eTag& tag) const
    {
        return currentState >= 0 && shared->states[static_cast<size_t>(currentState)].tags.Contains(tag);
    }

    const eRequest* eFsm::FindRequestConst(const eTag& name) const
    {
        for (const eRequest& r : requests)
            if (r.name == name)
                return &r;
        return nullptr;
    }

    const eRequest* eFsm::FindRequest(const eTag& name) const { return FindRequestConst(name); }

    eRequest* eFsm::FindRequestMutable(const eTag& name) { return const_cast<eRequest*>(FindRequestConst(name)); }

    void eFsm::UnknownRequest(const eTag& name)
    {
        std::string message = eFormat("unknown request - %s").Arg(name).Text();
        // A mod's machine that lacks a request the game makes must not end the game: the request
        // is answered as done, the way a machine without states answers.
        if (fromOutside)
        {
            WarningString(eReportPlace{"eFsm", 0}, message);
            return;
        }
        FatalErrorString(eReportPlace{"eFsm", 0}, message, APP_ERROR);
    }

    eRequest* eFsm::GetRequest(const eTag& name, bool& unknown)
    {
        unknown = false;
        if (name.IsEmpty())
        {
            scratch.active = true;
            scratch.reached = true;
            scratch.notifyId = 0;
            return &scratch;
        }
        if (eRequest* r = FindRequestMutable(name))
            return r;
        unknown = true;
        UnknownRequest(name);
        return nullptr;
    }

    int32_t eFsm::RequestStatus(const eTag& name) const
    {
        const eRequest* r = FindRequestConst(name);
        if (!r)
            return 0;
        if (!r->active)
            return 1;
        return r->reached ? 3 : 2;
    }

    bool eFsm::IsBusy() const
    {
        if (running)
            return true;
        for (const eRequest& r : requests)
            if (r.active)
                return true;
        return false;
    }

    // ---- the path search -----------------------------------------------------------------------

    bool eFsm::FindPathToTag(int32_t from, const eTag& tag, ePath& found)
    {
        found.clear();
        const std::vector<eState>& states = shared->states;
        if (from < 0 || static_cast<size_t>(from) >= states.size())
            return false;
        SizeScratch();
        std::fill(searchDistance.begin(), searchDistance.end(), -1);
        std::fill(searchParent.begin(), searchParent.end(), -1);
        std::deque<int32_t> queue;
        searchDistance[static_cast<size_t>(from)] = 0;
        queue.push_back(from);
        while (!queue.empty())
        {
            int32_t at = queue.front();
            queue.pop_front();
            const eState& s = states[static_cast<size_t>(at)];
            if (s.tags.Contains(tag))
            {
                for (int32_t i = at; i != from; i = searchParent[static_cast<size_t>(i)])
                    found.push_back(i);
                return true;
            }
            int32_t next = searchDistance[static_cast<size_t>(at)] + 1;
            // Later-declared transitions are queued first, so among equally near targets they win.
            for (size_t t = s.transitions.size(); t-- > 0;)
            {
                const size_t target = static_cast<size_t>(s.transitions[t]);
                if (!enabled[target])
                    continue;
                const eTags& conditions = states[target].conditions;
                if (!conditions.empty() && !conditions.Contains(tag))
                    continue;
                if (searchDistance[target] == -1 || searchDistance[target] > next)
                {
                    searchDistance[target] = next;
                    searchParent[target] = at;
                    queue.push_back(static_cast<int32_t>(target));
                }
            }
        }
        return false;
    }

    bool eFsm::IsReachable(int32_t from, int32_t to) const
    {
        if (from < 0 || to < 0 || static_cast<size_t>(from) >= shared->states.size() || static_cast<size_t>(to) >= shared->states.size())
            return false;
        std::vector<bool> seen(shared->states.size(), false);
        std::vector<int32_t> queue{from};
        seen[static_cast<size_t>(from)] = true;
        for (size_t head = 0; head < queue.size(); ++head)
        {
            int32_t at = queue[head];
            if (at == to)
                return true;
            for (int32_t t : shared->states[static_cast<size_t>(at)].transitions)
                if (!seen[static_cast<size_t>(t)])
                {
                    seen[static_cast<size_t>(t)] = true;
                    queue.push_back(t);
                }
        }
        return false;
    }

    // ---- phases --------------------------------------------------------------------------------

    void eFsm::CallHandler(int32_t part, const eTag& tag, bool enter) { handler->OnState(part, tag, enter); }

    void eFsm::NotifyOwner(int32_t notifyId)
    {
        if (notifyId > 0 && actor)
            actor->OnFsmNotify(notifyId);
    }

    void eFsm::StartState(int32_t index)
    {
        eTraceScope trace;
        if (TraceOn())
            trace.Open(*this, eFormat("start state \"%s\"").Arg(StateName(index)).Text());
        currentState = index;
        phase = do_enter;
        running = true;
    }

    void eFsm::ExitState()
    {
        eTraceScope trace;
        if (TraceOn())
            trace.Open(*this, eFormat("exit \"%s\"").Arg(StateName(currentState)).Text());
        phase = do_exit;
        AdvancePhase();
    }

    void eFsm::StartPath(ePath&& newPath)
    {
        eTraceScope trace;
        if (TraceOn())
            trace.Open(*this, eFormat("start path \"%s\"").Arg(DescribePath(newPath)).Text());
        ExitState();
        path = std::move(newPath);
        int32_t next = path.back();
        path.pop_back();
        StartState(next);
    }

    void eFsm::EnterState(int32_t index)
    {
        const eState& state = shared->states[static_cast<size_t>(index)];
        waitSet.clear();
        if (partCount > 0)
        {
            size_t parts = std::min(state.partValues.size(), currentPartValues.size());
            for (size_t p = 0; p < parts; ++p)
            {
                if (state.partValues[p] == currentPartValues[p])
                    continue;
                CallHandler(static_cast<int32_t>(p), currentPartValues[p], false);
                CallHandler(static_cast<int32_t>(p), state.partValues[p], true);
            }
            currentPartValues = state.partValues;
        }
        CallHandler(-1, state.name, true);
        if (!carriedWaitSet.empty())
        {
            waitSet = carriedWaitSet;
            carriedWaitSet.clear();
        }
        switched = false;
    }

    void eFsm::AdvancePhase()
    {
        switch (phase)
        {
        case do_enter:
            EnterState(currentState);
            phase = entering;
            [[fallthrough]];
        case entering:
            if (waitSet.empty())
            {
                eTraceScope trace;
                if (TraceOn())
                    trace.Open(*this, eFormat("in \"%s\"").Arg(StateName(currentState)).Text());
                phase = inside;
            }
            break;
        case do_exit:
            waitSet.clear();
            if (currentState >= 0)
                CallHandler(-1, shared->states[static_cast<size_t>(currentState)].name, false);
            switched = false;
            phase = exiting;
            [[fallthrough]];
        case exiting:
            if (waitSet.empty())
            {
                eTraceScope trace;
                if (TraceOn())
                    trace.Open(*this, eFormat("out \"%s\"").Arg(StateName(currentState)).Text());
                phase = outside;
            }
            break;
        default:
            FatalError(eReportPlace{"eFsm", 0}, "wrong phase", APP_ERROR);
        }
    }

    void eFsm::Update()
    {
        if (!hasStates)
            return;
        for (size_t i = 0; i < requests.size(); ++i)
        {
            eRequest& r = requests[i];
            if (!r.active)
                continue;
            if (r.kind == kAction)
            {
                if (r.counter == 0)
                    DropRequest(r);
                r.counter = 0;
            }
            else if (r.kind == kJob)
            {
                ++r.counter;
                if (r.counter > r.duration)
                    DropRequest(r);
            }
        }
        // Default-next states that lead round in a circle without a wait would turn this loop
        // forever: after as many of those steps as there are states the step ends, and the walk
        // goes on in the next quant.
        size_t defaultSteps = 0;
        // A backstop for any other way the walk could keep turning within one step: every turn
        // leaves the machine in a phase the next step can go on from.
        size_t turns = 0;
        const size_t maxTurns = 8 * (shared->states.size() + requests.size()) + 16;
        while (running)
        {
            if (++turns > maxTurns)
            {
                if (!cycleWarned)
                {
                    cycleWarned = true;
                    WarningString(eReportPlace{"eFsm", 0},
                                  eFormat("fsm: the walk through \"%s\" does not come to rest").Arg(StateName(currentState)).Text());
                }
                break;
            }
            AdvancePhase();
            updated = true;
            if (phase == inside)
            {
                const eState& current = shared->states[static_cast<size_t>(currentState)];
                if (path.empty() && current.defaultNext < 0)
                {
                    running = false;
                    ScheduleRequests();
                    continue;
                }
                ActivateInsideRequests();
                phase = do_exit;
            }
            else if (phase == outside)
            {
                int32_t next = -1;
                bool byDefault = path.empty();
                if (!byDefault)
                {
                    next = path.back();
                    path.pop_back();
                }
                else
                    next = shared->states[static_cast<size_t>(currentState)].defaultNext;
                if (next < 0)
                    FatalError(eReportPlace{"eFsm", 0}, "next state not found", APP_ERROR);
                StartState(next);
                if (byDefault && ++defaultSteps >= shared->states.size())
                {
                    if (!cycleWarned)
                    {
                        cycleWarned = true;
                        WarningString(eReportPlace{"eFsm", 0},
                                      eFormat("fsm: default next states of \"%s\" turn in a circle without a wait")
                                          .Arg(StateName(next))
                                          .Text());
                    }
                    break;
                }
            }
            else
                break;
        }
    }

    // ---- requests ------------------------------------------------------------------------------

    bool eFsm::Request(int32_t kind, const eTag& name, std::string_view who, int32_t chainPosition,
                       std::string_view chainName)
    {
        if (!hasStates)
            return true;
        // Kinds and chain positions also arrive in peers' commands: a value of no kind is served
        // as a switch (which it is answered as), one of no position as inside, so that nothing
        // the machine keeps is outside what a save can hold.
        if (kind < kSwitch || kind > kState)
            kind = kSwitch;
        if (chainPosition < kChainStart || chainPosition > kChainInside)
            chainPosition = kChainInside;
        bool unknown = false;
        eRequest* r = GetRequest(name, unknown);
        if (!r)
            return true;
        if (!r->active)
        {
            r->chainName.assign(chainName);
            r->chainPosition = chainPosition;
            StartRequest(kind, kind == kJob || kind == kState, *r,
                         eFormat("eFsm::Request - %s").Arg(std::string(who)).Text());
        }
        switch (kind)
        {
        case kAction:
            r->counter = 1;
            if (r->reached)
            {
                DropRequest(*r);
                return true;
            }
            return false;
        case kJob:
            r->counter = 0;
            return r->reached;
        case kState:
            return r->reached;
        default:
            return true;
        }
    }

    void eFsm::MakeRequest(const eTag& name, int32_t notifyId, std::string_view who)
    {
        if (!hasStates)
            return;
        bool unknown = false;
        eRequest* r = GetRequest(name, unknown);
        if (!r)
            return;
        if (r->notifyId > 0)
            NotifyOwner(r->notifyId);
        r->notifyId = notifyId;
        if (!r->active)
            StartRequest(kSwitch, false, *r, eFormat("eFsm::MakeRequest - %s").Arg(std::string(who)).Text());
    }

    void eFsm::StartRequest(int32_t kind, bool hold, eRequest& request, std::string_view text)
    {
        eTraceScope trace;
        if (TraceOn())
            trace.Open(*this, eFormat("start \"%s\" from %s").Arg(request.name).Arg(std::string(text)).Text());

        if (request.interrupt)
        {
            bool blocked = false;
            for (const eRequest& r : requests)
                if (r.active && r.interrupt && r.priority >= request.priority && &r != &request)
                    blocked = true;
            if (!blocked)
            {
                currentChain = request.chainName;
                StartTag(request.name);
            }
        }

        if (request.switchTable >= 0 && currentState >= 0)
        {
            const eSwitch& table = shared->switches[static_cast<size_t>(request.switchTable)];
            int32_t target = -1;
            if (MapThroughSwitch(table, request.reverse, currentState, target))
            {
                ePath mapped;
                mapped.reserve(path.size());
                bool all = true;
                for (int32_t s : path)
                {
                    int32_t t = -1;
                    if (!MapThroughSwitch(table, request.reverse, s, t))
                    {
                        all = false;
                        break;
                    }
                    mapped.push_back(t);
                }
                if (all)
                {
                    path = std::move(mapped);
                    carriedWaitSet = waitSet;
                    ExitState();
                    StartState(target);
                    switched = true;
                    const eTags& carried = shared->states[static_cast<size_t>(currentState)].tags;
                    for (eRequest& r : requests)
                        if (r.active && r.reached && !carried.Contains(r.name))
                            DropRequest(r);
                    request.kind = kind;
                    request.hold = hold;
                    request.active = true;
                    request.reached = false;
                    ActivateRequest(request);
                    ScheduleRequests();
                    return;
                }
            }
        }

        request.kind = kind;
        request.hold = hold;
        request.active = true;
        request.reached = false;
        ScheduleRequests();
    }

    bool eFsm::StartTag(const eTag& tag)
    {
        eTraceScope trace;
        if (TraceOn())
            trace.Open(*this, eFormat("start tag \"%s\"").Arg(tag).Text());
        if (!hasStates)
            return false;
        ePath found;
        if (!FindPathToTag(currentState, tag, found))
            return false;
        if (!found.empty())
            StartPath(std::move(found));
        return true;
    }

    bool eFsm::CheckHeldRequests(const eRequest& candidate, const ePath& candidatePath,
                                 std::vector<eRequest*>* noted) const
    {
        for (const eRequest& held : requests)
        {
            if (&held == &candidate || !held.active || !held.reached || !held.hold)
                continue;
            bool conflict = false;
            for (int32_t s : candidatePath)
                if (!shared->states[static_cast<size_t>(s)].tags.Contains(held.name))
                {
                    conflict = true;
                    break;
                }
            if (!conflict)
                continue;
            if (held.priority >= candidate.priority)
                return false;
            if (noted)
                noted->push_back(const_cast<eRequest*>(&held));
        }
        return true;
    }

    void eFsm::ScheduleRequests()
    {
        ActivateInsideRequests();
        if (running || currentState < 0)
            return;
        std::vector<eRequest*> candidates;
        for (eRequest& r : requests)
            if (r.active && !r.reached && EffectiveChain(r) == currentChain)
                candidates.push_back(&r);
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const eRequest* a, const eRequest* b) { return a->priority > b->priority; });
        for (eRequest* candidate : candidates)
        {
            ePath found;
            if (!FindPathToTag(currentState, candidate->name, found))
                continue;
            std::vector<eRequest*> noted;
            if (!CheckHeldRequests(*candidate, found, &noted))
                continue;
            currentChain = candidate->chainName;
            for (eRequest* held : noted)
                held->reached = false;
            if (found.empty())
                ActivateRequest(*candidate);
            else
                StartPath(std::move(found));
            return;
        }
    }

    void eFsm::ActivateInsideRequests()
    {
        if (phase != inside || currentState < 0)
            return;
        for (size_t i = 0; i < requests.size(); ++i)
        {
            eRequest& r = requests[i];
            if (!r.active || r.reached || !shared->states[static_cast<size_t>(currentState)].tags.Contains(r.name))
                continue;
            if (r.hold && running)
                continue;
            if (EffectiveChain(r) == currentChain || currentChain == r.chainName)
            {
                currentChain = r.chainName;
                ActivateRequest(r);
            }
            if (phase != inside)
                break;
        }
    }

    void eFsm::ActivateRequest(eRequest& request)
    {
        eTraceScope trace;
        if (TraceOn())
            trace.Open(*this, eFormat("activate \"%s\"").Arg(request.name).Text());
        request.reached = true;
        if (request.kind == kSwitch)
            DropRequest(request);
    }

    void eFsm::ReleaseRequest(eRequest& request)
    {
        eTraceScope trace;
        if (TraceOn())
            trace.Open(*this, eFormat("drop \"%s\"").Arg(request.name).Text());
        if (request.reached && request.chainName != kNone)
            currentChain = request.chainPosition == kChainEnd ? std::string(kNone) : request.chainName;
        request.active = false;
        request.reached = false;
        int32_t id = request.notifyId;
        request.notifyId = 0;
        NotifyOwner(id);
    }

    void eFsm::DropRequest(eRequest& request)
    {
        bool wasReached = request.reached;
        ReleaseRequest(request);
        if (wasReached)
        {
            if (request.kind == kJob && hasStates && currentState >= 0)
            {
                const eTags& tags = shared->states[static_cast<size_t>(currentState)].tags;
                if (tags.Contains(request.name) && !tags.Contains(request.exit))
                {
                    bool unknown = false;
                    eRequest* exitRequest = GetRequest(request.exit, unknown);
                    if (exitRequest && !exitRequest->active)
                    {
                        exitRequest->chainName = kNone;
                        exitRequest->chainPosition = kChainInside;
                        StartRequest(kSwitch, false, *exitRequest, "eFsm::Request - eFsm::DropRequest");
                    }
                }
            }
            ScheduleRequests();
            return;
        }
        if (request.kind != kJob || request.exit.IsEmpty() || path.empty())
            return;
        if (!shared->states[static_cast<size_t>(path.front())].tags.Contains(request.name))
            return;
        const eRequest* exitRequest = FindRequestConst(request.exit);
        if (!exitRequest || exitRequest->switchTable < 0)
            return;
        const eSwitch& table = shared->switches[static_cast<size_t>(exitRequest->switchTable)];
        for (int32_t& s : path)
        {
            int32_t target = -1;
            if (MapThroughSwitch(table, exitRequest->reverse, s, target))
                s = target;
        }
    }

    void eFsm::DropRequest(const eTag& name)
    {
        if (!hasStates || name.IsEmpty())
            return;
        if (eRequest* r = FindRequestMutable(name))
            DropRequest(*r);
    }

    void eFsm::DropAllRequests()
    {
        for (eRequest& r : requests)
            ReleaseRequest(r);
        currentChain = kNone;
    }

    void eFsm::DropChain(std::string_view chainName)
    {
        for (eRequest& r : requests)
            if (r.active && r.chainName == chainName)
                ReleaseRequest(r);
        if (currentChain == chainName)
            currentChain = kNone;
    }

    void eFsm::SwitchState(const eTag& stateName)
    {
        eTraceScope trace;
        if (TraceOn())
            trace.Open(*this, eFormat("switch \"%s\" --> \"%s\"").Arg(StateName(currentState)).Arg(stateName).Text());
        int32_t index = FindState(stateName);
        // A machine without states (or a refused one) changes nothing.
        if (index < 0 || !hasStates)
            return;
        if (currentState >= 0)
            ExitState();
        StartState(index);
    }

    void eFsm::SetStartState(const eTag& stateName, std::string_view chainName)
    {
        int32_t index = FindState(stateName);
        if (index < 0)
            return;
        startState = index;
        currentChain.assign(chainName);
    }

    // ---- subsets -------------------------------------------------------------------------------

    void eFsm::ApplySubset()
    {
        if (currentSubset < 0)
            return;
        const eSubset& subset = shared->subsets[static_cast<size_t>(currentSubset)];
        SizeScratch();
        for (size_t i = 0; i < shared->states.size(); ++i)
        {
            enabled[i] = 1;
            for (size_t e = subset.entries.size(); e-- > 0;)
                if (shared->states[i].tags.ContainsAll(subset.entries[e].tags))
                {
                    enabled[i] = subset.entries[e].enable ? 1 : 0;
                    break;
                }
        }
    }

    bool eFsm::SetSubset(const eTag& name)
    {
        for (size_t i = 0; i < shared->subsets.size(); ++i)
            if (shared->subsets[i].name == name)
            {
                currentSubset = static_cast<int32_t>(i);
                ApplySubset();
                return true;
            }
        WarningString(eReportPlace{"eFsm", 0}, eFormat("subset `%1%` not found").Arg(name).Text());
        return false;
    }

    bool eFsm::IsTagEnabled(const eTag& tag) const
    {
        if (currentSubset < 0)
            return true;
        const eSubset& subset = shared->subsets[static_cast<size_t>(currentSubset)];
        for (size_t e = subset.entries.size(); e-- > 0;)
            if (subset.entries[e].tags.size() == 1 && subset.entries[e].tags[0] == tag)
                return subset.entries[e].enable;
        return true;
    }

    bool eFsm::AreTagsEnabled(const eTags& tags) const
    {
        if (currentSubset < 0)
            return true;
        const eSubset& subset = shared->subsets[static_cast<size_t>(currentSubset)];
        for (size_t e = subset.entries.size(); e-- > 0;)
            if (tags.ContainsAll(subset.entries[e].tags))
                return subset.entries[e].enable;
        return true;
    }

    // ---- waits, sync, texts --------------------------------------------------------------------

    void eFsm::AddWait(const eTag& tag) { waitSet.Add(tag); }

    void eFsm::RemoveWait(const eTag& tag)
    {
        waitSet.Remove(tag);
        carriedWaitSet.Remove(tag);
    }

    void eFsm::Sync(eSyncer& syncer) const
    {
        if (!hasStates)
            return;
        int32_t index = currentState;
        syncer.SyncInt("CurrentState()", &index, __FILE__, __LINE__);
    }

    std::string eFsm::DescribeState() const
    {
        std::string text = StateName(currentState).ToString();
        text += "[";
        text += PhaseName(phase);
        text += "]";
        if (currentChain != kNone)
            text += " chain=" + currentChain;
        return text;
    }

    std::string eFsm::DescribeStateTags() const
    {
        return currentState >= 0 ? shared->states[static_cast<size_t>(currentState)].tags.ToString(' ') : std::string();
    }

    std::string eFsm::DescribeParts() const
    {
        std::string text;
        for (const eTag& value : currentPartValues)
        {
            if (!text.empty())
                text += ' ';
            text += value.View();
        }
        return text;
    }

    std::string eFsm::DescribePath(const ePath& p) const
    {
        std::string text;
        // The back is travelled first.
        for (size_t i = p.size(); i-- > 0;)
        {
            if (!text.empty())
                text += " - ";
            text += StateName(p[i]).View();
        }
        return text;
    }

    std::string eFsm::DescribeRequests() const
    {
        std::string text;
        for (const eRequest& r : requests)
        {
            if (!r.active)
                continue;
            if (r.reached)
                text += "* ";
            text += eFormat("%s \"%s\" p%d ").Arg(KindName(r.kind)).Arg(r.name).Arg(r.priority).Text();
            if (r.chainName != kNone)
                text += eFormat(" {chain_%2% %1%}").Arg(r.chainName).Arg(ChainPositionName(r.chainPosition)).Text();
            if (r.kind == kAction || r.kind == kJob)
                text += eFormat(" (%d)").Arg(r.counter).Text();
            text += "\n";
        }
        return text;
    }
}
