#pragma once
// A value shared between threads together with its own re-entrant lock: Lock hands out the
// value, Unlock ends the access. The holder may lock again; each Lock needs its Unlock.

#include "platform/critical_section.h"

#include <cstdint>
#include <utility>

template <class T>
class eCriticalResource
{
public:
    eCriticalResource() = default;
    template <class... Args>
    explicit eCriticalResource(std::in_place_t, Args&&... args) : value(std::forward<Args>(args)...)
    {
    }
    virtual ~eCriticalResource() = default;
    eCriticalResource(const eCriticalResource&) = delete;
    eCriticalResource& operator=(const eCriticalResource&) = delete;

    virtual T& Lock()
    {
        lock.Enter();
        ++depth;
        current = &value;
        return value;
    }

    virtual void Unlock()
    {
        if (--depth == 0)
            current = nullptr;
        lock.Leave();
    }

    // The value while the calling thread holds the lock, otherwise null (read under the lock).
    T* Current() const { return current; }
    int64_t Depth() const { return depth; }

private:
    T value{};
    T* current = nullptr;
    int64_t depth = 0;
    Platform::eCriticalSection lock;
};

// Locks a resource for the span of a scope.
template <class T>
class eCriticalResourceLock
{
public:
    explicit eCriticalResourceLock(eCriticalResource<T>& resource) : resource(resource), value(resource.Lock()) {}
    ~eCriticalResourceLock() { resource.Unlock(); }
    eCriticalResourceLock(const eCriticalResourceLock&) = delete;
    eCriticalResourceLock& operator=(const eCriticalResourceLock&) = delete;

    T& operator*() { return value; }
    T* operator->() { return &value; }

private:
    eCriticalResource<T>& resource;
    T& value;
};
