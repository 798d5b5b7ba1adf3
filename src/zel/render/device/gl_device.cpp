// The helpers of gl_device.h: GL error names, and what tests, benchmarks and tools ask of a "gl45" device.
#include "zel/render/device/gl_device.h"

#include "zel/render/device/gl_hw_device.h"

namespace Render
{
    namespace Gl
    {
        const char* ErrorText(uint32_t error)
        {
            switch (error)
            {
            case GL_NO_ERROR: return "GL_NO_ERROR";
            case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
            case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
            case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
            case GL_STACK_OVERFLOW: return "GL_STACK_OVERFLOW";
            case GL_STACK_UNDERFLOW: return "GL_STACK_UNDERFLOW";
            case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
            case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
            case GL_CONTEXT_LOST: return "GL_CONTEXT_LOST";
            case GL_GUILTY_CONTEXT_RESET: return "GL_GUILTY_CONTEXT_RESET";
            case GL_INNOCENT_CONTEXT_RESET: return "GL_INNOCENT_CONTEXT_RESET";
            case GL_UNKNOWN_CONTEXT_RESET: return "GL_UNKNOWN_CONTEXT_RESET";
            default: return "GL_UNKNOWN_ERROR";
            }
        }

        std::string RendererOf(eHwDevice* device)
        {
            auto* d = dynamic_cast<GlDeviceDetail::eGlDevice*>(device);
            return d ? d->Thread().renderer : std::string();
        }

        uint32_t DebugErrorCount(eHwDevice* device)
        {
            auto* d = dynamic_cast<GlDeviceDetail::eGlDevice*>(device);
            return d ? d->Thread().debugErrors.load() : 0u;
        }

        void Finish(eHwDevice* device)
        {
            auto* d = dynamic_cast<GlDeviceDetail::eGlDevice*>(device);
            if (!d || !d->Immediate())
                return;
            d->Immediate()->FlushAndWait();
            d->Thread().Submit([] { glFinish(); });
            d->Thread().Sync();
        }

        uint32_t TextureName(eHwResource* texture)
        {
            eTextureCore* core = TextureCoreOf(texture);
            return core && core->native ? core->native->name : 0;
        }

        void RunOnDeviceThread(eHwDevice* device, const std::function<void()>& task)
        {
            auto* d = dynamic_cast<GlDeviceDetail::eGlDevice*>(device);
            if (!d)
                return;
            if (d->Immediate())
                d->Immediate()->Flush();
            ++BindingEpoch();
            d->Thread().Submit(task);
            d->Thread().Sync();
        }
    }
}
