#include "mission/condition.h"

#include "core/report.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "mission/mission_logic.h"
#include "mission/term.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <strings.h>

namespace Helper
{
    namespace ConditionDetail
    {
        enum eToken
        {
            TOKEN_END,
            TOKEN_NOT,
            TOKEN_AND,
            TOKEN_OR,
            TOKEN_OPEN,
            TOKEN_CLOSE,
            TOKEN_REFERENCE,
            TOKEN_INVALID,
        };

        bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

        // A reference's text as the C library reads an unsigned long with automatic base.
        int32_t ReferenceValue(const std::string& text) { return int32_t(uint32_t(std::strtoul(text.c_str(), nullptr, 0))); }

        eToken Next(const std::string& text, size_t& at, int32_t& value)
        {
            while (at < text.size() && text[at] == ' ')
                ++at;
            if (at >= text.size())
                return TOKEN_END;
            const char c = text[at];
            switch (c)
            {
            case '!': ++at; return TOKEN_NOT;
            case '&': ++at; return TOKEN_AND;
            case '|': ++at; return TOKEN_OR;
            case '(': ++at; return TOKEN_OPEN;
            case ')': ++at; return TOKEN_CLOSE;
            default: break;
            }
            if (text.compare(at, 4, "and ") == 0)
            {
                at += 3;
                return TOKEN_AND;
            }
            if (text.compare(at, 3, "or ") == 0)
            {
                at += 2;
                return TOKEN_OR;
            }
            if (!IsAlnum(c))
                return TOKEN_INVALID;
            const size_t begin = at;
            while (at < text.size() && (IsAlnum(text[at]) || text[at] == '.'))
                ++at;
            value = ReferenceValue(text.substr(begin, at - begin));
            return TOKEN_REFERENCE;
        }

        struct eEvaluation
        {
            std::vector<bool> operands;
            std::vector<eToken> operators;
            std::vector<size_t> marks;

            size_t Base() const { return marks.empty() ? 0 : marks.back(); }

            // Closing: up to the group's "("; final: the whole stack, where a "(" is invalid.
            bool Reduce(bool closing)
            {
                while (!operators.empty())
                {
                    const eToken top = operators.back();
                    if (top == TOKEN_OPEN)
                    {
                        if (!closing)
                            return false;
                        operators.pop_back();
                        marks.pop_back();
                        return true;
                    }
                    if (top == TOKEN_NOT)
                    {
                        if (operands.size() <= Base())
                            return false;
                        operands.back() = !operands.back();
                    }
                    else
                    {
                        if (operands.size() < Base() + 2)
                            return false;
                        const bool right = operands.back();
                        operands.pop_back();
                        const bool left = operands.back();
                        operands.back() = top == TOKEN_AND ? (left && right) : (left || right);
                    }
                    operators.pop_back();
                }
                return !closing;
            }
        };
    }

    bool EvaluateConditionExpression(const std::string& expression, const std::vector<std::unique_ptr<eTerm>>& terms,
                                     const eContext& context, bool& valid)
    {
        using namespace ConditionDetail;
        for (const auto& term : terms)
            term->ClearEvaluated();
        valid = false;
        // The first term of each number; a long list is looked up through an index.
        std::map<int32_t, eTerm*> index;
        if (terms.size() > 16)
            for (auto it = terms.rbegin(); it != terms.rend(); ++it)
                index[(*it)->no] = it->get();
        const auto find = [&](int32_t number) -> eTerm* {
            if (terms.size() > 16)
            {
                const auto found = index.find(number);
                return found == index.end() ? nullptr : found->second;
            }
            for (const auto& term : terms)
                if (term->no == number)
                    return term.get();
            return nullptr;
        };
        eEvaluation e;
        size_t at = 0;
        // Each token moves forward, so the text's length bounds the work.
        for (;;)
        {
            int32_t value = 0;
            const eToken token = Next(expression, at, value);
            switch (token)
            {
            case TOKEN_INVALID:
                return false;
            case TOKEN_REFERENCE:
            {
                eTerm* found = find(value);
                if (!found)
                    return false;
                const bool result = found->Check(context);
                if (!e.operators.empty() && e.operators.back() == TOKEN_NOT)
                {
                    e.operands.push_back(!result);
                    e.operators.pop_back();
                }
                else
                    e.operands.push_back(result);
                break;
            }
            case TOKEN_OPEN:
                e.marks.push_back(e.operands.size());
                e.operators.push_back(TOKEN_OPEN);
                break;
            case TOKEN_CLOSE:
                if (e.marks.empty() || !e.Reduce(true))
                    return false;
                break;
            case TOKEN_NOT:
            case TOKEN_AND:
            case TOKEN_OR:
                e.operators.push_back(token);
                break;
            case TOKEN_END:
                if (!e.Reduce(false) || !e.marks.empty() || !e.operators.empty() || e.operands.size() != 1)
                    return false;
                valid = true;
                return e.operands.front();
            }
        }
    }

