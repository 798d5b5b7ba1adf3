#include "base/platform_info.h"

#include "core/debug_print.h"
#include "platform/system_info.h"

#include <atomic>

namespace Platform
{
    std::string WindowsUserName;

    namespace
    {
        std::atomic<std::string (*)()> videoAdapterNameSource{nullptr};
    }

    void Init()
    {
        DebugPrint("Platform::Init()");
        std::string name = QueryUserName();
        if (!name.empty())
            WindowsUserName = name;
    }

    std::string CpuBrandName()
    {
        return ReadCpuBrand();
    }

    std::string OsVersionName()
    {
        return ReadOsVersionText();
    }

    void SetVideoAdapterNameSource(std::string (*source)())
    {
        videoAdapterNameSource = source;
    }

    std::string VideoAdapterName()
    {
        if (auto source = videoAdapterNameSource.load())
            return source();
        return "Unknown";
    }

    uint64_t TotalPhysicalMemory()
    {
        return PhysicalMemoryBytes();
    }

    void SetSimulationFpMode()
    {
        uint32_t csr = ReadFpControl();
        csr &= ~(kFpExceptionMasks | kFpRoundingMask | kFpFlushToZero | kFpDenormalsAreZero);
        csr |= kFpExceptionMasks | kFpFlushToZero | kFpDenormalsAreZero;
        WriteFpControl(csr);
    }
}
