#include "platform/stack_walker.h"

#define UNW_LOCAL_ONLY
#include <libunwind.h>

namespace Debug
{
    int eStackWalker::Capture(uint64_t* addresses, int maximum, int skip)
    {
        if (!addresses || maximum <= 0)
            return 0;
        constexpr int kMostFrames = 128;
        void* frames[kMostFrames];
        if (skip < 0)
            skip = 0;
        int wanted = maximum + skip + 1;  // + this function
        if (wanted > kMostFrames)
            wanted = kMostFrames;
        int count = unw_backtrace(frames, wanted);
        int first = skip + 1;
        int filled = 0;
        for (int i = first; i < count && filled < maximum; ++i)
            addresses[filled++] = reinterpret_cast<uint64_t>(frames[i]);
        return filled;
    }
}
