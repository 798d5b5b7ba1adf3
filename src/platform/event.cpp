#include "platform/event.h"

#include <chrono>

namespace Platform
{
    eEvent::eEvent(bool manualReset, bool initiallySignalled)
        : signalled(initiallySignalled), manualReset(manualReset)
    {
    }

    void eEvent::Set()
    {
        {
            std::lock_guard lock(mutex);
            signalled = true;
        }
        if (manualReset)
            changed.notify_all();
        else
            changed.notify_one();
    }

    void eEvent::Reset()
    {
        std::lock_guard lock(mutex);
        signalled = false;
    }

    bool eEvent::Wait(int64_t timeoutMs)
    {
        std::unique_lock lock(mutex);
        if (timeoutMs < 0)
            changed.wait(lock, [this] { return signalled; });
        else if (timeoutMs > 0)
            changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return signalled; });
        if (!signalled)
            return false;
        if (!manualReset)
            signalled = false;
        return true;
    }
}
