#pragma once
// Small text utilities that live beside the start-up code and are used all over the program.

#include <string>

namespace Core
{
    // Before and after the first occurrence of separator: true when it occurs; otherwise first is
    // the whole text.
    bool SplitFirst(const std::string& text, std::string& first, std::string& rest, char separator);
    // Non-null, starts with a letter or '_', then letters, digits or '_'.
    bool IsIdentifier(const char* text);
    // Non-null, non-empty, '0'-'9' only.
    bool IsDigits(const char* text);
    // Non-null, non-empty, '0'-'9' and '.' only.
    bool IsVersionDigits(const char* text);
    // Unicode case mapping in place; an empty text is left alone.
    void ToUpperUtf8(std::string& text);
    void ToLowerUtf8(std::string& text);

    enum class eEscapeDirection
    {
        Escape,
        Unescape,
    };
    // Backslash, double quote, line feed, carriage return and tab against "\\\\", "\\\"", "\\n",
    // "\\r", "\\t". Unescaping reads the text once from left to right, so every backslash pair is
    // taken as one unit: escaping then unescaping gives any text back (also "C:\\new").
    // A backslash before any other character, or at the end, is kept as it stands.
    std::string EscapeText(const std::string& text, eEscapeDirection direction);
}
