#pragma once
// Capture of the calling thread's return addresses (libunwind's local unwinder, which works from
// the unwind tables the build keeps; it is also usable from a signal handler).

#include <cstdint>

namespace Debug
{
    class eStackWalker
    {
    public:
        // Fills up to maximum return addresses of the caller's callers, leaving out the first
        // skip frames above the caller; returns the number filled.
        static int Capture(uint64_t* addresses, int maximum, int skip);
    };
}
