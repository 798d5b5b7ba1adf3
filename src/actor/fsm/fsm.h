#pragma once
// The actor's state machine. Its states, transitions, tags, requests, subsets and switch tables are
// data (the "Fsm" block of an actor definition); its run-time state (current state, phase, pending
// path, active requests, current chain, waits) belongs to one actor.
//
// Nobody sets states from outside: orders, weapons, boarding and the soldier code make requests by
// name. The machine finds the nearest enabled state carrying the request's name as a tag, walks the
// path to it state by state, lets its handler turn every state and part change into animations
// (holding the walk while the handler waits), and answers whether the requested state was reached.
//
// Who calls it: the actor, once per simulation quant (Update) on the thread that steps that actor,
// and the actor's requesters in the same step; there is no lock. The machine is lock-step state: it
// never draws random numbers, and its current state enters the scene's checksum through Sync.
//
// Life: a definition's reader fills a prototype machine (Read); each actor gets its own copy
// (Instantiate, own copy), gives itself as owner (SetActor enters the start state) and steps it. A
// save holds the run-time part (WriteState / ReadState), which is read back into the actor's own
// copy of the definition's machine.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "actor/fsm/fsm_handler.h"
#include "data/resource.h"
#include "text/tag.h"

class eSDLReader;
class eSDLWriter;
class eSyncer;

namespace Actor::Fsm
{
    enum eKind : int32_t
    {
        kSwitch = 0,
        kAction = 1,
        kJob = 2,
        kState = 3,
    };

    enum eChainPosition : int32_t
    {
        kChainStart = 0,
        kChainEnd = 1,
        kChainInside = 2,
    };

    enum ePhase : int32_t
    {
        do_enter = 0,
        entering = 1,
        inside = 2,
        do_exit = 3,
        exiting = 4,
        outside = 5,
    };

    // A state as the definition declares it. Its enabled flag (the subset's verdict) and the path
    // search's scratch belong to each machine (eFsm::StateEnabled).
    struct eState
    {
        int32_t index = 0;
        eTag name;
        bool declared = false;
        std::vector<int32_t> transitions; // target indices in declaration order
        int32_t defaultNext = -1;
        eTags tags;
        std::vector<eTag> partValues; // one per part, in part order
        eTags conditions;
    };

    struct eRequest
    {
        int32_t kind = kAction;
        eTag name;
        eTag exit;
        bool hold = false;
        bool interrupt = false;
        int32_t priority = 0;
        int32_t duration = 0;
        int32_t switchTable = -1;
        bool reverse = false;
        int32_t notifyId = 0;
        int32_t counter = 0;
        bool reached = false;
        bool active = false;
        std::string chainName = "none";
        int32_t chainPosition = kChainInside;
    };

    struct eSwitch
    {
        eTag name;
        int32_t index = 0;
        std::vector<std::pair<int32_t, int32_t>> pairs;
    };

    struct eSubset
    {
        struct eEntry
        {
            bool enable = false;
            eTags tags;
        };
        eTag name;
        std::vector<eEntry> entries;
    };

    // Bounds of a definition: data from mods is outside input, and these stop a file from making
    // the reader or the path search grow without limit. Shipped definitions stay far below them.
    inline constexpr size_t kMaxStates = 4096;
    inline constexpr size_t kMaxRequests = 256; // copied into every actor: kept small
    inline constexpr int32_t kMaxParts = 16;
    inline constexpr size_t kMaxTransitions = 65536;   // over all states
    inline constexpr size_t kMaxTagsPerSet = 256;      // tags, conditions, an enable list
    inline constexpr size_t kMaxSubsetEntries = 16384; // over all subsets
    inline constexpr size_t kMaxTotalTags = size_t(1) << 18; // state tags, conditions, subset entries
    inline constexpr size_t kMaxSwitchPairs = 65536;   // over all switch tables
    inline constexpr size_t kMaxSwitchTables = 1024;
    inline constexpr size_t kMaxSubsets = 1024;
    inline constexpr size_t kMaxDefaultPartValues = 64; // over all top-level splits
    // States visited by the declarations that scan every state ({fromTagged}, a switch {split}).
    inline constexpr size_t kMaxReadWork = size_t(1) << 24;

