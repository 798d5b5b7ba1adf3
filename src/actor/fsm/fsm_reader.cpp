// The reader of a machine's definition: the "Fsm" block of an actor definition. Our own data ends
// the program on an error (the reader's fatal mode); a mod's definition is read in the reader's
// exception mode, so every error here becomes one data error that refuses the definition.

#include "actor/fsm/fsm.h"

#include <map>

#include "core/report.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "text/format.h"

namespace Actor
{
    using namespace Fsm;

    namespace FsmReaderDetail
    {
        eSDLKeyword* keywords = nullptr;
        eSDLKeyword kwState(keywords, "state", 139);
        eSDLKeyword kwPriority(keywords, "priority", 140);
        eSDLKeyword kwTag(keywords, "tag", 141);
        eSDLKeyword kwTransit(keywords, "transit", 142);
        eSDLKeyword kwTo(keywords, "to", 143);
        eSDLKeyword kwFrom(keywords, "from", 144);
        eSDLKeyword kwFromTagged(keywords, "fromTagged", 145);
        eSDLKeyword kwExit(keywords, "exit", 146);
        eSDLKeyword kwStart(keywords, "start", 147);
        eSDLKeyword kwRequest(keywords, "request", 148);
        eSDLKeyword kwInterrupt(keywords, "interrupt", 149);
        eSDLKeyword kwDuration(keywords, "duration", 150);
        eSDLKeyword kwSubset(keywords, "subset", 151);
        eSDLKeyword kwDisable(keywords, "disable", 152);
        eSDLKeyword kwEnable(keywords, "enable", 153);
        eSDLKeyword kwSplit(keywords, "split", 154);
        eSDLKeyword kwSwitch(keywords, "switch", 155);
        eSDLKeyword kwLink(keywords, "link", 156);
        eSDLKeyword kwCondition(keywords, "condition", 157);
        // The run-time state of an actor's copy, as a save holds it inside the actor's "Fsm" block.
        eSDLKeyword kwRunState(keywords, "RunState", 158);

        enum : int32_t
        {
            STATE = 139,
            PRIORITY = 140,
            TAG = 141,
            TRANSIT = 142,
            TO = 143,
            FROM = 144,
            FROM_TAGGED = 145,
            EXIT = 146,
            START = 147,
            REQUEST = 148,
            INTERRUPT = 149,
            DURATION = 150,
            SUBSET = 151,
            DISABLE = 152,
            ENABLE = 153,
            SPLIT = 154,
            SWITCH = 155,
            LINK = 156,
            CONDITION = 157,
            RUN_STATE = 158,
        };

        constexpr const char* kPlace = "eFsm";

        [[noreturn]] void Unexpected(eSDLReader& reader) { reader.ReportError(kPlace, 0, "unexpected token"); }

        void Limit(eSDLReader& reader, size_t count, size_t limit, const char* what)
        {
            if (count > limit)
                reader.ReportError(kPlace, 0, eFormat("fsm: more than %d %s").Arg(static_cast<uint32_t>(limit)).Arg(what).Text());
        }

        eTag ReadTag(eSDLReader& reader) { return eTag(reader.ReadString()); }

        // The keyword of the sub-block that starts here; the block's "{" is read.
        int32_t ReadSubBlockKeyword(eSDLReader& reader)
        {
            reader.ReadBlockStart();
            if (!reader.Peek(TOKEN_KEYWORD))
                Unexpected(reader);
            return reader.ReadKeyword();
        }

        // Strings up to the closing brace, each kept once.
        eTags ReadTagList(eSDLReader& reader, size_t& total)
        {
            eTags tags;
            while (reader.Peek(TOKEN_STRING))
            {
                tags.Add(ReadTag(reader));
                Limit(reader, tags.size(), kMaxTagsPerSet, "tags in one list");
            }
            total += tags.size();
            Limit(reader, total, kMaxTotalTags, "tags");
            return tags;
        }

