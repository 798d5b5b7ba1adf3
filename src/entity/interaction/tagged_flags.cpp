#include "entity/interaction/tagged_flags.h"

#include "core/report.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "text/format.h"

namespace TaggedFlagsDetail
{
    namespace
    {
        bool TestBit(const uint8_t* bytes, size_t bit)
        {
            return (bytes[bit / 8] >> (bit % 8) & 1) != 0;
        }
    }

    int32_t BitIndex(std::vector<eTag>& registry, int32_t maximum, const eTag& name, eSDLReader* reader)
    {
        for (size_t i = 0; i < registry.size(); ++i)
            if (registry[i] == name)
                return int32_t(i);
        if (registry.size() >= size_t(maximum))
        {
            const std::string message = eFormat("Number of tagged flags overflow (%d is maximum)").Arg(maximum).Text();
            if (reader)
                reader->ReportError("eTaggedFlags", 94, message);
            FatalErrorString(eReportPlace{"eTaggedFlags", 94}, message, APP_ERROR);
        }
        registry.push_back(name);
        return int32_t(registry.size() - 1);
    }

    void Read(std::vector<eTag>& registry, int32_t maximum, eSDLReader& reader, uint8_t* bytes)
    {
        if (reader.Peek(TOKEN_IDENTIFIER) || reader.Peek(TOKEN_KEYWORD))
        {
            if (reader.ReadIdentifier(true) != "clear")
                reader.ReportError("eTaggedFlags", 159, "unexpected token");
            for (int32_t i = 0; i < maximum / 8; ++i)
                bytes[i] = 0;
        }
        while (reader.Peek(TOKEN_STRING))
        {
            const std::string text = reader.ReadString();
            const bool clear = !text.empty() && text[0] == '-';
            const int32_t bit = BitIndex(registry, maximum, eTag(clear ? text.substr(1) : text), &reader);
            const uint8_t mask = uint8_t(1u << (bit % 8));
            if (clear)
                bytes[bit / 8] &= uint8_t(~mask);
            else
                bytes[bit / 8] |= mask;
        }
    }

    void Write(const std::vector<eTag>& registry, eSDLWriter& writer, const uint8_t* bytes, const uint8_t* base)
    {
        for (size_t i = 0; i < registry.size(); ++i)
        {
            const bool here = TestBit(bytes, i);
            if (!base)
            {
                if (here)
                    writer.WriteString(registry[i].ToString());
                continue;
            }
            const bool there = TestBit(base, i);
            if (here && !there)
                writer.WriteString(registry[i].ToString());
            else if (!here && there)
                writer.WriteString("-" + registry[i].ToString());
        }
    }
}
