#include "mission/control_statements.h"

#include "base/quant_control.h"
#include "base/syncer.h"
#include "core/report.h"
#include "data/dda/attributes.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "mission/mission_logic.h"
#include "mission/script_thread.h"
#include "mission/search.h"
#include "mission/term.h"

#include <algorithm>
#include <cmath>

namespace Helper::Thread
{
    namespace ControlDetail
    {
        template <class T>
        eStatement* Make()
        {
            return new T();
        }

        // In registration order; a walk meets them in reverse.
        eStatementFactory registrations[] = {
            {"if", &Make<eStatementIf>},       {"while", &Make<eStatementWhile>}, {"switch", &Make<eStatementSwitch>},
            {"loop", &Make<eStatementLoop>},   {"delay", &Make<eStatementDelay>}, {"select", &Make<eStatementSelect>},
        };

        // The thread's value of a statement, made on first use.
        template <class T>
        T& ThreadValue(const eStatement* statement, T initial)
        {
            eExecuter* executer = CurrentExecuter();
            auto* data = static_cast<DataStorage::eData<T>*>(executer->Find(statement));
            if (!data)
                executer->Set(data = new DataStorage::eData<T>(new T(initial)), statement);
            return data->Get();
        }

        template <class T>
        const T* FoundValue(const eStatement* statement)
        {
            eExecuter* executer = CurrentExecuter();
            if (!executer)
                return nullptr;
            auto* data = static_cast<DataStorage::eData<T>*>(executer->Find(statement));
            return data ? &data->Get() : nullptr;
        }

        // Seconds in a file: finite and within a day, as a game never runs longer between steps.
        constexpr float kMaxSeconds = 1e7f;
        float ReadSeconds(eSDLReader& reader)
        {
            const float seconds = ReadFiniteNumber(reader, "eHelperThreadStatement");
            if (std::fabs(seconds) > kMaxSeconds)
                reader.ReportError("eHelperThreadStatement", __LINE__, "a time of more than 10000000 seconds");
            return seconds;
        }
    }

    // ---- conditions

    eStatementCondition::eStatementCondition() = default;
    eStatementCondition::~eStatementCondition() = default;

    void eStatementCondition::SetType(const std::string& newType)
    {
        if (newType == type && (term || newType.empty()))
            return;
        term.reset();
        type.clear();
        if (newType.empty())
            return;
        term = CreateConditionTerm(newType);
        type = term->Keyword();
    }

