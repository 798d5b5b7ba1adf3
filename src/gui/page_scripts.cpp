#include "gui/page_scripts.h"

#include "data/sdl_reader.h"
#include "io/repository.h"

namespace Script
{
    namespace
    {
        // A GUI statement whose dialog work belongs to the page layer: its block is read past.
        class ePageStatement final : public eAction
        {
        public:
            void Read(eSDLReader& reader) override { reader.SkipBlock(true); }
            void Execute() override {}
        };

        template <class T>
        std::unique_ptr<eEvent> MakeEvent(eSDLReader&)
        {
            return std::make_unique<T>();
        }
    }

    void eFunctionTablePage::AddEvent(int32_t column, eEvent* event)
    {
        const uint8_t c = uint8_t(column);
        switch (event->Kind())
        {
        case 1: createColumn = c; break;
        case 2: destroyColumn = c; break;
        case 3: buttons.push_back({static_cast<eEventWithName*>(event)->name, c}); break;
        case 4: keys.push_back({static_cast<eEventWithName*>(event)->name, c}); break;
        case 5: ends.push_back({static_cast<eEventWithName*>(event)->name, c}); break;
        default: eFunctionTable::AddEvent(column, event); break;
        }
    }

    eCorePage::eCorePage()
    {
        for (const char* name : {"align", "button_arrange", "button", "dialog_close", "dialog", "location_percent", "location",
                                 "navigation", "page_back", "picture", "scroller", "size_percent", "size", "text"})
            RegisterAction(this, name, [](eSDLReader&) -> std::unique_ptr<eAction> { return std::make_unique<ePageStatement>(); });
        RegisterEvent(this, "button", &MakeEvent<eEventButton>);
        RegisterEvent(this, "create", &MakeEvent<eEventCreate>);
        RegisterEvent(this, "destroy", &MakeEvent<eEventDestroy>);
        RegisterEvent(this, "end", &MakeEvent<eEventEnd>);
        RegisterEvent(this, "key", &MakeEvent<eEventKey>);
    }

    eCorePage& PageCore()
    {
        static eCorePage core;
        return core;
    }
}

namespace GUI
{
    namespace
    {
        std::vector<eResourceName>& Loaded()
        {
            static std::vector<eResourceName> loaded;
            return loaded;
        }
    }

    void LoadPageScripts(const eResourceName& folder, const std::string& extension)
    {
        std::vector<eResourceName>& loaded = Loaded();
        loaded.clear();
        Script::eCorePage& core = Script::PageCore();
        core.Clear();
        for (IO::Repository::eEnumerator found(folder, extension); found.Found(); found.Next())
        {
            loaded.push_back(found.Name());
            core.LoadScript(found.Name());
        }
    }

    void UnloadPageScripts()
    {
        Loaded().clear();
        Script::PageCore().Clear();
    }

    const std::vector<eResourceName>& LoadedPageScripts()
    {
        return Loaded();
    }
}
