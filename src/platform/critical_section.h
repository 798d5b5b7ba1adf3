#pragma once
// The engine's lock: re-entrant for the thread that holds it, as the engine's code relies on
// (a holder may take it again and must release it as often).

#include <mutex>

namespace Platform
{
    class eCriticalSection
    {
    public:
        void Enter() { mutex.lock(); }
        bool TryEnter() { return mutex.try_lock(); }
        void Leave() { mutex.unlock(); }

        // Lets std::lock_guard and std::unique_lock take it.
        void lock() { mutex.lock(); }
        bool try_lock() { return mutex.try_lock(); }
        void unlock() { mutex.unlock(); }

    private:
        std::recursive_mutex mutex;
    };

    // Holds a critical section for the span of a scope.
    class eLock
    {
    public:
        explicit eLock(eCriticalSection& section) : section(section) { section.Enter(); }
        ~eLock() { section.Leave(); }
        eLock(const eLock&) = delete;
        eLock& operator=(const eLock&) = delete;

    private:
        eCriticalSection& section;
    };
}
