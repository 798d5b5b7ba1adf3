#include "device/sdl_event_translator.h"

#include "device/input/window_messages.h"
#include "text/unicode_utils.h"

#include <SDL.h>

#include <algorithm>
#include <string>

namespace Device
{
    namespace
    {
        Input::eWindowMessage Message(uint32_t id, uint64_t wparam, int64_t lparam)
        {
            Input::eWindowMessage m;
            m.message = id;
            m.wparam = wparam;
            m.lparam = lparam;
            return m;
        }

        bool IsExtended(int32_t scancode)
        {
            switch (scancode)
            {
            case SDL_SCANCODE_RCTRL:
            case SDL_SCANCODE_RALT:
            case SDL_SCANCODE_INSERT:
            case SDL_SCANCODE_DELETE:
            case SDL_SCANCODE_HOME:
            case SDL_SCANCODE_END:
            case SDL_SCANCODE_PAGEUP:
            case SDL_SCANCODE_PAGEDOWN:
            case SDL_SCANCODE_LEFT:
            case SDL_SCANCODE_RIGHT:
            case SDL_SCANCODE_UP:
            case SDL_SCANCODE_DOWN:
            case SDL_SCANCODE_KP_ENTER:
            case SDL_SCANCODE_KP_DIVIDE:
            case SDL_SCANCODE_RGUI:
            case SDL_SCANCODE_LGUI:
            case SDL_SCANCODE_APPLICATION:
                return true;
            default:
                return false;
            }
        }
    }

