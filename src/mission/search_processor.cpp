#include "mission/search_processor.h"

#include "core/report.h"
#include "data/dda/accessors.h"
#include "io/resource_name.h"
#include "l10n/localization_manager.h"
#include "mission/script_function.h"
#include "mission/trigger.h"

#include <algorithm>
#include <cstdlib>
#include <strings.h>

namespace Helper
{
    void ReportVarValue(const std::string& operand, eSearch& search)
    {
        eTag name(operand);
        search.VisitVar(name);
    }
}

namespace Helper::Processor
{
    namespace ProcessorDetail
    {
        const char* const kOperations[] = {"search", "replace", nullptr};

        struct eAtomName
        {
            const char* name;
            int32_t type;
        };
        // In the editor's order.
        const eAtomName kAtomNames[] = {
            {"choose...", ATOM_NONE}, {"mids", ATOM_MIDS},   {"tag", ATOM_TAG},      {"zone", ATOM_ZONE},
            {"event", ATOM_EVENT},    {"trigger", ATOM_TRIGGER}, {"waypoint", ATOM_WAYPOINT}, {"squad", ATOM_SQUAD},
            {"var", ATOM_VAR},        {"camera", ATOM_CAMERA}, {"text", ATOM_TEXT},  {"command", ATOM_COMMAND},
        };
        const char* const kAtomList[] = {"choose...", "mids", "tag",    "zone", "event", "trigger", "waypoint",
                                         "squad",     "var",  "camera", "text", "command", nullptr};

        std::string MidsText(const std::vector<uint16_t>& mids)
        {
            std::string text;
            for (uint16_t id : mids)
            {
                if (!text.empty())
                    text += ' ';
                text += std::to_string(id);
            }
            return text;
        }

        // Numbers separated by blanks; what is not a 16-bit number is left out.
        std::vector<uint16_t> MidsOf(const std::string& text)
        {
            std::vector<uint16_t> mids;
            const char* at = text.c_str();
            while (*at)
            {
                char* end = nullptr;
                const unsigned long value = std::strtoul(at, &end, 10);
                if (end == at)
                {
                    ++at;
                    continue;
                }
                if (value <= 0xFFFF)
                    mids.push_back(uint16_t(value));
                at = end;
            }
            return mids;
        }

        // The find or replacement value of the atom type, as its kind is shown.
        void AtomProperty(const char* key, eAtom& atom, int32_t type)
        {
            if (eTag* name = atom.Name(type))
            {
                DDA::eAttributes attributes = DDA::Attr();
                if (type == ATOM_EVENT)
                    attributes.ListProvider("helper_event_browser");
                else if (type == ATOM_TRIGGER)
                    attributes.ListProvider("trigger_browser");
                DDA::Property(key, *name, attributes);
            }
            else if (type == ATOM_MIDS)
            {
                std::string text = MidsText(atom.mids);
                if (DDA::Property(key, text).Assigned() || text != MidsText(atom.mids))
                    atom.mids = MidsOf(text);
            }
            else if (type == ATOM_TEXT)
                DDA::Property(key, atom.text);
            else if (type == ATOM_COMMAND)
                DDA::Property(key, atom.command);
        }

        bool FindSet(const eAtom& find, int32_t type)
        {
            switch (type)
            {
            case ATOM_MIDS: return !find.mids.empty();
            case ATOM_TEXT: return !find.text.empty();
            case ATOM_COMMAND: return !find.command.empty();
            case ATOM_NONE: return false;
            default: break;
            }
            const eTag* name = const_cast<eAtom&>(find).Name(type);
            return name && !name->IsEmpty();
        }
    }

    int32_t AtomTypeOf(std::string_view name)
    {
        for (const auto& entry : ProcessorDetail::kAtomNames)
            if (name.size() == std::char_traits<char>::length(entry.name) && strncasecmp(name.data(), entry.name, name.size()) == 0)
                return entry.type;
        return ATOM_NONE;
    }

    const char* AtomTypeName(int32_t type)
    {
        for (const auto& entry : ProcessorDetail::kAtomNames)
            if (entry.type == type)
                return entry.name;
        return ProcessorDetail::kAtomNames[0].name;
    }

