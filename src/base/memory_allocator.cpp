#include "base/memory_allocator.h"

#include "base/debug_output.h"
#include "base/fatal_error.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <new>
#include <typeinfo>

namespace Core::Memory
{
    namespace
    {
        eMemoryAllocator* currentAllocator = nullptr;
        std::atomic<uint64_t> allocationCounter{0};
        std::atomic<uint64_t> releaseCounter{0};
        eAllocationStatistics statistics;

        // The C heap already returns blocks aligned for any fundamental type (16 bytes here),
        // which covers the natural alignment; larger alignments take the aligned path.
        constexpr uint32_t kHeapAlignment = alignof(std::max_align_t);

        uint32_t EffectiveAlignment(uint64_t size, uint32_t requested)
        {
            uint32_t natural = size < 16 ? 8 : 16;
            return requested > natural ? requested : natural;
        }

        void* AlignedAllocation(uint64_t size, uint32_t alignment)
        {
            if (alignment <= kHeapAlignment)
                return std::malloc(size ? size : 1);
            void* block = nullptr;
            if (posix_memalign(&block, alignment, size ? size : 1) != 0)
                return nullptr;
            return block;
        }

        // Makes the allocator exist before the other static initialisers allocate.
        [[maybe_unused]] __attribute__((constructor(102))) void CreateAllocatorEarly()
        {
            InitMemoryAllocator();
        }

        eMemoryAllocator& Allocator()
        {
            if (__builtin_expect(currentAllocator == nullptr, 0))
                InitMemoryAllocator();
            return *currentAllocator;
        }

        char outOfMemoryReport[512];
    }

    void* eSystemMemoryObject::operator new(size_t size)
    {
        void* block = std::malloc(size);
        if (!block)
            ReportOutOfMemory(size);
        return block;
    }

    void eSystemMemoryObject::operator delete(void* block) noexcept
    {
        std::free(block);
    }

    const char* eMemoryAllocator::Name() const
    {
        return typeid(*this).name();
    }

    void eNativeMemoryAllocator::Initialize()
    {
        // The C heap of this platform needs no switch to a low-fragmentation mode.
    }

    void* eNativeMemoryAllocator::Allocate(uint64_t size, uint32_t alignment)
    {
        void* block = AlignedAllocation(size, EffectiveAlignment(size, alignment));
        if (!block)
            ReportOutOfMemory(size);
        return block;
    }

    void* eNativeMemoryAllocator::Reallocate(void* block, uint64_t size, uint32_t alignment)
    {
        if (block && size == 0)
        {
            std::free(block);
            return nullptr;
        }
        uint32_t effective = EffectiveAlignment(size, alignment);
        if (!block)
        {
            void* fresh = AlignedAllocation(size, effective);
            if (!fresh && size != 0)
                ReportOutOfMemory(size);
            return fresh;
        }
        if (effective <= kHeapAlignment)
        {
            void* moved = std::realloc(block, size);
            if (!moved)
                ReportOutOfMemory(size);
            return moved;
        }
        void* fresh = AlignedAllocation(size, effective);
        if (!fresh)
            ReportOutOfMemory(size);
        size_t old = malloc_usable_size(block);
        std::memcpy(fresh, block, old < size ? old : size);
        std::free(block);
        return fresh;
    }

    void eNativeMemoryAllocator::Free(void* block)
    {
        std::free(block);
    }

    bool eNativeMemoryAllocator::AllocationSize(void* block, uint64_t& size) const
    {
        if (!block)
            return false;
        size = malloc_usable_size(block);
        return true;
    }

    void InitMemoryAllocator()
    {
        if (currentAllocator)
            return;
        Core::Detail::EarlyDebugOutput("Initialize memory allocator\n");
        auto* allocator = new eNativeMemoryAllocator();
        allocator->Initialize();
        allocationCounter = 0;
        releaseCounter = 0;
        currentAllocator = allocator;
        std::atexit(ShutdownMemoryAllocator);
        std::locale::classic();
    }

