#pragma once
// Alternate signal stacks: a fault signal is taken on a stack of its own, so that even a thread
// whose stack has run out can still be reported. Every thread the engine starts (Platform::eThread)
// gets one when it starts; the process's first thread asks for its own. The stack is given back
// when the thread ends.

#include <cstdint>

namespace Platform
{
    // 512 KiB (only the pages touched take memory) above a guard page; nothing when the calling
    // thread has one already.
    void PrepareSignalStack();
    // The calling thread's own stack as recorded by PrepareSignalStack (0 and 0 before). Reads
    // plain thread-local values only, so a signal handler may call it.
    void ThreadStackBounds(uint64_t& low, uint64_t& high);
}
