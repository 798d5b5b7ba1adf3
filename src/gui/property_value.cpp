#include "gui/property_value.h"

#include "text/text_utils.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace
{
    // Parts beyond this are no layout anyone wrote.
    constexpr size_t kMaxParts = 64;

    // The text without blanks around it.
    std::pair<const char*, const char*> Trimmed(const std::string& text)
    {
        const char* first = text.data();
        const char* last = text.data() + text.size();
        while (first < last && *first == ' ')
            ++first;
        while (last > first && last[-1] == ' ')
            --last;
        return {first, last};
    }

    bool ParseInt(const std::string& text, int32_t& out)
    {
        auto [first, last] = Trimmed(text);
        if (first < last && *first == '+')
            ++first;
        int32_t value = 0;
        const auto [end, error] = std::from_chars(first, last, value);
        if (error != std::errc() || end != last || first == last)
            return false;
        out = value;
        return true;
    }

    bool ParseFloat(const std::string& text, float& out)
    {
        const auto [first, last] = Trimmed(text);
        float value = 0;
        const auto [end, error] = std::from_chars(first, last, value);
        if (error != std::errc() || end != last || first == last || !std::isfinite(value))
            return false;
        out = value;
        return true;
    }

    bool ParsePair(const std::string& text, int32_t (&out)[2])
    {
        const size_t comma = text.find(',');
        int32_t a = 0, b = 0;
        if (comma == std::string::npos || !ParseInt(text.substr(0, comma), a) || !ParseInt(text.substr(comma + 1), b))
            return false;
        out[0] = a, out[1] = b;
        return true;
    }
}

void eComplexPropertyValue::SetPart(const std::string& name, std::string value)
{
    for (auto& part : parts)
        if (part.first == name)
        {
            part.second = std::move(value);
            return;
        }
    if (parts.size() < kMaxParts)
        parts.emplace_back(name, std::move(value));
}

const std::string* eComplexPropertyValue::Part(const std::string& name) const
{
    for (const auto& part : parts)
        if (part.first == name)
            return &part.second;
    return nullptr;
}

bool eComplexPropertyValue::ToBool(bool& out) const
{
    if (text == "true" || text == "1")
        out = true;
    else if (text == "false" || text == "0")
        out = false;
    else
        return false;
    return true;
}

bool eComplexPropertyValue::ToInt(int32_t& out) const
{
    return ParseInt(text, out);
}

bool eComplexPropertyValue::ToFloat(float& out) const
{
    return ParseFloat(text, out);
}

bool eComplexPropertyValue::ToString(std::string& out) const
{
    out = text;
    return true;
}

bool eComplexPropertyValue::ToPoint(int32_t (&out)[2]) const
{
    const std::string* x = Part("x");
    const std::string* y = Part("y");
    if (!x && !y)
        return ParsePair(text, out);
    int32_t point[2] = {0, 0};
    if (!x || !y || !ParseInt(*x, point[0]) || !ParseInt(*y, point[1]))
        return false;
    out[0] = point[0], out[1] = point[1];
    return true;
}

bool eComplexPropertyValue::ToSize(int32_t (&inOut)[2]) const
{
    const std::string* x = Part("x");
    const std::string* y = Part("y");
    const std::string* scale = Part("scaleFactor");
    if (!x && !y && !scale)
        return ParsePair(text, inOut);
    int32_t size[2] = {inOut[0], inOut[1]};
    if ((x && !ParseInt(*x, size[0])) || (y && !ParseInt(*y, size[1])))
        return false;
    if (scale)
    {
        float factor = 0;
        // The second GUI layer's interface scaling is 1 here: the factor alone scales.
        if (!ParseFloat(*scale, factor) || factor < 0.0f)
            return false;
        for (int32_t& side : size)
        {
            const double scaled = std::round(double(side) * double(factor));
            if (scaled > double(INT32_MAX) || scaled < double(INT32_MIN))
                return false;
            side = int32_t(scaled);
        }
    }
    inOut[0] = size[0], inOut[1] = size[1];
    return true;
}

bool eComplexPropertyValue::ToInsets(int32_t (&out)[4]) const
{
    static const char* const kSides[4] = {"left", "top", "right", "bottom"};
    int32_t insets[4] = {out[0], out[1], out[2], out[3]};
    bool any = false;
    if (const std::string* all = Part("all"))
    {
        int32_t value = 0;
        if (!ParseInt(*all, value))
            return false;
        std::fill(std::begin(insets), std::end(insets), value);
        any = true;
    }
    for (int32_t side = 0; side < 4; ++side)
        if (const std::string* part = Part(kSides[side]))
        {
            if (!ParseInt(*part, insets[side]))
                return false;
            any = true;
        }
    if (!any)
    {
        int32_t value = 0;
        if (!ParseInt(text, value))
            return false;
        std::fill(std::begin(insets), std::end(insets), value);
    }
    std::copy(std::begin(insets), std::end(insets), out);
    return true;
}

bool eComplexPropertyValue::ToText(std::string& out) const
{
    const std::string* value = Part("value");
    std::string result = value ? *value : text;
    if (const std::string* transform = Part("textTransform"))
    {
        if (*transform == "trim")
        {
            TrimLeft(result);
            TrimRight(result);
        }
        else if (*transform == "tolower")
            std::transform(result.begin(), result.end(), result.begin(), AsciiLower);
        else if (*transform == "toupper")
            std::transform(result.begin(), result.end(), result.begin(),
                           [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
        else if (*transform == "cleanformat")
            result = StripTags(result);
        else
            return false;
    }
    out = std::move(result);
    return true;
}

bool eComplexPropertyValue::ToFlags(const eFlagName* names, size_t count, uint32_t& inOut) const
{
    uint32_t flags = inOut;
    for (size_t i = 0; i < count; ++i)
        if (const std::string* part = Part(names[i].name))
        {
            const eComplexPropertyValue partValue(*part);
            bool on = false;
            if (!partValue.ToBool(on))
                return false;
            flags = on ? (flags | names[i].bit) : (flags & ~names[i].bit);
        }
    inOut = flags;
    return true;
}
