#pragma once
// Weak links: a SoftLink points at a SoftLinkable without owning it, and becomes empty by itself
// when the target is destroyed. Queued work (posted dialog events, saved focus, the focus holders)
// refers to objects that may go away before the work runs; a link lets it find that out instead of
// touching freed memory.
//
// Each target keeps the list of links that point at it. The list is guarded by the target's lock
// word: the id of the thread holding it, taken with a compare-exchange (the same thread may take it
// again, so a link can be moved from inside a destructor that already holds it). Links themselves
// are used by one thread at a time, like any other plain value.

#include <atomic>
#include <cstdint>

namespace Core
{
    class SoftLinkBase;

    class SoftLinkable
    {
    public:
        SoftLinkable() = default;
        // A copy is another object: no link points at it yet.
        SoftLinkable(const SoftLinkable&) {}
        SoftLinkable& operator=(const SoftLinkable&) { return *this; }
        virtual ~SoftLinkable();

        // Empties every link that points here (the destructor does it too).
        void UnlinkAll();
        // Number of links pointing here (diagnostics and tests).
        uint32_t LinkCount() const;

    private:
        friend class SoftLinkBase;
        void Lock() const;
        void Unlock() const;

        SoftLinkBase* first = nullptr;
        mutable std::atomic<uint32_t> owner{0};
        mutable uint32_t depth = 0;
    };

    class SoftLinkBase
    {
    public:
        SoftLinkBase() = default;
        SoftLinkBase(const SoftLinkBase& other) { Attach(other.target); }
        SoftLinkBase& operator=(const SoftLinkBase& other)
        {
            if (this != &other)
                Attach(other.target);
            return *this;
        }
        ~SoftLinkBase() { Attach(nullptr); }

        void Reset() { Attach(nullptr); }
        bool Empty() const { return target == nullptr; }

    protected:
        void Attach(SoftLinkable* newTarget);
        SoftLinkable* target = nullptr;

    private:
        friend class SoftLinkable;
        SoftLinkBase* next = nullptr;
        SoftLinkBase* prev = nullptr;
    };

    // A typed link; T derives from SoftLinkable.
    template <class T>
    class SoftLink : public SoftLinkBase
    {
    public:
        SoftLink() = default;
        explicit SoftLink(T* object) { Set(object); }

        void Set(T* object) { Attach(object); }
        T* Get() const { return static_cast<T*>(target); }
        T* operator->() const { return Get(); }
        explicit operator bool() const { return target != nullptr; }
    };
}
