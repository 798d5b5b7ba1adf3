#include "gui/page_script.h"

#include "base/console_writer.h"
#include "data/sdl_parser.h"
#include "data/sdl_reader.h"
#include "gui/page_script_handler.h"
#include "io/repository.h"
#include "io/resource_name.h"
#include "mod/mod.h"

#include <algorithm>

namespace Script
{
    namespace
    {
        eCore* coreBeingRead = nullptr;
        eContext* currentContext = nullptr;
        std::vector<eContext*> contextStack;
        // Nested action lists and evaluator blocks are read recursively.
        int32_t readDepth = 0;
        constexpr int32_t kMaxReadDepth = 64;

        struct eReadingCore
        {
            explicit eReadingCore(eCore* core) : previous(coreBeingRead), previousDepth(readDepth)
            {
                coreBeingRead = core;
                readDepth = 0;
            }
            ~eReadingCore()
            {
                coreBeingRead = previous;
                readDepth = previousDepth;
            }
            eCore* previous;
            int32_t previousDepth;
        };

        struct eNested
        {
            explicit eNested(eSDLReader& reader)
            {
                if (++readDepth > kMaxReadDepth)
                {
                    --readDepth;
                    reader.ReportError(__FILE__, __LINE__, "Script nesting too deep");
                }
            }
            ~eNested() { --readDepth; }
        };

        template <class Factory>
        Factory Find(const std::map<std::string, Factory>& own, const std::map<std::string, Factory>& global,
                     const std::string& name)
        {
            if (auto it = own.find(name); it != own.end())
                return it->second;
            if (auto it = global.find(name); it != global.end())
                return it->second;
            return nullptr;
        }

        // A name, its factory from the maps, the new object reading its arguments.
        template <class Factory>
        auto ReadNamed(eSDLReader& reader, const std::map<std::string, Factory>& own, const std::map<std::string, Factory>& global,
                       const char* unknown)
        {
            eNested nested(reader);
            const std::string name = reader.ReadIdentifier(true);
            const Factory factory = Find(own, global, name);
            if (!factory)
                reader.ReportError(__FILE__, __LINE__, unknown);
            auto made = factory(reader);
            made->Read(reader);
            return made;
        }

        eCore& RequireCore(eSDLReader& reader)
        {
            if (!coreBeingRead)
                reader.ReportError(__FILE__, __LINE__, "No script core is being read");
            return *coreBeingRead;
        }

        std::vector<std::string> TableKey(const eTags& tags)
        {
            std::vector<std::string> key;
            for (const eTag& tag : tags)
                key.emplace_back(tag.View());
            return key;
        }
    }

    eRegistry& GlobalRegistry()
    {
        static eRegistry registry;
        return registry;
    }

    void RegisterAction(eCore* core, const std::string& name, eActionFactory factory)
    {
        (core ? core->OwnRegistry() : GlobalRegistry()).actions[name] = factory;
    }

    void RegisterEvent(eCore* core, const std::string& name, eEventFactory factory)
    {
        (core ? core->OwnRegistry() : GlobalRegistry()).events[name] = factory;
    }

    void RegisterEvaluator(eCore* core, const std::string& name, eEvaluatorFactory factory)
    {
        (core ? core->OwnRegistry() : GlobalRegistry()).evaluators[name] = factory;
    }

    eCore* CoreBeingRead()
    {
        return coreBeingRead;
    }

    // ---- action lists

    void eActionComplex::Execute()
    {
        for (const std::unique_ptr<eAction>& action : actions)
            action->Execute();
    }

