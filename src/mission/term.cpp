#include "mission/term.h"

#include "data/dda/accessors.h"
#include "mission/mission_logic.h"
#include "mission/search.h"
#include "text/conversions.h"

#include <cerrno>
#include <cstdlib>

namespace Helper
{
    const char* const kCmpOpNames[] = {"==", "!=", "<<", "<<=", ">", ">=", nullptr};

    namespace TermDetail
    {
        const char* const kModeNames[] = {"work", "off", "on", nullptr};

        // A literal operand: a whole decimal number, optionally signed, that fits 32 bits.
        bool LiteralOperand(const std::string& text, int32_t& out)
        {
            if (text.empty())
                return false;
            errno = 0;
            char* end = nullptr;
            const long long value = std::strtoll(text.c_str(), &end, 10);
            if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX)
                return false;
            out = int32_t(value);
            return true;
        }
    }

    std::unique_ptr<eTerm> CreateConditionTerm(const std::string& name)
    {
        if (const eTermFactory* record = eTermFactory::Find(name.c_str()))
            return std::unique_ptr<eTerm>(record->create());
        DataError("eHelperConditionTerm", 24, "Unknown condition term \"" + name + "\"");
    }

    bool eTerm::Check(const eContext& context)
    {
        if (evaluated)
            return cachedResult;
        evaluated = true;
        switch (mode)
        {
        case MODE_WORK:
            cachedResult = Evaluate(context);
            break;
        case MODE_OFF:
            cachedResult = false;
            break;
        case MODE_ON:
            cachedResult = true;
            break;
        default:
            break;
        }
        return cachedResult;
    }

    void eTerm::Visit(eSearch& search) { search.VisitCommand(Keyword()); }

    void eTerm::Properties()
    {
        // The number travels in the element's name; a "no" key is still accepted.
        int32_t number = no;
        if (DDA::Property("no", number, DDA::Attr().Written(false)).Assigned() || number != no)
            no = int16_t(number);
        DDA::EnumProperty("mode", mode, TermDetail::kModeNames, &DDA::Attr().Written(mode != MODE_WORK));
    }

    void eTerm::GetText(std::string& target, const DDA::eAttributes&) const
    {
        SelectionText text;
        if (mode == MODE_OFF || mode == MODE_ON)
        {
            text.text = mode == MODE_OFF ? "OFF ( " : "ON ( ";
            text.separated = true;
            DescribeArgs(text);
            text.Piece(")");
        }
        else
            DescribeArgs(text);
        target = text.text;
    }

    bool CompareValues(int32_t op, int32_t m, int32_t v)
    {
        switch (op)
        {
        case CMP_EQ: return m == v;
        case CMP_NE: return m != v;
        case CMP_LT: return m < v;
        case CMP_LE: return m <= v;
        case CMP_GT: return m > v;
        case CMP_GE: return m >= v;
        default: return false;
        }
    }

    bool eTermCompare::Compare(int32_t measured) const
    {
        int32_t value = 0;
        if (!TermDetail::LiteralOperand(operand, value))
            return false;
        return CompareValues(op, measured, value);
    }

    void eTermCompare::Properties(bool extraDiffers)
    {
        const bool written = !IsDefault() || extraDiffers;
        DDA::EnumProperty("op", op, kCmpOpNames, &DDA::Attr().Written(written));
        DDA::Property("value", operand, DDA::Attr().Written(written).Quoted());
    }

    void eTermCompare::DescribeArgs(SelectionText& text) const
    {
        if (op >= CMP_EQ && op <= CMP_GE)
            text.Piece(kCmpOpNames[op]);
        text.Piece(operand);
    }
}
