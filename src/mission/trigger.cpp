#include "mission/trigger.h"

#include "base/debug_stack.h"
#include "base/quant_control.h"
#include "core/report.h"
#include "data/dda/accessors.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity_network.h"
#include "entity/game_entity.h"
#include "mission/command.h"
#include "mission/script_thread.h"
#include "mission/search.h"
#include "scene/scene_events.h"
#include "scene/scene_manager.h"

#include <algorithm>

namespace Helper
{
    namespace TriggerDetail
    {
        // The "condition" key: the condition reads and writes its own blocks.
        struct eConditionKey
        {
            eCondition* condition;
        };
    }
}

template <>
struct DDA::eAccessor<Helper::TriggerDetail::eConditionKey>
{
    static void Write(eSDLWriter& w, const Helper::TriggerDetail::eConditionKey& v, const DDA::eAttributes&)
    {
        w.NewLine();
        v.condition->Write(w);
    }
    static void Read(eSDLReader& r, Helper::TriggerDetail::eConditionKey& v, const DDA::eAttributes&) { v.condition->Read(r); }
    static void Text(const Helper::TriggerDetail::eConditionKey& v, std::string& out, const DDA::eAttributes&) { out = v.condition->Expression(); }
    static void Pack(const Helper::TriggerDetail::eConditionKey& v, DDA::eValue& h) { DDA::Pack(v.condition->Expression(), h); }
    static void Unpack(const DDA::eValue&, Helper::TriggerDetail::eConditionKey&) {}
};

namespace Helper
{
    namespace TriggerDetail
    {
        // The "actions" key: the action block's statements.
        struct eActionsKey
        {
            Thread::eBlock* block;
        };
    }
}

template <>
struct DDA::eAccessor<Helper::TriggerDetail::eActionsKey>
{
    static void Write(eSDLWriter& w, const Helper::TriggerDetail::eActionsKey& v, const DDA::eAttributes&)
    {
        w.NewLine();
        v.block->WriteChildren(w);
    }
    static void Read(eSDLReader& r, Helper::TriggerDetail::eActionsKey& v, const DDA::eAttributes&) { v.block->ReadChildren(r, 1); }
    static void Text(const Helper::TriggerDetail::eActionsKey&, std::string& out, const DDA::eAttributes&) { out = "(block)"; }
    static void Pack(const Helper::TriggerDetail::eActionsKey&, DDA::eValue&) {}
    static void Unpack(const DDA::eValue&, Helper::TriggerDetail::eActionsKey&) {}
};

namespace Helper
{
    eTrigger::eTrigger() : actions(std::make_unique<Thread::eBlock>(CONTEXT_TRIGGER)) {}
    eTrigger::~eTrigger() = default;

    void eTrigger::Properties()
    {
        DDA::Property("disabled", disabled, DDA::Attr().Written(disabled));
        DDA::Property("on", on, DDA::Attr().Written(on));
        DDA::Property("autoreset", autoreset, DDA::Attr().Written(autoreset));
        TriggerDetail::eConditionKey conditionKey{&condition};
        DDA::Property("condition", conditionKey);
        TriggerDetail::eActionsKey actionsKey{actions.get()};
        DDA::Property("actions", actionsKey, DDA::Attr().Written(!actions->children.empty()));
    }

