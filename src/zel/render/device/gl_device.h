// Helpers of the "gl45" device for tests, benchmarks and tools: the GL_RENDERER text, the count of errors
// GL reported through its debug output, waiting until every recorded command ran, and running code on
// the device thread (where the GL context is current).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Render
{
    class eHwDevice;
    class eHwResource;

    namespace Gl
    {
        // "GL_OUT_OF_MEMORY" and the other GL error and reset-status names.
        const char* ErrorText(uint32_t error);
        // Empty for devices other than "gl45".
        std::string RendererOf(eHwDevice* device);
        uint32_t DebugErrorCount(eHwDevice* device);
        void Finish(eHwDevice* device);
        void RunOnDeviceThread(eHwDevice* device, const std::function<void()>& task);
        // The GL name of a texture or surface once the device thread made it (0 before, and for other
        // objects); for code run on the device thread.
        uint32_t TextureName(eHwResource* texture);
    }
}