    eCondition::eCondition() = default;
    eCondition::~eCondition() = default;

    bool eCondition::Evaluate()
    {
        if (terms.empty())
            return true;
        if (failed)
            return false;
        bool valid = false;
        const bool result = EvaluateConditionExpression(expression, terms, context, valid);
        if (!valid)
        {
            failed = true;
            return false;
        }
        return result;
    }

    void eCondition::Prepare()
    {
        for (auto& term : terms)
            term->Prepare();
    }

    void eCondition::Reset()
    {
        for (auto& term : terms)
            term->Rearm();
    }

    eTerm* eCondition::Add(std::unique_ptr<eTerm> term)
    {
        if (term->no >= 1 && term->no <= 99)
            usedNumbers.set(size_t(term->no));
        terms.push_back(std::move(term));
        return terms.back().get();
    }

    std::string eCondition::ElementName(const eTerm& term) const { return std::string(term.Keyword()) + "." + std::to_string(term.no); }

    eTerm* eCondition::CreateElement(const std::string& name)
    {
        const size_t dot = name.find('.');
        std::unique_ptr<eTerm> term = CreateConditionTerm(dot == std::string::npos ? name : name.substr(0, dot));
        if (dot != std::string::npos)
            term->no = int16_t(ConditionDetail::ReferenceValue(name.substr(dot + 1)));
        else
        {
            int16_t number = 1;
            while (number <= 99 && usedNumbers[size_t(number)])
                ++number;
            term->no = number;
        }
        return Add(std::move(term));
    }

    namespace ConditionDetail
    {
        eSDLKeyword* keywords = nullptr;
        eSDLKeyword kTerm(keywords, "term", 186);
        eSDLKeyword kTerms(keywords, "terms", 187);
        eSDLKeyword kExpression(keywords, "expression", 188);
        eSDLKeyword kType(keywords, "type", 189);
    }

    void eCondition::Read(eSDLReader& reader)
    {
        reader.PushKeywords(ConditionDetail::keywords);
        struct ePop
        {
            eSDLReader& reader;
            ~ePop() { reader.PopKeywords(); }
        } pop{reader};
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const eSDLToken& token = reader.NextToken(0);
            const int32_t keyword = token.kind == TOKEN_KEYWORD ? int32_t(token.intValue) : 0;
            switch (keyword)
            {
            case 187:
                while (reader.Peek(TOKEN_BLOCK_START))
                {
                    reader.ReadBlockStart();
                    const eSDLToken& name = reader.NextToken(0);
                    if (name.kind != TOKEN_IDENTIFIER && name.kind != TOKEN_KEYWORD && name.kind != TOKEN_STRING)
                        reader.ReportError("eHelperCondition", __LINE__, "unexpected token");
                    eTerm* term = CreateElement(name.Text());
                    term->Read(reader);
                    reader.ReadBlockEnd();
                }
                break;
            case 188:
                expression = reader.ReadString();
                type = 2;
                break;
            case 189:
                type = reader.ReadInteger();
                break;
            case 186:
            {
                const int32_t number = reader.ReadInteger();
                const std::string kind = reader.Peek(TOKEN_STRING) ? reader.ReadString() : reader.ReadIdentifier(true);
                std::unique_ptr<eTerm> term = CreateConditionTerm(kind);
                term->no = int16_t(number);
                Add(std::move(term))->Read(reader);
                KV_WARNING("Obsolete term format. Resave mission");
                break;
            }
            default:
                reader.ReportError("eHelperCondition", __LINE__, "unexpected token");
            }
            reader.ReadBlockEnd();
        }
        if (type == 0 || type == 1)
        {
            expression.clear();
            for (const auto& term : terms)
            {
                if (!expression.empty())
                    expression += type == 0 ? " & " : " | ";
                expression += std::to_string(term->no);
            }
        }
    }

    void eCondition::Write(eSDLWriter& writer) const
    {
        writer.PushKeywords(ConditionDetail::keywords);
        if (type == 1)
            writer.WriteKeywordBlock(189).WriteInt32(1).EndBlock().NewLine();
        else if (type == 2 && !expression.empty())
            writer.WriteKeywordBlock(188).WriteString(expression).EndBlock().NewLine();
        writer.WriteKeywordBlock(187).NewLine();
        for (const auto& term : terms)
        {
            writer.BeginBlock().WriteString(ElementName(*term)).NewLine();
            term->Write(writer);
            writer.EndBlock().NewLine();
        }
        writer.EndBlock().NewLine();
        writer.PopKeywords();
    }
}
