#pragma once
// The devices' process-wide services: the emergency stop, the unit constants check and the angle
// helpers that the camera, placement and compass share.

#include <cstdint>

namespace Device
{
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
