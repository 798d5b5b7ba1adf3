#pragma once
// Text forms of the basic value types, shared by the type registry and the accessors' text.

#include <cstdint>
#include <string>

namespace DDA
{
    struct eAttributes;

    // Enumeration name (when the attributes' list applies to text), "{invalid}" outside the list,
    // else decimal, or "0x" with lower-case hex digits when the attributes ask for hexadecimal.
    std::string IntegerText(int64_t value, bool is64, const eAttributes& attributes);
    std::string FloatText(float value); // fixed notation, 4 decimals
    bool TextToBoolValue(const char* text);
    int32_t TextToInt32Value(const char* text);
    int64_t TextToInt64Value(const char* text);
    float TextToFloatValue(const char* text);
    // An identifier: a letter or '_' first, then letters, digits and '_'.
    bool IsIdentifierText(const std::string& text);
}
