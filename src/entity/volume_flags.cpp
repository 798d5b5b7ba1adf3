#include "entity/volume_flags.h"

#include "data/sdl_reader.h"
#include "data/sdl_writer.h"

namespace VolumeFlagsDetail
{
    const char* const kNames[Entity::kVolumeFlagCount] = {
        "visible", "bullet", "throwing", "overlap", "obstacle", "contact", "contact_ground", "blast", "select",
        "hole",    "holed",  "touch",    "float",   "window",   "nolook",  "nowounddecal",   "blockcamera",
    };

    // Overrides are kept one per sub-block; more than any definition writes is a flood.
    constexpr size_t kMaxOverrides = 1024;
}

namespace Entity
{
    const char* VolumeFlagName(uint32_t index)
    {
        return index < kVolumeFlagCount ? VolumeFlagsDetail::kNames[index] : nullptr;
    }

    uint32_t VolumeFlagBit(const eTag& name)
    {
        for (uint32_t i = 0; i < kVolumeFlagCount; ++i)
            if (name == eTag(VolumeFlagsDetail::kNames[i]))
                return 1u << i;
        return 0;
    }

    void ReadAbleFlags(eSDLReader& reader, uint32_t& word, std::vector<eVolumeFlagOverride>& overrides)
    {
        if (reader.Peek(TOKEN_IDENTIFIER) && reader.ReadIdentifier(true) == "clear")
        {
            word = 0;
            overrides.clear();
        }
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const eTag name(reader.ReadIdentifier(true));
            const bool value = reader.Peek(TOKEN_NUMBER) ? reader.ReadInteger() != 0 : true;
            const uint32_t bit = VolumeFlagBit(name);
            if (bit == 0)
                reader.ReportError("eBitsetIO", 0, "unknown flag");
            if (overrides.size() >= VolumeFlagsDetail::kMaxOverrides)
                reader.ReportError("eBitsetIO", 0, "Too many flag overrides");
            word = value ? (word | bit) : (word & ~bit);
            overrides.push_back({name, value});
            reader.ReadBlockEnd();
        }
    }

    void WriteAbleFlags(eSDLWriter& writer, uint32_t word, uint32_t reference)
    {
        writer.BeginBlock().WriteWord("able");
        for (uint32_t i = 0; i < kVolumeFlagCount; ++i)
        {
            const uint32_t bit = 1u << i;
            if ((word & bit) != (reference & bit))
                writer.BeginBlock().WriteWord(VolumeFlagsDetail::kNames[i]).WriteInt32((word & bit) ? 1 : 0).EndBlock();
        }
        writer.EndBlock();
    }

    void RestoreFlags(uint32_t& word, const std::vector<eVolumeFlagOverride>& overrides)
    {
        for (const eVolumeFlagOverride& entry : overrides)
            if (const uint32_t bit = VolumeFlagBit(entry.name))
                word = entry.value ? (word | bit) : (word & ~bit);
    }
}
