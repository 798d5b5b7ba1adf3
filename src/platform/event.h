#pragma once
// Events in the manner the engine's threads expect: manual reset (stays signalled until Reset) or
// auto reset (one successful wait takes the signal), created signalled or not, waits with a
// timeout in milliseconds including the zero-time test.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Platform
{
    class eEvent
    {
    public:
        static constexpr int64_t kInfinite = -1;

        eEvent(bool manualReset, bool initiallySignalled);
        eEvent(const eEvent&) = delete;
        eEvent& operator=(const eEvent&) = delete;

        void Set();
        void Reset();
        // True when the event was signalled within the time (an auto-reset event is then reset).
        bool Wait(int64_t timeoutMs = kInfinite);
        // Zero-time wait.
        bool IsSignalled() { return Wait(0); }

    private:
        std::mutex mutex;
        std::condition_variable changed;
        bool signalled;
        const bool manualReset;
    };
}