    void eActionComplex::Read(eSDLReader& reader)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            actions.push_back(RequireCore(reader).ReadAction(reader));
            reader.ReadBlockEnd();
        }
    }

    // ---- events with names

    void eEventWithName::Read(eSDLReader& reader)
    {
        if (reader.Peek(TOKEN_STRING))
            name = eTag(reader.ReadString());
    }

    bool eEventWithName::Equals(const eEvent& other) const
    {
        return name == static_cast<const eEventWithName&>(other).name;
    }

    std::string eEventWithName::Describe() const
    {
        return "\"" + name.ToString() + "\"";
    }

    // ---- function tables

    void eFunctionTable::AddEvent(int32_t column, eEvent* event)
    {
        if (event->Kind() == eEventEffect::kKind)
            effects.push_back({static_cast<eEventWithName*>(event)->name, uint8_t(column)});
    }

    void eFunctionTable::RunColumn(int32_t column)
    {
        RunLevel(column, height - 1);
    }

    void eFunctionTable::RunLevel(int32_t column, int32_t level)
    {
        if (column < 0 || column >= width || level >= height)
            return;
        int32_t k = level;
        while (k >= 0 && !matrix[size_t(column + k * width)])
            --k;
        if (k < 0)
            return;
        eOnHandler* handler = matrix[size_t(column + k * width)];
        if (k > 0 && handler->mode == eOnHandler::kInherit)
            RunLevel(column, k - 1);
        if (eContext* context = CurrentContext())
            context->SetPlace(k, column);
        handler->actions->Execute();
    }

    uint8_t eFunctionTable::ColumnOf(const eEvent* event) const
    {
        const auto it = std::find(events.begin(), events.end(), event);
        return it == events.end() ? kNone : uint8_t(it - events.begin());
    }

    uint8_t eFunctionTable::EffectColumn(const eTag& name) const
    {
        for (const eEffectBinding& binding : effects)
            if (binding.name == name)
                return binding.column;
        return kNone;
    }

    // ---- contexts

    eContext* CurrentContext()
    {
        return currentContext;
    }

    void PushContext(eContext* context)
    {
        contextStack.push_back(currentContext);
        currentContext = context;
    }

    void PopContext()
    {
        if (contextStack.empty())
            return;
        currentContext = contextStack.back();
        contextStack.pop_back();
    }

    eFunctionTable* OwnerTable(const eContext* context)
    {
        return context && context->owner ? context->owner->Table() : nullptr;
    }

    void RunColumnIn(eContext& context, int32_t column)
    {
        // A script that calls itself, directly or round a circle, would otherwise recurse until the
        // stack is gone.
        constexpr size_t kMaxDepth = 64;
        if (contextStack.size() >= kMaxDepth)
        {
            static bool warned = false;
            if (!std::exchange(warned, true))
                Console::eWriter(Console::e_warning) << "Page script calls nested too deep; the innermost is skipped";
            return;
        }
        PushContext(&context);
        if (eFunctionTable* table = OwnerTable(&context))
            table->RunColumn(column);
        PopContext();
    }

    void eContext::FireEffect(const eTag& name)
    {
        eFunctionTable* table = OwnerTable(this);
        if (!table)
            return;
        const uint8_t column = table->EffectColumn(name);
        if (column != eFunctionTable::kNone)
            RunColumnIn(*this, column);
    }

    // ---- the core

    eCore::~eCore()
    {
        Clear();
    }

    void eCore::Clear()
    {
        tables.clear();
        scripts.clear();
        interned.clear();
    }

    std::unique_ptr<eAction> eCore::ReadAction(eSDLReader& reader)
    {
        return ReadNamed(reader, registry.actions, GlobalRegistry().actions, "Unknown action");
    }

    std::unique_ptr<eEvaluator> eCore::ReadEvaluator(eSDLReader& reader)
    {
        return ReadNamed(reader, registry.evaluators, GlobalRegistry().evaluators, "Unknown evaluator");
    }

    eEvent* eCore::ReadEvent(eSDLReader& reader)
    {
        const std::string name = reader.Peek(TOKEN_STRING) ? std::string("effect") : reader.ReadIdentifier(true);
        const eEventFactory factory = Find(registry.events, GlobalRegistry().events, name);
        if (!factory)
            reader.ReportError(__FILE__, __LINE__, "Unknown event");
        std::unique_ptr<eEvent> event = factory(reader);
        event->Read(reader);
        for (const std::unique_ptr<eEvent>& known : interned)
            if (known->Kind() == event->Kind() && event->Equals(*known))
                return known.get();
        interned.push_back(std::move(event));
        return interned.back().get();
    }

    void eCore::ReadScriptBlock(eSDLReader& reader, eScript& script)
    {
        script.selector.Parse(reader.ReadString().c_str(), ' ');
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            if (reader.ReadIdentifier(true) != "on")
                reader.ReportError(__FILE__, __LINE__, "unexpected token");
            auto handler = std::make_unique<eOnHandler>();
            handler->event = ReadEvent(reader);
            for (const std::unique_ptr<eOnHandler>& other : script.handlers)
                if (other->event == handler->event)
                    reader.ReportError(__FILE__, __LINE__, "event already defined");
            if (reader.Peek(TOKEN_IDENTIFIER))
            {
                const std::string mode = reader.ReadIdentifier(true);
                if (mode == "inherit")
                    handler->mode = eOnHandler::kInherit;
                else if (mode == "overload")
                    handler->mode = eOnHandler::kOverload;
            }
            handler->actions = std::make_unique<eActionComplex>();
            handler->actions->Read(reader);
            script.handlers.push_back(std::move(handler));
            reader.ReadBlockEnd();
        }
    }

    void eCore::ReadFile(eSDLReader& reader)
    {
        // A file that fails leaves no script behind; what it interned stays unused until Clear.
        RegisterStandardNames();
        const size_t before = scripts.size();
        try
        {
            eReadingCore reading(this);
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                reader.ReadBlockStart();
                scripts.push_back(std::make_unique<eScript>());
                ReadScriptBlock(reader, *scripts.back());
                reader.ReadBlockEnd();
            }
            // Checks the end of the signature block and of the text.
            reader.Close();
        }
        catch (...)
        {
            scripts.resize(before);
            throw;
        }
    }

    void eCore::AddScriptText(const std::string& text, bool outside)
    {
        eSDLReader reader(outside ? eSDLReader::ERROR_EXCEPTION : eSDLReader::ERROR_FATAL);
        reader.OpenText(text, "script");
        ReadFile(reader);
    }

    void eCore::LoadScript(const eResourceName& name)
    {
        // A mod's file is outside data: its errors skip the file instead of ending the program.
        const bool outside = Mod::LocationKind(name) != 0;
        eSDLReader reader(outside ? eSDLReader::ERROR_EXCEPTION : eSDLReader::ERROR_FATAL);
        try
        {
            reader.OpenSigned(name, "script");
            ReadFile(reader);
        }
        catch (const eSDLError& error)
        {
            Console::eWriter(Console::e_error) << "Page script " << name.Path() << " skipped: " << error.Message() << " ("
                                               << error.Resource() << ", line " << error.Line() << ")";
        }
    }

    void eCore::LoadScripts(const eResourceName& folder, const std::string& extension)
    {
        Clear();
        for (IO::Repository::eEnumerator found(folder, extension); found.Found(); found.Next())
            LoadScript(found.Name());
    }

    eFunctionTable* eCore::GetFunctionTable(const eTags& tags)
    {
        std::vector<std::string> key = TableKey(tags);
        if (auto it = tables.find(key); it != tables.end())
            return it->second.get();
        std::unique_ptr<eFunctionTable> table = CreateFunctionTable();

        std::vector<const eScript*> applying;
        for (const std::unique_ptr<eScript>& script : scripts)
            if (tags.ContainsAll(script->selector))
                applying.push_back(script.get());
        bool refused = false;
        if (applying.size() > eFunctionTable::kMaxLevels)
        {
            applying.resize(eFunctionTable::kMaxLevels);
            refused = true;
        }
        for (const eScript* script : applying)
            for (const std::unique_ptr<eOnHandler>& handler : script->handlers)
                if (std::find(table->events.begin(), table->events.end(), handler->event) == table->events.end())
                {
                    if (table->events.size() < eFunctionTable::kMaxColumns)
                        table->events.push_back(handler->event);
                    else
                        refused = true;
                }
        if (refused)
            Console::eWriter(Console::e_warning) << "Page scripts for the tags '" << tags.ToString(' ')
                                                 << "' exceed 255 events or 256 scripts; the excess is left out";
        if (!table->events.empty())
        {
            table->width = int32_t(table->events.size());
            table->height = int32_t(applying.size());
            table->matrix.assign(size_t(table->width) * size_t(table->height), nullptr);
            for (size_t level = 0; level < applying.size(); ++level)
                for (const std::unique_ptr<eOnHandler>& handler : applying[level]->handlers)
                {
                    const uint8_t column = table->ColumnOf(handler->event);
                    if (column != eFunctionTable::kNone)
                        table->matrix[column + level * size_t(table->width)] = handler.get();
                }
            for (size_t column = 0; column < table->events.size(); ++column)
                table->AddEvent(int32_t(column), table->events[column]);
        }
        return tables.emplace(std::move(key), std::move(table)).first->second.get();
    }
}