    eTag* eAtom::Name(int32_t type)
    {
        switch (type)
        {
        case ATOM_TAG: return &tag;
        case ATOM_ZONE: return &zone;
        case ATOM_EVENT: return &event;
        case ATOM_TRIGGER: return &trigger;
        case ATOM_WAYPOINT: return &waypoint;
        case ATOM_SQUAD: return &squad;
        case ATOM_VAR: return &var;
        case ATOM_CAMERA: return &camera;
        default: return nullptr;
        }
    }

    void eParams::Properties()
    {
        DDA::EnumProperty("request", request, ProcessorDetail::kOperations);
        if (DDA::BeginGroup("atom"))
        {
            std::string typeText = AtomTypeName(atomType);
            if (DDA::Property("", typeText, DDA::Attr().ListTexts(ProcessorDetail::kAtomList).Flag(DDA::ATTR_NAMELESS_ITEM, true)).Assigned() ||
                typeText != AtomTypeName(atomType))
                atomType = AtomTypeOf(typeText);
            ProcessorDetail::AtomProperty("find", find, atomType);
            if (request == OP_REPLACE)
                ProcessorDetail::AtomProperty("replace with", replaceWith, atomType);
            DDA::EndGroup();
        }
        DDA::Property("process_commands", processCommands);
        DDA::Property("process_terms", processTerms);
    }

    bool eParams::Valid() const
    {
        if (!ProcessorDetail::FindSet(find, atomType))
            return false;
        if (atomType == ATOM_MIDS && request == OP_REPLACE && !replaceWith.mids.empty() && replaceWith.mids.size() != find.mids.size())
            return false;
        return true;
    }

    bool eParams::Gate(int32_t type) const
    {
        if (atomType != type)
            return false;
        if (nesting.empty())
            return true;
        switch (nesting.back())
        {
        case 0: return true;
        case NESTING_TERMS: return processTerms;
        case NESTING_SCRIPT: return processCommands;
        default: return false;
        }
    }

    void eParams::LeaveNesting()
    {
        if (!nesting.empty())
            nesting.pop_back();
    }

    void eParams::Hit(eTag* name)
    {
        found = true;
        if (request != OP_REPLACE)
            return;
        if (name)
        {
            if (const eTag* replacement = replaceWith.Name(atomType))
                *name = *replacement;
        }
        else
            WarningString(eReportPlace{"eHelperProcessor", 128}, std::string("Replacing ") + AtomTypeName(atomType) + " failed: not supported");
    }

    void eParams::VisitName(int32_t type, eTag& name)
    {
        if (name.IsEmpty() || !Gate(type))
            return;
        if (const eTag* wanted = find.Name(type); wanted && name == *wanted)
            Hit(&name);
    }

    void eParams::VisitCommand(std::string_view name)
    {
        if (Gate(ATOM_COMMAND) && name == find.command)
            Hit(nullptr);
    }

    void eParams::VisitText(std::string_view text)
    {
        if (text.empty() || !Gate(ATOM_TEXT))
            return;
        bool hit = MatchWildcard(text, find.text);
        if (!hit)
            if (const auto localized = FindLocalizedText(std::string(text)))
                hit = MatchWildcard(localized->ToUtf8String(), find.text);
        if (hit)
            Hit(nullptr);
    }

    void eParams::VisitMids(std::vector<uint16_t>& mids)
    {
        if (mids.empty() || !Gate(ATOM_MIDS))
            return;
        if (request != OP_REPLACE)
        {
            for (uint16_t id : find.mids)
                if (std::find(mids.begin(), mids.end(), id) == mids.end())
                    return;
            found = true;
            return;
        }
        for (size_t i = 0; i < find.mids.size(); ++i)
        {
            const auto at = std::find(mids.begin(), mids.end(), find.mids[i]);
            if (at == mids.end())
                continue;
            if (replaceWith.mids.empty())
                mids.erase(at);
            else
                *at = replaceWith.mids[i];
            found = true;
        }
    }

    int32_t VisitMissionLogic(eParams& request)
    {
        if (!request.Valid())
            return 0;
        int32_t hits = 0;
        const auto visited = [&]() {
            hits += request.found ? 1 : 0;
            request.found = false;
        };
        eTriggers& triggers = Triggers();
        for (size_t i = 0; i < triggers.size(); ++i)
        {
            triggers.At(i)->Visit(request);
            visited();
        }
        C_Functions& functions = Functions();
        for (size_t i = 0; i < functions.size(); ++i)
        {
            functions.At(i)->Visit(request);
            visited();
        }
        return hits;
    }
}
