#pragma once
// Condition terms: the elementary tests of mission state that conditions combine by number and
// that "if", "while" and "case" hold one of. Each kind registers {keyword, factory} at start-up and
// is made by keyword (case-insensitive) when a mission is read. A term is evaluated at most once per
// pass (`Check` caches it); its "mode" can force it off or on without testing.
//
// The tests of the kinds over entities, sight and mission state arrive with their subsystems;
// until then each kind reads and writes its keys and answers false. Evaluation runs on the
// "quant" thread.

#include "data/dda/server.h"
#include "mission/context.h"
#include "mission/named_registry.h"
#include "mission/selector.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Helper
{
    class eSearch;

    class eTerm : public DDA::eServer
    {
    public:
        enum eMode : int32_t
        {
            MODE_WORK = 0,
            MODE_OFF = 1,
            MODE_ON = 2,
        };

        const char* GetClassName() const override { return Keyword(); }
        void Properties() override;
        void GetText(std::string& target, const DDA::eAttributes& attributes) const override;

        virtual const char* Keyword() const = 0;
        virtual void Prepare() {}
        virtual void Rearm() {}
        virtual void DescribeArgs(SelectionText& text) const {}
        virtual bool Evaluate(const eContext& context) = 0;
        // The keyword as a command name, then the names the kind holds.
        virtual void Visit(eSearch& search);

        // The cached, forcible evaluation of a pass.
        bool Check(const eContext& context);
        void ClearEvaluated() { evaluated = false; }

        int16_t no = 0;
        int32_t mode = MODE_WORK;
        bool cachedResult = false;
        bool evaluated = false;
    };

    // The comparison operators, by name: "==", "!=", "<<", "<<=", ">", ">="; -1 unset.
    enum eCmpOp : int32_t
    {
        CMP_EQ = 0,
        CMP_NE,
        CMP_LT,
        CMP_LE,
        CMP_GT,
        CMP_GE,
        CMP_UNSET = -1,
    };
    bool CompareValues(int32_t op, int32_t measured, int32_t operand);
    extern const char* const kCmpOpNames[];

    // A measured integer against an operand text; "> 0" by default. Until the mission variables
    // arrive the operand is a literal integer.
    struct eTermCompare
    {
        int32_t op = CMP_GT;
        std::string operand = "0";

        bool Compare(int32_t measured) const;
        bool IsDefault() const { return op == CMP_GT && operand == "0"; }
        // The keys "op" and "value", written together and only when they differ from the default.
        void Properties(bool extraDiffers = false);
        void DescribeArgs(SelectionText& text) const;
    };

    // The term of a registered name, or the data error "Unknown condition term" when none has it.
    std::unique_ptr<eTerm> CreateConditionTerm(const std::string& name);

    struct eTermFactory : eNamedRecord<eTermFactory>
    {
        using eCreate = eTerm* (*)();
        eTermFactory(const char* name, eCreate create) : eNamedRecord(name), create(create) {}
        eCreate create;
    };
    // The registry's head: the most recent registration first.
    inline const eTermFactory* TermRegistry() { return eTermFactory::Head(); }
}
