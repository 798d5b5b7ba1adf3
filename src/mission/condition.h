#pragma once
// A trigger's condition: numbered terms and the rule that combines them, all of them (type 0), any
// of them (type 1) or an expression over their numbers (type 2) with "!", "&", "|", "and ", "or "
// and parentheses. Types 0 and 1 become an expression when read, so evaluation always runs one.
// There is no precedence: a chain groups from the right, and a "!" before "(" negates the rest of
// its group. An expression found invalid makes the condition false for good.
//
// The condition also carries the context its terms fill while they are evaluated; the trigger's
// thread starts with it.

#include "mission/context.h"

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class eSDLReader;
class eSDLWriter;

namespace Helper
{
    class eSearch;
    class eTerm;

    // An expression read once into the operations its evaluation applies, each reference already
    // matched to the first term of its number: a pass neither reads text nor searches terms. It
    // is read again when the text is set or the terms' numbers differ from what it was read with.
    struct eConditionProgram
    {
        struct eStep
        {
            uint8_t operation = 0;
            // The checked term's index in the terms.
            int32_t term = -1;
        };

        // Reads `expression` when it was never read or the terms' numbers changed since.
        void Update(const std::string& expression, const std::vector<std::unique_ptr<eTerm>>& terms);
        bool Run(const std::vector<std::unique_ptr<eTerm>>& terms, const eContext& context, bool& valid);

        std::vector<int16_t> numbers;
        std::vector<eStep> steps;
        bool read = false;
        // The value stack, as deep as the expression needs, kept so that a pass allocates nothing.
        std::vector<uint8_t> values;
    };

    class eCondition
    {
    public:
        eCondition();
        ~eCondition();
        eCondition(const eCondition&) = delete;
        eCondition& operator=(const eCondition&) = delete;

        bool Evaluate();
        void Prepare();
        void Reset();

        // The condition's blocks ("terms", "expression", "type" and the older "term"), up to the
        // end of the enclosing block.
        void Read(eSDLReader& reader);
        void Write(eSDLWriter& writer) const;
        // The terms, in order, inside the terms' nesting.
        void Visit(eSearch& search);

        // "near.3" for a near term numbered 3.
        std::string ElementName(const eTerm& term) const;
        // The term of an element name: the kind before the first ".", the number after it, or
        // else the smallest free number of 1 to 99 (100 when all are taken).
        eTerm* CreateElement(const std::string& name);
        eTerm* Add(std::unique_ptr<eTerm> term);

        const std::string& Expression() const { return expression; }
        // A new text is read at its next evaluation.
        void SetExpression(std::string text);

        std::vector<std::unique_ptr<eTerm>> terms;
        // Which of the numbers 1 to 99 terms hold, so that numbering a new term does not walk
        // every term for every number.
        std::bitset<100> usedNumbers;
        int32_t type = 0;
        eContext context;
        bool failed = false;

    private:
        std::string expression;
        eConditionProgram program;
    };

    // The expression over the terms' numbers: true or false, or invalid (false result, and
    // `valid` false). Every named term is checked once, without short cuts.
    bool EvaluateConditionExpression(const std::string& expression, const std::vector<std::unique_ptr<eTerm>>& terms,
                                     const eContext& context, bool& valid);
}