    void eStatementCondition::Read(eSDLReader& reader)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const eSDLToken& token = reader.NextToken(0);
            if (token.Text() != "type")
            {
                // Keys before "type" have no term to go to.
                reader.SkipBlock(false);
                continue;
            }
            SetType(reader.Peek(TOKEN_STRING) ? reader.ReadString() : reader.ReadIdentifier(false));
            reader.ReadBlockEnd();
            // The term's own keys follow "type" in the same block.
            if (term)
                term->Read(reader);
            return;
        }
    }

    void eStatementCondition::Write(eSDLWriter& writer) const
    {
        writer.BeginBlock().WriteWord("condition");
        if (term)
        {
            writer.BeginBlock().WriteWord("type").WriteString(type).EndBlock();
            term->Write(writer);
        }
        writer.EndBlock().NewLine();
    }

    std::string eStatementCondition::DisplayText() const
    {
        if (!term)
            return {};
        if (term->mode == eTerm::MODE_OFF || term->mode == eTerm::MODE_ON)
            return std::string(term->mode == eTerm::MODE_OFF ? "OFF (" : "ON (") + term->Keyword() + ")";
        std::string text;
        term->GetText(text, DDA::DefaultAttributes());
        return std::string(term->Keyword()) + " " + text;
    }

    bool eStatementCondition::Check(const eContext& context)
    {
        term->Prepare();
        term->ClearEvaluated();
        return term->Check(context);
    }

    // ---- if, while, case

    bool eStatementConditional::ReadOwnBlock(const std::string& name, eSDLReader& reader)
    {
        if (name != "condition")
            return false;
        condition.Read(reader);
        return true;
    }

    void eStatementConditional::WriteBody(eSDLWriter& writer) const
    {
        writer.NewLine();
        condition.Write(writer);
        WriteChildren(writer);
    }

    void eStatementConditional::Visit(eSearch& search)
    {
        eBlock::Visit(search);
        if (condition.term)
        {
            search.EnterNesting(NESTING_TERMS);
            condition.term->Visit(search);
            search.LeaveNesting();
        }
    }

    bool eStatementConditional::Run()
    {
        if (!condition.term)
            return true;
        eExecuter* executer = CurrentExecuter();
        if (!condition.Check(executer ? executer->MakeContext() : eContext()))
            return true;
        return RunChildren();
    }

    eStatement* eStatementWhile::Next(eStatement* child)
    {
        eStatement* next = eBlock::Next(child);
        return next ? next : this;
    }

    // ---- switch

    eStatement* eStatementSwitch::CreateElement(const std::string& keyword)
    {
        if (keyword == "case")
        {
            auto branch = std::make_unique<eStatementSwitchCase>();
            branch->SetContextKind(contextKind);
            return Add(std::move(branch));
        }
        if (keyword == "default")
        {
            if (defaultBranch)
                return defaultBranch;
            auto branch = std::make_unique<eStatementSwitchDefault>();
            branch->SetContextKind(contextKind);
            defaultBranch = branch.get();
            return Add(std::move(branch));
        }
        return nullptr;
    }

    void eStatementSwitch::ReadBody(eSDLReader& reader, int32_t depth)
    {
        // The unnamed inline text reads as nothing.
        if (reader.Peek(TOKEN_STRING))
            reader.ReadString();
        ReadChildren(reader, depth);
    }

    void eStatementSwitchDefault::ReadBody(eSDLReader& reader, int32_t depth)
    {
        if (reader.Peek(TOKEN_STRING))
            reader.ReadString();
        ReadChildren(reader, depth);
    }

    bool eStatementSwitch::Run()
    {
        eExecuter* executer = CurrentExecuter();
        const eContext context = executer ? executer->MakeContext() : eContext();
        for (const auto& child : children)
        {
            auto* branch = dynamic_cast<eStatementSwitchCase*>(child.get());
            if (!branch || !branch->enabled || !branch->condition.term)
                continue;
            if (branch->condition.Check(context))
                return branch->RunChildren();
        }
        if (defaultBranch && defaultBranch->enabled)
            return defaultBranch->RunChildren();
        return true;
    }

    // ---- loop

    eStatement* eStatementLoop::Next(eStatement* child)
    {
        eStatement* next = eBlock::Next(child);
        return next ? next : this;
    }

    bool eStatementLoop::Run()
    {
        int32_t& remaining = ControlDetail::ThreadValue<int32_t>(this, count);
        if (remaining <= 0)
            return true;
        --remaining;
        RunChildren();
        // One pass per step: the thread goes on with the loop at its next step.
        return false;
    }

    void eStatementLoop::ReadBody(eSDLReader& reader, int32_t depth)
    {
        if (reader.Peek(TOKEN_INTEGER))
            count = reader.ReadInteger();
        ReadChildren(reader, depth);
    }

    void eStatementLoop::WriteBody(eSDLWriter& writer) const
    {
        writer.WriteInt32(count).NewLine();
        WriteChildren(writer);
    }

    void eStatementLoop::ReadState(eSDLReader& reader)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            if (reader.NextToken(0).Text() == "count")
                ControlDetail::ThreadValue<int32_t>(this, count) = reader.ReadInteger();
            else
                reader.ReportError("eHelperThreadStatement", __LINE__, "unexpected token");
            reader.ReadBlockEnd();
        }
    }

    void eStatementLoop::WriteState(eSDLWriter& writer) const
    {
        const int32_t* remaining = ControlDetail::FoundValue<int32_t>(this);
        writer.BeginBlock().WriteWord("count").WriteInt32(remaining ? *remaining : count).EndBlock();
    }

    void eStatementLoop::SyncState(eSyncer& syncer) const
    {
        const int32_t* remaining = ControlDetail::FoundValue<int32_t>(this);
        const int32_t value = remaining ? *remaining : count;
        syncer.SyncInt("Helper::Thread::eStatementLoop::count", &value, __FILE__, __LINE__);
    }

    // ---- delay

    bool eStatementDelay::Run()
    {
        uint32_t& deadline = ControlDetail::ThreadValue<uint32_t>(this, 0u);
        const uint32_t now = uint32_t(Core::CurrentQuant());
        if (deadline == 0)
        {
            // One draw, and a duration below zero waits no time: the unsigned comparison below
            // would otherwise never let a deadline before the clock's start pass.
            const float seconds = std::max(time.Draw(), 0.0f);
            deadline = now + uint32_t(Core::SecondsToQuants(seconds));
            if (deadline == 0)
                return false;
        }
        if (now < deadline)
            return false;
        deadline = 0;
        return true;
    }

    void eStatementDelay::ReadBody(eSDLReader& reader, int32_t)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            if (reader.NextToken(0).Text() != "time")
            {
                reader.SkipBlock(false);
                continue;
            }
            if (reader.Peek(TOKEN_STRING))
            {
                eValueSpread parsed;
                parsed.FromText(reader.ReadString().c_str());
                if (!std::isfinite(parsed.value) || !std::isfinite(parsed.spread) || std::fabs(parsed.value) > ControlDetail::kMaxSeconds ||
                    std::fabs(parsed.spread) > ControlDetail::kMaxSeconds)
                    reader.ReportError("eHelperThreadStatement", __LINE__, "a delay's time must be finite seconds");
                time = parsed;
            }
            else
            {
                time.value = ControlDetail::ReadSeconds(reader);
                time.spread = reader.Peek(TOKEN_NUMBER) || reader.Peek(TOKEN_INTEGER) ? ControlDetail::ReadSeconds(reader) : 0.0f;
            }
            reader.ReadBlockEnd();
        }
    }

    void eStatementDelay::WriteBody(eSDLWriter& writer) const
    {
        writer.BeginBlock().WriteWord("time").WriteFloat(time.value);
        if (time.spread != 0.0f)
            writer.WriteFloat(time.spread);
        writer.EndBlock();
    }

    bool eStatementDelay::HasState() const
    {
        const uint32_t* deadline = ControlDetail::FoundValue<uint32_t>(this);
        return deadline && *deadline != 0;
    }

    void eStatementDelay::ReadState(eSDLReader& reader)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            if (reader.NextToken(0).Text() != "delay")
                reader.ReportError("eHelperThreadStatement", __LINE__, "unexpected token");
            const float seconds = ControlDetail::ReadSeconds(reader);
            ControlDetail::ThreadValue<uint32_t>(this, 0u) = seconds < 0.0f ? 0u : uint32_t(Core::CurrentQuant()) + uint32_t(SavedSecondsToQuants(seconds));
            reader.ReadBlockEnd();
        }
    }

    void eStatementDelay::WriteState(eSDLWriter& writer) const
    {
        const uint32_t* deadline = ControlDetail::FoundValue<uint32_t>(this);
        if (!deadline || *deadline == 0)
            return;
        const float seconds = float(int32_t(*deadline - uint32_t(Core::CurrentQuant()))) * 0.001f;
        writer.BeginBlock().WriteWord("delay").WriteFloat(seconds).EndBlock();
    }

    void eStatementDelay::SyncState(eSyncer& syncer) const
    {
        const uint32_t* deadline = ControlDetail::FoundValue<uint32_t>(this);
        const uint32_t value = deadline ? *deadline : 0u;
        syncer.SyncUInt("Helper::Thread::eStatementDelay::deadline", &value, __FILE__, __LINE__);
    }

    // ---- select

    void eStatementSelect::Visit(eSearch& search) { selector.Visit(search); }

    bool eStatementSelect::Run()
    {
        if (eExecuter* executer = CurrentExecuter())
            executer->SetSelector(&selector, false);
        return true;
    }

    void eStatementSelect::ReadBody(eSDLReader& reader, int32_t) { selector.Read(reader); }

    void eStatementSelect::WriteBody(eSDLWriter& writer) const
    {
        writer.NewLine();
        const_cast<eSelector&>(selector).Write(writer);
    }
}
