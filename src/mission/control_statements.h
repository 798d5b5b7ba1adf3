#pragma once
// The steering statements of a script: "if", "while", "switch" with "case" and "default", "loop",
// "delay" and "select". A "while" tests its term again only when the thread resumes inside its
// body; a "loop" makes one pass per simulation step; a "delay" draws its duration once from the
// current randomizer (the synchronised one during a step) when it starts waiting.

#include "mission/selector.h"
#include "mission/statement.h"
#include "text/value_spread.h"

#include <memory>
#include <string>

namespace Helper
{
    class eTerm;

    namespace Thread
    {
        // The single term of "if", "while" and "case": read as {condition {type "kind"} keys...}.
        class eStatementCondition
        {
        public:
            eStatementCondition();
            ~eStatementCondition();
            void SetType(const std::string& type);
            void Read(eSDLReader& reader);
            void Write(eSDLWriter& writer) const;
            // Prepared, its evaluated flag cleared, and checked with the context.
            bool Check(const eContext& context);
            // Nothing without a term; a forced term as "OFF (keyword)" or "ON (keyword)"; otherwise
            // the keyword and the term's own text.
            std::string DisplayText() const;

            std::string type;
            std::unique_ptr<eTerm> term;
        };

        class eStatementConditional : public eBlock
        {
        public:
            using eBlock::eBlock;
            bool ReadOwnBlock(const std::string& name, eSDLReader& reader) override;
            void WriteBody(eSDLWriter& writer) const override;
            bool Run() override;
            // As a block, then the term inside the terms' nesting.
            void Visit(eSearch& search) override;
            std::string DisplayText() const override { return condition.DisplayText(); }

            eStatementCondition condition;
        };

        class eStatementIf : public eStatementConditional
        {
        public:
            const char* Description() const override { return "if"; }
        };

        class eStatementWhile : public eStatementIf
        {
        public:
            const char* Description() const override { return "while"; }
            eStatement* Next(eStatement* child) override;
        };

        class eStatementSwitchCase : public eStatementIf
        {
        public:
            const char* Description() const override { return "case"; }
        };

        class eStatementSwitchDefault : public eBlock
        {
        public:
            const char* Description() const override { return "default"; }
            void ReadBody(eSDLReader& reader, int32_t depth) override;
        };

        class eStatementSwitch : public eBlock
        {
        public:
            const char* Description() const override { return "switch"; }
            eStatement* Next(eStatement*) override { return nullptr; }
            bool Run() override;
            void ReadBody(eSDLReader& reader, int32_t depth) override;
            // Only "case" (new) and "default" (the one branch, made on first use).
            eStatement* CreateElement(const std::string& keyword) override;

            eStatementSwitchDefault* defaultBranch = nullptr;
        };

        class eStatementLoop : public eBlock
        {
        public:
            const char* Description() const override { return "loop"; }
            eStatement* Next(eStatement* child) override;
            bool Run() override;
            void ReadBody(eSDLReader& reader, int32_t depth) override;
            void WriteBody(eSDLWriter& writer) const override;
            bool HasState() const override { return true; }
            void ReadState(eSDLReader& reader) override;
            void WriteState(eSDLWriter& writer) const override;
            void SyncState(eSyncer& syncer) const override;

            int32_t count = 0;
        };

        class eStatementDelay : public eStatement
        {
        public:
            const char* Description() const override { return "delay"; }
            std::string DisplayText() const override { return time.RangeText(); }
            bool Run() override;
            void ReadBody(eSDLReader& reader, int32_t depth) override;
            void WriteBody(eSDLWriter& writer) const override;
            bool HasState() const override;
            void ReadState(eSDLReader& reader) override;
            void WriteState(eSDLWriter& writer) const override;
            void SyncState(eSyncer& syncer) const override;

            // Seconds.
            eValueSpread time;
        };

        class eStatementSelect : public eStatement
        {
        public:
            eStatementSelect() { selector.SetSource(1, SOURCE_STANDART); }
            const char* Description() const override { return "select"; }
            bool Run() override;
            // Only the selector's names: the keyword is not reported.
            void Visit(eSearch& search) override;
            void ReadBody(eSDLReader& reader, int32_t depth) override;
            void WriteBody(eSDLWriter& writer) const override;

            eSelector selector;
        };
    }
}
