// The block text forms of the text layer's tag sets and value spreads. The types are declared in
// text/, below this layer; their forms need this layer's reader and writer, so they are defined here.
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "text/tag.h"
#include "text/value_spread.h"

#include <string>

namespace
{
    std::string TextBlockFormsName(std::string name, bool remap)
    {
        if (remap)
            if (eTags::eRemap hook = eTags::Remap())
                if (const char* mapped = hook(name.c_str()))
                    return mapped;
        return name;
    }
}

void eTags::Read(eSDLReader& reader, bool remap)
{
    if (reader.Peek(TOKEN_IDENTIFIER))
    {
        if (reader.ReadIdentifier(true) != "clear")
            reader.ReportError("eTags", __LINE__, "unexpected token");
        clear();
    }
    if (!reader.Peek(TOKEN_STRING))
        return;
    std::string first = TextBlockFormsName(reader.ReadString(), remap);
    if (!reader.Peek(TOKEN_STRING))
    {
        // One value alone is a blank-separated list.
        size_t start = 0;
        while (start <= first.size())
        {
            size_t blank = first.find(' ', start);
            if (blank == std::string::npos)
                blank = first.size();
            if (blank > start)
                ParseToken(std::string_view(first).substr(start, blank - start));
            start = blank + 1;
        }
        return;
    }
    ParseToken(first);
    while (reader.Peek(TOKEN_STRING))
        ParseToken(TextBlockFormsName(reader.ReadString(), remap));
}

void eTags::Write(eSDLWriter& writer, const eTags* base) const
{
    for (const eTag& tag : *this)
        if (!base || !base->Contains(tag))
            writer.WriteString(tag.c_str());
    if (!base)
        return;
    for (const eTag& tag : *base)
        if (!Contains(tag))
            writer.WriteString(std::string("-") + tag.c_str());
}

void ReadFloatPair(eValueSpread& pair, eSDLReader& reader)
{
    pair.Set(0.f, 0.f);
    if (!reader.Peek(TOKEN_NUMBER))
        return;
    pair.value = reader.ReadNumber();
    if (reader.Peek(TOKEN_NUMBER))
        pair.spread = reader.ReadNumber();
}

void WriteFloatPair(const eValueSpread& pair, eSDLWriter& writer)
{
    writer.WriteFloat(pair.value);
    if (pair.spread != 0.f)
        writer.WriteFloat(pair.spread);
}