    int32_t eSdlEventTranslator::VirtualKey(int32_t scancode)
    {
        if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
            return 'A' + (scancode - SDL_SCANCODE_A);
        if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
            return '1' + (scancode - SDL_SCANCODE_1);
        if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
            return 112 + (scancode - SDL_SCANCODE_F1);
        if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24)
            return 124 + (scancode - SDL_SCANCODE_F13);
        if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
            return 97 + (scancode - SDL_SCANCODE_KP_1);
        switch (scancode)
        {
        case SDL_SCANCODE_0: return '0';
        case SDL_SCANCODE_RETURN: return 13;
        case SDL_SCANCODE_ESCAPE: return 27;
        case SDL_SCANCODE_BACKSPACE: return 8;
        case SDL_SCANCODE_TAB: return 9;
        case SDL_SCANCODE_SPACE: return 32;
        case SDL_SCANCODE_MINUS: return 189;
        case SDL_SCANCODE_EQUALS: return 187;
        case SDL_SCANCODE_LEFTBRACKET: return 219;
        case SDL_SCANCODE_RIGHTBRACKET: return 221;
        case SDL_SCANCODE_BACKSLASH: return 220;
        case SDL_SCANCODE_SEMICOLON: return 186;
        case SDL_SCANCODE_APOSTROPHE: return 222;
        case SDL_SCANCODE_GRAVE: return 192;
        case SDL_SCANCODE_COMMA: return 188;
        case SDL_SCANCODE_PERIOD: return 190;
        case SDL_SCANCODE_SLASH: return 191;
        case SDL_SCANCODE_CAPSLOCK: return 20;
        case SDL_SCANCODE_PRINTSCREEN: return 44;
        case SDL_SCANCODE_SCROLLLOCK: return 145;
        case SDL_SCANCODE_PAUSE: return 19;
        case SDL_SCANCODE_INSERT: return 45;
        case SDL_SCANCODE_HOME: return 36;
        case SDL_SCANCODE_PAGEUP: return 33;
        case SDL_SCANCODE_DELETE: return 46;
        case SDL_SCANCODE_END: return 35;
        case SDL_SCANCODE_PAGEDOWN: return 34;
        case SDL_SCANCODE_RIGHT: return 39;
        case SDL_SCANCODE_LEFT: return 37;
        case SDL_SCANCODE_DOWN: return 40;
        case SDL_SCANCODE_UP: return 38;
        case SDL_SCANCODE_NUMLOCKCLEAR: return 144;
        case SDL_SCANCODE_KP_DIVIDE: return 111;
        case SDL_SCANCODE_KP_MULTIPLY: return 106;
        case SDL_SCANCODE_KP_MINUS: return 109;
        case SDL_SCANCODE_KP_PLUS: return 107;
        case SDL_SCANCODE_KP_ENTER: return 13;
        case SDL_SCANCODE_KP_0: return 96;
        case SDL_SCANCODE_KP_PERIOD: return 110;
        case SDL_SCANCODE_APPLICATION: return 93;
        case SDL_SCANCODE_LCTRL:
        case SDL_SCANCODE_RCTRL: return 17;
        case SDL_SCANCODE_LSHIFT:
        case SDL_SCANCODE_RSHIFT: return 16;
        case SDL_SCANCODE_LALT:
        case SDL_SCANCODE_RALT: return 18;
        case SDL_SCANCODE_LGUI: return 91;
        case SDL_SCANCODE_RGUI: return 92;
        default: return 0;
        }
    }

    void eSdlEventTranslator::Translate(const SDL_Event& event, std::vector<Input::eWindowMessage>& out) const
    {
        switch (event.type)
        {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        {
            const int32_t scancode = event.key.keysym.scancode;
            const int32_t vk = VirtualKey(scancode);
            if (vk == 0)
                return;
            int64_t lparam = 1;
            if (vk == 16)
                lparam |= KeyScanBits(scancode == SDL_SCANCODE_RSHIFT ? kScanRightShift : kScanLeftShift);
            if (IsExtended(scancode))
                lparam |= kKeyExtendedBit;
            const bool down = event.type == SDL_KEYDOWN;
            if (down && event.key.repeat)
                lparam |= kKeyRepeatBit;
            const bool system = vk == 18 || (event.key.keysym.mod & KMOD_ALT) || vk == 121;
            const uint32_t id = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
            out.push_back(Message(id, uint64_t(vk), lparam));
            return;
        }
        case SDL_TEXTINPUT:
        {
            std::u16string units;
            Utf8ToWide(event.text.text, -1, units);
            for (char16_t unit : units)
                out.push_back(Message(WM_CHAR, uint64_t(unit), 1));
            return;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        {
            const bool down = event.type == SDL_MOUSEBUTTONDOWN;
            const int64_t point = MakeLParam(event.button.x, event.button.y);
            switch (event.button.button)
            {
            case SDL_BUTTON_LEFT:
                out.push_back(Message(down ? WM_LBUTTONDOWN : WM_LBUTTONUP, 0, point));
                return;
            case SDL_BUTTON_RIGHT:
                out.push_back(Message(down ? WM_RBUTTONDOWN : WM_RBUTTONUP, 0, point));
                return;
            case SDL_BUTTON_MIDDLE:
                out.push_back(Message(down ? WM_MBUTTONDOWN : WM_MBUTTONUP, 0, point));
                return;
            case SDL_BUTTON_X1:
            case SDL_BUTTON_X2:
                out.push_back(Message(down ? WM_XBUTTONDOWN : WM_XBUTTONUP,
                                      MakeWParam(0, event.button.button == SDL_BUTTON_X1 ? 1 : 2), point));
                return;
            default:
                return;
            }
        }
        case SDL_MOUSEWHEEL:
        {
            int32_t notches = event.wheel.y;
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
                notches = -notches;
            const int32_t delta = std::clamp(notches, -273, 273) * 120;
            out.push_back(Message(WM_MOUSEWHEEL, MakeWParam(0, uint32_t(delta)), 0));
            return;
        }
        case SDL_MOUSEMOTION:
        {
            out.push_back(Message(WM_MOUSEMOVE, 0, MakeLParam(event.motion.x, event.motion.y)));
            // A pointer emulated from touch reports where it is, not how it moved.
            const bool absolute = event.motion.which == SDL_TOUCH_MOUSEID;
            Input::eWindowMessage raw = Message(WM_INPUT, 0, absolute ? RAW_MOUSE_ABSOLUTE : 0);
            raw.extra[0] = absolute ? event.motion.x : event.motion.xrel;
            raw.extra[1] = absolute ? event.motion.y : event.motion.yrel;
            out.push_back(raw);
            return;
        }
        case SDL_KEYMAPCHANGED:
            out.push_back(Message(WM_INPUTLANGCHANGE, 0, 0));
            return;
        case SDL_WINDOWEVENT:
            switch (event.window.event)
            {
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                out.push_back(Message(WM_ACTIVATEAPP, 1, 0));
                out.push_back(Message(WM_ACTIVATE, MakeWParam(1, 0), 0));
                return;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                out.push_back(Message(WM_ACTIVATE, MakeWParam(0, 0), 0));
                out.push_back(Message(WM_ACTIVATEAPP, 0, 0));
                return;
            case SDL_WINDOWEVENT_MINIMIZED:
                out.push_back(Message(WM_ACTIVATE, MakeWParam(1, 1), 0));
                out.push_back(Message(WM_SIZE, SIZE_MINIMIZED, 0));
                return;
            case SDL_WINDOWEVENT_MAXIMIZED:
                out.push_back(Message(WM_SIZE, SIZE_MAXIMIZED, 0));
                return;
            case SDL_WINDOWEVENT_RESTORED:
                out.push_back(Message(WM_ACTIVATE, MakeWParam(1, 0), 0));
                return;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                out.push_back(Message(WM_SIZE, SIZE_RESTORED, MakeLParam(event.window.data1, event.window.data2)));
                return;
            case SDL_WINDOWEVENT_MOVED:
                out.push_back(Message(WM_WINDOWPOSCHANGED, 0, 0));
                return;
            case SDL_WINDOWEVENT_CLOSE:
                out.push_back(Message(WM_CLOSE, 0, 0));
                return;
            default:
                return;
            }
        default:
            return;
        }
    }
}
