#pragma once
// Console variables: static records {name, type, value} that register themselves during static
// initialisation on the front of one process-wide list (so the later of two registrations is
// found first). Code reads the value directly; the console lists, reads and sets them by name
// through the records.
//
//     Core::eConsoleInt g_fps_lock("g_fps_lock", 240);
//     float target = 1000.0f / (g_fps_lock + 1);

#include <cstdint>
#include <string>
#include <string_view>

namespace Core
{
    enum class eConsoleKind : uint8_t
    {
        Bool,
        Int32,
        Float,
        String,
    };

    // The type descriptor of a console variable's value.
    struct ConsoleVariableType
    {
        const char* name;
        eConsoleKind kind;
        uint32_t size;
    };

    extern const ConsoleVariableType kConsoleBoolType;
    extern const ConsoleVariableType kConsoleIntType;
    extern const ConsoleVariableType kConsoleFloatType;
    extern const ConsoleVariableType kConsoleStringType;

    class ConsoleVariable
    {
    public:
        ConsoleVariable(const char* name, const ConsoleVariableType& type, void* value);
        // Leaves the list (records of static storage leave it at exit, in reverse order).
        ~ConsoleVariable();
        ConsoleVariable(const ConsoleVariable&) = delete;
        ConsoleVariable& operator=(const ConsoleVariable&) = delete;

        const char* Name() const { return name; }
        const ConsoleVariableType& Type() const { return *type; }
        void* Value() const { return value; }
        ConsoleVariable* Next() const { return next; }

        // The most recently registered record; follow Next for the rest.
        static ConsoleVariable* First();
        // The first record of that name (exact bytes), or null.
        static ConsoleVariable* Find(std::string_view name);

    private:
        const char* name;
        const ConsoleVariableType* type;
        void* value;
        ConsoleVariable* next;
    };

    template <class T>
    const ConsoleVariableType& ConsoleTypeOf();
    template <>
    inline const ConsoleVariableType& ConsoleTypeOf<bool>() { return kConsoleBoolType; }
    template <>
    inline const ConsoleVariableType& ConsoleTypeOf<int32_t>() { return kConsoleIntType; }
    template <>
    inline const ConsoleVariableType& ConsoleTypeOf<float>() { return kConsoleFloatType; }
    template <>
    inline const ConsoleVariableType& ConsoleTypeOf<std::string>() { return kConsoleStringType; }

    // A console variable with its value inside.
    template <class T>
    class eConsoleValue : public ConsoleVariable
    {
    public:
        eConsoleValue(const char* name, T initial) : ConsoleVariable(name, ConsoleTypeOf<T>(), &value), value(initial) {}
        operator T() const { return value; }
        eConsoleValue& operator=(T newValue)
        {
            value = newValue;
            return *this;
        }
        T value;
    };

    using eConsoleBool = eConsoleValue<bool>;
    using eConsoleInt = eConsoleValue<int32_t>;
    using eConsoleFloat = eConsoleValue<float>;
    // A name or other text; set from the console like the numbers.
    using eConsoleString = eConsoleValue<std::string>;
}
