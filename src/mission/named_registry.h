#pragma once
// The start-up registries of mission logic (commands, condition terms, statements): records pushed
// on the front of their list when constructed, so a walk meets the latest registration of a name
// first; names match without regard to case. A record leaves its list when destroyed (tests).

#include <strings.h>

namespace Helper
{
    template <class Record>
    struct eNamedRecord
    {
        explicit eNamedRecord(const char* name) : name(name)
        {
            next = Head();
            Head() = static_cast<Record*>(this);
        }
        ~eNamedRecord()
        {
            for (Record** at = &Head(); *at; at = &(*at)->next)
                if (*at == this)
                {
                    *at = next;
                    break;
                }
        }
        eNamedRecord(const eNamedRecord&) = delete;
        eNamedRecord& operator=(const eNamedRecord&) = delete;

        static Record*& Head()
        {
            static Record* head = nullptr;
            return head;
        }
        static Record* Find(const char* wanted)
        {
            for (Record* record = Head(); record; record = record->next)
                if (strcasecmp(record->name, wanted) == 0)
                    return record;
            return nullptr;
        }

        const char* name;
        Record* next = nullptr;
    };
}
