// The event scheduler: replacing and removing timers, one-shot and repeating firing, the catch-up
// rule of its clock, slot reuse and the unique ids. The clock is driven by hand: Run's "now" is
// given, while due times are taken from the performance counter.
#include <gtest/gtest.h>

#include "base/event_scheduler.h"
#include "base/timers.h"
#include "platform/perf_counter.h"
#include "platform/thread.h"

namespace KvEventSchedulerTest
{
    class eTimerReceiver : public eEventable
    {
    public:
        void OnScheduled(uint32_t id) override { fired.push_back(id); }
        void OnEvent(eEvent& event) override { events.push_back(event.id); }
        void OnScheduledEventDropped(eEvent& event) override { dropped.push_back(event.id); }
        std::vector<uint32_t> fired, events, dropped;
    };

    struct eSchedulerTest : testing::Test
    {
        eSchedulerTest()
        {
            Core::InitTicksPerMillisecond();
            scheduler.Clear();
            scheduler.ResetClock();
        }
        ~eSchedulerTest() override { scheduler.Clear(); }

        // Runs the scheduler as the frame loop does, with "now" far enough ahead to make everything
        // scheduled so far due (the clock steps stay the scheduler's own).
        uint64_t Now() const { return static_cast<uint64_t>(Platform::PerfCounter()); }
        static uint64_t Ms(int64_t ms) { return static_cast<uint64_t>(ms * Core::TicksPerMillisecond); }

        eEventScheduler& scheduler = eEventScheduler::Instance();
    };


TEST_F(eSchedulerTest, CatchUpRunsUpToTwentyStepsThenJumps)
{
    struct Case
    {
        int64_t pauseMs;
        uint64_t expectedAdvanceMs;  // how far the clock moves
    };
    const Case cases[] = {{150, 150}, {200, 200}, {205, 200}, {5, 0}, {210, 210}, {220, 220}};
    for (const Case& c : cases)
    {
        scheduler.SetClock(Ms(1000000));
        scheduler.Run(Ms(1000000 + c.pauseMs), Ms(10));
        EXPECT_EQ(scheduler.Clock(), Ms(1000000) + Ms(c.expectedAdvanceMs)) << c.pauseMs;
    }
    scheduler.SetClock(Ms(1000000));
    scheduler.Run(Ms(1000000 + 5000), Ms(10));
    EXPECT_EQ(scheduler.Clock(), Ms(1000000 + 5000)) << "after 5 s: one step before now, then one step";
}

TEST_F(eSchedulerTest, StepsCountedUpToTwentyFireAtMostOncePerRunForRepeatingTimers)
{
    // The counter starts with the process: let it pass the 150 ms the clock is set back below.
    while (Now() < Ms(300))
        Platform::SleepMs(10);
    eTimerReceiver receiver;
    receiver.ScheduleRepeating(7, 10, 0);
    Platform::SleepMs(100);
    // Fifteen steps, about ten of them at or after the due time: the timer re-arms from the real
    // time, so it fires once.
    const uint64_t now = Now();
    scheduler.SetClock(now - Ms(150));
    scheduler.Run(now, Ms(10));
    EXPECT_EQ(scheduler.Clock(), now);
    EXPECT_EQ(receiver.fired, (std::vector<uint32_t>{7})) << "no making up for missed periods";
}

TEST_F(eSchedulerTest, ScheduleTwiceKeepsOneTimerWithTheSecondDelayAndHandsBackTheOldEvent)
{
    eTimerReceiver receiver;
    receiver.ScheduleEvent(new eEvent(501), 10, 3);
    receiver.ScheduleEvent(new eEvent(502), 100000, 3);
    EXPECT_EQ(scheduler.TaskCount(), 1u);
    EXPECT_EQ(receiver.dropped, (std::vector<uint32_t>{501}));
    scheduler.SetClock(Now());
    scheduler.Run(Now() + Ms(200), Ms(10));
    EXPECT_TRUE(receiver.events.empty()) << "the second delay applies";

    receiver.Schedule(4, 10);
    receiver.Schedule(4, 1);
    EXPECT_EQ(scheduler.TaskCount(), 2u);
}

TEST_F(eSchedulerTest, OneShotFiresOnceAndItsSlotIsReused)
{
    eTimerReceiver receiver;
    receiver.ScheduleEvent(new eEvent(600), 0, 11);
    const int64_t slot = scheduler.SlotOf(&receiver, 11);
    ASSERT_GE(slot, 0);
    scheduler.SetClock(Now());
    scheduler.Run(Now() + Ms(20), Ms(10));
    EXPECT_EQ(receiver.events, (std::vector<uint32_t>{600}));
    EXPECT_TRUE(receiver.dropped.empty()) << "a fired one-shot does not hand its event back";
    EXPECT_EQ(scheduler.TaskCount(), 0u);
    scheduler.Run(Now() + Ms(40), Ms(10));
    EXPECT_EQ(receiver.events.size(), 1u);

    receiver.Schedule(12, 1000);
    EXPECT_EQ(scheduler.SlotOf(&receiver, 12), slot);

    receiver.ScheduleRepeating(13, 0, 0);
    scheduler.SetClock(Now());
    scheduler.Run(Now() + Ms(30), Ms(10));
    scheduler.Run(Now() + Ms(60), Ms(10));
    EXPECT_EQ(std::count(receiver.fired.begin(), receiver.fired.end(), 13u), 1) << "period 0 fires once";
}

TEST_F(eSchedulerTest, RemovingAndDestroyingReceiversEndsTheirTimers)
{
    auto receiver = std::make_unique<eTimerReceiver>();
    receiver->ScheduleEvent(new eEvent(700), 0, 1);
    receiver->Schedule(2, 0);
    CancelScheduled(receiver.get(), 1);
    EXPECT_EQ(receiver->dropped, (std::vector<uint32_t>{700}));
    EXPECT_EQ(scheduler.TaskCount(), 1u);
    receiver.reset();
    EXPECT_EQ(scheduler.TaskCount(), 0u);
    scheduler.SetClock(Now());
    scheduler.Run(Now() + Ms(50), Ms(10));  // nothing fires for a destroyed receiver
}

TEST_F(eSchedulerTest, HandlerAddingTimersWhileFiring)
{
    struct eChaining : eTimerReceiver
    {
        void OnScheduled(uint32_t id) override
        {
            eTimerReceiver::OnScheduled(id);
            for (uint32_t next = 100; next < 140; ++next)
                Schedule(next, 100000);
        }
    } receiver;
    receiver.Schedule(1, 0);
    scheduler.SetClock(Now());
    scheduler.Run(Now() + Ms(20), Ms(10));
    EXPECT_EQ(receiver.fired, (std::vector<uint32_t>{1}));
    EXPECT_EQ(scheduler.TaskCount(), 40u);
}

TEST(EventScheduler, NullReceiverIsFatal)
{
    EXPECT_EXIT(eEventScheduler::Instance().AddTask(nullptr, 1, 0, 0, nullptr), testing::ExitedWithCode(1),
                "Attempted to add task to null object \\(eEventScheduler:85\\)");
}

TEST(EventScheduler, UniqueIdsSkipTheNoIdValue)
{
    uint32_t a = NextUniqueId();
    uint32_t b = NextUniqueId();
    EXPECT_EQ(b, a + 1);
    EXPECT_NE(a, 0xFFFFFFFFu);
}
}  // namespace KvEventSchedulerTest
