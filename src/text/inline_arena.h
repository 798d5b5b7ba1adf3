#pragma once
// eInlineArenaAllocator: an allocator over an arena that lives inside the owning object, so the
// common small name or list costs no heap allocation. One block lives in the arena at a time; every
// further or larger block comes from the heap. Containers that use it must never hand their buffer
// to another owner: owners copy element-wise on copy and move (the allocator does not propagate).
#include <cstddef>
#include <new>
#include <type_traits>

template <typename T, size_t N>
struct eInlineArena
{
    alignas(alignof(std::max_align_t)) unsigned char bytes[N * sizeof(T)];
    bool inUse = false;
};

template <typename T, size_t N>
class eInlineArenaAllocator
{
public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::false_type;
    using propagate_on_container_move_assignment = std::false_type;
    using propagate_on_container_swap = std::false_type;
    using is_always_equal = std::false_type;

    template <typename U>
    struct rebind
    {
        using other = eInlineArenaAllocator<U, N>;
    };

    template <typename A>
    explicit eInlineArenaAllocator(A& arena) noexcept
        : bytes_(arena.bytes), size_(sizeof(arena.bytes)), inUse_(&arena.inUse)
    {
    }
    template <typename U>
    eInlineArenaAllocator(const eInlineArenaAllocator<U, N>& other) noexcept
        : bytes_(other.bytes_), size_(other.size_), inUse_(other.inUse_)
    {
    }

    T* allocate(size_t n)
    {
        if (!*inUse_ && n * sizeof(T) <= size_ && alignof(T) <= alignof(std::max_align_t))
        {
            *inUse_ = true;
            return reinterpret_cast<T*>(bytes_);
        }
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }

    void deallocate(T* p, size_t) noexcept
    {
        if (reinterpret_cast<unsigned char*>(p) == bytes_)
            *inUse_ = false;
        else
            ::operator delete(p);
    }

    bool InArena(const void* p) const { return p == bytes_; }

    template <typename U>
    bool operator==(const eInlineArenaAllocator<U, N>& other) const noexcept { return bytes_ == other.bytes_; }

private:
    template <typename, size_t> friend class eInlineArenaAllocator;
    unsigned char* bytes_;
    size_t size_;
    bool* inUse_;
};
