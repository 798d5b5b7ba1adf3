#pragma once
// Events of the devices that the GUI and the renderer follow.

#include "base/event.h"

namespace Events
{
    // The main window may (true) or may not be resized by the user (loading pages forbid it).
    using cmWindowResizeStateChange = eGenericEvent<1118, bool>;
}

namespace Events::Dialog
{
    // Around every reset of the screen's device.
    using cmSetScreenModeBegin = eGenericEvent<1039>;
    using cmSetScreenModeEnd = eGenericEvent<1040>;
}
