#pragma once
// Intrusive reference counting for shared engine objects. The count lives in the object; any
// thread adds and drops references with atomic operations. Only an object made by
// eReferenced::New is owned: it starts with its creator's reference and is deleted when the last
// one goes (or, when marked deferred, queued and deleted by "main_loop" after the frame's threads
// are done, DeleteDeferredObjects). Static, member, stack and copied objects start at 0 and are
// never deleted by their count.
//
// Ownership is marked by New itself, after construction, so no other object made in the same
// expression can take it over; a plain `new` of a counted class does not compile.
//
//     eMesh* mesh = eReferenced::New<eMesh>(args...);   // count 1, owned
//     mesh->Release();                                    // deleted (or queued when deferred)

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

class eReferenced
{
public:
    static constexpr uint16_t kOwned = 1;
    static constexpr uint16_t kDeferred = 2;

    eReferenced() = default;
    eReferenced(const eReferenced&) : count(0), flags(0) {}
    eReferenced& operator=(const eReferenced&) { return *this; }
    virtual ~eReferenced() = default;
    virtual void ReservedHook1() {}
    virtual void ReservedHook2() {}

    template <class T, class... Args>
    static T* New(Args&&... args)
    {
        T* object = new T(std::forward<Args>(args)...);
        object->MarkOwned();
        return object;
    }

    void AddRef()
    {
        int32_t now = count.fetch_add(1, std::memory_order_relaxed) + 1;
        if (now > 0x7FFFFFFE)
            ReportOverflow();
    }

    void Release()
    {
        int32_t previous = count.fetch_sub(1, std::memory_order_acq_rel);
        if (previous == 1 && (flags & kOwned))
        {
            if (flags & kDeferred)
                ReleaseDeferred(this);
            else
                delete this;
        }
    }

    int32_t RefCount() const { return count.load(std::memory_order_relaxed); }
    uint16_t Flags() const { return flags; }
    bool IsOwned() const { return flags & kOwned; }
    // Deletion at zero waits for DeleteDeferredObjects (meshes, materials, views, sprites).
    void SetDeferred() { flags |= kDeferred; }

    static void ReleaseDeferred(eReferenced* object);

    static void operator delete(void* block) { ::operator delete(block); }
    static void operator delete(void* block, std::align_val_t alignment) { ::operator delete(block, alignment); }

protected:
    // Lets a derived class start from a known count (the overflow limit is tested this way).
    void SetRefCount(int32_t value) { count.store(value, std::memory_order_relaxed); }

private:
    static void* operator new(size_t size) { return ::operator new(size); }
    // Without this form a class aligned beyond the default would silently get the plain one.
    static void* operator new(size_t size, std::align_val_t alignment) { return ::operator new(size, alignment); }
    static void* operator new[](size_t size) = delete;

    // Adds the creator's reference to those the constructor may have taken.
    void MarkOwned()
    {
        flags |= kOwned;
        AddRef();
    }
    [[noreturn]] static void ReportOverflow();

    std::atomic<int32_t> count{0};
    uint16_t flags = 0;

};

// Deletes the objects whose deferred deletion was requested so far; objects released meanwhile
// wait for the next call.
void DeleteDeferredObjects();
// Turns deferral off for good (later releases delete at once), then deletes what is queued.
void StopDeferredRelease();
// Switches deferral on again, for a further run of the engine in the same process (tests, tools).
void ResumeDeferredRelease();
// Objects waiting in the deferred list.
size_t DeferredObjectCount();
