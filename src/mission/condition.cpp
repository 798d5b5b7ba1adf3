#include "mission/condition.h"

#include "core/report.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "mission/mission_logic.h"
#include "mission/search.h"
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

        // The steps of an evaluation, in the order the reading of the text meets them.
        enum eOperation : uint8_t
        {
            OP_FIRST,   // push the term's result of this pass: the first mention of the term
            OP_CHECK,   // push the term's result again
            OP_NOT,     // negate the top
            OP_AND,     // join the two on top
            OP_OR,
            OP_INVALID, // stop: the expression is invalid here
            OP_END,     // stop: the one value left is the result
        };

        // Reads the tokens as the evaluation of a text would: operands by count only, since
        // whether an expression is valid and which operation comes when does not depend on the
        // terms' results. Every operation it would apply is emitted.
        struct eCompiler
        {
            std::vector<eConditionProgram::eStep>& steps;
            size_t operands = 0;
            size_t depth = 0;
            std::vector<uint8_t> operators;
            std::vector<size_t> marks;

            size_t Base() const { return marks.empty() ? 0 : marks.back(); }
            void Emit(uint8_t operation, int32_t term = -1) { steps.push_back({operation, term}); }

            // Closing: up to the group's "("; final: the whole stack, where a "(" is invalid.
            bool Reduce(bool closing)
            {
                while (!operators.empty())
                {
                    const uint8_t top = operators.back();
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
                        if (operands <= Base())
                            return false;
                        Emit(OP_NOT);
                    }
                    else
                    {
                        if (operands < Base() + 2)
                            return false;
                        --operands;
                        Emit(top == TOKEN_AND ? OP_AND : OP_OR);
                    }
                    operators.pop_back();
                }
                return !closing;
            }
        };

        bool SameNumbers(const std::vector<int16_t>& numbers, const std::vector<std::unique_ptr<eTerm>>& terms)
        {
            if (numbers.size() != terms.size())
                return false;
            for (size_t i = 0; i < terms.size(); ++i)
                if (terms[i]->no != numbers[i])
                    return false;
            return true;
        }
    }

    void eConditionProgram::Update(const std::string& expression, const std::vector<std::unique_ptr<eTerm>>& terms)
    {
        using namespace ConditionDetail;
        if (read && SameNumbers(numbers, terms))
            return;
        read = true;
        numbers.clear();
        for (const auto& term : terms)
            numbers.push_back(term->no);
        // The first term of each number.
        std::map<int32_t, int32_t> index;
        for (size_t i = terms.size(); i-- > 0;)
            index[terms[i]->no] = int32_t(i);
        steps.clear();
        eCompiler c{steps};
        std::vector<int32_t> mentioned;
        size_t at = 0;
        // Each token moves forward, so the text's length bounds the work and the steps.
        for (;;)
        {
            int32_t value = 0;
            const eToken token = Next(expression, at, value);
            bool stop = false;
            switch (token)
            {
            case TOKEN_INVALID:
                c.Emit(OP_INVALID);
                stop = true;
                break;
            case TOKEN_REFERENCE:
            {
                const auto found = index.find(value);
                if (found == index.end())
                {
                    c.Emit(OP_INVALID);
                    stop = true;
                    break;
                }
                // A term's first mention evaluates it afresh; the others take what it gave.
                const bool first = std::find(mentioned.begin(), mentioned.end(), found->second) == mentioned.end();
                if (first)
                    mentioned.push_back(found->second);
                c.Emit(first ? OP_FIRST : OP_CHECK, found->second);
                c.depth = std::max(c.depth, ++c.operands);
                if (!c.operators.empty() && c.operators.back() == TOKEN_NOT)
                {
                    c.Emit(OP_NOT);
                    c.operators.pop_back();
                }
                break;
            }
            case TOKEN_OPEN:
                c.marks.push_back(c.operands);
                c.operators.push_back(TOKEN_OPEN);
                break;
            case TOKEN_CLOSE:
                if (c.marks.empty() || !c.Reduce(true))
                {
                    c.Emit(OP_INVALID);
                    stop = true;
                }
                break;
            case TOKEN_NOT:
            case TOKEN_AND:
            case TOKEN_OR:
                c.operators.push_back(uint8_t(token));
                break;
            case TOKEN_END:
                if (!c.Reduce(false) || !c.marks.empty() || !c.operators.empty() || c.operands != 1)
                    c.Emit(OP_INVALID);
                else
                    c.Emit(OP_END);
                stop = true;
                break;
            }
            if (stop)
                break;
        }
        values.assign(c.depth + 1, 0);
    }

    bool eConditionProgram::Run(const std::vector<std::unique_ptr<eTerm>>& terms, const eContext& context, bool& valid)
    {
        using namespace ConditionDetail;
        valid = false;
        uint8_t* top = values.data();
        // `top` points past the last value; the reading made sure every operation has its values.
        for (const eStep& step : steps)
        {
            switch (step.operation)
            {
            case OP_FIRST:
            {
                eTerm& term = *terms[size_t(step.term)];
                term.ClearEvaluated();
                *top++ = term.Check(context) ? 1 : 0;
                break;
            }
            case OP_CHECK: *top++ = terms[size_t(step.term)]->Check(context) ? 1 : 0; break;
            case OP_NOT: top[-1] ^= 1; break;
            case OP_AND:
                --top;
                top[-1] &= top[0];
                break;
            case OP_OR:
                --top;
                top[-1] |= top[0];
                break;
            case OP_END:
                valid = true;
                return values[0] != 0;
            default: return false;
            }
        }
        return false;
    }

    bool EvaluateConditionExpression(const std::string& expression, const std::vector<std::unique_ptr<eTerm>>& terms,
                                     const eContext& context, bool& valid)
    {
        eConditionProgram program;
        program.Update(expression, terms);
        return program.Run(terms, context, valid);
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
        program.Update(expression, terms);
        const bool result = program.Run(terms, context, valid);
        if (!valid)
        {
            failed = true;
            return false;
        }
        return result;
    }

    void eCondition::SetExpression(std::string text)
    {
        expression = std::move(text);
        program.read = false;
    }

    void eCondition::Visit(eSearch& search)
    {
        search.EnterNesting(NESTING_TERMS);
        for (auto& term : terms)
            term->Visit(search);
        search.LeaveNesting();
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
        program.read = false;
        program.Update(expression, terms);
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
