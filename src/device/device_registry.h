#pragma once
// The devices' process-wide services: the emergency stop, the unit constants check and the angle
// helpers that the camera, placement and compass share.

#include <cstdint>

namespace Device
{
    // The back-buffer size in force ({0, 0} until the screen device's first reset).
    struct eScreenSize
    {
        int32_t width = 0;
        int32_t height = 0;
    };
    eScreenSize& GetScreenSize();
    // The main window is active and not minimised (written by the window thread, read anywhere).
    bool IsMainWindowActive();
    void SetMainWindowActive(bool active);

    // Recomputes the derived unit constants from the base values at run time and compares them bit
    // for bit with those the code was compiled with (base/unit_constants.h, the one set); false and
    // a warning when one differs (a compiler contracting or reordering the float operations).
    bool InitUnitConstants();

    // The emergency stop of the error exit: the screen device, then the main window.
    void ShutdownDevices();
    // What the screen device and the window register for the emergency stop.
    void SetShutdownHandlers(void (*destroyScreen)(), void (*releaseWindow)());

    // [0, 2 pi) and [0, 360).
    void NormalizeRadians(float& angle);
    void NormalizeDegrees(float& angle);
    float HeadingToYaw(float angle);
    // The nearest multiple of the step (degrees) to the angle (radians); exactly half a step rounds
    // down. Angles below -2 pi are reduced with a floor modulo, so they snap like any other.
    float SnapAngle(float angle, float stepDegrees);
}
