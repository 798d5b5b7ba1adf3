#pragma once
// Events of the first GUI layer (ids 1000 and up).

#include "base/event.h"
#include "core/soft_link.h"
#include "device/device_events.h"

#include <cstdint>

class eDialog;

namespace Events::Dialog
{
    // Asks the dialog to lay its children out again.
    using cmDialogInvalidateLayout = eGenericEvent<1024>;
    using cmDialogClose = eGenericEvent<1025>;
    // The command value, dispatched through the dialog's mappings as a notification type.
    using cmDialogCommand = eGenericEvent<1026, int32_t>;
    // The receiver, type and code; posted to the sender. A receiver gone meanwhile gets nothing.
    using cmDialogNotify = eGenericEvent<1029, Core::SoftLink<eDialog>, int32_t, int32_t>;
    // The code and the sender.
    using cmDialogSelfNotify = eGenericEvent<1034, int32_t, Core::SoftLink<eDialog>>;
    using cmUpdateMousePosition = eGenericEvent<1038>;
    // The dialog's new modal bit, and the dialog.
    using cmDialogModal = eGenericEvent<1042, bool, eDialog*>;
    using cmKeyboardFocusChanged = eGenericEvent<1045>;
    // The point (the motion in the components at the screen edge), then dx and dy.
    using cmMouseOutOfScreen = eGenericEvent<1048, int32_t, int32_t, int32_t, int32_t>;
    using cmMouseInScreenFrame = eGenericEvent<1053, int32_t, int32_t>;
    using cmMouseWheel = eGenericEvent<1057, int32_t>;
    using cmOptionsKeysChanged = eGenericEvent<1126>;
    using cmDesktopSizeChanged = eGenericEvent<1131>;
}
