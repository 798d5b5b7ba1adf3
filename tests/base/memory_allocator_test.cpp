// The engine allocator under every new and delete: alignment, counts, the reallocation rules and
// the out-of-memory report that ends the process with exit code 2.
#include <gtest/gtest.h>

#include "base/memory_allocator.h"
#include "support/forked_child.h"

#include <cstdint>
#include <new>

namespace
{
    // Keeps the compiler from eliding allocations whose results are otherwise unused.
    void* volatile allocationSink = nullptr;

    bool AlignedTo(const void* block, uintptr_t alignment)
    {
        return reinterpret_cast<uintptr_t>(block) % alignment == 0;
    }
}

TEST(MemoryAllocator, ExistsBeforeAnyTestAndIsNative)
{
    auto* allocator = Core::Memory::CurrentAllocator();
    ASSERT_NE(allocator, nullptr);
    EXPECT_STREQ(allocator->Name(), "Native Memory Allocator");
    Core::Memory::InitMemoryAllocator();
    EXPECT_EQ(Core::Memory::CurrentAllocator(), allocator) << "a second init keeps the first allocator";
}

TEST(MemoryAllocator, AlignmentBySizeAndRequest)
{
    auto* allocator = Core::Memory::CurrentAllocator();
    struct Case
    {
        uint64_t size;
        uint32_t alignment;
        uintptr_t expected;
    };
    const Case cases[] = {{15, 0, 8}, {16, 0, 16}, {1, 0, 8}, {100, 64, 64}, {8, 256, 256}, {4096, 4096, 4096}};
    for (const Case& c : cases)
    {
        void* block = allocator->Allocate(c.size, c.alignment);
        EXPECT_TRUE(AlignedTo(block, c.expected)) << c.size << "/" << c.alignment;
        uint64_t usable = 0;
        EXPECT_TRUE(allocator->AllocationSize(block, usable));
        EXPECT_GE(usable, c.size);
        allocator->Free(block);
    }
    uint64_t unused = 0;
    EXPECT_FALSE(allocator->AllocationSize(nullptr, unused));
}

TEST(MemoryAllocator, ZeroSizedNewGivesDistinctBlocks)
{
    void* a = ::operator new(0);
    void* b = ::operator new(0);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(a, b);
    ::operator delete(a);
    ::operator delete(b);
    ::operator delete(nullptr);
}

TEST(MemoryAllocator, ReallocateRules)
{
    auto* allocator = Core::Memory::CurrentAllocator();
    void* fromNull = allocator->Reallocate(nullptr, 0, 0);
    EXPECT_NE(fromNull, nullptr) << "a null block reallocated to 0 bytes is a block";
    EXPECT_EQ(allocator->Reallocate(fromNull, 0, 0), nullptr) << "a block reallocated to 0 bytes is freed";

    auto* bytes = static_cast<unsigned char*>(allocator->Allocate(32, 64));
    for (int i = 0; i < 32; ++i)
        bytes[i] = static_cast<unsigned char>(i);
    auto* grown = static_cast<unsigned char*>(allocator->Reallocate(bytes, 5000, 64));
    EXPECT_TRUE(AlignedTo(grown, 64));
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(grown[i], i) << "contents kept up to the smaller size";
    allocator->Free(grown);
}

TEST(MemoryAllocator, GlobalOperatorsAreCounted)
{
    uint64_t allocations = Core::Memory::AllocationCount();
    uint64_t releases = Core::Memory::ReleaseCount();
    auto* values = new int[10];
    allocationSink = values;
    auto* aligned = new (std::align_val_t(128)) char[3];
    allocationSink = aligned;
    EXPECT_TRUE(AlignedTo(aligned, 128));
    delete[] values;
    ::operator delete[](aligned, std::align_val_t(128));
    EXPECT_GE(Core::Memory::AllocationCount() - allocations, 2u);
    EXPECT_GE(Core::Memory::ReleaseCount() - releases, 2u);

    Core::Memory::UpdateAllocationCounters();
    char* one = new char[1];
    allocationSink = one;
    Core::Memory::UpdateAllocationCounters();
    EXPECT_GE(Core::Memory::AllocationStatistics().allocationsSinceStep, 1u);
    delete[] one;
}

TEST(MemoryAllocator, FailedAllocationEndsTheProcessWithCodeTwoAndTheSize)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer ends the process itself on an allocation it cannot make";
#endif
    struct Case
    {
        const char* what;
        std::function<void()> allocate;
    };
    volatile size_t huge = size_t(1) << 62;
    const Case cases[] = {
        {"operator new", [&] { allocationSink = ::operator new(huge); }},
        {"CheckedMalloc", [&] { allocationSink = CheckedMalloc(huge); }},
        {"CheckedRealloc", [&] { allocationSink = CheckedRealloc(nullptr, huge); }},
    };
    for (const Case& c : cases)
    {
        KvBaseTest::eForkedResult result = KvBaseTest::RunForked(c.allocate);
        ASSERT_TRUE(result.exited) << c.what << ": signal " << result.signal << "\n" << result.output;
        EXPECT_EQ(result.exitCode, 2) << c.what << "\n" << result.output;
        EXPECT_NE(result.output.find("Failed to allocate memory.\nRequested 4611686018427387904 bytes. E=12 ("),
                  std::string::npos)
            << c.what << "\n" << result.output;
        EXPECT_NE(result.output.find(" (eMemory:104) @ ["), std::string::npos) << c.what << "\n" << result.output;
    }
}
