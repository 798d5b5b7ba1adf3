#pragma once
// Things made by name: orders, brains and brain states are saved, cloned, replicated and read from
// data by their class name. Each family keeps a singly linked list of static records, filled by
// registrations during static initialisation and read-only afterwards (any thread may look up
// without a lock). A registration goes on the front, so the newest is found first; names compare
// without regard to ASCII case. Registering one name several times is fine as long as every
// registration makes the same class.
//
//     static Order::eOrderRegistration r("eWait", [] -> Order::eOrder* { return new eWait; });
//     Order::eOrder* order = Order::MakeOrder("ewait");   // null when nobody registered it

#include <cstdint>
#include <string_view>

namespace Order
{
    class eOrder;

    bool SameNameNoCase(std::string_view a, std::string_view b);

    template <class Product>
    class eRegistry
    {
    public:
        struct eRecord
        {
            const char* name = nullptr;
            Product* (*factory)() = nullptr;
            // What the family makes of it (brain states: 2 a root a breed may name).
            int32_t kind = 0;
            const eRecord* next = nullptr;
        };

        // A static registration: construction pushes its record on the front of the list.
        struct eRegistration : eRecord
        {
            eRegistration(const char* name, Product* (*factory)(), int32_t kind = 0)
            {
                this->name = name;
                this->factory = factory;
                this->kind = kind;
                this->next = Head();
                Head() = this;
            }
            // Registrations that live shorter than the program (a test's) take themselves out again,
            // so later lookups never walk into a record that is gone.
            ~eRegistration()
            {
                for (const eRecord** link = &Head(); *link; link = &const_cast<eRecord*>(*link)->next)
                    if (*link == this)
                    {
                        *link = this->next;
                        break;
                    }
            }
            eRegistration(const eRegistration&) = delete;
            eRegistration& operator=(const eRegistration&) = delete;
        };

        static const eRecord* First() { return Head(); }
        static const eRecord* Find(std::string_view name)
        {
            if (name.empty())
                return nullptr;
            for (const eRecord* record = Head(); record; record = record->next)
                if (SameNameNoCase(record->name, name))
                    return record;
            return nullptr;
        }
        // Null when the name is unknown or its factory makes nothing.
        static Product* Make(std::string_view name)
        {
            const eRecord* record = Find(name);
            return record && record->factory ? record->factory() : nullptr;
        }

    private:
        static const eRecord*& Head()
        {
            static const eRecord* head = nullptr;
            return head;
        }
    };

    using eOrderRegistry = eRegistry<eOrder>;
    using eOrderRegistration = eOrderRegistry::eRegistration;

    inline const eOrderRegistry::eRecord* FindOrderRecord(std::string_view name) { return eOrderRegistry::Find(name); }
    inline eOrder* MakeOrder(std::string_view name) { return eOrderRegistry::Make(name); }
}
