// The graphics adapters the video options and the window code offer. Here an adapter is a GL renderer
// reached through EGL (llvmpipe counts: on these machines it is all there is); its outputs are the
// displays of the run mode (one virtual display when headless).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Render
{
    struct eAdapterOutput
    {
        uint32_t index = 0;
        std::u16string name;
    };

    struct eAdapterRecord
    {
        uint32_t index = 0;
        std::u16string name;
        std::vector<eAdapterOutput> outputs;
    };

    // The cached list; built (inside the debug scope "dx:get_adapters") when empty or when asked.
    const std::vector<eAdapterRecord>& GetAdapters(bool rebuild);
    // The record whose name equals the text exactly, or null.
    const eAdapterRecord* FindAdapter(const std::u16string& name);
    // The first record with outputs, or a static empty record (index 0, no name, no outputs).
    const eAdapterRecord& GetDefaultAdapter();
}
