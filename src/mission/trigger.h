#pragma once
// Triggers: named rules of the mission, a condition and an action block. The trigger pass runs once
// per simulation step in game mode (not on an ordinary client of a server-process game) and checks
// each trigger at most every 250 quants; a trigger whose condition holds switches on and starts a
// script thread on its actions at once. It stays on, unless "autoreset" makes it follow its
// condition. "disabled" freezes it; a failed mission freezes every trigger.

#include "data/dda/container.h"
#include "mission/condition.h"
#include "mission/mission_logic.h"
#include "mission/statement.h"
#include "text/tag.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Helper
{
    class eSearch;

    class eTrigger : public DDA::eServer
    {
    public:
        eTrigger();
        ~eTrigger() override;
        const char* GetClassName() const override { return "eTrigger"; }
        void Properties() override;

        // The element block after the trigger's name, up to its end.
        void ReadBody(eSDLReader& reader);
        void WriteBody(eSDLWriter& writer) const;
        // The condition; the first evaluation that finds its expression invalid warns.
        bool Evaluate();
        // Switching on starts a thread on the actions with the condition's context; switching off
        // rearms the terms.
        void SetActive(bool on);
        // The condition's terms and the actions, inside a script nesting.
        void Visit(eSearch& search);
        // "scene:quant.trig." and the name: the scope of the trigger's check, made when the name
        // changed, so that a pass builds no text.
        const char* ScopeText();

        eCondition condition;
        std::unique_ptr<Thread::eBlock> actions;
        eTag name;
        uint32_t nextCheck = 0;
        bool on = false;
        bool disabled = false;
        bool autoreset = false;

    private:
        std::string scopeText;
        uint64_t scopeHash = 0;
    };

    class eTriggers : public DDA::eVector<eTrigger>, public eHelpers
    {
    public:
        eTriggers();
        ~eTriggers() override;

        void GetElementName(std::string& out, DDA::eServer* element) override;
        bool SetElementName(DDA::eServer* element, std::string_view text) override;
        void SetElementEnabled(DDA::eServer* element, bool enabled) override;
        bool IsElementEnabled(DDA::eServer* element) override;

        void OnEvent(eEvent& event) override;
        // The "triggers" section: one element block per trigger; each block adds a trigger.
        void ReadSection(eSDLReader& reader);
        void WriteSection(eSDLWriter& writer) const;
        // The trigger pass.
        void Quant();
        // The first trigger of the name (by hash), or none.
        eTrigger* Find(const eTag& name) const;
    };

    eTriggers& Triggers();
}
