#pragma once
// The run-time state of one page's scripts: the function table of the page's tag set, the page's
// tagged flags and variables, and the delays and effects its scripts scheduled. The page layer
// makes one per page with tags, calls Update regularly while the page exists and destroys it before
// the core is cleared. Due times are 64-bit milliseconds of the handler's clock (real time, or the
// simulation's for any other clock kind) with an armed mark, so real time never wraps and a zero
// delay at quant 0 still fires. "main_loop" only; Update is not re-entrant.

#include "data/dda/value.h"
#include "entity/interaction/tagged_flags.h"
#include "text/tag.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Script
{
    class eAction;
    class eContext;
    class eFunctionTable;

    // The flag names are the program's one list of 128, shared with the entity definitions.
    using ePageFlags = eInteractionFlags;

    class eHandler
    {
    public:
        struct eTagLess
        {
            bool operator()(const eTag& a, const eTag& b) const { return a < b; }
        };
        struct ePendingEffect
        {
            eTag name;
            int64_t due = 0;
            bool armed = true;
        };
        struct ePendingDelay
        {
            eAction* action = nullptr;
            std::unique_ptr<eContext> saved;
            eTag name;
            int64_t due = 0;
            bool armed = true;
        };

        eHandler(eFunctionTable* table, uint8_t clockKind);
        virtual ~eHandler();
        eHandler(const eHandler&) = delete;
        eHandler& operator=(const eHandler&) = delete;

        // Milliseconds of the handler's clock.
        int64_t Now() const;
        void AddDelay(eAction* action, std::unique_ptr<eContext> saved, float seconds, const eTag& name);
        void AddEffect(const eTag& name, float seconds);
        // The first pending effect and the first pending delay of that name.
        void KillDelay(const eTag& name);
        // Fires the due effects, then the due delays.
        void Update();

        // The variable of a "var:<name>" key, made empty when missing.
        DDA::eValue& Variable(const eTag& key);

        eFunctionTable* Table() const { return table; }
        const std::vector<ePendingEffect>& PendingEffects() const { return effects; }
        const std::vector<ePendingDelay>& PendingDelays() const { return delays; }

        ePageFlags flags;
        // Replaces the clock (tests, tools).
        std::function<int64_t()> clock;

    private:
        int64_t DueTime(float seconds) const;

        std::map<eTag, DDA::eValue, eTagLess> variables;
        std::vector<ePendingEffect> effects;
        std::vector<ePendingDelay> delays;
        uint8_t clockKind = 0;
        eFunctionTable* table = nullptr;
    };

    // The key of a page variable: the tag of "var:" and the name.
    eTag VariableKey(const std::string& name);
}
