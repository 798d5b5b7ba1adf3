#pragma once
// A property value as a layout or page script gives it: the attribute's text, or named parts for
// the complex values (text, size, insets, named flags). Each reader answers false when the value
// does not convert and then leaves its output alone; numbers must be whole, in range and finite.
// The text comes from mods, so nothing here trusts it.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class eComplexPropertyValue
{
public:
    eComplexPropertyValue() = default;
    explicit eComplexPropertyValue(std::string text) : text(std::move(text)) {}

    // A later part of the same name replaces the earlier one.
    void SetPart(const std::string& name, std::string value);
    const std::string* Part(const std::string& name) const;
    const std::string& Text() const { return text; }

    bool ToBool(bool& out) const;
    bool ToInt(int32_t& out) const;
    bool ToFloat(float& out) const;
    bool ToString(std::string& out) const;
    // "x,y", or the parts "x" and "y".
    bool ToPoint(int32_t (&out)[2]) const;
    // Starts from the current size: the parts "x" and "y" replace the width and the height, and a
    // "scaleFactor" part scales both; plain text reads as a point.
    bool ToSize(int32_t (&inOut)[2]) const;
    // Left, top, right, bottom: the part "all" sets every side, then the named sides override it;
    // plain text is one number for all.
    bool ToInsets(int32_t (&out)[4]) const;
    // The part "value" (or the plain text), shaped by "textTransform" ("trim", "tolower",
    // "toupper", "cleanformat"); an unknown transform does not convert.
    bool ToText(std::string& out) const;
    // Named boolean parts: each name of the table present in the value sets or clears its bit.
    struct eFlagName
    {
        const char* name;
        uint32_t bit;
    };
    bool ToFlags(const eFlagName* names, size_t count, uint32_t& inOut) const;

private:
    std::string text;
    std::vector<std::pair<std::string, std::string>> parts;
};
