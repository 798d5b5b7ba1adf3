#pragma once
// The engine's memory allocator. Every global new and delete of the program goes through one
// process-wide allocator object, a thin layer over the C run-time heap: it gives every block a
// minimum alignment (8 below 16 bytes, 16 from 16 bytes on, more when asked), counts allocations
// and releases, and turns every failed allocation into the fatal "Failed to allocate memory."
// (exit code 2): allocation never returns null to its caller and never throws.
//
// CheckedMalloc/CheckedRealloc (freed with free) serve the few structures that take their memory
// straight from the C heap; eSystemMemoryObject is the base of objects that must exist before
// (or without) the engine allocator.

#include <cstddef>
#include <cstdint>

namespace Core::Memory
{
    struct eSystemMemoryObject
    {
        virtual ~eSystemMemoryObject() = default;
        static void* operator new(size_t size);
        static void operator delete(void* block) noexcept;
    };

    class eMemoryAllocator : public eSystemMemoryObject
    {
    public:
        ~eMemoryAllocator() override = default;
        virtual void Initialize() {}
        virtual void Shutdown() {}
        virtual const char* Name() const;
        virtual void* Allocate(uint64_t size, uint32_t alignment) = 0;
        virtual void* Reallocate(void* block, uint64_t size, uint32_t alignment) = 0;
        virtual void Free(void* block) = 0;
        virtual void OnFrameStatistics() {}
        virtual void OnSecondHook() {}
        virtual bool AllocationSize(void* block, uint64_t& size) const { return false; }
    };

    class eNativeMemoryAllocator final : public eMemoryAllocator
    {
    public:
        void Initialize() override;
        const char* Name() const override { return "Native Memory Allocator"; }
        void* Allocate(uint64_t size, uint32_t alignment) override;
        void* Reallocate(void* block, uint64_t size, uint32_t alignment) override;
        void Free(void* block) override;
        bool AllocationSize(void* block, uint64_t& size) const override;
    };

    struct eAllocationStatistics
    {
        uint32_t allocationsAtLastStep = 0;
        uint32_t releasesAtLastStep = 0;
        uint32_t allocationsSinceStep = 0;
        uint32_t releasesSinceStep = 0;
        uint32_t sum = 0;
    };

    // Creates the allocator once; later calls do nothing.
    void InitMemoryAllocator();
    void ShutdownMemoryAllocator();
    eMemoryAllocator* CurrentAllocator();

    // Counters of every global new and delete since the allocator was made.
    uint64_t AllocationCount();
    uint64_t ReleaseCount();
    // End-of-frame step of the statistics (run by "main_loop").
    void UpdateAllocationCounters();
    const eAllocationStatistics& AllocationStatistics();
}

// Fatal "Failed to allocate memory." with the requested size; does not return.
[[noreturn]] void ReportOutOfMemory(uint64_t requestedSize);
void* CheckedMalloc(size_t size);
void* CheckedRealloc(void* block, size_t size);
