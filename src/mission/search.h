#pragma once
// The walk over the names that mission logic refers to, for the editor's search and replace: every
// piece of mission logic (trigger, condition, term, statement, command, selector, function) hands
// the names it holds to an `eSearch`, by kind, and the visitor may overwrite a name in place.
// Nestings tell the visitor whether it is among a condition's terms or in a script block.
// Walks run on the editor's thread while no step runs script threads over the same logic.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class eTag;

namespace Helper
{
    enum eSearchNesting : int32_t
    {
        NESTING_TERMS = 1,
        NESTING_SCRIPT = 2,
    };

    class eSearch
    {
    public:
        virtual ~eSearch() = default;
        virtual void VisitZone(eTag& zone) {}
        virtual void VisitMids(std::vector<uint16_t>& mids) {}
        virtual void VisitTag(eTag& tag) {}
        virtual void VisitTrigger(eTag& trigger) {}
        virtual void VisitEvent(eTag& event) {}
        virtual void VisitWaypoint(eTag& waypoint) {}
        virtual void VisitSquad(eTag& squad) {}
        virtual void VisitVar(eTag& var) {}
        virtual void VisitCamera(eTag& camera) {}
        virtual void VisitCommand(std::string_view name) {}
        virtual void VisitText(std::string_view text) {}
        virtual void EnterNesting(int32_t kind) {}
        virtual void LeaveNesting() {}
    };

    // An operand text shown as a variable name. The visitor gets a copy: an operand is a text, not
    // a name, so a replacement leaves it as it was.
    void ReportVarValue(const std::string& operand, eSearch& search);
}
