#pragma once
// The properties layouts set on first-layer dialogs by name: one registration per property, made at
// static start-up, that converts the layout's value and runs the property's setter. A setter of a
// state bit compares first and changes nothing when the bit already has the value.
//
// The dialog base registers its own properties here; widgets register theirs beside their classes.

#include "gui/property_registration.h"
#include "gui/property_value.h"

#include <string>
#include <typeinfo>

namespace GUI
{
    // A point property's value: x and y.
    struct ePropertyPoint
    {
        int32_t x = 0;
        int32_t y = 0;
    };

    bool ConvertProperty(const eComplexPropertyValue& value, bool& out);
    bool ConvertProperty(const eComplexPropertyValue& value, int32_t& out);
    bool ConvertProperty(const eComplexPropertyValue& value, float& out);
    bool ConvertProperty(const eComplexPropertyValue& value, std::string& out);
    bool ConvertProperty(const eComplexPropertyValue& value, ePropertyPoint& out);
    // A complex value reaches its setter as it is; the setter converts the parts it needs.
    bool ConvertProperty(const eComplexPropertyValue& value, eComplexPropertyValue& out);

    // The registrations are static objects of their file; the GUI start names this so that the file
    // is part of every program that has a desktop.
    void LinkDialogProperties();
}

template <class TOwner, class TValue>
class ePropertyRegistrationImpl final : public ePropertyRegistrationBase
{
public:
    using eSetter = void (*)(TOwner& owner, const TValue& value);

    ePropertyRegistrationImpl(const char* name, eSetter setter)
        : ePropertyRegistrationBase(eTag(name), typeid(TOwner), typeid(TValue)), setter(setter)
    {
    }

    bool Set(eDialog& dialog, const eComplexPropertyValue& value) const override
    {
        auto* owner = dynamic_cast<TOwner*>(&dialog);
        TValue converted{};
        if (!owner || !GUI::ConvertProperty(value, converted))
            return false;
        setter(*owner, converted);
        return true;
    }

private:
    eSetter setter;
};
