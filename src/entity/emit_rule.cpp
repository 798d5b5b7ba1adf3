#include "entity/emit_rule.h"

#include <strings.h>

#include <string>

#include "core/report.h"
#include "text/format.h"

namespace EmitRuleDetail
{
    // Zero before any static constructor runs, so registrations may come in any order.
    constinit Order::eEmitToRegistration* head = nullptr;
}

namespace Order
{
    eEmitToRegistration::eEmitToRegistration(const char* name, eEmitToCreate create) : name(name), create(create)
    {
        next = EmitRuleDetail::head;
        EmitRuleDetail::head = this;
    }

    eEmitToRegistration::~eEmitToRegistration()
    {
        for (eEmitToRegistration** at = &EmitRuleDetail::head; *at; at = &(*at)->next)
            if (*at == this)
            {
                *at = next;
                break;
            }
    }

    eEmitTo* CreateEmitTo(std::string_view name)
    {
        for (eEmitToRegistration* entry = EmitRuleDetail::head; entry; entry = entry->next)
            if (name.size() == std::char_traits<char>::length(entry->name) && strncasecmp(name.data(), entry->name, name.size()) == 0)
                return entry->create();
        // The name comes from a saved scene: it is an argument, never the format.
        WarningString(eReportPlace{"eGameEntityBoarder", 0}, eFormat("Undefined EmitTo function '%1%'").Arg(std::string(name)).Text());
        return nullptr;
    }
}
