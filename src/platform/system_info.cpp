#include "platform/system_info.h"

#include <cpuid.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>
#include <xmmintrin.h>

namespace Platform
{
    std::string ReadCpuBrand()
    {
        char buffer[64] = {};
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        if (!__get_cpuid(0x80000000u, &eax, &ebx, &ecx, &edx))
            return {};
        unsigned highest = eax;
        for (unsigned function = 0x80000002u; function <= 0x80000004u && function <= highest; ++function)
        {
            unsigned regs[4] = {};
            __get_cpuid(function, &regs[0], &regs[1], &regs[2], &regs[3]);
            std::memcpy(buffer + (function - 0x80000002u) * 16, regs, sizeof regs);
        }
        buffer[63] = 0;
        std::string text(buffer);
        size_t first = text.find_first_not_of(" \t\r\n");
        if (first == std::string::npos)
            return {};
        size_t last = text.find_last_not_of(" \t\r\n");
        return text.substr(first, last - first + 1);
    }

    std::string FormatOsVersionText(const std::string& sysname, const std::string& release,
                                    const std::string& osReleaseFile)
    {
        if (sysname.empty())
            return "Unknown";
        // "<name> <service pack> build <n>": the distribution's name (else the system's), no
        // service pack on this system (so two blanks), and the kernel release as the build.
        std::string name = sysname;
        std::istringstream lines(osReleaseFile);
        std::string line;
        while (std::getline(lines, line))
        {
            if (line.rfind("PRETTY_NAME=", 0) != 0)
                continue;
            std::string value = line.substr(12);
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            if (!value.empty())
                name = value;
            break;
        }
        return name + "  build " + release;
    }

    std::string ReadOsVersionText()
    {
        utsname names{};
        if (uname(&names) != 0)
            return "Unknown";
        std::ifstream in("/etc/os-release");
        if (!in)
            in.open("/usr/lib/os-release");
        std::ostringstream text;
        if (in)
            text << in.rdbuf();
        return FormatOsVersionText(names.sysname, names.release, text.str());
    }

    uint64_t PhysicalMemoryBytes()
    {
        struct sysinfo info{};
        if (sysinfo(&info) != 0)
            return 0;
        return static_cast<uint64_t>(info.totalram) * info.mem_unit;
    }

    std::string QueryUserName()
    {
        passwd entry{};
        passwd* found = nullptr;
        std::vector<char> buffer(16384);
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
            return found->pw_name;
        const char* user = std::getenv("USER");
        return user ? user : "";
    }

    uint32_t ReadFpControl()
    {
        return _mm_getcsr();
    }

    void WriteFpControl(uint32_t value)
    {
        _mm_setcsr(value);
    }
}
