#pragma once
// Events of the render back end.

#include "base/event.h"

namespace Events
{
    // The render device releases its resources: receivers drop their device objects (targets,
    // materials) and make them again when they next need them.
    using cmRenderDeviceRelease = eGenericEvent<45>;
}
