#pragma once
// What the system says about the machine and the user: processor brand, kernel and distribution,
// physical memory, the user's name, error texts, and the floating-point control of the SSE unit.

#include <cstdint>
#include <string>

namespace Platform
{
    // The processor's brand string from CPUID 0x80000002..4, trimmed; empty when not offered.
    std::string ReadCpuBrand();

    // "<sysname> <release> (<PRETTY_NAME>)", e.g. "Linux 6.1.0 (Debian GNU/Linux 12 (bookworm))";
    // without an os-release name, only "<sysname> <release>"; "Unknown" without uname.
    std::string ReadOsVersionText();
    std::string FormatOsVersionText(const std::string& sysname, const std::string& release,
                                    const std::string& osReleaseFile);

    // Total physical memory in bytes (0 when unknown).
    uint64_t PhysicalMemoryBytes();

    // The name of the user that runs the process (password database, else $USER); empty on failure.
    std::string QueryUserName();

    // The SSE control and status register (MXCSR) of the calling thread.
    uint32_t ReadFpControl();
    void WriteFpControl(uint32_t value);
}
