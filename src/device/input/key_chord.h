#pragma once
// Key chords: an int32 naming a key binding or a pressed key. Bits 0-23 the key code (virtual-key
// codes; mouse buttons 256 .. 32768; 255 any key), then SHIFT, CTRL, ALT, DOUBLE, and their "~"
// bits, which in a binding say that the state of that modifier does not matter. Bindings are kept
// in the profiles as text ("CTRL + KEY_S") through the table of key names.

#include <cstdint>
#include <map>
#include <string>

namespace Device::Input
{
    struct eInputEvent;

    constexpr int32_t CHORD_SHIFT = 0x01000000;
    constexpr int32_t CHORD_CTRL = 0x02000000;
    constexpr int32_t CHORD_ALT = 0x04000000;
    constexpr int32_t CHORD_DOUBLE = 0x08000000;
    constexpr int32_t CHORD_IGNORE_SHIFT = 0x10000000;
    constexpr int32_t CHORD_IGNORE_CTRL = 0x20000000;
    constexpr int32_t CHORD_IGNORE_ALT = 0x40000000;
    constexpr int32_t CHORD_IGNORE_DOUBLE = int32_t(0x80000000u);
    constexpr int32_t CHORD_CODE_MASK = 0x00FFFFFF;
    constexpr int32_t KEY_ANY = 255;

    // The 149 names of keys, buttons and modifier bits, ordered bytewise.
    const std::map<std::string, int32_t>& KeyNames();

    // Upper-cases the text, splits it at '+' and ' ' and ORs the values of the known names.
    int32_t ParseKeyChord(const std::string& text);
    // "ALT", "CTRL", "SHIFT", "DOUBLE", the "~" names unless omitted, then the key's first name;
    // joined with " + "; localised through "options/keys/keymap/<name>" when asked.
    std::string FormatKeyChord(int32_t chord, bool localize, bool omitIgnored);
    // Whether a pressed chord fires a binding.
    bool KeyStateMatches(int32_t pressed, int32_t binding);
    // The chord of a key with modifiers; a modifier key does not carry its own bit.
    int32_t ChordOfInput(int32_t code, uint32_t modifiers, bool isDouble);
    int32_t InputEventChord(const eInputEvent& event);
}