        // The tag-set form ("clear", "-name", one string holding a blank-separated list), read the
        // way eTags::Read reads it but with the set bounded while it grows: a long list of names
        // would otherwise cost the square of its length before any bound could be checked.
        eTags ReadTagSet(eSDLReader& reader, size_t& total)
        {
            eTags tags;
            if (reader.Peek(TOKEN_IDENTIFIER))
            {
                if (reader.ReadIdentifier(true) != "clear")
                    Unexpected(reader);
                tags.clear();
            }
            bool first = true;
            while (reader.Peek(TOKEN_STRING))
            {
                std::string text = reader.ReadString();
                if (first && !reader.Peek(TOKEN_STRING))
                {
                    std::string_view rest(text);
                    while (!rest.empty())
                    {
                        size_t blank = rest.find(' ');
                        tags.ParseToken(rest.substr(0, blank));
                        Limit(reader, tags.size(), kMaxTagsPerSet, "tags in one list");
                        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
                    }
                    break;
                }
                first = false;
                tags.ParseToken(text);
                Limit(reader, tags.size(), kMaxTagsPerSet, "tags in one list");
            }
            total += tags.size();
            Limit(reader, total, kMaxTotalTags, "tags");
            return tags;
        }

        struct eKeywordsPushed
        {
            eSDLReader& reader;
            explicit eKeywordsPushed(eSDLReader& r) : reader(r) { reader.PushKeywords(keywords); }
            ~eKeywordsPushed() { reader.PopKeywords(); }
        };
    }
    using namespace FsmReaderDetail;

    const eSDLKeyword* Fsm::FsmKeywords() { return keywords; }

    int32_t eFsm::FindOrCreateState(const eTag& name, eSDLReader& reader)
    {
        auto& index = readCounts.stateIndex;
        if (index.size() != shared->states.size())
        {
            index.clear();
            for (const eState& s : shared->states)
                index[s.name.Hash()] = s.index; // the last of a name wins, as FindState finds it
        }
        auto it = index.find(name.Hash());
        if (it != index.end())
            return it->second;
        Limit(reader, shared->states.size() + 1, kMaxStates, "states");
        eState state;
        state.index = static_cast<int32_t>(shared->states.size());
        state.name = name;
        state.partValues = defaultPartValues;
        shared->states.push_back(std::move(state));
        index[name.Hash()] = shared->states.back().index;
        return shared->states.back().index;
    }

    int32_t eFsm::FindOrCreateSwitch(const eTag& name, eSDLReader& reader)
    {
        for (const eSwitch& s : shared->switches)
            if (s.name == name)
                return s.index;
        Limit(reader, shared->switches.size() + 1, kMaxSwitchTables, "switch tables");
        eSwitch table;
        table.name = name;
        table.index = static_cast<int32_t>(shared->switches.size());
        shared->switches.push_back(std::move(table));
        return shared->switches.back().index;
    }

    void eFsm::AddTransition(int32_t from, int32_t to, eSDLReader& reader)
    {
        Limit(reader, ++readCounts.transitions, kMaxTransitions, "transitions");
        shared->states[static_cast<size_t>(from)].transitions.push_back(to);
    }

