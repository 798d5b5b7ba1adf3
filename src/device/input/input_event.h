#pragma once
// One keyboard, mouse or wheel event as the input devices hand it to the GUI desktop.

#include <cstdint>

namespace Device::Input
{
    enum eInputFlags : uint16_t
    {
        INPUT_PRESSED = 1,
        INPUT_RELEASED = 2,
        INPUT_DOUBLE = 4,
        INPUT_REPEAT = 8,
        INPUT_MOVE = 16,
        INPUT_ENTER = 32,
        INPUT_LEAVE = 64,
        INPUT_SYNTHETIC = 128,
        INPUT_CHARACTER = 256,
    };

    enum eInputKind : int32_t
    {
        INPUT_KEYBOARD = 1,
        INPUT_MOUSE = 2,
        INPUT_WHEEL = 3,
    };

    // Modifier bits, as in key chords.
    constexpr uint32_t MOD_SHIFT = 0x01000000;
    constexpr uint32_t MOD_CTRL = 0x02000000;
    constexpr uint32_t MOD_ALT = 0x04000000;

    // Mouse button codes.
    constexpr int32_t BUTTON_LEFT = 256;
    constexpr int32_t BUTTON_RIGHT = 512;
    constexpr int32_t BUTTON_MIDDLE = 1024;
    constexpr int32_t BUTTON_X1 = 2048;
    constexpr int32_t BUTTON_X2 = 4096;

    struct eInputEvent
    {
        uint16_t flags = 0;
        int32_t code = 0;
        uint32_t modifiers = 0;
        // Set by the desktop: 1 when no dialog lay under the cursor.
        uint8_t reserved = 0;
        int32_t value = 0;
        int32_t value2 = 0;
        int32_t kind = 0;

        // Press or double click.
        bool Pressed() const { return (flags & (INPUT_PRESSED | INPUT_DOUBLE)) != 0; }
    };
}
