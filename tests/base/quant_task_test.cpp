// Periodic simulation jobs on the grid of 200 delay cells.
#include <gtest/gtest.h>

#include "core/debug_print.h"
#include "base/quant_control.h"
#include "base/quant_task.h"
#include "base/syncer.h"
#include "support/forked_child.h"
#include "text/randomizer.h"

#include <memory>
#include <vector>

namespace QuantTaskTest
{
    class eQuantTaskTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            Core::QuantControl().ResetAll();
            Core::eQuantTaskManager::Instance().Reset();
            Core::QuantControl().PushInQuant(true);
        }
        void TearDown() override
        {
            tasks.clear();
            Core::QuantControl().ResetAll();
            Core::eQuantTaskManager::Instance().Reset();
        }
        Core::eQuantScheduledTask& NewTask(const char* name, int32_t limit = -1)
        {
            tasks.push_back(std::make_unique<Core::eQuantScheduledTask>(name, limit));
            return *tasks.back();
        }
        std::vector<std::unique_ptr<Core::eQuantScheduledTask>> tasks;
    };

    TEST_F(eQuantTaskTest, TasksOfOneNameSpreadOverTheWindowLeastUsedFirst)
    {
        for (int i = 0; i < 41; ++i)
        {
            Core::eQuantScheduledTask& task = NewTask("taskBrain");
            task.Schedule(1.0f, 2.0f);
            int expectedCell = i < 40 ? 40 + i : 40;
            EXPECT_EQ(task.Cell(), expectedCell) << i;
        }
        EXPECT_EQ(Core::eQuantTaskManager::Instance().CellCount(40, eTag("taskBrain")), 2);
        EXPECT_EQ(tasks.back()->Slot(), 1);
        // Names are counted apart: another kind starts again at the first cell of the window.
        Core::eQuantScheduledTask& other = NewTask("taskInform");
        other.Schedule(1.0f, 2.0f);
        EXPECT_EQ(other.Cell(), 40);
        EXPECT_EQ(other.Slot(), 0);
    }

    TEST_F(eQuantTaskTest, EqualBoundsGiveANineCellWindow)
    {
        std::vector<int32_t> cells;
        for (int i = 0; i < 10; ++i)
        {
            Core::eQuantScheduledTask& task = NewTask("actorInventoryStateUpdate");
            task.Schedule(0.5f, 0.5f);
            cells.push_back(task.Cell());
        }
        EXPECT_EQ(cells, std::vector<int32_t>({20, 21, 22, 23, 24, 25, 26, 27, 28, 20}));
        EXPECT_FLOAT_EQ(tasks[3]->Delay(), 0.575f);
    }

    TEST_F(eQuantTaskTest, RangeChangeReplacesAndDestroyedTaskFreesItsSlot)
    {
        Core::eQuantScheduledTask& a = NewTask("taskLookAround", 64);
        Core::eQuantScheduledTask& b = NewTask("taskLookAround", 64);
        a.Schedule(0.25f, 0.75f);
        b.Schedule(0.25f, 0.75f);
        EXPECT_EQ(a.Cell(), 10);
        EXPECT_EQ(b.Cell(), 11);
        a.Schedule(0.25f, 0.75f);
        EXPECT_EQ(a.Cell(), 10);   // same range: same cell
        a.Schedule(0.25f, 0.7501f);
        EXPECT_EQ(a.Cell(), 10);   // placed again: cell 10 is free again and the earliest
        EXPECT_EQ(Core::eQuantTaskManager::Instance().CellCount(10, eTag("taskLookAround")), 1);

        // Fill cell 12 twice, destroy the first task there: its slot is taken by the next one.
        Core::eQuantScheduledTask& c = NewTask("w", 100);
        Core::eQuantScheduledTask& d = NewTask("w", 100);
        c.Schedule(1.0f, 1.0f);
        d.Schedule(1.0f, 1.0f);
        ASSERT_EQ(c.Cell(), 40);
        ASSERT_EQ(d.Cell(), 41);
        for (int i = 0; i < 7; ++i)
            NewTask("w").Schedule(1.0f, 1.0f);   // cells 42..48
        Core::eQuantScheduledTask& e = NewTask("w");
        e.Schedule(1.0f, 1.0f);
        ASSERT_EQ(e.Cell(), 40);
        ASSERT_EQ(e.Slot(), 1);
        tasks.erase(tasks.begin() + 2);   // c: cell 40, slot 0
        Core::eQuantScheduledTask& f = NewTask("w");
        f.Schedule(1.0f, 1.0f);
        EXPECT_EQ(f.Cell(), 40);
        EXPECT_EQ(f.Slot(), 0);
    }

    TEST_F(eQuantTaskTest, DueQuantsFollowTheCellDelay)
    {
        Core::QuantControl().SetCounter(1000);
        Core::eQuantScheduledTask& task = NewTask("taskWeaponUpdate");
        EXPECT_TRUE(task.IsDue());   // due quant 0
        EXPECT_TRUE(task.Check(4.075f, 4.075f));
        EXPECT_EQ(task.Cell(), 163);
        EXPECT_EQ(task.DueQuant(), 1000 + 4074);   // 4.075 s in float is just below 4075 ms
        EXPECT_FALSE(task.Check(4.075f, 4.075f));
        Core::QuantControl().SetCounter(5074);
        EXPECT_TRUE(task.IsDue());
    }

    TEST_F(eQuantTaskTest, SkipCountHidesTheNextDueRuns)
    {
        Core::eQuantScheduledTask& task = NewTask("taskInform");
        task.SetSkipCount(2, false);
        task.SetSkipCount(5, false);   // ignored while a skip is pending
        EXPECT_EQ(task.SkipCount(), 2);
        std::vector<bool> runs;
        for (int i = 0; i < 3; ++i)
        {
            Core::QuantControl().SetCounter(Core::QuantControl().Counter() + 10000);
            runs.push_back(task.Check(0.5f, 1.0f));
        }
        EXPECT_EQ(runs, std::vector<bool>({false, false, true}));
        task.SetSkipCount(3, true);
        EXPECT_EQ(task.SkipCount(), 3);
    }

    TEST_F(eQuantTaskTest, FullWindowLooksBeyondItAndAFullGridStillPlaces)
    {
        Debug::eOutputCapture capture;
        // Limit 1: a cell with one task is still accepted inside the window, so the nine cells
        // 190..198 take two each.
        for (int i = 0; i < 18; ++i)
            NewTask("tiny", 1).Schedule(4.75f, 4.75f);
        EXPECT_EQ(Core::eQuantTaskManager::Instance().CellCount(198, eTag("tiny")), 2);
        EXPECT_EQ(capture.Text().find("no empty cells"), std::string::npos);
        Core::eQuantScheduledTask& beyond = NewTask("tiny", 1);
        beyond.Schedule(4.75f, 4.75f);
        EXPECT_EQ(beyond.Cell(), 199);   // beyond the window only cells below the limit count
        EXPECT_NE(capture.Text().find("no empty cells found for task tiny, looking for closest"), std::string::npos);
        // Nothing at or after the window: the least used cell of the grid, the latest among equals.
        Core::eQuantScheduledTask& overflow = NewTask("tiny", 1);
        overflow.Schedule(4.75f, 4.75f);
        EXPECT_EQ(overflow.Cell(), 189);
        Core::eQuantScheduledTask& last = NewTask("tiny", 1);
        last.Schedule(4.99f, 4.999f);   // window starts at cell 200
        EXPECT_TRUE(last.IsPlaced());
    }

    TEST_F(eQuantTaskTest, DumpFoldsTheGridDeterministically)
    {
        NewTask("taskBrain").Schedule(0.0f, 0.05f);
        eSyncer first;
        Core::eQuantTaskManager::Instance().DumpState(first);
        eSyncer second;
        Core::eQuantTaskManager::Instance().DumpState(second);
        EXPECT_EQ(first.Value(), second.Value());
        NewTask("taskBrain").Schedule(0.0f, 0.05f);
        eSyncer third;
        Core::eQuantTaskManager::Instance().DumpState(third);
        EXPECT_NE(first.Value(), third.Value());
    }

    TEST_F(eQuantTaskTest, RandomDueQuantFollowsTheStepAndTheSynchronisedGenerator)
    {
        XRnd::SyncedGlobalRandomizer().SetSeed(12345);
        XRnd::SyncedGlobalRandomizer().SetCount(0);
        Core::QuantControl().SetCounter(100);
        struct
        {
            int32_t step;
            float base;
        } cases[] = {{10, 1.0f}, {60, 2.0f}, {100, 3.0f}};
        for (const auto& c : cases)
        {
            Core::QuantControl().SetStep(c.step);
            XRnd::eRandomizer copy = XRnd::SyncedGlobalRandomizer();
            float u = copy.Unit();
            Core::eRandomDueTask task;
            int32_t due = Core::RandomDueQuant(task, 1.0f, 3.0f);
            EXPECT_EQ(due, 100 + Core::SecondsToQuants((0.8f + 0.4f * u) * c.base)) << c.step;
            EXPECT_EQ(task.dueQuant, due);
        }
        EXPECT_EQ(XRnd::SyncedGlobalRandomizer().Count(), 3u);
    }

    TEST(QuantTaskFatal, SchedulingOutsideAStepOrWithBadBoundsIsFatal)
    {
        struct
        {
            float min, max;
            bool inQuant;
            const char* text;
        } cases[] = {{1, 2, false, "scheduler call outside of quant"}, {-1, 2, true, "minDelay"}, {1, 6000, true, "maxDelay"}};
        for (const auto& c : cases)
        {
            KvBaseTest::eForkedResult result = KvBaseTest::RunForked([&] {
                Core::QuantControl().ResetAll();
                if (c.inQuant)
                    Core::QuantControl().PushInQuant(true);
                Core::eQuantScheduledTask task("x");
                task.Schedule(c.min, c.max);
            });
            EXPECT_EQ(result.exitCode, 1) << c.text;
            EXPECT_NE(result.output.find(c.text), std::string::npos) << result.output;
        }
    }
}
