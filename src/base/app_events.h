#pragma once
// The application's events (ids below 1000) and the frame events that drive the engine.

#include "base/event.h"

namespace Events
{
    using cmQuit = eGenericEvent<9>;
    using cmQuitWithConfirm = eGenericEvent<10>;
    using cmQuitQuery = eGenericEvent<11, bool>;
    using cmShutdownStart = eGenericEvent<14>;
    using cmShutdownFinish = eGenericEvent<15>;
    using cmShutdownLock = eGenericEvent<16, int32_t>;
    using cmAppStarted = eGenericEvent<19, bool>;
    using cmFramePrepare = eGenericEvent<22>;
    using cmFrameStart = eGenericEvent<23, uint32_t>;
    using cmFrameRoEnd = eGenericEvent<26, uint32_t>;
    using cmFrameRwStart = eGenericEvent<29, uint32_t>;
    using cmFrameEnd = eGenericEvent<32, uint32_t>;
    using cmFrameFinallyQuant = eGenericEvent<35, uint32_t>;
    using cmFrameFinallyRender = eGenericEvent<38, uint32_t>;
    using cmFrameUpdateStats = eGenericEvent<41, uint32_t>;
    using cmRenderDeviceAcquire = eGenericEvent<44>;
    using cmRenderDeviceRelease = eGenericEvent<45>;
    using cmRenderDeviceCreate = eGenericEvent<46>;
    using cmRenderDeviceDestroy = eGenericEvent<47>;
    using cmKeyboardLayoutChanged = eGenericEvent<49, uint64_t>;
    using cmSoundDeviceInit = eGenericEvent<53>;
    using cmSoundDeviceUpdate = eGenericEvent<54>;
    using cmSoundDeviceDone = eGenericEvent<55>;
    using cmOnWindowActive = eGenericEvent<57, bool>;
    using cmRegistryInit = eGenericEvent<60>;
}

namespace Events::Steam
{
    // Sent first in every frame, after the store platform has run its callbacks.
    using cmSteamProcessCallbacks = eGenericEvent<2022>;
}
