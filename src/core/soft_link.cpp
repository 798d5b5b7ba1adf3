#include "core/soft_link.h"

#include "platform/thread.h"

namespace Core
{
    void SoftLinkable::Lock() const
    {
        const uint32_t self = Platform::CurrentThreadId();
        if (owner.load(std::memory_order_acquire) == self)
        {
            ++depth;
            return;
        }
        for (;;)
        {
            uint32_t expected = 0;
            if (owner.compare_exchange_weak(expected, self, std::memory_order_acquire))
                break;
            Platform::YieldThread();
        }
        depth = 1;
    }

    void SoftLinkable::Unlock() const
    {
        if (--depth == 0)
            owner.store(0, std::memory_order_release);
    }

    SoftLinkable::~SoftLinkable()
    {
        UnlinkAll();
    }

    void SoftLinkable::UnlinkAll()
    {
        Lock();
        for (SoftLinkBase* link = first; link;)
        {
            SoftLinkBase* next = link->next;
            link->target = nullptr;
            link->next = link->prev = nullptr;
            link = next;
        }
        first = nullptr;
        Unlock();
    }

    uint32_t SoftLinkable::LinkCount() const
    {
        Lock();
        uint32_t count = 0;
        for (SoftLinkBase* link = first; link; link = link->next)
            ++count;
        Unlock();
        return count;
    }

    void SoftLinkBase::Attach(SoftLinkable* newTarget)
    {
        if (newTarget == target)
            return;
        if (SoftLinkable* old = target)
        {
            old->Lock();
            if (prev)
                prev->next = next;
            else
                old->first = next;
            if (next)
                next->prev = prev;
            next = prev = nullptr;
            target = nullptr;
            old->Unlock();
        }
        if (newTarget)
        {
            newTarget->Lock();
            target = newTarget;
            prev = nullptr;
            next = newTarget->first;
            if (next)
                next->prev = this;
            newTarget->first = this;
            newTarget->Unlock();
        }
    }
}
