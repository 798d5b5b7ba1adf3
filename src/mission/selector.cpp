#include "mission/selector.h"

#include "actor/actor.h"
#include "actor/squad/squad.h"
#include "data/dda/accessors.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "mission/command.h"
#include "mission/search.h"

#include <strings.h>

namespace Helper
{
    namespace SelectorDetail
    {
        struct eSourceName
        {
            const char* name;
            int32_t value;
        };
        constexpr eSourceName kSources[] = {{"standart", 1}, {"advanced", 2}, {"waypoint", 3}, {"current", 4}, {"local", 1}};

        // The "source" key: read by name, and the selector switches to what it reads at once.
        struct eSourceKey
        {
            eSelector* owner;
        };

        // The waypoint rule: the actor at the waypoint, else its squad's members.
        void SelectAtWaypoint(const eContext* context, std::vector<eEntity*>& out)
        {
            if (!context || !context->waypoint)
                return;
            if (context->actor)
                out.push_back(context->actor);
            else if (context->squad)
                for (eActor* member : context->squad->members)
                    out.push_back(member);
        }
    }
}

template <>
struct DDA::eAccessor<Helper::SelectorDetail::eSourceKey>
{
    static void Write(eSDLWriter& w, const Helper::SelectorDetail::eSourceKey& v, const DDA::eAttributes&)
    {
        w.WriteWord(Helper::SelectorSourceName(v.owner->Source()));
    }
    static void Read(eSDLReader& r, Helper::SelectorDetail::eSourceKey& v, const DDA::eAttributes&)
    {
        const eSDLToken& token = r.NextToken(0);
        v.owner->SetKind(Helper::SelectorSourceOf(token.Text()));
    }
    static void Text(const Helper::SelectorDetail::eSourceKey& v, std::string& out, const DDA::eAttributes&)
    {
        out = Helper::SelectorSourceName(v.owner->Source());
    }
    static void Pack(const Helper::SelectorDetail::eSourceKey& v, DDA::eValue& h) { DDA::Pack(std::string(Helper::SelectorSourceName(v.owner->Source())), h); }
    static void Unpack(const DDA::eValue& h, Helper::SelectorDetail::eSourceKey& v)
    {
        std::string name;
        if (DDA::Unpack(h, name))
            v.owner->SetKind(Helper::SelectorSourceOf(name));
    }
};

namespace Helper
{
    int32_t SelectorSourceOf(const std::string& name)
    {
        for (const auto& entry : SelectorDetail::kSources)
            if (strcasecmp(entry.name, name.c_str()) == 0)
                return entry.value;
        return SOURCE_UNKNOWN;
    }

    const char* SelectorSourceName(int32_t source)
    {
        for (const auto& entry : SelectorDetail::kSources)
            if (entry.value == source)
                return entry.name;
        return "";
    }

    eSelector::~eSelector() = default;

    void eSelector::SetSource(int32_t targetClass_, int32_t source_)
    {
        targetClass = targetClass_;
        defaultSource = source_;
        SetKind(source_);
    }

    void eSelector::SetKind(int32_t newSource)
    {
        if (newSource == source)
            return;
        engine.reset();
        source = newSource;
        if (source == SOURCE_STANDART)
            engine = std::make_unique<Selection::eASE_Standart>();
        else if (source == SOURCE_ADVANCED)
            engine = std::make_unique<Selection::eASE_Custom>();
    }

    void eSelector::ConfigureForCommand(const eCommand& command)
    {
        const int32_t commandClass = command.CommandClass();
        if (commandClass == 1 || commandClass == 2)
            targetClass = commandClass;
        switch (command.ContextKind())
        {
        case CONTEXT_WAYPOINT:
            defaultSource = SOURCE_WAYPOINT;
            allowedSources |= 1u << 3;
            break;
        case CONTEXT_FUNCTION:
            defaultSource = SOURCE_CURRENT;
            break;
        default:
            defaultSource = SOURCE_STANDART;
            break;
        }
        if (source != defaultSource)
        {
            engine.reset();
            source = defaultSource;
            if (source == SOURCE_STANDART)
                engine = std::make_unique<Selection::eASE_Standart>();
        }
    }

    void eSelector::SelectInto(const eContext* context, std::vector<eEntity*>& out, bool actorsOnly) const
    {
        switch (source)
        {
        case SOURCE_STANDART:
        case SOURCE_ADVANCED:
            if (engine)
                engine->Select(out, actorsOnly);
            return;
        case SOURCE_WAYPOINT:
            SelectorDetail::SelectAtWaypoint(context, out);
            return;
        case SOURCE_CURRENT:
        {
            // One link only: a current selector that itself points at "current" gives nothing.
            const eSelector* current = context ? context->selector : nullptr;
            if (!current || current == this)
                return;
            if ((current->source == SOURCE_STANDART || current->source == SOURCE_ADVANCED) && current->engine)
                current->engine->Select(out, actorsOnly);
            else if (current->source == SOURCE_WAYPOINT)
                SelectorDetail::SelectAtWaypoint(context, out);
            return;
        }
        default:
            return;
        }
    }

    void eSelector::Select(const eContext* context, std::vector<eEntity*>& out) const { SelectInto(context, out, true); }

    void eSelector::SelectEntities(const eContext* context, std::vector<eEntity*>& out) const { SelectInto(context, out, false); }

    bool eSelector::IsDefault() const
    {
        if (source != defaultSource)
            return false;
        if (source == SOURCE_STANDART || source == SOURCE_ADVANCED)
            return !engine || engine->IsDefault();
        return true;
    }

    void eSelector::Visit(eSearch& search)
    {
        if (engine)
            engine->Visit(search);
    }

    void eSelector::Describe(SelectionText& text) const
    {
        std::string piece;
        if ((source == SOURCE_STANDART || source == SOURCE_ADVANCED) && engine)
        {
            SelectionText inner;
            engine->Describe(inner);
            piece = "[" + inner.text + "]";
        }
        else if (source == SOURCE_WAYPOINT)
            piece = "[W]";
        else if (source == SOURCE_CURRENT)
            piece = "[C]";
        else
            return;
        text.Piece(piece);
    }

    void eSelector::GetText(std::string& target, const DDA::eAttributes&) const
    {
        SelectionText text;
        Describe(text);
        target = text.text;
    }

    std::unique_ptr<eSelector> eSelector::Clone()
    {
        auto clone = std::make_unique<eSelector>();
        clone->targetClass = targetClass;
        clone->defaultSource = defaultSource;
        clone->SetKind(defaultSource);
        clone->ignoreCapturedByUser = ignoreCapturedByUser;
        clone->CopyProperties(*this);
        return clone;
    }

    void eSelector::Properties()
    {
        SelectorDetail::eSourceKey key{this};
        DDA::Property("source", key, DDA::Attr().Written(source != defaultSource && source > 0));
        DDA::Property("ignore_captured_by_user", ignoreCapturedByUser, DDA::Attr().Written(!ignoreCapturedByUser));
        if ((source == SOURCE_STANDART || source == SOURCE_ADVANCED) && engine)
            engine->Properties();
    }
}
