// The run-time part of a machine in a save: where it stands, what it waits for and which requests
// are alive. States are saved by name and requests by position and name, so that a save read
// against a changed definition is refused instead of putting the machine somewhere else. A save is
// outside input: everything is read into a scratch record, checked, and only then applied.

#include "actor/fsm/fsm.h"

#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "text/format.h"

namespace Actor
{
    using namespace Fsm;

    namespace FsmStateDetail
    {
        eSDLKeyword* stateKeywords = nullptr;
        eSDLKeyword kwCurrent(stateKeywords, "Current", 1);
        eSDLKeyword kwPhase(stateKeywords, "Phase", 2);
        eSDLKeyword kwRunning(stateKeywords, "Running", 3);
        eSDLKeyword kwPath(stateKeywords, "Path", 4);
        eSDLKeyword kwChain(stateKeywords, "Chain", 5);
        eSDLKeyword kwParts(stateKeywords, "Parts", 6);
        eSDLKeyword kwWait(stateKeywords, "Wait", 7);
        eSDLKeyword kwCarried(stateKeywords, "Carried", 8);
        eSDLKeyword kwSubset(stateKeywords, "Subset", 9);
        eSDLKeyword kwSwitched(stateKeywords, "Switched", 10);
        eSDLKeyword kwUpdated(stateKeywords, "Updated", 11);
        eSDLKeyword kwRequest(stateKeywords, "Request", 12);

        enum : int32_t
        {
            SAVED_CURRENT = 1,
            SAVED_PHASE,
            SAVED_RUNNING,
            SAVED_PATH,
            SAVED_CHAIN,
            SAVED_PARTS,
            SAVED_WAIT,
            SAVED_CARRIED,
            SAVED_SUBSET,
            SAVED_SWITCHED,
            SAVED_UPDATED,
            SAVED_REQUEST,
        };

        constexpr const char* kStatePlace = "eFsm";

        void WriteTags(eSDLWriter& writer, int32_t id, const eTags& tags)
        {
            if (tags.empty())
                return;
            writer.WriteKeywordBlock(id);
            for (const eTag& tag : tags)
                writer.WriteString(tag.ToString());
            writer.EndBlock().NewLine();
        }

        eTags ReadTags(eSDLReader& reader)
        {
            eTags tags;
            while (reader.Peek(TOKEN_STRING))
            {
                tags.Add(eTag(reader.ReadString()));
                if (tags.size() > kMaxTagsPerSet)
                    reader.ReportError(kStatePlace, 0, "fsm: too many waits");
            }
            return tags;
        }

        bool ReadFlag(eSDLReader& reader) { return reader.ReadInteger() != 0; }

        struct eSavedRequest
        {
            size_t index;
            int32_t kind;
            bool hold;
            bool active;
            bool reached;
            int32_t counter;
            int32_t notifyId;
            std::string chainName;
            int32_t chainPosition;
        };
    }
    using namespace FsmStateDetail;

