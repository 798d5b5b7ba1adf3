#pragma once
// The message ids of the main window. Keyboard and mouse messages keep the numbers the key
// bindings and the input decoding were written against (256..265, 512..526, 646, 255 for raw mouse
// motion); the window's own messages follow them.

#include <cstdint>

namespace Device
{
    enum eMsg : uint32_t
    {
        WM_NULL = 0,
        WM_ACTIVATE = 0x0006,
        WM_CLOSE = 0x0010,
        WM_ACTIVATEAPP = 0x001C,
        WM_SIZE = 0x0005,
        WM_INPUT = 0x00FF,
        WM_KEYDOWN = 0x0100,
        WM_KEYUP = 0x0101,
        WM_CHAR = 0x0102,
        WM_DEADCHAR = 0x0103,
        WM_SYSKEYDOWN = 0x0104,
        WM_SYSKEYUP = 0x0105,
        WM_SYSCHAR = 0x0106,
        WM_SYSDEADCHAR = 0x0107,
        WM_UNICHAR = 0x0109,
        WM_HOTKEY = 0x0312,
        WM_MOUSEMOVE = 0x0200,
        WM_LBUTTONDOWN = 0x0201,
        WM_LBUTTONUP = 0x0202,
        WM_LBUTTONDBLCLK = 0x0203,
        WM_RBUTTONDOWN = 0x0204,
        WM_RBUTTONUP = 0x0205,
        WM_RBUTTONDBLCLK = 0x0206,
        WM_MBUTTONDOWN = 0x0207,
        WM_MBUTTONUP = 0x0208,
        WM_MBUTTONDBLCLK = 0x0209,
        WM_MOUSEWHEEL = 0x020A,
        WM_XBUTTONDOWN = 0x020B,
        WM_XBUTTONUP = 0x020C,
        WM_XBUTTONDBLCLK = 0x020D,
        WM_MOUSEHWHEEL = 0x020E,
        WM_SIZING = 0x0214,
        WM_IME_CHAR = 0x0286,
        WM_INPUTLANGCHANGE = 0x0051,
        WM_WINDOWPOSCHANGED = 0x0047,
        WM_USER = 0x0400,
        // The program's own.
        WM_TERMINATE = WM_USER + 20,
        WM_UPDATE_STATUS = WM_USER + 21,
        WM_RENDER_CREATE = WM_USER + 22,
        WM_RENDER_DESTOY = WM_USER + 23,
        WN_RENDER_TEST_COOPLEVEL = WM_USER + 24,
        WM_RENDER_RESET = WM_USER + 25,
        WM_RENDER_PRESENT = WM_USER + 26,
    };

    // The lparam of a WM_INPUT record carries the raw mouse flags; with this one its extra pair is
    // an absolute position (tablets, touch, remote desktops), which the window turns into motion.
    constexpr int64_t RAW_MOUSE_ABSOLUTE = 0x1;

    // WM_SIZE parameters.
    constexpr uint64_t SIZE_RESTORED = 0;
    constexpr uint64_t SIZE_MINIMIZED = 1;
    constexpr uint64_t SIZE_MAXIMIZED = 2;
    // The character value of WM_UNICHAR that only asks whether the window understands it.
    constexpr uint64_t UNICODE_NOCHAR = 0xFFFF;
    // lparam bits of key messages: scan code in 16-23, extended key in 24, previous state in 30.
    constexpr int64_t kKeyExtendedBit = int64_t(1) << 24;
    constexpr int64_t kKeyRepeatBit = int64_t(1) << 30;
    constexpr int64_t KeyScanBits(uint32_t scanCode) { return int64_t(scanCode & 0xFF) << 16; }
    // Scan codes of the two Shift keys; the decoder maps them to 160 and 161.
    constexpr uint32_t kScanLeftShift = 0x2A;
    constexpr uint32_t kScanRightShift = 0x36;
    // The left (160) or right (161) Shift code of a scan code.
    constexpr int32_t MapShiftScanCode(uint32_t scanCode) { return scanCode == kScanRightShift ? 161 : 160; }
    constexpr uint64_t MakeWParam(uint32_t low, uint32_t high) { return uint64_t(low & 0xFFFF) | (uint64_t(high & 0xFFFF) << 16); }
    constexpr int64_t MakeLParam(int32_t low, int32_t high) { return int64_t(uint32_t(low & 0xFFFF) | (uint32_t(high & 0xFFFF) << 16)); }
}
