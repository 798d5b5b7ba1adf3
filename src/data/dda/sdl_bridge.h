#pragma once
// The few block text operations the reflection layer itself performs, in one place.

#include <cstdint>
#include <string>
#include <string_view>

class eSDLReader;
class eSDLWriter;

namespace DDA::Sdl
{
    void BlockStart(eSDLWriter& w);
    void BlockEnd(eSDLWriter& w);
    void NewLine(eSDLWriter& w);
    void Word(eSDLWriter& w, std::string_view text);
    void String(eSDLWriter& w, std::string_view text);
    void Label(eSDLWriter& w, std::string_view text);
    void Int32(eSDLWriter& w, int32_t value, bool hex);
    void Int64(eSDLWriter& w, int64_t value, bool hex);
    void Float(eSDLWriter& w, float value);
    // Identifiers bare, anything else quoted.
    void Name(eSDLWriter& w, std::string_view text, bool quote);
}
