#pragma once
// The flag word of an entity volume: which queries and subsystems meet the volume (bullets,
// blasts, contacts, selection, the camera ...). A "Volume" block changes it in an "able" block,
// whose every flag sub-block is also kept as an override, in reading order, so that the
// interaction action "restore_volume_states" can put the flags back as the definition set them.
// A scene writes only the flags that differ from its prototype's volume (or the default word).

#include <cstdint>
#include <vector>

#include "text/tag.h"

class eSDLReader;
class eSDLWriter;

namespace Entity
{
    enum eVolumeFlag : uint32_t
    {
        VOLUME_VISIBLE = 0x1,
        VOLUME_BULLET = 0x2,
        VOLUME_THROWING = 0x4,
        VOLUME_OVERLAP = 0x8,
        VOLUME_OBSTACLE = 0x10,
        VOLUME_CONTACT = 0x20,
        VOLUME_CONTACT_GROUND = 0x40,
        VOLUME_BLAST = 0x80,
        VOLUME_SELECT = 0x100,
        VOLUME_HOLE = 0x200,
        VOLUME_HOLED = 0x400,
        VOLUME_TOUCH = 0x800,
        VOLUME_FLOAT = 0x1000,
        VOLUME_WINDOW = 0x2000,
        VOLUME_NOLOOK = 0x4000,
        VOLUME_NOWOUNDDECAL = 0x8000,
        VOLUME_BLOCKCAMERA = 0x10000,
    };

    constexpr uint32_t kVolumeFlagCount = 17;
    constexpr uint32_t kDefaultVolumeFlags = 0x101F7;

    // The flag's name in the table order ("visible" ... "blockcamera"); null past the table.
    const char* VolumeFlagName(uint32_t index);
    // The bit of a name (any case), or 0.
    uint32_t VolumeFlagBit(const eTag& name);

    struct eVolumeFlagOverride
    {
        eTag name;
        bool value = true;
    };

    // The content of an "able" block after its keyword: an optional "clear" (word and overrides
    // emptied), then sub-blocks {name [integer]}. A name the table lacks is the reader's data
    // error "unknown flag".
    void ReadAbleFlags(eSDLReader& reader, uint32_t& word, std::vector<eVolumeFlagOverride>& overrides);
    // An "able" block with a sub-block for each flag that differs from the reference word,
    // written even when it holds none.
    void WriteAbleFlags(eSDLWriter& writer, uint32_t word, uint32_t reference);
    // Applies the overrides in order to the word.
    void RestoreFlags(uint32_t& word, const std::vector<eVolumeFlagOverride>& overrides);

    struct eVolumeFlags
    {
        void ReadAble(eSDLReader& reader) { ReadAbleFlags(reader, word, overrides); }
        void WriteAble(eSDLWriter& writer, uint32_t reference) const { WriteAbleFlags(writer, word, reference); }
        void Restore() { RestoreFlags(word, overrides); }

        uint32_t word = kDefaultVolumeFlags;
        std::vector<eVolumeFlagOverride> overrides;
    };
}
