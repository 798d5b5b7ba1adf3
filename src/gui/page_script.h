#pragma once
// Page scripts: what the classic dialog pages do when events reach them. Script files (".ps",
// signed "script") hold script blocks; each selects pages by a tag set and holds on-blocks, each
// the action list one event runs. A core reads its files once into object trees (actions,
// evaluators, interned events) and builds, per distinct tag set of a page, a function table: one
// column per event, one level per applying script in load order. Raising an event runs the
// on-blocks of its column from the top level down through "inherit" (an "overload" block runs
// alone unless it runs "inherited"). Actions run in a context that carries the arguments of the
// running call, the level and column running, and the page handler (page_script_handler.h).
//
// Reading: errors in the program's own script files end the program ("Unknown action", "Unknown
// event", "Unknown evaluator", "unexpected token", "event already defined" and the reader's own); a
// mod's script file that fails is reported with its file and line and skipped whole. Tables never
// wrap their 8-bit limits: the 256th event of a table and the 257th script applying to one tag set
// are refused (reported once, left out).
//
// Everything here runs on "main_loop"; the current context, its stack and the core being read are
// process-wide and unguarded. Names in registries are lower case.

#include "data/dda/value.h"
#include "text/tag.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class eSDLReader;
class eResourceName;

namespace DDA
{
    class eServer;
}

namespace Script
{
    class eContext;
    class eCore;
    class eHandler;

    class eAction
    {
    public:
        virtual ~eAction() = default;
        virtual void Execute() = 0;
        // The part that was put off (a delay's action list).
        virtual void Fire() {}
        virtual void Read(eSDLReader& reader) {}
    };

    class eActionComplex : public eAction
    {
    public:
        void Execute() override;
        // Action blocks while the next token opens one.
        void Read(eSDLReader& reader) override;
        std::vector<std::unique_ptr<eAction>> actions;
    };

    class eEvaluator
    {
    public:
        virtual ~eEvaluator() = default;
        virtual void Read(eSDLReader& reader) {}
        // The type of the value when known in advance (null: not known).
        virtual const std::type_info* ResultType() const { return nullptr; }
        virtual DDA::eValue Evaluate() { return DDA::eValue(); }
    };

    class eEvent
    {
    public:
        virtual ~eEvent() = default;
        virtual void Read(eSDLReader& reader) {}
        virtual int32_t Kind() const = 0;
        // Called only with an event of the same kind.
        virtual bool Equals(const eEvent& other) const { return true; }
        virtual std::string Describe() const { return "unknown"; }
    };

    class eEventWithName : public eEvent
    {
    public:
        void Read(eSDLReader& reader) override;
        bool Equals(const eEvent& other) const override;
        std::string Describe() const override;
        eTag name;
    };

    class eEventEffect : public eEventWithName
    {
    public:
        static constexpr int32_t kKind = 0;
        int32_t Kind() const override { return kKind; }
        std::string Describe() const override { return "effect " + eEventWithName::Describe(); }
    };

    using eActionFactory = std::unique_ptr<eAction> (*)(eSDLReader& reader);
    using eEventFactory = std::unique_ptr<eEvent> (*)(eSDLReader& reader);
    using eEvaluatorFactory = std::unique_ptr<eEvaluator> (*)(eSDLReader& reader);

    struct eRegistry
    {
        std::map<std::string, eActionFactory> actions;
        std::map<std::string, eEventFactory> events;
        std::map<std::string, eEvaluatorFactory> evaluators;
    };
    eRegistry& GlobalRegistry();
    // Puts the standard actions, evaluators and the effect event into the global registry (once;
    // every load does it first).
    void RegisterStandardNames();
    // Into the core's own maps, or the global ones for no core; a name present gets the new factory.
    void RegisterAction(eCore* core, const std::string& name, eActionFactory factory);
    void RegisterEvent(eCore* core, const std::string& name, eEventFactory factory);
    void RegisterEvaluator(eCore* core, const std::string& name, eEvaluatorFactory factory);

    // The next value form as an evaluator, or null (the token left unread) when none follows: a string
    // ("#n" an argument, "$name" a variable, else a constant), a number, or "{name ...}" an evaluator.
    std::unique_ptr<eEvaluator> ReadValue(eSDLReader& reader);
    // Values until none follows.
    std::vector<std::unique_ptr<eEvaluator>> ReadValues(eSDLReader& reader);

