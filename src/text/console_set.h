#pragma once
// eSet: typed access to the console variables by name. A variable is found without regard to case
// (the most recent registration of a name first) and read only as its exact type: asking for an
// unknown name, or for an int variable as a float, is a programming error that ends the program
// with the name and both type names in the message. eSetValue is a typed view of one variable for
// the console and the option pages: it converts what it is given to the variable's kind or refuses
// (a non-finite float for a float variable, a text longer than kMaxText).
#include <cstddef>
#include <cstdint>
#include <string>
#include <typeinfo>

namespace Core { class ConsoleVariable; }

// The readable (demangled) name of a type: "int", "float", "std::string".
std::string DemangledTypeName(const std::type_info& type);

class eSet
{
public:
    static Core::ConsoleVariable* Find(const char* name);

    template <typename T>
    static T& Get(const char* name)
    {
        Core::ConsoleVariable* record = Find(name);
        CheckAccess(name, typeid(T), record);
        return *static_cast<T*>(RecordValue(record));
    }

private:
    static void CheckAccess(const char* name, const std::type_info& requested, Core::ConsoleVariable* record);
    static void* RecordValue(Core::ConsoleVariable* record);
};

// Returns when the types are the same; otherwise fatal: "set access \"<name>\" failed: unknown" or
// "set access \"<name>\" failed: requested type <requested>, set type <record's>".
void SetAccessError(const char* name, const std::type_info& requested, const std::type_info* recordType);

class eSetValue
{
public:
    enum Kind : int32_t { e_none = 0, e_bool = 1, e_int = 2, e_float = 3, e_text = 4 };
    // Longer texts are refused: console scripts and mods set them, and every reader copies them.
    static constexpr size_t kMaxText = 4096;

    eSetValue() = default;
    explicit eSetValue(Core::ConsoleVariable* record);
    // A view of a text value held elsewhere.
    explicit eSetValue(std::string* text);

    Kind GetKind() const { return kind; }
    bool Equals(const eSetValue& other) const;
    bool SetBool(bool value);
    bool SetInt(int32_t value);
    bool SetFloat(float value);
    bool SetText(const std::string& value);

private:
    void* value = nullptr;
    Kind kind = e_none;
    union
    {
        bool b;
        int32_t i;
        float f;
    } cached{};
    std::string text;
};
