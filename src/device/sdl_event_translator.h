#pragma once
// SDL events as the main window's messages: keys as virtual-key codes with the scan-code, extended
// and repeat bits the keyboard decodes (Shift by scan code, right Ctrl and Alt by the extended bit,
// so the devices report 160 .. 165), text as one WM_CHAR per UTF-16 unit, buttons, the wheel as
// 120 per notch, motion as WM_MOUSEMOVE plus a WM_INPUT carrying the relative motion, and window
// events as activation, size, move and close messages.

#include "platform/window_backend.h"

#include <cstdint>
#include <vector>

union SDL_Event;

namespace Device
{
    class eSdlEventTranslator
    {
    public:
        // Appends the messages of one event (none for events the window does not use).
        void Translate(const SDL_Event& event, std::vector<Input::eWindowMessage>& out) const;
        // The virtual-key code of an SDL scan code, 0 for none.
        static int32_t VirtualKey(int32_t scancode);
    };
}
