// The built-in render devices: "null" (draws nothing) and "gl45" (OpenGL 4.5 core through EGL). Both
// register on first use of the registry, since a static library would drop an unreferenced
// registration object.
#pragma once

namespace Render
{
    void RegisterNullDevice();
    void RegisterGlDevice();
    void RegisterBuiltInDevices();
}
