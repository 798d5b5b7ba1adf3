#pragma once
// Type identity and the registry of value types. A value's type is its run-time type record;
// each registered type has a parse function (text to value) and a format function (value to
// text in a per-thread buffer). The eleven basic types, eUnicodeString and the list of strings
// are registered when the registry is first used; other areas register their types from their
// start-up initialisers. Type checks are on from start-up; the property editor switches them off
// while it applies edited values.

#include <string>
#include <typeinfo>

namespace DDA
{
    class eValue;
    class eServer;
    class eParameterPath;

    using eParseFunction = void (*)(eValue& holder, const char* text);
    using eFormatFunction = const char* (*)(const eValue& holder);

    // "Type already registered" is fatal.
    void RegisterType(const std::type_info& type, eParseFunction parse, eFormatFunction format);
    bool IsTypeRegistered(const std::type_info& type);
    // The holder's type selects the parse function, which replaces the holder's bytes.
    void FromString(eValue& holder, const char* text);
    // Text in a per-thread buffer of the holder's type.
    const char* ToString(const eValue& holder);

    // True when both types are present and equal; otherwise fatal while checks are on, else false.
    bool CheckType(const char* what, const std::type_info* actual, const std::type_info* required);
    bool CheckTypeAt(const char* what, const eParameterPath& path, const std::type_info* actual,
                     const std::type_info* required);
    void SetTypeChecks(bool on);
    bool TypeChecks();

    struct eTypeName
    {
        const char* name;
        const std::type_info* type;
        eTypeName* next = nullptr;
    };
    // Pushes the record on the front of the list of type names (a later registration wins).
    void RegisterTypeName(eTypeName& record);
    std::string TypeName(const std::type_info* type);

    // "%s \"%s\" not found in class \"%s\"".
    std::string PropertyNotFound(const char* kind, const eServer* object, const char* name);

    // Scoped switch of the type checks (the property editor's apply).
    class eTypeChecksOff
    {
    public:
        eTypeChecksOff() : previous(TypeChecks()) { SetTypeChecks(false); }
        ~eTypeChecksOff() { SetTypeChecks(previous); }
        eTypeChecksOff(const eTypeChecksOff&) = delete;
        eTypeChecksOff& operator=(const eTypeChecksOff&) = delete;

    private:
        bool previous;
    };
}
