#include "device/input/key_chord.h"

#include "device/input/input_event.h"
#include "l10n/localization_manager.h"

#include <unicode/unistr.h>

namespace Device::Input
{
    const std::map<std::string, int32_t>& KeyNames()
    {
        static const std::map<std::string, int32_t> names = [] {
            std::map<std::string, int32_t> m = {
                {"KEY_ESCAPE", 27}, {"KEY_0", 48}, {"KEY_MINUS", 189}, {"KEY_EQUALS", 187}, {"KEY_BACK", 8},
                {"KEY_TAB", 9}, {"KEY_Q", 81}, {"KEY_W", 87}, {"KEY_E", 69}, {"KEY_R", 82}, {"KEY_T", 84},
                {"KEY_Y", 89}, {"KEY_U", 85}, {"KEY_I", 73}, {"KEY_O", 79}, {"KEY_P", 80}, {"KEY_LBRACKET", 219},
                {"KEY_RBRACKET", 221}, {"KEY_RETURN", 13}, {"KEY_LCONTROL", 162}, {"KEY_A", 65}, {"KEY_S", 83},
                {"KEY_D", 68}, {"KEY_F", 70}, {"KEY_G", 71}, {"KEY_H", 72}, {"KEY_J", 74}, {"KEY_K", 75},
                {"KEY_L", 76}, {"KEY_SEMICOLON", 186}, {"KEY_APOSTROPHE", 222}, {"KEY_GRAVE", 192},
                {"KEY_LSHIFT", 160}, {"KEY_BACKSLASH", 220}, {"KEY_Z", 90}, {"KEY_X", 88}, {"KEY_C", 67},
                {"KEY_V", 86}, {"KEY_B", 66}, {"KEY_N", 78}, {"KEY_M", 77}, {"KEY_COMMA", 188},
                {"KEY_PERIOD", 190}, {"KEY_SLASH", 191}, {"KEY_RSHIFT", 161}, {"KEY_MULTIPLY", 106},
                {"KEY_LALT", 164}, {"KEY_SPACE", 32}, {"KEY_CAPSLOCK", 20}, {"KEY_NUMLOCK", 144},
                {"KEY_SCROLL", 145}, {"KEY_NUMPAD7", 103}, {"KEY_NUMPAD8", 104}, {"KEY_NUMPAD9", 105},
                {"KEY_SUBTRACT", 109}, {"KEY_NUMPAD4", 100}, {"KEY_NUMPAD5", 101}, {"KEY_NUMPAD6", 102},
                {"KEY_ADD", 107}, {"KEY_NUMPAD1", 97}, {"KEY_NUMPAD2", 98}, {"KEY_NUMPAD3", 99},
                {"KEY_NUMPAD0", 96}, {"KEY_DECIMAL", 110}, {"KEY_KANA", 21}, {"KEY_CONVERT", 28},
                {"KEY_NOCONVERT", 29}, {"KEY_KANJI", 25}, {"KEY_STOP", 178}, {"KEY_AX", 225},
                {"KEY_RCONTROL", 163}, {"KEY_DIVIDE", 111}, {"KEY_SYSRQ", 44}, {"KEY_RALT", 165},
                {"KEY_PAUSE", 19}, {"KEY_HOME", 36}, {"KEY_UP", 38}, {"KEY_PRIOR", 33}, {"KEY_LEFT", 37},
                {"KEY_RIGHT", 39}, {"KEY_END", 35}, {"KEY_DOWN", 40}, {"KEY_NEXT", 34}, {"KEY_INSERT", 45},
                {"KEY_DELETE", 46}, {"KEY_LWIN", 91}, {"KEY_RWIN", 92}, {"KEY_APPS", 93}, {"KEY_ESC", 27},
                {"KEY_ENTER", 13}, {"KEY_BACKSPACE", 8}, {"KEY_NUMPADSTAR", 106}, {"KEY_NUMPADMINUS", 109},
                {"KEY_NUMPADPLUS", 107}, {"KEY_NUMPADPERIOD", 110}, {"KEY_NUMPADSLASH", 111},
                {"KEY_UPARROW", 38}, {"KEY_PGUP", 33}, {"KEY_LEFTARROW", 37}, {"KEY_RIGHTARROW", 39},
                {"KEY_DOWNARROW", 40}, {"KEY_PGDN", 34}, {"KEY_ANY", 255}, {"MOUSE0", 256}, {"MOUSE1", 512},
                {"MOUSE2", 1024}, {"MOUSE3", 2048}, {"MOUSE4", 4096}, {"MOUSE5", 8192}, {"MOUSE6", 16384},
                {"MOUSE7", 32768}, {"MOUSE_LEFT", 256}, {"MOUSE_RIGHT", 512}, {"MOUSE_MIDLE", 1024},
                {"KEY_CONTROL", 17}, {"KEY_ALT", 18}, {"KEY_SHIFT", 16}, {"ALT", CHORD_ALT}, {"CTRL", CHORD_CTRL},
                {"SHIFT", CHORD_SHIFT}, {"DOUBLE", CHORD_DOUBLE}, {"~ALT", CHORD_IGNORE_ALT},
                {"~CTRL", CHORD_IGNORE_CTRL}, {"~SHIFT", CHORD_IGNORE_SHIFT}, {"~DOUBLE", CHORD_IGNORE_DOUBLE},
            };
            for (int32_t i = 1; i <= 9; ++i)
                m["KEY_" + std::to_string(i)] = 48 + i;
            for (int32_t i = 1; i <= 15; ++i)
                m["KEY_F" + std::to_string(i)] = 111 + i;
            return m;
        }();
        return names;
    }

