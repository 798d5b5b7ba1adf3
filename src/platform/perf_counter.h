#pragma once
// The performance counter: 10 MHz ticks counted from the start of the process, so that
// "ticks x 10000 / ticks per millisecond" stays far from the 64-bit limit (years of run time,
// whatever the machine's uptime).

#include <cstdint>

namespace Platform
{
    constexpr int64_t kPerfFrequency = 10'000'000;

    int64_t PerfCounter();
    inline int64_t PerfFrequency() { return kPerfFrequency; }
}
