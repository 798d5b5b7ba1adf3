#include "platform/perf_counter.h"

#include <ctime>

namespace Platform
{
    namespace
    {
        int64_t MonotonicNanoseconds()
        {
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
        }

        int64_t ProcessStartNanoseconds()
        {
            static const int64_t start = MonotonicNanoseconds();
            return start;
        }

        // Pins the start early in static initialisation rather than at the first reading.
        [[maybe_unused]] __attribute__((constructor(101))) void PinPerfCounterStart()
        {
            ProcessStartNanoseconds();
        }
    }

    int64_t PerfCounter()
    {
        return (MonotonicNanoseconds() - ProcessStartNanoseconds()) / 100;
    }
}
