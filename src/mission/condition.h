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
    class eTerm;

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

        // "near.3" for a near term numbered 3.
        std::string ElementName(const eTerm& term) const;
        // The term of an element name: the kind before the first ".", the number after it, or
        // else the smallest free number of 1 to 99 (100 when all are taken).
        eTerm* CreateElement(const std::string& name);
        eTerm* Add(std::unique_ptr<eTerm> term);

        std::vector<std::unique_ptr<eTerm>> terms;
        // Which of the numbers 1 to 99 terms hold, so that numbering a new term does not walk
        // every term for every number.
        std::bitset<100> usedNumbers;
        int32_t type = 0;
        std::string expression;
        eContext context;
        bool failed = false;
    };

    // The expression over the terms' numbers: true or false, or invalid (false result, and
    // `valid` false). Every named term is checked once, without short cuts.
    bool EvaluateConditionExpression(const std::string& expression, const std::vector<std::unique_ptr<eTerm>>& terms,
                                     const eContext& context, bool& valid);
}
