#pragma once
// The widget properties that layouts and page scripts set by name. Each property is one static
// registration (its name, the dialog class that owns it, its value type and a setter), put on the
// global list at static start-up and looked up by class and name when a layout sets a value. A
// registration that lives shorter than the program takes itself off the list again.

#include "text/tag.h"

#include <typeinfo>
#include <vector>

class eDialog;
class eComplexPropertyValue;

class ePropertyRegistrationBase
{
public:
    ePropertyRegistrationBase(const eTag& name, const std::type_info& owner, const std::type_info& valueType);
    virtual ~ePropertyRegistrationBase();
    ePropertyRegistrationBase(const ePropertyRegistrationBase&) = delete;
    ePropertyRegistrationBase& operator=(const ePropertyRegistrationBase&) = delete;

    const eTag& Name() const { return name; }
    const std::type_info& Owner() const { return *owner; }
    const std::type_info& ValueType() const { return *valueType; }
    // Sets the property of a dialog of the owner class; false when the value does not convert.
    virtual bool Set(eDialog& dialog, const eComplexPropertyValue& value) const = 0;

private:
    eTag name;
    const std::type_info* owner;
    const std::type_info* valueType;
};

std::vector<ePropertyRegistrationBase*>& GetPropertyRegistrations();
// The registration of that name for the class, or null.
const ePropertyRegistrationBase* FindPropertyRegistration(const std::type_info& owner, const eTag& name);