    void eFsm::ReadStateBlock(int32_t index, eSDLReader& reader)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            int32_t id = ReadSubBlockKeyword(reader);
            switch (id)
            {
            case TAG:
            {
                eTag tag = ReadTag(reader);
                eTags& tags = shared->states[static_cast<size_t>(index)].tags;
                if (!tags.Contains(tag))
                {
                    Limit(reader, tags.size() + 1, kMaxTagsPerSet, "tags in one list");
                    Limit(reader, ++readCounts.tags, kMaxTotalTags, "tags");
                    tags.Add(tag);
                }
                break;
            }
            case TRANSIT:
            {
                int32_t target = FindOrCreateState(ReadTag(reader), reader);
                shared->states[static_cast<size_t>(index)].defaultNext = target;
                AddTransition(index, target, reader);
                break;
            }
            case TO:
                AddTransition(index, FindOrCreateState(ReadTag(reader), reader), reader);
                break;
            case FROM:
                AddTransition(FindOrCreateState(ReadTag(reader), reader), index, reader);
                break;
            case FROM_TAGGED:
            {
                eTags tags = ReadTagList(reader, readCounts.tags);
                readCounts.work += shared->states.size();
                Limit(reader, readCounts.work, kMaxReadWork, "state visits");
                for (size_t i = 0; i < shared->states.size(); ++i)
                    if (shared->states[i].tags.ContainsAll(tags))
                        AddTransition(static_cast<int32_t>(i), index, reader);
                break;
            }
            case SPLIT:
            {
                if (partCount < 1)
                    reader.ReportError(kPlace, 0, "SplitCount value is undefined");
                std::vector<eTag> values;
                values.reserve(static_cast<size_t>(partCount));
                for (int32_t p = 0; p < partCount; ++p)
                    values.push_back(ReadTag(reader));
                shared->states[static_cast<size_t>(index)].partValues = std::move(values);
                break;
            }
            case CONDITION:
            {
                eTag tag = ReadTag(reader);
                eTags& conditions = shared->states[static_cast<size_t>(index)].conditions;
                if (!conditions.Contains(tag))
                {
                    Limit(reader, conditions.size() + 1, kMaxTagsPerSet, "tags in one list");
                    Limit(reader, ++readCounts.tags, kMaxTotalTags, "tags");
                    conditions.Add(tag);
                }
                break;
            }
            default:
                Unexpected(reader);
            }
            reader.ReadBlockEnd();
        }
    }

    void eFsm::ReadRequest(eSDLReader& reader)
    {
        Limit(reader, requests.size() + 1, kMaxRequests, "requests");
        eRequest request;
        request.name = ReadTag(reader);
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            int32_t id = ReadSubBlockKeyword(reader);
            switch (id)
            {
            case PRIORITY:
                request.priority = reader.ReadInteger();
                break;
            case EXIT:
                request.exit = ReadTag(reader);
                break;
            case INTERRUPT:
                request.interrupt = true;
                break;
            case DURATION:
                request.duration = reader.ReadInteger();
                break;
            case SWITCH:
            {
                eTag table = ReadTag(reader);
                int32_t direction = reader.ReadInteger();
                request.switchTable = FindOrCreateSwitch(table, reader);
                request.reverse = direction == 0;
                break;
            }
            default:
                Unexpected(reader);
            }
            reader.ReadBlockEnd();
        }
        requests.push_back(std::move(request));
    }

    void eFsm::ReadSubset(eSDLReader& reader)
    {
        Limit(reader, shared->subsets.size() + 1, kMaxSubsets, "subsets");
        eSubset subset;
        subset.name = ReadTag(reader);
        if (reader.Peek(TOKEN_KEYWORD) || reader.Peek(TOKEN_IDENTIFIER))
        {
            reader.Fetch();
            const eSDLToken& word = reader.CurrentToken();
            if (word.kind != TOKEN_KEYWORD || word.intValue != FROM)
                reader.ReportError(kPlace, 0, "from keyword expected");
            eTag base = ReadTag(reader);
            const eSubset* found = nullptr;
            for (const eSubset& s : shared->subsets)
                if (s.name == base)
                {
                    found = &s;
                    break;
                }
            if (!found)
                reader.ReportError(kPlace, 0, eFormat("subset `%1%` is undefined").Arg(base).Text());
            for (const eSubset::eEntry& entry : found->entries)
            {
                readCounts.tags += entry.tags.size();
                Limit(reader, readCounts.tags, kMaxTotalTags, "tags");
            }
            readCounts.subsetEntries += found->entries.size();
            Limit(reader, readCounts.subsetEntries, kMaxSubsetEntries, "subset entries");
            subset.entries = found->entries;
        }
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            int32_t id = ReadSubBlockKeyword(reader);
            eSubset::eEntry entry;
            switch (id)
            {
            case DISABLE:
                entry.enable = false;
                entry.tags = ReadTagSet(reader, readCounts.tags);
                break;
            case ENABLE:
                entry.enable = true;
                entry.tags = ReadTagList(reader, readCounts.tags);
                break;
            default:
                Unexpected(reader);
            }
            Limit(reader, ++readCounts.subsetEntries, kMaxSubsetEntries, "subset entries");
            subset.entries.push_back(std::move(entry));
            reader.ReadBlockEnd();
        }
        shared->subsets.push_back(std::move(subset));
    }

    void eFsm::ReadSwitch(eSDLReader& reader)
    {
        int32_t table = FindOrCreateSwitch(ReadTag(reader), reader);
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            int32_t id = ReadSubBlockKeyword(reader);
            switch (id)
            {
            case SPLIT:
            {
                int32_t part = reader.ReadInteger();
                eTag a = ReadTag(reader);
                eTag b = ReadTag(reader);
                if (part < 0 || part >= partCount)
                    reader.ReportError(kPlace, 0, "Wrong part number");
                readCounts.work += 2 * shared->states.size();
                Limit(reader, readCounts.work, kMaxReadWork, "state visits");
                const size_t p = static_cast<size_t>(part);
                // The first state (in order) carrying B in part P for each combination of the other
                // part values; a state without all its parts takes no part in the pairing.
                std::map<std::vector<uint64_t>, int32_t> firstWithB;
                auto otherParts = [&](const eState& s) {
                    std::vector<uint64_t> key;
                    key.reserve(s.partValues.size());
                    for (size_t i = 0; i < s.partValues.size(); ++i)
                        if (i != p)
                            key.push_back(s.partValues[i].Hash());
                    return key;
                };
                for (const eState& y : shared->states)
                    if (y.partValues.size() == static_cast<size_t>(partCount) && y.partValues[p] == b)
                        firstWithB.emplace(otherParts(y), y.index);
                std::vector<std::pair<int32_t, int32_t>>& pairs = shared->switches[static_cast<size_t>(table)].pairs;
                for (const eState& x : shared->states)
                {
                    if (x.partValues.size() != static_cast<size_t>(partCount) || x.partValues[p] != a)
                        continue;
                    auto found = firstWithB.find(otherParts(x));
                    if (found == firstWithB.end())
                        continue;
                    Limit(reader, ++readCounts.switchPairs, kMaxSwitchPairs, "switch pairs");
                    pairs.emplace_back(x.index, found->second);
                }
                break;
            }
            case LINK:
            {
                int32_t x = FindOrCreateState(ReadTag(reader), reader);
                int32_t y = FindOrCreateState(ReadTag(reader), reader);
                Limit(reader, ++readCounts.switchPairs, kMaxSwitchPairs, "switch pairs");
                shared->switches[static_cast<size_t>(table)].pairs.emplace_back(x, y);
                break;
            }
            default:
                Unexpected(reader);
            }
            reader.ReadBlockEnd();
        }
    }

    void eFsm::ReadBlock(int32_t phase, eSDLReader& reader)
    {
        if (phase == -1)
        {
            readCounts.definitionBlocks = 0;
            if (reader.ErrorMode() == eSDLReader::ERROR_EXCEPTION)
                fromOutside = true;
            if (!reader.Peek(TOKEN_STRING))
                return;
            std::string name = reader.ReadString();
            const eHandlerRecord* record = FindFsmHandler(name);
            if (!record)
                reader.ReportError(kPlace, 0, "Unknown Fsm handler");
            if (handler != &NullHandler())
                reader.ReportError(kPlace, 0, "Fsm handler already declared");
            SetHandler(CreateFsmHandler(*record));
            return;
        }
        if (phase == -2)
        {
            // A save's block holds only the run-time state: the definition was checked when it
            // was read.
            if (readCounts.definitionBlocks > 0)
                CheckDefinition();
            return;
        }
        if (phase != 0)
            return;

        int32_t id = 0;
        {
            eKeywordsPushed pushed(reader);
            if (reader.Peek(TOKEN_KEYWORD))
                id = reader.ReadKeyword();
        }
        if (id == 0)
        {
            eResource::ReadBlock(phase, reader);
            return;
        }
        eKeywordsPushed pushed(reader);
        if (id == RUN_STATE)
        {
            ReadState(reader);
            return;
        }
        ++readCounts.definitionBlocks;
        // An actor's copy that reads definition blocks of its own stops sharing its definition's.
        Edit();
        switch (id)
        {
        case START:
            startState = FindOrCreateState(ReadTag(reader), reader);
            break;
        case SPLIT:
        {
            int32_t count = reader.ReadInteger();
            if (count < 0 || count > kMaxParts)
                reader.ReportError(kPlace, 0, eFormat("fsm: part count %d out of range").Arg(count).Text());
            Limit(reader, defaultPartValues.size() + static_cast<size_t>(count), kMaxDefaultPartValues, "part values");
            if (!shared->states.empty())
                readCounts.stateBeforeSplit = true;
            partCount = count;
            for (int32_t i = 0; i < count; ++i)
                defaultPartValues.emplace_back("linked");
            currentPartValues = defaultPartValues;
            break;
        }
        case STATE:
        {
            hasStates = true;
            int32_t index = FindOrCreateState(ReadTag(reader), reader);
            shared->states[static_cast<size_t>(index)].declared = true;
            ReadStateBlock(index, reader);
            break;
        }
        case REQUEST:
            ReadRequest(reader);
            break;
        case SUBSET:
            ReadSubset(reader);
            break;
        case SWITCH:
            ReadSwitch(reader);
            break;
        default:
            Unexpected(reader);
        }
    }

    void eFsm::CheckDefinition()
    {
        if (!hasStates)
            return;
        // A machine that cannot start, or whose states miss their parts, would fail in the middle
        // of a battle; it is refused here and stays inert like a machine without states.
        if (startState < 0)
        {
            Warning(eReportPlace{kPlace, 0}, "fsm: no start state, the machine is not used");
            hasStates = false;
            refused = true;
            return;
        }
        if (readCounts.stateBeforeSplit)
        {
            Warning(eReportPlace{kPlace, 0}, "fsm: a state stands before {split}, the machine is not used");
            hasStates = false;
            refused = true;
            return;
        }
        const int32_t dead = FindState(eTag("dead"));
        const int32_t common = FindState(eTag("common"));
        const int32_t boarding = FindState(eTag("boarding"));
        const eTag dying("dying");
        std::vector<bool> reachable(shared->states.size(), false);
        {
            std::vector<int32_t> queue{startState};
            reachable[static_cast<size_t>(startState)] = true;
            for (size_t head = 0; head < queue.size(); ++head)
                for (int32_t t : shared->states[static_cast<size_t>(queue[head])].transitions)
                    if (!reachable[static_cast<size_t>(t)])
                    {
                        reachable[static_cast<size_t>(t)] = true;
                        queue.push_back(t);
                    }
        }
        for (const eState& s : shared->states)
        {
            if (!s.declared)
                WarningString(eReportPlace{kPlace, 0},
                              eFormat("fsm: state \"%1%\" not exist, but referenced").Arg(s.name).Text());
            else if (s.index != dead && s.index != common)
            {
                if (s.transitions.empty())
                    WarningString(eReportPlace{kPlace, 0}, eFormat("fsm: state \"%1%\" has no exit").Arg(s.name).Text());
                else
                {
                    int32_t toDying = 0;
                    for (int32_t t : s.transitions)
                        if (shared->states[static_cast<size_t>(t)].tags.Contains(dying))
                            ++toDying;
                    if (toDying != 1)
                        WarningString(eReportPlace{kPlace, 0},
                                      eFormat("fsm: state \"%1%\" - %2% transition(s) to \"dead\"")
                                          .Arg(s.name)
                                          .Arg(toDying)
                                          .Text());
                }
            }
            if (s.index != boarding && !reachable[static_cast<size_t>(s.index)])
                WarningString(eReportPlace{kPlace, 0},
                              eFormat("fsm: state \"%1%\" - no path from \"start\"").Arg(s.name).Text());
        }
    }
}