    struct eOnHandler
    {
        static constexpr int32_t kOverload = 0;
        static constexpr int32_t kInherit = 1;
        int32_t mode = kInherit;
        eEvent* event = nullptr;
        std::unique_ptr<eActionComplex> actions;
    };

    struct eScript
    {
        eTags selector;
        std::vector<std::unique_ptr<eOnHandler>> handlers;
    };

    class eFunctionTable
    {
    public:
        static constexpr uint8_t kNone = 255;
        static constexpr size_t kMaxColumns = 255;
        static constexpr size_t kMaxLevels = 256;

        struct eEffectBinding
        {
            eTag name;
            uint8_t column = kNone;
        };

        virtual ~eFunctionTable() = default;
        virtual void AddEvent(int32_t column, eEvent* event);

        // From the top level down.
        void RunColumn(int32_t column);
        void RunLevel(int32_t column, int32_t level);
        // The column of an interned event, or kNone.
        uint8_t ColumnOf(const eEvent* event) const;
        // The column bound to an effect name, or kNone.
        uint8_t EffectColumn(const eTag& name) const;

        int32_t Width() const { return width; }
        int32_t Height() const { return height; }
        const std::vector<eEvent*>& Events() const { return events; }
        const std::vector<eEffectBinding>& Effects() const { return effects; }

    private:
        friend class eCore;
        std::vector<eOnHandler*> matrix;
        int32_t width = 0;
        int32_t height = 0;
        std::vector<eEvent*> events;
        std::vector<eEffectBinding> effects;
    };

    class eContext
    {
    public:
        virtual ~eContext() = default;
        // What "dda" writes to; none in the base.
        virtual DDA::eServer* Target() { return nullptr; }
        // Runs the column bound to the effect in this context; nothing without an owner or binding.
        void FireEffect(const eTag& name);

        int32_t Level() const { return int32_t(state & 0xFF); }
        int32_t Column() const { return int32_t(state >> 8 & 0xFF); }
        void SetPlace(int32_t level, int32_t column) { state = uint32_t(level & 0xFF) | uint32_t(column & 0xFF) << 8; }

        const std::vector<std::unique_ptr<eEvaluator>>* arguments = nullptr;
        uint32_t state = 0;
        eHandler* owner = nullptr;
    };

    eContext* CurrentContext();
    void PushContext(eContext* context);
    void PopContext();
    // Runs the column of the context's owner's table with the context current, then restores.
    void RunColumnIn(eContext& context, int32_t column);
    // The function table a context's actions dispatch through (null without an owner).
    eFunctionTable* OwnerTable(const eContext* context);

    class eCore
    {
    public:
        eCore() = default;
        virtual ~eCore();
        eCore(const eCore&) = delete;
        eCore& operator=(const eCore&) = delete;

        virtual std::unique_ptr<eFunctionTable> CreateFunctionTable() { return std::make_unique<eFunctionTable>(); }

        // Clears, then reads every file of the folder matching the extension, in the repository's order.
        void LoadScripts(const eResourceName& folder, const std::string& extension);
        void LoadScript(const eResourceName& name);
        // Adds the scripts of one text (signed "script"); `outside` reads it as a mod's file: an error
        // throws the reader's data error and leaves the core's scripts as they were. Before any table.
        void AddScriptText(const std::string& text, bool outside);
        void Clear();

        std::unique_ptr<eAction> ReadAction(eSDLReader& reader);
        eEvent* ReadEvent(eSDLReader& reader);
        std::unique_ptr<eEvaluator> ReadEvaluator(eSDLReader& reader);

        eFunctionTable* GetFunctionTable(const eTags& tags);

        eRegistry& OwnRegistry() { return registry; }
        const std::vector<std::unique_ptr<eScript>>& Scripts() const { return scripts; }
        size_t InternedEventCount() const { return interned.size(); }

    private:
        void ReadFile(eSDLReader& reader);
        void ReadScriptBlock(eSDLReader& reader, eScript& script);

        std::vector<std::unique_ptr<eEvent>> interned;
        eRegistry registry;
        std::vector<std::unique_ptr<eScript>> scripts;
        std::map<std::vector<std::string>, std::unique_ptr<eFunctionTable>> tables;
    };

    // The core whose files are being read (null outside loading).
    eCore* CoreBeingRead();
}