    // The definition's keyword list (ids 139-158) and the word that holds a save's run-time state.
    const eSDLKeyword* FsmKeywords();
    inline constexpr int32_t kRunStateKeyword = 158;

    const char* PhaseName(int32_t phase);
    const char* KindName(int32_t kind);
    const char* ChainPositionName(int32_t position);
}

namespace Actor
{
    class eFsm : public eResource
    {
    public:
        using eState = Fsm::eState;
        using eRequest = Fsm::eRequest;
        using eSwitch = Fsm::eSwitch;
        using eSubset = Fsm::eSubset;
        using eHandler = Fsm::eHandler;
        using ePath = std::vector<int32_t>;

        eFsm();
        ~eFsm() override;

        // The shared machine without states of every actor whose definition has none.
        static eFsm& Empty();
        // The do-nothing handler that stands in when a definition names none.
        static eHandler& NullHandler();

        // eResource: the definition's reader (head -1, each block 0, end checks -2), a new empty
        // machine, and the copy an actor gets of its definition's machine.
        void ReadBlock(int32_t phase, eSDLReader& reader) override;
        eResource* CreateSameClass() const override;
        void CopyFrom(const eResource& source, uint32_t requestFlags) override;

        // The owner; enters the start state (only for a machine with states).
        void SetActor(Fsm::eOwner* actor);
        Fsm::eOwner* Owner() const { return actor; }
        void Update();
        bool IsBusy() const;

        bool Request(int32_t kind, const eTag& name, std::string_view who, int32_t chainPosition,
                     std::string_view chainName);
        // Starts the request as a switch, storing the requester's handle (who is already formatted).
        void MakeRequest(const eTag& name, int32_t notifyId, std::string_view who);
        void DropRequest(const eTag& name);
        void DropAllRequests();
        void DropChain(std::string_view chainName);
        // 0 no such request, 1 not active, 2 active, 3 active and reached.
        int32_t RequestStatus(const eTag& name) const;
        bool StartTag(const eTag& tag);
        void SwitchState(const eTag& stateName);
        bool StateHasTag(const eTag& tag) const;
        int32_t FindState(const eTag& name) const;
        const eTag& StateName(int32_t index) const;
        int32_t FindStateByTags(const eTags& tags) const;
        void SetStartState(const eTag& stateName, std::string_view chainName);
        bool SetSubset(const eTag& name);
        bool IsTagEnabled(const eTag& tag) const;
        bool AreTagsEnabled(const eTags& tags) const;
        void AddWait(const eTag& tag);
        void RemoveWait(const eTag& tag);
        void Sync(eSyncer& syncer) const;
        void SetHandler(eHandler* handler);

        // The path search: found, and the states to traverse, target first.
        bool FindPathToTag(int32_t from, const eTag& tag, ePath& path);
        // Over transitions, ignoring enabled flags and conditions.
        bool IsReachable(int32_t from, int32_t to) const;

        // Diagnostic texts.
        std::string DescribeState() const;
        std::string DescribeStateTags() const;
        std::string DescribeParts() const;
        std::string DescribePath(const ePath& path) const;
        std::string DescribeRequests() const;

        // The run-time part for saves: written as blocks of its own words, read back (in the
        // reader's mode: a save is outside input) into a machine copied from the same definition.
        // Nothing changes when the read fails.
        void WriteState(eSDLWriter& writer) const;
        void ReadState(eSDLReader& reader);
        // The actor's "Fsm" block of a save: {Fsm {RunState ...}}, nothing for a machine without
        // states. Read back through Read like a definition's block (the actor hands the block to
        // the machine either way); its run-time state replaces the copy's, and the definition's
        // checks are not run again.
        void WriteBlock(eSDLWriter& writer) const;

        // Definition data.
        bool HasStates() const { return hasStates; }
        int32_t StartStateIndex() const { return startState; }
        const std::vector<eState>& States() const { return shared->states; }
        bool StateEnabled(int32_t index) const;
        int32_t PartCount() const { return partCount; }
        const std::vector<eTag>& DefaultPartValues() const { return defaultPartValues; }
        const std::vector<eRequest>& Requests() const { return requests; }
        const std::vector<eSubset>& Subsets() const { return shared->subsets; }
        const std::vector<eSwitch>& Switches() const { return shared->switches; }
        eHandler& Handler() const { return *handler; }

