#include "zel/render/device/adapters.h"

#include <memory>

#include "core/debug_print.h"
#include "base/debug_stack.h"
#include "zel/render/device/gl_device_thread.h"

namespace Render
{
    namespace AdaptersDetail
    {
        std::vector<eAdapterRecord>& Cache()
        {
            static std::vector<eAdapterRecord> cache;
            return cache;
        }
        std::u16string Widen(const std::string& text)
        {
            return std::u16string(text.begin(), text.end());
        }
    }

    const std::vector<eAdapterRecord>& GetAdapters(bool rebuild)
    {
        auto& cache = AdaptersDetail::Cache();
        if (!cache.empty() && !rebuild)
            return cache;
        Core::eScope scope("dx:get_adapters");
        cache.clear();
        DebugPrint("Enumerating available adapters: ");
        auto thread = std::make_shared<Gl::eDeviceThread>();
        std::string error;
        if (thread->Start(error))
        {
            std::string name = thread->renderer;
            thread->Stop();
            Core::eScope enumScope("dx:enum_adapters");
            eAdapterRecord record;
            record.index = 0;
            record.name = AdaptersDetail::Widen(name);
            DebugPrint("Adapter #%d: '%s' (vid: 0x%02x, did: 0x%02x)", 0, name.c_str(), 0, 0);
            // Headless runs have one virtual display.
            record.outputs.push_back({0, u"headless"});
            DebugPrint("> Output #%d: '%s' (d: %d, coord: {%d:%d %d:%d}, mon: 0x%02x)", 0, "headless", 1, 0, 0, 1920,
                       1080, 0);
            cache.push_back(std::move(record));
        }
        else
            thread->Stop();
        return cache;
    }

    const eAdapterRecord* FindAdapter(const std::u16string& name)
    {
        for (auto& a : GetAdapters(false))
            if (a.name == name)
                return &a;
        return nullptr;
    }

    const eAdapterRecord& GetDefaultAdapter()
    {
        static const eAdapterRecord empty;
        for (auto& a : GetAdapters(false))
            if (!a.outputs.empty())
                return a;
        return empty;
    }
}
