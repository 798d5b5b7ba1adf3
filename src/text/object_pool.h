#pragma once
// eObjectPool: a pool of heap objects shared between threads (the formatter's scratch buffers, the
// case maps). Objects are taken last in, first out from a free list guarded by a lock; the live and
// taken counts are atomic. A lease remembers its pool through a weak reference, so an object given
// back after the pool was destroyed at exit is simply deleted.
#include <atomic>
#include <climits>
#include <memory>
#include <mutex>
#include <vector>

template <typename T>
class eObjectPool
{
public:
    class eLease
    {
    public:
        eLease() = default;
        eLease(std::weak_ptr<eObjectPool*> pool, T* object) : pool_(std::move(pool)), object_(object) {}
        eLease(eLease&& other) noexcept : pool_(std::move(other.pool_)), object_(other.object_) { other.object_ = nullptr; }
        eLease& operator=(eLease&& other) noexcept
        {
            if (this != &other)
            {
                Release();
                pool_ = std::move(other.pool_);
                object_ = other.object_;
                other.object_ = nullptr;
            }
            return *this;
        }
        eLease(const eLease&) = delete;
        eLease& operator=(const eLease&) = delete;
        ~eLease() { Release(); }

        T* Get() const { return object_; }
        T* operator->() const { return object_; }
        explicit operator bool() const { return object_ != nullptr; }

        void Release()
        {
            if (!object_)
                return;
            if (auto cell = pool_.lock())
                (*cell)->Return(object_);
            else
                delete object_;
            object_ = nullptr;
        }

    private:
        std::weak_ptr<eObjectPool*> pool_;
        T* object_ = nullptr;
    };

    eObjectPool(int initialCount, int liveLimit = INT_MAX, int idleLimit = 128)
        : self_(std::make_shared<eObjectPool*>(this)), liveLimit_(liveLimit), idleLimit_(idleLimit)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int i = 0; i < initialCount; ++i)
        {
            free_.push_back(new T());
            ++live_;
        }
    }

    virtual ~eObjectPool()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (T* object : free_)
        {
            --live_;
            delete object;
        }
        free_.clear();
        self_.reset();
    }

    eObjectPool(const eObjectPool&) = delete;
    eObjectPool& operator=(const eObjectPool&) = delete;

    // Null only when the live limit is reached.
    eLease Take()
    {
        T* object = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!free_.empty())
            {
                object = free_.back();
                free_.pop_back();
            }
        }
        if (object)
            ++taken_;
        else if (live_.load() < liveLimit_)
        {
            object = CreateObject();
            ++live_;
            OnCreate(object);
            ++taken_;
        }
        if (object)
            OnTake(object);
        return eLease(self_, object);
    }

    int LiveCount() const { return live_.load(); }
    int TakenCount() const { return taken_.load(); }
    int IdleCount() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return int(free_.size());
    }

protected:
    virtual T* CreateObject() { return new T(); }
    virtual void OnCreate(T*) {}
    virtual void OnTake(T*) {}
    virtual void OnReturn(T*) {}
    virtual void OnDestroy(T*) {}

private:
    void Return(T* object)
    {
        bool keep;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --taken_;
            OnReturn(object);
            keep = int(free_.size()) < idleLimit_;
            if (keep)
                free_.push_back(object);
        }
        if (!keep)
        {
            OnDestroy(object);
            --live_;
            delete object;
        }
    }

    mutable std::mutex mutex_;
    std::shared_ptr<eObjectPool*> self_;
    std::vector<T*> free_;
    const int liveLimit_;
    const int idleLimit_;
    std::atomic<int> live_{0};
    std::atomic<int> taken_{0};
};
