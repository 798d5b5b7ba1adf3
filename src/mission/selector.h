#pragma once
// The entity selector: which entities a command, a term or a "select" statement acts on. Its
// source is an engine it owns ("standart", "advanced"), the actor or squad at a waypoint
// ("waypoint"), or the thread's current selection ("current"). The selection engines come later:
// until then both engines are empty and select nothing.
//
// A selector is embedded in its owner and read and written as part of the owner's block; it keeps
// no result between calls. Selections run on the "quant" thread.

#include "data/dda/server.h"
#include "mission/context.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class eEntity;

namespace Helper
{
    class eCommand;
    class eSearch;

    // The one-line description builder: pieces separated by one blank, none before the first.
    struct SelectionText
    {
        std::string text;
        bool separated = true;
        void Piece(const std::string& piece)
        {
            if (!separated)
                text += ' ';
            text += piece;
            separated = false;
        }
    };

    namespace Selection
    {
        // A selection engine (the standard and the custom one).
        class eEngine : public DDA::eServer
        {
        public:
            virtual void Select(std::vector<eEntity*>& out, bool actorsOnly) {}
            virtual bool IsDefault() const { return true; }
            virtual void Describe(SelectionText& text) const {}
            // Every name the engine refers to, one visit each.
            virtual void Visit(eSearch& search) {}
        };

        class eASE_Standart : public eEngine
        {
        public:
            const char* GetClassName() const override { return "standart"; }
        };

        // The custom engine is never default: choosing it is a choice.
        class eASE_Custom : public eEngine
        {
        public:
            const char* GetClassName() const override { return "advanced"; }
            bool IsDefault() const override { return false; }
        };
    }

    enum eSelectorSource : int32_t
    {
        SOURCE_NONE = 0,
        SOURCE_STANDART = 1,
        SOURCE_ADVANCED = 2,
        SOURCE_WAYPOINT = 3,
        SOURCE_CURRENT = 4,
        SOURCE_UNKNOWN = -1,
    };
    // The source of a name (any case; "local" is "standart"), -1 when none.
    int32_t SelectorSourceOf(const std::string& name);
    const char* SelectorSourceName(int32_t source);

    class eSelector : public DDA::eServer
    {
    public:
        eSelector() = default;
        ~eSelector() override;
        eSelector(const eSelector&) = delete;
        eSelector& operator=(const eSelector&) = delete;

        const char* GetClassName() const override { return "selector"; }
        void Properties() override;
        void GetText(std::string& target, const DDA::eAttributes& attributes) const override;

        void SetSource(int32_t targetClass, int32_t source);
        void SetKind(int32_t source);
        void ConfigureForCommand(const eCommand& command);
        // The selected actors only / entities of any kind, in the engine's order.
        void Select(const eContext* context, std::vector<eEntity*>& out) const;
        void SelectEntities(const eContext* context, std::vector<eEntity*>& out) const;
        bool IsDefault() const;
        void Describe(SelectionText& text) const;
        // The engine's names; nothing without an engine.
        void Visit(eSearch& search);
        std::unique_ptr<eSelector> Clone();

        int32_t Source() const { return source; }
        int32_t DefaultSource() const { return defaultSource; }
        Selection::eEngine* Engine() const { return engine.get(); }

        uint8_t allowedSources = 6;
        int32_t targetClass = 0;
        bool ignoreCapturedByUser = true;

    private:
        void SelectInto(const eContext* context, std::vector<eEntity*>& out, bool actorsOnly) const;

        std::unique_ptr<Selection::eEngine> engine;
        int32_t source = SOURCE_NONE;
        int32_t defaultSource = SOURCE_NONE;
    };
}
