#include "zel/render/render_states.h"

#include "zel/render/device/hw_device.h"

#include <mutex>

namespace Render
{
    namespace
    {
        struct eStates
        {
            std::mutex lock;
            eHwStateDepthStencil* depth[3] = {};
            eHwDevice* device = nullptr;
        };
        eStates& States()
        {
            static eStates states;
            return states;
        }
    }

    void CreateSharedStates()
    {
        eStates& s = States();
        std::lock_guard guard(s.lock);
        s.device = RenderDevice;
        if (!s.device)
            return;
        for (int32_t mode = 0; mode < 3; ++mode)
        {
            eHwDepthStencilDesc desc;
            desc.depthFunction = mode == 0 ? 0 : 4;  // less or equal
            desc.depthWrite = mode == 2;
            s.depth[mode] = s.device->CreateStateDepthStencil(desc);
        }
        s.device->DeclareConstantsVertex(eHwConstantHandle{0, kVertexRegisters});
        s.device->DeclareConstantsPixel(eHwConstantHandle{0, kPixelRegisters});
    }

    void ReleaseSharedStates()
    {
        eStates& s = States();
        std::lock_guard guard(s.lock);
        for (eHwStateDepthStencil*& state : s.depth)
        {
            if (state)
                state->Release();
            state = nullptr;
        }
        if (s.device)
        {
            s.device->RemoveConstantsVertex(eHwConstantHandle{0, kVertexRegisters});
            s.device->RemoveConstantsPixel(eHwConstantHandle{0, kPixelRegisters});
        }
        s.device = nullptr;
    }

    eHwStateDepthStencil* SharedDepthState(int32_t mode)
    {
        eStates& s = States();
        std::lock_guard guard(s.lock);
        return mode >= 0 && mode < 3 ? s.depth[mode] : nullptr;
    }
}
