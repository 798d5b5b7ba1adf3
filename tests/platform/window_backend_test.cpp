// The headless window thread: tasks sent from another thread run on the window thread and the
// sender waits for them; posted tasks run in order; the timer keeps the blocking pump waking.
#include <gtest/gtest.h>

#include "platform/perf_counter.h"
#include "platform/thread.h"
#include "platform/window_backend.h"

#include <atomic>
#include <thread>

TEST(HeadlessWindowBackend, SendRunsOnTheWindowThreadAndWaits)
{
    Device::eHeadlessWindowBackend window;
    window.CreateMain();
    EXPECT_TRUE(window.MainExists());
    const Platform::eThreadId windowThread = Platform::CurrentThreadId();

    std::atomic<bool> stop{false};
    Platform::eThreadId ranOn = 0;
    bool sawResult = false;
    std::thread engine([&] {
        int value = 0;
        window.Send([&] {
            ranOn = Platform::CurrentThreadId();
            value = 42;
        });
        sawResult = value == 42;
        window.Post([&] { stop = true; });
    });
    while (!stop)
        window.PumpMessage();
    engine.join();
    EXPECT_EQ(ranOn, windowThread);
    EXPECT_TRUE(sawResult) << "Send returns after the task ran";

    std::vector<int> order;
    window.Post([&] { order.push_back(1); });
    window.Post([&] { order.push_back(2); });
    window.Send([&] { order.push_back(3); });  // on the window thread: at once
    window.PumpMessage();
    window.PumpMessage();
    EXPECT_EQ(order, (std::vector<int>{3, 1, 2}));
    window.DestroyMain();
    EXPECT_FALSE(window.MainExists());
}

TEST(HeadlessWindowBackend, TimerWakesTheIdlePump)
{
    Device::eHeadlessWindowBackend window;
    window.CreateMain();
    int ticks = 0;
    window.SetTimer(20, [&] { ++ticks; });
    const int64_t start = Platform::PerfCounter();
    for (int i = 0; i < 5; ++i)
        window.PumpMessage();
    const double elapsedMs = double(Platform::PerfCounter() - start) / 10000.0;
    EXPECT_EQ(ticks, 5);
    EXPECT_GE(elapsedMs, 95.0);
    EXPECT_LT(elapsedMs, 1000.0);
    window.KillTimer();
}
