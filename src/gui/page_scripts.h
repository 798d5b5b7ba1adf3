#pragma once
// The interface's page scripts as the page layer sees them: the one page-script core of the
// program, its function tables (which also keep the page events' columns), the page events and the
// names of the GUI statements. The desktop's start loads the ".ps" files of the script folder into
// the core and its stop clears it. The GUI statements ("dialog", "button", "text", ...) are known
// by name and their blocks are read past until the dialog pages that run them exist.

#include "gui/page_script.h"
#include "io/resource_name.h"

#include <string>
#include <vector>

namespace Script
{
    // Page events, kinds 1 to 5: create, destroy, then button, key and end by name.
    class eEventCreate final : public eEvent
    {
    public:
        int32_t Kind() const override { return 1; }
        std::string Describe() const override { return "create"; }
    };
    class eEventDestroy final : public eEvent
    {
    public:
        int32_t Kind() const override { return 2; }
        std::string Describe() const override { return "destroy"; }
    };
    class eEventButton final : public eEventWithName
    {
    public:
        int32_t Kind() const override { return 3; }
        std::string Describe() const override { return "button " + eEventWithName::Describe(); }
    };
    class eEventKey final : public eEventWithName
    {
    public:
        int32_t Kind() const override { return 4; }
        std::string Describe() const override { return "key " + eEventWithName::Describe(); }
    };
    class eEventEnd final : public eEventWithName
    {
    public:
        int32_t Kind() const override { return 5; }
        std::string Describe() const override { return "end " + eEventWithName::Describe(); }
    };

    class eFunctionTablePage : public eFunctionTable
    {
    public:
        struct eBinding
        {
            eTag name;
            uint8_t column = kNone;
        };

        void AddEvent(int32_t column, eEvent* event) override;

        uint8_t createColumn = kNone;
        uint8_t destroyColumn = kNone;
        std::vector<eBinding> buttons;
        std::vector<eBinding> keys;
        std::vector<eBinding> ends;
    };

    class eCorePage : public eCore
    {
    public:
        eCorePage();
        std::unique_ptr<eFunctionTable> CreateFunctionTable() override { return std::make_unique<eFunctionTablePage>(); }
    };
    eCorePage& PageCore();
}

namespace GUI
{
    // Clears the page core and reads every file of the folder with that extension into it.
    void LoadPageScripts(const eResourceName& folder, const std::string& extension);
    void UnloadPageScripts();
    const std::vector<eResourceName>& LoadedPageScripts();
}
