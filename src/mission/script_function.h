#pragma once
// Script functions: named statement trees of the "functions" section. The "call" command starts a
// function's body as a thread of its own with the caller's context; the caller does not wait.

#include "data/dda/container.h"
#include "mission/context.h"
#include "mission/mission_logic.h"
#include "mission/statement.h"
#include "text/tag.h"

#include <memory>
#include <string>

namespace Helper
{
    class eSearch;

    class C_Function : public DDA::eServer
    {
    public:
        // The body: statements made in it get context kind 2, so commands select from the caller's
        // selection by default.
        class eCode : public Thread::eBlock
        {
        public:
            eCode() : eBlock(CONTEXT_FUNCTION) {}
            eTag name;
        };

        C_Function();
        ~C_Function() override;
        // "function %s()" with the name, in one process-wide text that the next call overwrites.
        const char* GetClassName() const override;
        void Properties() override;
        // Starts the body as a thread with the caller's context.
        void Run(const eContext& context);
        // The body inside a script nesting.
        void Visit(eSearch& search);

        std::unique_ptr<eCode> body;
    };

    class C_Functions : public DDA::eVector<C_Function>, public eHelpers
    {
    public:
        C_Functions();
        ~C_Functions() override;
        void GetElementName(std::string& out, DDA::eServer* element) override;
        bool SetElementName(DDA::eServer* element, std::string_view text) override;
        void OnEvent(eEvent& event) override;
        // The "functions" section: {name statements...} per function.
        void ReadSection(eSDLReader& reader);
        void WriteSection(eSDLWriter& writer) const;
        // The first function of the name, compared as tags.
        C_Function* Find(const std::string& name) const;
    };

    C_Functions& Functions();
}
