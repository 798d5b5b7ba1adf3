// System threads: held at the start gate until released, named (the system keeps 15 bytes), and
// the performance counter they time themselves with.
#include <gtest/gtest.h>

#include "platform/perf_counter.h"
#include "platform/thread.h"

#include <atomic>

TEST(PlatformThread, RunsOnlyAfterReleaseAndKnowsItsIdAndName)
{
    std::atomic<bool> ran{false};
    std::atomic<Platform::eThreadId> seenId{0};
    std::string seenName;
    Platform::eThread thread;
    ASSERT_EQ(thread.Create(
                  [&] {
                      seenId = Platform::CurrentThreadId();
                      seenName = Platform::CurrentThreadSystemName();
                      ran = true;
                  },
                  "scene_paint_job_12"),
              0);
    const Platform::eThreadId id = thread.Id();
    EXPECT_NE(id, 0u);
    Platform::SleepMs(30);
    EXPECT_FALSE(ran.load()) << "the body ran before the gate opened";
    thread.Release();
    thread.Join();
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(seenId.load(), id);
    EXPECT_EQ(seenName, "scene_paint_job") << "the system keeps the first 15 bytes";
    EXPECT_NE(seenId.load(), Platform::CurrentThreadId());
}

TEST(PlatformThread, JoinWithoutReleaseStillRunsTheBodyOnce)
{
    std::atomic<int> runs{0};
    {
        Platform::eThread thread;
        ASSERT_EQ(thread.Create([&] { ++runs; }, "once"), 0);
    }
    EXPECT_EQ(runs.load(), 1);
}

TEST(PlatformPerfCounter, TenMegahertzFromProcessStartAndMonotonic)
{
    EXPECT_EQ(Platform::PerfFrequency(), 10'000'000);
    int64_t first = Platform::PerfCounter();
    EXPECT_GE(first, 0);
    // A test program is not days old: the counter counts from process start, not from boot.
    EXPECT_LT(first, int64_t(3600) * Platform::PerfFrequency());
    Platform::SleepMs(20);
    int64_t second = Platform::PerfCounter();
    EXPECT_GE(second - first, 19 * 10000);

    // The engine's elapsed-time rule (ticks x 10000 / ticks per ms) x 0.0001 stays exact for 30 days.
    const int64_t ticksPerMs = Platform::PerfFrequency() / 1000;
    const int64_t thirtyDays = int64_t(30) * 24 * 3600 * 1000 * ticksPerMs;
    double ms = double(thirtyDays * 10000 / ticksPerMs) * 0.0001;
    EXPECT_DOUBLE_EQ(ms, 30.0 * 24 * 3600 * 1000);
}
