#include "platform/quit_signals.h"

#include <atomic>
#include <csignal>

namespace Platform
{
    namespace
    {
        std::atomic<int> quitSignals{0};
        static_assert(std::atomic<int>::is_always_lock_free, "counted from a signal handler");

        void OnQuitSignal(int)
        {
            quitSignals.fetch_add(1, std::memory_order_relaxed);
        }
    }

    void InstallQuitSignals()
    {
        struct sigaction action = {};
        action.sa_handler = OnQuitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
        // A closed terminal ends the game like a quit request, through its shutdown.
        sigaction(SIGHUP, &action, nullptr);
    }

    int QuitSignalCount()
    {
        return quitSignals.load(std::memory_order_relaxed);
    }
}