    void eFsm::WriteState(eSDLWriter& writer) const
    {
        writer.PushKeywords(stateKeywords);
        if (currentState >= 0)
            writer.WriteKeywordBlock(SAVED_CURRENT).WriteString(StateName(currentState).ToString()).EndBlock().NewLine();
        writer.WriteKeywordBlock(SAVED_PHASE).WriteInt32(phase).EndBlock().NewLine();
        writer.WriteKeywordBlock(SAVED_RUNNING).WriteBool(running).EndBlock().NewLine();
        if (!path.empty())
        {
            writer.WriteKeywordBlock(SAVED_PATH);
            for (int32_t s : path)
                writer.WriteString(StateName(s).ToString());
            writer.EndBlock().NewLine();
        }
        writer.WriteKeywordBlock(SAVED_CHAIN).WriteString(currentChain).EndBlock().NewLine();
        if (!currentPartValues.empty())
        {
            writer.WriteKeywordBlock(SAVED_PARTS);
            for (const eTag& value : currentPartValues)
                writer.WriteString(value.ToString());
            writer.EndBlock().NewLine();
        }
        WriteTags(writer, SAVED_WAIT, waitSet);
        WriteTags(writer, SAVED_CARRIED, carriedWaitSet);
        if (currentSubset >= 0)
            writer.WriteKeywordBlock(SAVED_SUBSET)
                .WriteInt32(currentSubset)
                .WriteString(shared->subsets[static_cast<size_t>(currentSubset)].name.ToString())
                .EndBlock()
                .NewLine();
        writer.WriteKeywordBlock(SAVED_SWITCHED).WriteBool(switched).EndBlock().NewLine();
        writer.WriteKeywordBlock(SAVED_UPDATED).WriteBool(updated).EndBlock().NewLine();
        for (size_t i = 0; i < requests.size(); ++i)
        {
            const eRequest& r = requests[i];
            // A request that was never made (or is back where it began) is not written.
            if (r.kind == kAction && !r.hold && !r.active && !r.reached && r.counter == 0 && r.notifyId == 0 &&
                r.chainName == "none" && r.chainPosition == kChainInside)
                continue;
            writer.WriteKeywordBlock(SAVED_REQUEST)
                .WriteInt32(static_cast<int32_t>(i))
                .WriteString(r.name.ToString())
                .WriteInt32(r.kind)
                .WriteBool(r.hold)
                .WriteBool(r.active)
                .WriteBool(r.reached)
                .WriteInt32(r.counter)
                .WriteInt32(r.notifyId)
                .WriteString(r.chainName)
                .WriteInt32(r.chainPosition)
                .EndBlock()
                .NewLine();
        }
        writer.PopKeywords();
    }

    void eFsm::WriteBlock(eSDLWriter& writer) const
    {
        if (!hasStates)
            return;
        // The actor's own keyword list is on the writer: its word is written as it reads.
        writer.BeginBlock().WriteWord("Fsm").NewLine();
        writer.PushKeywords(FsmKeywords());
        writer.WriteKeywordBlock(kRunStateKeyword).NewLine();
        writer.PopKeywords();
        WriteState(writer);
        writer.EndBlock().NewLine();
        writer.EndBlock().NewLine();
    }

