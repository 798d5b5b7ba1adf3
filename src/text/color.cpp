#include "text/color.h"

#include "core/report.h"
#include "text/conversions.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace
{
    struct eNamedColor
    {
        const char* name;
        uint32_t value;
    };
    constexpr eNamedColor kNamedColors[16] = {
        {"black", 0xFF000000}, {"dblue", 0xFF00007F},    {"dred", 0xFF7F0000},    {"dgreen", 0xFF007F00},
        {"dcyan", 0xFF007F7F}, {"dmagenta", 0xFF7F007F}, {"dyellow", 0xFF7F7F00}, {"dgray", 0xFF3F3F3F},
        {"gray", 0xFF7F7F7F},  {"blue", 0xFF0000FF},     {"red", 0xFFFF0000},     {"green", 0xFF00FF00},
        {"cyan", 0xFF00FFFF},  {"magenta", 0xFFFF00FF},  {"yellow", 0xFFFFFF00},  {"white", 0xFFFFFFFF}};

    bool ColorIsIdentifier(const char* text)
    {
        if (!(std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_'))
            return false;
        for (const char* p = text + 1; *p; ++p)
            if (!(std::isalnum(static_cast<unsigned char>(*p)) || *p == '_'))
                return false;
        return true;
    }

    bool ColorIsHex(char c)
    {
        return std::isxdigit(static_cast<unsigned char>(c)) != 0;
    }
}

void ParseColor(eRGBAColor& out, const char* text)
{
    out.value = 0;
    if (!text)
        return;
    if (ColorIsIdentifier(text))
    {
        for (const eNamedColor& named : kNamedColors)
            if (strcasecmp(named.name, text) == 0)
            {
                out.value = named.value;
                return;
            }
    }
    if (std::strchr(text, ' '))
    {
        int components[4] = {0, 0, 0, 255};
        eTokenCursor cursor(text, " ");
        for (int i = 0; i < 4 && NextToken(cursor); ++i)
            components[i] = std::atoi(cursor.token.c_str()) & 0xFF;
        out = eRGBAColor(uint8_t(components[0]), uint8_t(components[1]), uint8_t(components[2]), uint8_t(components[3]));
        return;
    }
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text += 2;
    size_t n = std::strlen(text);
    bool hex = n == 6 || n == 8;
    for (size_t i = 0; hex && i < n; ++i)
        hex = ColorIsHex(text[i]);
    if (hex)
    {
        uint32_t v = uint32_t(std::strtoul(text, nullptr, 16));
        out.value = n == 6 ? (0xFF000000u | v) : ((v >> 8) | (v << 24));
        return;
    }
    out.value = 0xFF000000u;
    KV_WARNING(std::string("Incorrect color definition: ") + text);
}

const char* ColorText(eRGBAColor color)
{
    for (const eNamedColor& named : kNamedColors)
        if (named.value == color.value)
            return named.name;
    thread_local char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02x%02x%02x%02x", color.Red(), color.Green(), color.Blue(), color.Alpha());
    return buffer;
}

eRGBAColor HeatColor(float x)
{
    const float t1 = 1.f / 3.f;
    const float t2 = 2.f / 3.f;
    uint32_t result = 0xFF000000u;
    if (x > t2)
    {
        int level = x >= 1.f ? 127 : int(255.f - (x - t2) / (1.f - t2) * 128.f);
        result |= uint32_t(level) << 16;
    }
    else if (x > t1)
    {
        int level = x >= t2 ? 127 : int(255.f - (x - t1) / (t2 - t1) * 128.f);
        result |= (uint32_t(level) << 16) | (uint32_t(level) << 8);
    }
    else
    {
        int level = x <= 0.f ? 255 : (x >= t1 ? 127 : int(255.f - x / t1 * 128.f));
        result |= uint32_t(level) << 8;
    }
    return eRGBAColor(result);
}