    void ShutdownMemoryAllocator()
    {
        Core::Detail::EarlyDebugOutput("DeInitialize memory allocator\n");
        if (currentAllocator)
            currentAllocator->Shutdown();
    }

    eMemoryAllocator* CurrentAllocator()
    {
        return currentAllocator;
    }

    uint64_t AllocationCount() { return allocationCounter.load(std::memory_order_relaxed); }
    uint64_t ReleaseCount() { return releaseCounter.load(std::memory_order_relaxed); }

    void UpdateAllocationCounters()
    {
        uint32_t allocations = static_cast<uint32_t>(AllocationCount());
        uint32_t releases = static_cast<uint32_t>(ReleaseCount());
        statistics.allocationsSinceStep = allocations - statistics.allocationsAtLastStep;
        statistics.releasesSinceStep = releases - statistics.releasesAtLastStep;
        statistics.sum = statistics.allocationsSinceStep + statistics.releasesSinceStep;
        statistics.allocationsAtLastStep = allocations;
        statistics.releasesAtLastStep = releases;
    }

    const eAllocationStatistics& AllocationStatistics()
    {
        return statistics;
    }

    namespace
    {
        void* CountedAllocate(size_t size, uint32_t alignment)
        {
            allocationCounter.fetch_add(1, std::memory_order_relaxed);
            return Allocator().Allocate(size, alignment);
        }

        void CountedFree(void* block)
        {
            releaseCounter.fetch_add(1, std::memory_order_relaxed);
            Allocator().Free(block);
        }
    }
}

void ReportOutOfMemory(uint64_t requestedSize)
{
    int error = errno;
    using Core::Memory::outOfMemoryReport;
    std::snprintf(outOfMemoryReport, sizeof outOfMemoryReport, "Failed to allocate memory.\nRequested %zu bytes. E=%u (%s)",
                  static_cast<size_t>(requestedSize), static_cast<unsigned>(error), std::strerror(error));
    Core::Detail::EarlyDebugOutput(outOfMemoryReport);
    Core::Detail::EarlyDebugOutput("\n");
    FatalError(eReportPlace{"eMemory", 104}, outOfMemoryReport, APP_ERROR_OUT_OF_MEMORY);
}

void* CheckedMalloc(size_t size)
{
    void* block = std::malloc(size);
    if (!block)
        ReportOutOfMemory(size);
    return block;
}

void* CheckedRealloc(void* block, size_t size)
{
    void* moved = std::realloc(block, size);
    if (!moved)
        ReportOutOfMemory(size);
    return moved;
}

// The global operators: every new and delete of the program.
void* operator new(size_t size) { return Core::Memory::CountedAllocate(size, 0); }
void* operator new[](size_t size) { return Core::Memory::CountedAllocate(size, 0); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Core::Memory::CountedAllocate(size, 0); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Core::Memory::CountedAllocate(size, 0); }
void* operator new(size_t size, std::align_val_t alignment)
{
    return Core::Memory::CountedAllocate(size, static_cast<uint32_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment)
{
    return Core::Memory::CountedAllocate(size, static_cast<uint32_t>(alignment));
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return Core::Memory::CountedAllocate(size, static_cast<uint32_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return Core::Memory::CountedAllocate(size, static_cast<uint32_t>(alignment));
}

void operator delete(void* block) noexcept { Core::Memory::CountedFree(block); }
void operator delete[](void* block) noexcept { Core::Memory::CountedFree(block); }
void operator delete(void* block, size_t) noexcept { Core::Memory::CountedFree(block); }
void operator delete[](void* block, size_t) noexcept { Core::Memory::CountedFree(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Core::Memory::CountedFree(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Core::Memory::CountedFree(block); }
void operator delete(void* block, std::align_val_t) noexcept { Core::Memory::CountedFree(block); }
void operator delete[](void* block, std::align_val_t) noexcept { Core::Memory::CountedFree(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { Core::Memory::CountedFree(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { Core::Memory::CountedFree(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { Core::Memory::CountedFree(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { Core::Memory::CountedFree(block); }
