#include "base/client_data.h"

#include "base/fatal_error.h"
#include "base/quant_control.h"
#include "text/console_set.h"

#include <strings.h>

namespace DataStorage
{
    namespace ClientDataDetail
    {
        eDataKind*& Kinds()
        {
            static eDataKind* first = nullptr;
            return first;
        }
    }

    eDataGeneric* eServer::Find(const eClient* client) const
    {
        auto found = entries.find(client);
        return found == entries.end() ? nullptr : found->second;
    }

    void eServer::Set(eDataGeneric* data, const eClient* client)
    {
        eDataGeneric*& slot = entries[client];
        if (slot != data)
            delete slot;
        slot = data;
    }

    void eServer::Remove(const eClient* client)
    {
        auto found = entries.find(client);
        if (found == entries.end())
            return;
        delete found->second;
        entries.erase(found);
    }

    void eServer::Clear()
    {
        for (auto& entry : entries)
            delete entry.second;
        entries.clear();
    }

    eDataKind::eDataKind(const char* name, std::unique_ptr<eDataGeneric> (*factory)()) : name(name), factory(factory)
    {
        next = ClientDataDetail::Kinds();
        ClientDataDetail::Kinds() = this;
    }

    const eDataKind* FindKind(const char* name)
    {
        for (const eDataKind* kind = ClientDataDetail::Kinds(); kind; kind = kind->next)
            if (strcasecmp(kind->name, name) == 0)
                return kind;
        return nullptr;
    }

    std::unique_ptr<eDataGeneric> CreateData(const char* name)
    {
        if (const eDataKind* kind = FindKind(name))
            return kind->factory();
        FatalErrorString(eReportPlace{"eDataStorage", 0}, std::string("unknown data \"") + name + "\"", APP_ERROR);
    }
}

namespace ClientDataDetail
{
    std::string OwnerClassName(const std::type_info* type) { return type ? DemangledTypeName(*type) : std::string("?"); }
}

eSharedObject::~eSharedObject()
{
    if (!reservations.empty())
        WarningString(eReportPlace{"eSharedObject", 0},
                      "Shared object still reserved by " + ClientDataDetail::OwnerClassName(reservations.front().ownerClass));
}

void eSharedObject::Reserve(const eOwner& owner, bool reserve)
{
    for (auto it = reservations.begin(); it != reservations.end(); ++it)
        if (it->owner == owner.address)
        {
            if (reserve)
                it->stamp = Core::CurrentQuant();
            else
                reservations.erase(it);
            return;
        }
    if (reserve)
        reservations.push_back({owner.address, owner.type, Core::CurrentQuant()});
    else
        WarningString(eReportPlace{"eSharedObject", 0},
                      "Unreserve failed: object not reserved by " + ClientDataDetail::OwnerClassName(owner.type));
}

bool eSharedObject::IsReservedBy(const void* owner) const
{
    for (const eReservation& r : reservations)
        if (r.owner == owner)
            return true;
    return false;
}

std::optional<eSharedObject::eReservation> eSharedObject::OldestReservation() const
{
    std::optional<eReservation> oldest;
    uint32_t oldestAge = 0;
    const uint32_t now = static_cast<uint32_t>(Core::CurrentQuant());
    for (const eReservation& r : reservations)
    {
        uint32_t age = now - static_cast<uint32_t>(r.stamp);
        if (!oldest || static_cast<int32_t>(age) > static_cast<int32_t>(oldestAge))
        {
            oldest = r;
            oldestAge = age;
        }
    }
    return oldest;
}
