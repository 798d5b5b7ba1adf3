#include "data/dda/parameter.h"

#include "data/dda/basic_types.h"
#include "data/dda/sdl_bridge.h"
#include "data/sdl_reader.h"

namespace DDA
{
    int32_t EnumTableLength(const eEnumEntry* table)
    {
        int32_t n = 0;
        while (table && table[n].name)
            ++n;
        return n;
    }

    int32_t EnumNumberAt(const eEnumEntry* table, int32_t position)
    {
        if (position < 0 || position >= EnumTableLength(table))
            return -1;
        return table[position].number;
    }

    int32_t EnumPositionOf(const eEnumEntry* table, int32_t number)
    {
        const int32_t n = EnumTableLength(table);
        for (int32_t i = 0; i < n; ++i)
            if (table[i].number == number)
                return i;
        return -1;
    }

    int32_t EnumNumberOf(const eEnumEntry* table, std::string_view name)
    {
        const int32_t n = EnumTableLength(table);
        for (int32_t i = 0; i < n; ++i)
            if (name == table[i].name)
                return table[i].number;
        return -1;
    }

    void WriteEnumName(eSDLWriter& w, const char* name)
    {
        const std::string text = name ? name : "";
        Sdl::Name(w, text, !IsIdentifierText(text));
    }

    std::string ReadEnumName(eSDLReader& r)
    {
        const eSDLToken& token = r.NextToken(0);
        if (token.kind == TOKEN_IDENTIFIER || token.kind == TOKEN_KEYWORD || token.kind == TOKEN_STRING)
            return token.Text();
        r.Unget();
        return std::string();
    }
}
