#pragma once
// Per-thread instances of a type: each thread gets its own, made on its first Get and kept until
// the storage itself is destroyed (not when the thread ends); every instance is also listed, so
// that the storage can destroy all of them, whichever thread made them.

#include "core/critical_resource.h"
#include "core/report.h"
#include "platform/thread_local_slot.h"

#include <functional>
#include <string>
#include <vector>

template <class T>
class eThreadStorage
{
public:
    using eFactory = std::function<T*()>;
    using eDestroyer = std::function<void(T*)>;

    explicit eThreadStorage(eFactory factory = nullptr, eDestroyer destroyer = nullptr)
        : factory(factory ? std::move(factory) : eFactory([] { return new T(); })),
          destroyer(destroyer ? std::move(destroyer) : eDestroyer([](T* instance) { delete instance; }))
    {
        if (int error = slot.Allocate(); error != 0)
            FatalErrorString(eReportPlace{"eThreadLocal", 15}, "Thread Storage Overflow : " + std::to_string(error), APP_ERROR);
    }

    virtual ~eThreadStorage()
    {
        std::vector<T*>& list = instances.Lock();
        for (T* instance : list)
            Destroy(instance);
        list.clear();
        instances.Unlock();
        slot.Free();
    }

    eThreadStorage(const eThreadStorage&) = delete;
    eThreadStorage& operator=(const eThreadStorage&) = delete;

    // The calling thread's instance; null only when the factory gave null.
    T* Get()
    {
        if (void* held = slot.Get())
            return static_cast<T*>(held);
        T* instance = Create();
        if (!instance)
            return nullptr;
        OnCreated(instance);
        instances.Lock().push_back(instance);
        instances.Unlock();
        slot.Set(instance);
        return instance;
    }

    // Every instance made so far, in order of creation (for tests and diagnostics).
    size_t InstanceCount()
    {
        size_t count = instances.Lock().size();
        instances.Unlock();
        return count;
    }

protected:
    virtual T* Create() { return factory(); }
    virtual void OnCreated(T*) {}
    virtual void Destroy(T* instance) { destroyer(instance); }

private:
    Platform::eThreadLocalSlot slot;
    eFactory factory;
    eDestroyer destroyer;
    eCriticalResource<std::vector<T*>> instances;
};
