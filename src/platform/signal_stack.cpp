#include "platform/signal_stack.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>

namespace Platform
{
    namespace SignalStackDetail
    {
        // The crash report is built on this stack (texts, files, the dump service's requests), so
        // it is far larger than a bare signal handler needs; the guard page below it turns an
        // overflow of the report itself into a plain end instead of writing over other memory.
        constexpr size_t kStackSize = 512 * 1024;
        constexpr size_t kGuardSize = 4096;

        // Read by signal handlers: plain values, so that touching them runs no thread-local
        // construction.
        thread_local void* memory = nullptr;
        thread_local uint64_t stackLow = 0;
        thread_local uint64_t stackHigh = 0;

        struct eRelease
        {
            ~eRelease()
            {
                if (!memory)
                    return;
                stack_t off{};
                off.ss_flags = SS_DISABLE;
                sigaltstack(&off, nullptr);
                munmap(memory, kStackSize + kGuardSize);
                memory = nullptr;
            }
        };
        thread_local eRelease release;
    }

    void PrepareSignalStack()
    {
        using namespace SignalStackDetail;
        if (memory)
            return;
        (void)&release;   // constructed now, so that its destructor runs when the thread ends
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0)
        {
            void* base = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attributes, &base, &size) == 0)
            {
                stackLow = reinterpret_cast<uintptr_t>(base);
                stackHigh = stackLow + size;
            }
            pthread_attr_destroy(&attributes);
        }
        const size_t total = kStackSize + kGuardSize;
        void* block = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (block == MAP_FAILED)
            return;
        mprotect(block, kGuardSize, PROT_NONE);
        stack_t alternate{};
        alternate.ss_sp = static_cast<char*>(block) + kGuardSize;
        alternate.ss_size = kStackSize;
        if (sigaltstack(&alternate, nullptr) != 0)
        {
            munmap(block, total);
            return;
        }
        memory = block;
    }

    void ThreadStackBounds(uint64_t& low, uint64_t& high)
    {
        low = SignalStackDetail::stackLow;
        high = SignalStackDetail::stackHigh;
    }
}
