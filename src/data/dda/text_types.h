#pragma once
// Registration of the text-like and colour value types with the type registry.

namespace DDA
{
    void RegisterTextTypes();          // eTag, eResourceName
    void RegisterColourType();         // eRGBAColor
    void RegisterUnicodeStringType();  // eUnicodeString
}