        // Run-time data.
        int32_t CurrentState() const { return currentState; }
        int32_t Phase() const { return phase; }
        bool Running() const { return running; }
        const ePath& Path() const { return path; }
        const std::string& CurrentChain() const { return currentChain; }
        const std::vector<eTag>& CurrentPartValues() const { return currentPartValues; }
        const eTags& WaitSet() const { return waitSet; }
        const eTags& CarriedWaitSet() const { return carriedWaitSet; }
        int32_t CurrentSubset() const { return currentSubset; }
        bool Switched() const { return switched; }
        bool Updated() const { return updated; }
        const eRequest* FindRequest(const eTag& name) const;

    private:
        friend struct FsmReader;
        int32_t FindOrCreateState(const eTag& name, eSDLReader& reader);
        int32_t FindOrCreateSwitch(const eTag& name, eSDLReader& reader);
        void AddTransition(int32_t from, int32_t to, eSDLReader& reader);
        void ReadStateBlock(int32_t index, eSDLReader& reader);
        void ReadRequest(eSDLReader& reader);
        void ReadSubset(eSDLReader& reader);
        void ReadSwitch(eSDLReader& reader);
        void CheckDefinition();

        eRequest* GetRequest(const eTag& name, bool& unknown);
        eRequest* FindRequestMutable(const eTag& name);
        void StartState(int32_t index);
        void ExitState();
        void StartPath(ePath&& newPath);
        void EnterState(int32_t index);
        void AdvancePhase();
        void StartRequest(int32_t kind, bool hold, eRequest& request, std::string_view text);
        void ScheduleRequests();
        bool CheckHeldRequests(const eRequest& candidate, const ePath& candidatePath,
                               std::vector<eRequest*>* noted) const;
        void ActivateInsideRequests();
        void ActivateRequest(eRequest& request);
        void ReleaseRequest(eRequest& request);
        void DropRequest(eRequest& request);
        void CallHandler(int32_t part, const eTag& tag, bool enter);
        void NotifyOwner(int32_t notifyId);
        void ApplySubset();
        void UnknownRequest(const eTag& name);
        const eRequest* FindRequestConst(const eTag& name) const;

        // Definition data. The states, subsets and switch tables do not change once read, and
        // every actor's copy shares them with its definition's machine: a soldier's machine is
        // large, and a scene holds hundreds of soldiers. Reading into a machine that shares them
        // gives it its own first.
        struct eShared
        {
            std::vector<eState> states;
            std::vector<eSubset> subsets;
            std::vector<eSwitch> switches;
        };
        eShared& Edit();
        void SizeScratch();

        bool hasStates = false;
        int32_t startState = -1;
        std::shared_ptr<eShared> shared;
        int32_t partCount = 0;
        std::vector<eTag> defaultPartValues;
        std::vector<eRequest> requests;
        eHandler* handler;
        // Read from outside content (the reader was in its exception mode): run-time lookups that
        // would end the program for our own data warn instead.
        bool fromOutside = false;
        // Refused when the block ended (no start state, a state before the parts): inert.
        bool refused = false;
        bool cycleWarned = false;
        // What reading has spent so far, checked against the bounds above; the name index only
        // speeds up lookups (it is never iterated).
        struct eReadCounts
        {
            size_t transitions = 0;
            size_t subsetEntries = 0;
            size_t switchPairs = 0;
            size_t tags = 0;
            size_t definitionBlocks = 0; // of the current Read
            size_t work = 0;
            bool stateBeforeSplit = false;
            std::unordered_map<uint64_t, int32_t> stateIndex;
        };
        eReadCounts readCounts;

        // Run-time data.
        std::vector<uint8_t> enabled;          // per state
        std::vector<int32_t> searchDistance;   // per state: scratch of the path search
        std::vector<int32_t> searchParent;
        Fsm::eOwner* actor = nullptr;
        int32_t currentState = -1;
        int32_t phase = Fsm::outside;
        bool running = false;
        ePath path;
        std::string currentChain = "none";
        std::vector<eTag> currentPartValues;
        eTags waitSet;
        eTags carriedWaitSet;
        int32_t currentSubset = -1;
        bool switched = false;
        bool updated = false;
        eRequest scratch;
    };
}
