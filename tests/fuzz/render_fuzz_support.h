// What the fuzz programs of the renderer's readers share: the "null" render device as the global
// device, and a small picture for the textures an input names.
#pragma once

#include <memory>
#include <string>

#include "zel/render/device/hw_device.h"

namespace KvFuzz
{
    // Makes the "null" device the global render device for the life of the program.
    inline void UseNullRenderDevice()
    {
        static std::unique_ptr<Render::eHwDevice> device;
        device = Render::CreateRenderDevice("null", -1, 0);
        Render::eHwDeviceSettings settings;
        settings.width = 64;
        settings.height = 64;
        device->Init(settings);
        Render::RenderDevice = device.get();
    }

    // A 2 x 2 32-bit TGA, so that stage textures load real surfaces.
    inline std::string SmallTga()
    {
        std::string t(18, '\0');
        t[2] = 2;
        t[12] = 2;
        t[14] = 2;
        t[16] = 32;
        t[17] = 0x28;
        t.append(16, '\x7F');
        return t;
    }
}