    int32_t ParseKeyChord(const std::string& text)
    {
        icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
        unicode.toUpper();
        std::string upper;
        unicode.toUTF8String(upper);
        const auto& names = KeyNames();
        int32_t chord = 0;
        size_t at = 0;
        while (at < upper.size())
        {
            size_t end = upper.find_first_of("+ ", at);
            if (end == std::string::npos)
                end = upper.size();
            if (end > at)
                if (auto found = names.find(upper.substr(at, end - at)); found != names.end())
                    chord |= found->second;
            at = end + 1;
        }
        return chord;
    }

    std::string FormatKeyChord(int32_t chord, bool localize, bool omitIgnored)
    {
        std::string out;
        auto add = [&](const std::string& name) {
            if (!out.empty())
                out += " + ";
            out += localize ? LocalizeUtf8("options/keys/keymap/" + name, name) : name;
        };
        const uint32_t bits = uint32_t(chord);
        if (bits & uint32_t(CHORD_ALT))
            add("ALT");
        if (bits & uint32_t(CHORD_CTRL))
            add("CTRL");
        if (bits & uint32_t(CHORD_SHIFT))
            add("SHIFT");
        if (bits & uint32_t(CHORD_DOUBLE))
            add("DOUBLE");
        if (!omitIgnored)
        {
            if (bits & uint32_t(CHORD_IGNORE_ALT))
                add("~ALT");
            if (bits & uint32_t(CHORD_IGNORE_CTRL))
                add("~CTRL");
            if (bits & uint32_t(CHORD_IGNORE_SHIFT))
                add("~SHIFT");
            if (bits & uint32_t(CHORD_IGNORE_DOUBLE))
                add("~DOUBLE");
        }
        const int32_t code = chord & CHORD_CODE_MASK;
        for (const auto& [name, value] : KeyNames())
            if (value == code)
            {
                add(name);
                break;
            }
        return out;
    }

    bool KeyStateMatches(int32_t pressed, int32_t binding)
    {
        if (binding == 16 || binding == 17 || binding == 18)
        {
            const int32_t left = binding == 16 ? 160 : binding == 17 ? 162 : 164;
            return KeyStateMatches(pressed, left) || KeyStateMatches(pressed, left + 1);
        }
        if (binding == KEY_ANY)
            return true;
        const uint32_t ignoreBits = 0xF0000000u;
        const uint32_t ignored = (uint32_t(binding) & ignoreBits) >> 4;
        return (uint32_t(pressed) & ~(ignored | ignoreBits)) == (uint32_t(binding) & ~ignoreBits);
    }

    int32_t ChordOfInput(int32_t code, uint32_t modifiers, bool isDouble)
    {
        if (code == 16 || code == 160 || code == 161)
            modifiers &= ~0x11000000u;
        else if (code == 17 || code == 162 || code == 163)
            modifiers &= ~0x22000000u;
        else if (code == 18 || code == 164 || code == 165)
            modifiers &= ~0x44000000u;
        return int32_t(uint32_t(code) | (isDouble ? uint32_t(CHORD_DOUBLE) : 0u) | modifiers);
    }

    int32_t InputEventChord(const eInputEvent& event)
    {
        return ChordOfInput(event.code, event.modifiers, (event.flags & INPUT_DOUBLE) != 0);
    }
}
