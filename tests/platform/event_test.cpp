// Events as the task threads use them: manual versus auto reset, zero-time tests, timeouts.
#include <gtest/gtest.h>

#include "platform/event.h"
#include "platform/perf_counter.h"
#include "platform/thread.h"

#include <thread>

TEST(PlatformEvent, ResetModesAndZeroTimeWaits)
{
    struct Case
    {
        bool manual;
        bool initial;
        bool firstWait;
        bool secondWait;
    };
    const Case cases[] = {
        {true, true, true, true},     // manual reset stays signalled
        {true, false, false, false},  // nothing signalled
        {false, true, true, false},   // auto reset: the first wait takes the signal
        {false, false, false, false},
    };
    for (const Case& c : cases)
    {
        Platform::eEvent event(c.manual, c.initial);
        EXPECT_EQ(event.Wait(0), c.firstWait) << c.manual << c.initial;
        EXPECT_EQ(event.Wait(0), c.secondWait) << c.manual << c.initial;
    }
}

TEST(PlatformEvent, SetAndResetChangeTheState)
{
    Platform::eEvent manual(true, false);
    manual.Set();
    EXPECT_TRUE(manual.IsSignalled());
    manual.Reset();
    EXPECT_FALSE(manual.IsSignalled());

    Platform::eEvent automatic(false, false);
    automatic.Set();
    automatic.Set();
    EXPECT_TRUE(automatic.Wait(0));
    EXPECT_FALSE(automatic.Wait(0)) << "two sets before a wait are one signal";
}

TEST(PlatformEvent, WaitTimesOutAfterAboutTheTimeAndWakesOnSet)
{
    Platform::eEvent event(true, false);
    int64_t before = Platform::PerfCounter();
    EXPECT_FALSE(event.Wait(30));
    double waitedMs = double(Platform::PerfCounter() - before) / 10000.0;
    EXPECT_GE(waitedMs, 29.0);
    EXPECT_LT(waitedMs, 500.0);

    std::thread setter([&] {
        Platform::SleepMs(20);
        event.Set();
    });
    EXPECT_TRUE(event.Wait(10000));
    setter.join();
}

TEST(PlatformEvent, AutoResetReleasesOneWaiterPerSet)
{
    Platform::eEvent event(false, false);
    std::atomic<int> woken{0};
    std::thread a([&] { if (event.Wait(2000)) ++woken; });
    std::thread b([&] { if (event.Wait(2000)) ++woken; });
    Platform::SleepMs(50);
    event.Set();
    Platform::SleepMs(100);
    EXPECT_EQ(woken.load(), 1);
    event.Set();
    a.join();
    b.join();
    EXPECT_EQ(woken.load(), 2);
}