    void eTrigger::ReadBody(eSDLReader& reader)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const std::string key = reader.NextToken(0).Text();
            if (key == "disabled")
                disabled = reader.ReadBool();
            else if (key == "on")
                on = reader.ReadBool();
            else if (key == "autoreset")
                autoreset = reader.ReadBool();
            else if (key == "condition")
                condition.Read(reader);
            else if (key == "actions")
                actions->ReadChildren(reader, 1);
            else if (key == "next_check")
            {
                const float seconds = ReadFiniteNumber(reader, "eHelperTriggers");
                if (!(seconds >= 0.0f && seconds <= 1e7f))
                    reader.ReportError("eHelperTriggers", __LINE__, "a trigger's next check must be 0 to 10000000 seconds ahead");
                nextCheck = uint32_t(Core::CurrentQuant()) + uint32_t(SavedSecondsToQuants(seconds));
            }
            else if (key == "failed")
                condition.failed = reader.ReadBool();
            else
            {
                KV_WARNING("Unread data detected in value of property \"" + key + "\" of trigger \"" + name.ToString() + "\"");
                reader.SkipBlock(false);
                continue;
            }
            reader.ReadBlockEnd();
        }
    }

    void eTrigger::WriteBody(eSDLWriter& writer) const
    {
        if (disabled)
            writer.BeginBlock().WriteWord("disabled").WriteInt32(1).EndBlock().NewLine();
        if (on)
            writer.BeginBlock().WriteWord("on").WriteInt32(1).EndBlock().NewLine();
        if (autoreset)
            writer.BeginBlock().WriteWord("autoreset").WriteInt32(1).EndBlock().NewLine();
        writer.BeginBlock().WriteWord("condition").NewLine();
        condition.Write(writer);
        writer.EndBlock().NewLine();
        // A saved game keeps when each trigger is due and whether its condition failed, so that a
        // loaded game checks its triggers at the steps the running one would have.
        if (Scene::IsInGameMode())
        {
            if (nextCheck != 0)
            {
                const float seconds = float(int32_t(nextCheck - uint32_t(Core::CurrentQuant()))) * 0.001f;
                writer.BeginBlock().WriteWord("next_check").WriteFloat(std::max(seconds, 0.0f)).EndBlock().NewLine();
            }
            if (condition.failed)
                writer.BeginBlock().WriteWord("failed").WriteInt32(1).EndBlock().NewLine();
        }
        if (!actions->children.empty())
        {
            writer.BeginBlock().WriteWord("actions").NewLine();
            actions->WriteChildren(writer);
            writer.EndBlock().NewLine();
        }
    }

    bool eTrigger::Evaluate()
    {
        const bool failedBefore = condition.failed;
        const bool result = condition.Evaluate();
        // Once: a failed condition is not evaluated again.
        if (condition.failed && !failedBefore)
            KV_WARNING("Invalid condition expression \"" + condition.Expression() + "\" of trigger \"" + name.ToString() + "\": the trigger never fires");
        return result;
    }

    const char* eTrigger::ScopeText()
    {
        if (scopeText.empty() || scopeHash != name.Hash())
        {
            scopeHash = name.Hash();
            scopeText = "scene:quant.trig." + name.ToString();
        }
        return scopeText.c_str();
    }

    void eTrigger::Visit(eSearch& search)
    {
        search.EnterNesting(NESTING_SCRIPT);
        condition.Visit(search);
        actions->Visit(search);
        search.LeaveNesting();
    }

    void eTrigger::SetActive(bool active)
    {
        if (active == on || disabled || MissionOutcome() == 2)
            return;
        on = active;
        if (on)
        {
            eContext context = condition.context;
            context.trigger = this;
            context.root = actions.get();
            SpawnHelperThread(context);
        }
        else
            condition.Reset();
    }

    eTriggers::eTriggers()
    {
        Subscribe(Events::Scene::cmSceneDestroy::kId);
        Subscribe(Events::Scene::cmGameModeSet::kId);
    }

    eTriggers::~eTriggers() { Clear(); }

    void eTriggers::GetElementName(std::string& out, DDA::eServer* element) { out = static_cast<eTrigger*>(element)->name.ToString(); }

    bool eTriggers::SetElementName(DDA::eServer* element, std::string_view text)
    {
        static_cast<eTrigger*>(element)->name.Assign(text);
        return true;
    }

    void eTriggers::SetElementEnabled(DDA::eServer* element, bool enabled) { static_cast<eTrigger*>(element)->disabled = !enabled; }

    bool eTriggers::IsElementEnabled(DDA::eServer* element) { return !static_cast<eTrigger*>(element)->disabled; }

    void eTriggers::ReadSection(eSDLReader& reader)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const bool disabledLabel = reader.BlockLabel().find('#') != std::string::npos;
            const eSDLToken& token = reader.NextToken(0);
            if (token.kind != TOKEN_IDENTIFIER && token.kind != TOKEN_KEYWORD && token.kind != TOKEN_STRING)
                reader.ReportError("eHelperTriggers", __LINE__, "unexpected token");
            auto* trigger = static_cast<eTrigger*>(CreateElement(token.Text()));
            AddElement(trigger);
            trigger->disabled = disabledLabel;
            trigger->ReadBody(reader);
            reader.ReadBlockEnd();
        }
    }

    void eTriggers::WriteSection(eSDLWriter& writer) const
    {
        for (size_t i = 0; i < size(); ++i)
        {
            const eTrigger& trigger = *At(i);
            writer.BeginBlock();
            if (trigger.disabled)
                writer.WriteLabel("#");
            writer.WriteString(trigger.name.ToString()).NewLine();
            trigger.WriteBody(writer);
            writer.EndBlock().NewLine();
        }
    }

    eTrigger* eTriggers::Find(const eTag& wanted) const
    {
        for (size_t i = 0; i < size(); ++i)
            if (At(i)->name == wanted)
                return At(i);
        return nullptr;
    }

    void eTriggers::Quant()
    {
        if (Entity::IsServerProcessClient() || !Scene::IsInGameMode())
            return;
        const uint32_t interval = uint32_t(Core::SecondsToQuants(0.25f));
        const uint32_t now = uint32_t(Core::CurrentQuant());
        // Each check runs under its trigger's scope; the stack is looked up once for the pass.
        eDebugStack& scopes = ThreadDebugStack();
        struct ePop
        {
            eDebugStack& scopes;
            ~ePop() { scopes.Pop(); }
        };
        // The list does not change during the pass: commands that switch triggers only switch.
        for (size_t i = 0; i < size(); ++i)
        {
            eTrigger& trigger = *At(i);
            if (trigger.nextCheck == 0)
                trigger.nextCheck = now + interval;
            else if (now < trigger.nextCheck)
                continue;
            else
                trigger.nextCheck += interval;
            if (trigger.disabled)
                continue;
            // The text lives in the trigger, which the pass does not delete.
            scopes.Push(trigger.ScopeText());
            const ePop pop{scopes};
            if (trigger.autoreset)
                trigger.SetActive(trigger.Evaluate());
            else if (!trigger.on && trigger.Evaluate())
                trigger.SetActive(true);
        }
    }

    void eTriggers::OnEvent(eEvent& event)
    {
        if (event.id == Events::Scene::cmSceneDestroy::kId)
            Clear();
        else if (event.id == Events::Scene::cmGameModeSet::kId && static_cast<Events::Scene::cmGameModeSet&>(event).Get<0>())
        {
            Core::QuantControl().PushInQuant(true);
            if (!Entity::IsServerProcessClient())
            {
                // A copy: making an entity inactive changes its tags and so the shared list.
                const std::vector<eGameEntity*> hidden = eGameEntity::FindTaggedEntities(eTags("hidden", ' '));
                for (eGameEntity* entity : hidden)
                    SetEntityInactiveSynced(entity, true);
            }
            for (size_t i = 0; i < size(); ++i)
                At(i)->condition.Prepare();
            Core::QuantControl().PopInQuant();
        }
    }
}