    void eFsm::ReadState(eSDLReader& reader)
    {
        struct eStateKeywordsPushed
        {
            eSDLReader& reader;
            explicit eStateKeywordsPushed(eSDLReader& r) : reader(r) { reader.PushKeywords(stateKeywords); }
            ~eStateKeywordsPushed() { reader.PopKeywords(); }
        } pushed(reader);

        int32_t newCurrent = -1;
        int32_t newPhase = Fsm::outside;
        bool newRunning = false;
        ePath newPath;
        std::string newChain = "none";
        std::vector<eTag> newParts = defaultPartValues;
        eTags newWait, newCarried;
        int32_t newSubset = -1;
        bool newSwitched = false, newUpdated = false;
        std::vector<eSavedRequest> saved;

        auto stateByName = [&](const std::string& name) {
            int32_t index = FindState(eTag(name));
            if (index < 0)
                reader.ReportError(kStatePlace, 0, eFormat("fsm: saved state \"%s\" is not in the machine").Arg(name).Text());
            return index;
        };

        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            if (!reader.Peek(TOKEN_KEYWORD))
                reader.ReportError(kStatePlace, 0, "unexpected token");
            switch (reader.ReadKeyword())
            {
            case SAVED_CURRENT:
                newCurrent = stateByName(reader.ReadString());
                break;
            case SAVED_PHASE:
                newPhase = reader.ReadInteger();
                if (newPhase < Fsm::do_enter || newPhase > Fsm::outside)
                    reader.ReportError(kStatePlace, 0, "fsm: saved phase out of range");
                break;
            case SAVED_RUNNING:
                newRunning = ReadFlag(reader);
                break;
            case SAVED_PATH:
                newPath.clear();
                while (reader.Peek(TOKEN_STRING))
                {
                    // A walked path visits each state at most once.
                    if (newPath.size() >= shared->states.size())
                        reader.ReportError(kStatePlace, 0, "fsm: saved path longer than the machine");
                    newPath.push_back(stateByName(reader.ReadString()));
                }
                break;
            case SAVED_CHAIN:
                newChain = reader.ReadString();
                break;
            case SAVED_PARTS:
                newParts.clear();
                while (reader.Peek(TOKEN_STRING))
                {
                    if (newParts.size() >= kMaxDefaultPartValues)
                        reader.ReportError(kStatePlace, 0, "fsm: too many saved part values");
                    newParts.emplace_back(reader.ReadString());
                }
                break;
            case SAVED_WAIT:
                newWait = ReadTags(reader);
                break;
            case SAVED_CARRIED:
                newCarried = ReadTags(reader);
                break;
            case SAVED_SUBSET:
            {
                int32_t index = reader.ReadInteger();
                eTag name(reader.ReadString());
                if (index < 0 || static_cast<size_t>(index) >= shared->subsets.size() ||
                    shared->subsets[static_cast<size_t>(index)].name != name)
                    reader.ReportError(kStatePlace, 0, "fsm: saved subset is not in the machine");
                newSubset = index;
                break;
            }
            case SAVED_SWITCHED:
                newSwitched = ReadFlag(reader);
                break;
            case SAVED_UPDATED:
                newUpdated = ReadFlag(reader);
                break;
            case SAVED_REQUEST:
            {
                int32_t index = reader.ReadInteger();
                eTag name(reader.ReadString());
                if (index < 0 || static_cast<size_t>(index) >= requests.size() ||
                    requests[static_cast<size_t>(index)].name != name)
                    reader.ReportError(kStatePlace, 0, "fsm: saved request is not in the machine");
                if (saved.size() >= requests.size())
                    reader.ReportError(kStatePlace, 0, "fsm: too many saved requests");
                eSavedRequest r;
                r.index = static_cast<size_t>(index);
                r.kind = reader.ReadInteger();
                r.hold = ReadFlag(reader);
                r.active = ReadFlag(reader);
                r.reached = ReadFlag(reader);
                r.counter = reader.ReadInteger();
                r.notifyId = reader.ReadInteger();
                r.chainName = reader.ReadString();
                r.chainPosition = reader.ReadInteger();
                if (r.kind < kSwitch || r.kind > kState || r.chainPosition < kChainStart || r.chainPosition > kChainInside)
                    reader.ReportError(kStatePlace, 0, "fsm: saved request out of range");
                saved.push_back(std::move(r));
                break;
            }
            default:
                reader.ReportError(kStatePlace, 0, "unexpected token");
            }
            reader.ReadBlockEnd();
        }
        // The step advances a running machine's phase at once: only the phases that wait may be
        // running, and only with a state to wait in.
        if (newRunning && (newCurrent < 0 || newPhase == Fsm::inside || newPhase == Fsm::outside))
            reader.ReportError(kStatePlace, 0, "fsm: saved machine runs in no waiting phase");
        // A machine on its way out needs somewhere to go: a walked path or the state's default next.
        if (newRunning && newCurrent >= 0 && (newPhase == Fsm::do_exit || newPhase == Fsm::exiting) && newPath.empty() &&
            shared->states[static_cast<size_t>(newCurrent)].defaultNext < 0)
            reader.ReportError(kStatePlace, 0, "fsm: saved machine leaves its state for nowhere");
        if (!hasStates && (newCurrent >= 0 || !saved.empty()))
            reader.ReportError(kStatePlace, 0, "fsm: saved state for a machine without states");

        currentState = newCurrent;
        phase = newPhase;
        running = newRunning;
        path = std::move(newPath);
        currentChain = std::move(newChain);
        currentPartValues = std::move(newParts);
        waitSet = newWait;
        carriedWaitSet = newCarried;
        currentSubset = newSubset;
        if (currentSubset >= 0)
            ApplySubset();
        else
            enabled.assign(shared->states.size(), 1);
        switched = newSwitched;
        updated = newUpdated;
        for (eRequest& r : requests)
        {
            r.kind = kAction;
            r.hold = false;
            r.active = false;
            r.reached = false;
            r.counter = 0;
            r.notifyId = 0;
            r.chainName = "none";
            r.chainPosition = kChainInside;
        }
        for (eSavedRequest& s : saved)
        {
            eRequest& r = requests[s.index];
            r.kind = s.kind;
            r.hold = s.hold;
            r.active = s.active;
            r.reached = s.reached;
            r.counter = s.counter;
            r.notifyId = s.notifyId;
            r.chainName = std::move(s.chainName);
            r.chainPosition = s.chainPosition;
        }
    }
}
