#pragma once
// Emit rules: what happens to an actor once boarding has put it out of its host (a point rule
// orders it to walk to its point). The orders register their rules by name; boarding keeps a
// counted reference to the rule of each walker and saves it by name with its own parameters.
//
// Names compare without regard to case; the newest registration of a name is found first.

#include <cstdint>
#include <string_view>

#include "core/referenced.h"
#include "geometry/vector.h"

class eSDLReader;
class eSDLWriter;
class eGameEntity;

namespace Order
{
    class eEmitTo : public eReferenced
    {
    public:
        // The registered name the rule is saved under.
        virtual const char* Name() const = 0;
        // Its own parameters, after the name.
        virtual void Read(eSDLReader& reader) {}
        virtual void Write(eSDLWriter& writer) const {}
        virtual void OnStart(eGameEntity& actor) {}
        // The actor is out of its host.
        virtual void OnExit(eGameEntity& actor) {}

        int32_t emitFlags = 0;
        GenericVec3 target;
    };

    using eEmitToCreate = eEmitTo* (*)();

    // A registry entry that links itself in while it lives; keep it static.
    class eEmitToRegistration
    {
    public:
        eEmitToRegistration(const char* name, eEmitToCreate create);
        ~eEmitToRegistration();
        eEmitToRegistration(const eEmitToRegistration&) = delete;
        eEmitToRegistration& operator=(const eEmitToRegistration&) = delete;

        const char* name;
        eEmitToCreate create;

    private:
        friend eEmitTo* CreateEmitTo(std::string_view name);
        eEmitToRegistration* next = nullptr;
    };

    // A new rule (count 1) of that name; null with the warning "Undefined EmitTo function '%s'"
    // when none is registered.
    eEmitTo* CreateEmitTo(std::string_view name);
}
