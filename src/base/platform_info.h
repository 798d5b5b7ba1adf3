#pragma once
// What the engine knows about the machine: processor, operating system, graphics adapter,
// memory, the user's name and system error texts, printed by the launch log and crash reports.
// Also the floating-point mode of the simulation: every thread that computes synchronised state
// runs with all floating-point exceptions masked, rounding to nearest, and denormal inputs and
// results flushed to zero, so that every machine computes the same bits.

#include <cstdint>
#include <string>

namespace Platform
{
    // The user's name, filled by Init; empty until then or when the query fails.
    extern std::string WindowsUserName;

    void Init();
    std::string CpuBrandName();
    std::string OsVersionName();
    // The render device's adapter description, "Unknown" while no device exists.
    std::string VideoAdapterName();
    // The render layer installs where the adapter name comes from (null when the device is gone).
    void SetVideoAdapterNameSource(std::string (*source)());
    // SystemErrorText (the text of an error number) is the platform layer's (platform/thread.h).
    uint64_t TotalPhysicalMemory();
    constexpr bool Is64BitProcess() { return true; }
    constexpr bool Is64BitSystem() { return true; }

    // MXCSR bits of the simulation mode.
    constexpr uint32_t kFpExceptionMasks = 0x1F80;  // invalid, denormal, zero divide, overflow, underflow, inexact
    constexpr uint32_t kFpRoundingMask = 0x6000;    // 00 = to nearest
    constexpr uint32_t kFpFlushToZero = 0x8000;
    constexpr uint32_t kFpDenormalsAreZero = 0x0040;
    // Applies the simulation mode to the calling thread; the status flags are left alone.
    void SetSimulationFpMode();
}
