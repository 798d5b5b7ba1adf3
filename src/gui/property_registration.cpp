#include "gui/property_registration.h"

#include <algorithm>

ePropertyRegistrationBase::ePropertyRegistrationBase(const eTag& name, const std::type_info& owner,
                                                     const std::type_info& valueType)
    : name(name), owner(&owner), valueType(&valueType)
{
    GetPropertyRegistrations().push_back(this);
}

ePropertyRegistrationBase::~ePropertyRegistrationBase()
{
    auto& list = GetPropertyRegistrations();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

std::vector<ePropertyRegistrationBase*>& GetPropertyRegistrations()
{
    // Made on first use: registrations run at static start-up in any order of files.
    static std::vector<ePropertyRegistrationBase*> list;
    return list;
}

const ePropertyRegistrationBase* FindPropertyRegistration(const std::type_info& owner, const eTag& name)
{
    for (const ePropertyRegistrationBase* registration : GetPropertyRegistrations())
        if (registration->Owner() == owner && registration->Name() == name)
            return registration;
    return nullptr;
}
