// Key bindings as the profiles keep them: a chord text ("CTRL + KEY_S") from a user's key file,
// parsed, formatted back (plain and localised) and matched against itself.
//
// Input: the whole input is one chord text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "device/input/key_chord.h"
#include "fuzz_support.h"

namespace
{
    void FuzzInput(const uint8_t* data, size_t size)
    {
        const std::string text(reinterpret_cast<const char*>(data), size);
        const int32_t chord = Device::Input::ParseKeyChord(text);
        const std::string plain = Device::Input::FormatKeyChord(chord, false, false);
        (void)Device::Input::FormatKeyChord(chord, true, true);
        // What the table formats parses back to the same chord, unless the code has no name.
        const int32_t code = chord & Device::Input::CHORD_CODE_MASK;
        bool named = code == 0;
        for (const auto& entry : Device::Input::KeyNames())
            named = named || entry.second == code;
        if (named)
            KV_FUZZ_CHECK(Device::Input::ParseKeyChord(plain) == chord);
        // A binding fires for its own keys, unless it names a modifier both as needed and as ignored
        // ("ALT + ~ALT"), which no pressed chord can satisfy, or is a generic modifier key alone
        // (16, 17, 18), which stands for the left and right keys that are really pressed.
        const uint32_t bits = uint32_t(chord);
        if ((((bits >> 4) & bits) & 0x0F000000u) == 0 && chord != 16 && chord != 17 && chord != 18)
            KV_FUZZ_CHECK(Device::Input::KeyStateMatches(int32_t(bits & 0x0FFFFFFFu), chord));
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 0, .run = &FuzzInput};
