#include "core/console_variable.h"

#include <cstring>

namespace Core
{
    const ConsoleVariableType kConsoleBoolType{"bool", eConsoleKind::Bool, sizeof(bool)};
    const ConsoleVariableType kConsoleIntType{"int", eConsoleKind::Int32, sizeof(int32_t)};
    const ConsoleVariableType kConsoleFloatType{"float", eConsoleKind::Float, sizeof(float)};
    const ConsoleVariableType kConsoleStringType{"string", eConsoleKind::String, sizeof(std::string)};

    namespace
    {
        ConsoleVariable*& ConsoleVariableListHead()
        {
            static ConsoleVariable* head = nullptr;
            return head;
        }
    }

    ConsoleVariable::ConsoleVariable(const char* name, const ConsoleVariableType& type, void* value)
        : name(name), type(&type), value(value), next(ConsoleVariableListHead())
    {
        ConsoleVariableListHead() = this;
    }

    ConsoleVariable::~ConsoleVariable()
    {
        for (ConsoleVariable** link = &ConsoleVariableListHead(); *link; link = &(*link)->next)
        {
            if (*link == this)
            {
                *link = next;
                return;
            }
        }
    }

    ConsoleVariable* ConsoleVariable::First()
    {
        return ConsoleVariableListHead();
    }

    ConsoleVariable* ConsoleVariable::Find(std::string_view wanted)
    {
        for (ConsoleVariable* record = First(); record; record = record->next)
            if (wanted == record->name)
                return record;
        return nullptr;
    }
}
