// The simulation clock: pauses, slowdown sequences, the in-quant context, speed levels, time
// conversions and the clock's scene blocks.
#include <gtest/gtest.h>

#include "core/debug_print.h"
#include "base/quant_control.h"
#include "support/forked_child.h"
#include "text/randomizer.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace QuantControlTest
{
    // Counts the clock's events.
    class eClockEvents : public eEventable
    {
    public:
        eClockEvents()
        {
            Subscribe(Events::Scene::cmPause::kId);
            Subscribe(Events::Scene::cmSlowdownUpdate::kId);
            Subscribe(Events::Scene::cmQuant::kId);
            Subscribe(Events::Scene::cmNonPausedQuant::kId);
        }
        void OnEvent(eEvent& event) override
        {
            if (auto* pause = EventAs<Events::Scene::cmPause>(event))
                pauses.push_back(pause->Get<0>());
            else if (event.id == Events::Scene::cmSlowdownUpdate::kId)
                ++slowdownUpdates;
            else if (event.id == Events::Scene::cmQuant::kId)
            {
                ++quants;
                inQuantDuringQuant = Core::IsInQuant();
            }
            else
                ++nonPausedQuants;
        }
        std::vector<bool> pauses;
        int slowdownUpdates = 0;
        int quants = 0;
        int nonPausedQuants = 0;
        bool inQuantDuringQuant = false;
    };

    class eQuantControlTest : public ::testing::Test
    {
    protected:
        void SetUp() override { Core::QuantControl().ResetAll(); }
        void TearDown() override { Core::QuantControl().ResetAll(); }
        Core::eQuantControl& clock = Core::QuantControl();
        eClockEvents events;
        int ownerA = 0, ownerB = 0;
    };

    TEST_F(eQuantControlTest, PauseOwnersSendOnlyTheFirstPauseAndTheLastResume)
    {
        clock.Pause(&ownerA);
        clock.Pause(&ownerA);
        clock.Pause(&ownerB);
        EXPECT_EQ(events.pauses, std::vector<bool>({true}));
        clock.Unpause(&ownerA);
        EXPECT_EQ(events.pauses.size(), 1u);
        EXPECT_TRUE(clock.IsPaused());
        EXPECT_TRUE(clock.IsPausedBy(&ownerB));
        EXPECT_FALSE(clock.IsPausedBy(&ownerA));
        clock.Unpause(&ownerA);   // not an owner any more: nothing
        clock.Unpause(&ownerB);
        EXPECT_EQ(events.pauses, std::vector<bool>({true, false}));
        EXPECT_FALSE(clock.IsPaused());
    }

    TEST_F(eQuantControlTest, SlowdownMovesByItsRateAndStopsOnTheTarget)
    {
        clock.SetSlowdown(&ownerA, 2.0f, 20.0f);
        EXPECT_EQ(events.slowdownUpdates, 1);
        for (int i = 0; i < 19; ++i)
            clock.MoveSlowdown();
        EXPECT_NEAR(clock.Slowdown(), 1.95f, 1e-4f);
        EXPECT_EQ(events.slowdownUpdates, 1);
        clock.MoveSlowdown();
        EXPECT_NEAR(clock.Slowdown(), 2.0f, 1e-5f);
        EXPECT_EQ(events.slowdownUpdates, 2);
        for (int i = 0; i < 5; ++i)
            clock.MoveSlowdown();
        EXPECT_NEAR(clock.Slowdown(), 2.0f, 1e-5f);
        EXPECT_EQ(events.slowdownUpdates, 2);
    }

    TEST_F(eQuantControlTest, NewerOwnerTakesOverAndRemovalRecomputesFromTheFactorReached)
    {
        clock.SetSlowdown(&ownerA, 2.0f, 20.0f);
        for (int i = 0; i < 10; ++i)
            clock.MoveSlowdown();
        ASSERT_NEAR(clock.Slowdown(), 1.5f, 1e-4f);
        clock.SetSlowdown(&ownerB, 0.5f, 20.0f);
        EXPECT_FLOAT_EQ(clock.SlowdownTarget(), 0.5f);
        clock.MoveSlowdown();
        EXPECT_NEAR(clock.Slowdown(), 1.45f, 1e-4f);
        clock.RemoveSlowdown(&ownerB);
        EXPECT_FLOAT_EQ(clock.SlowdownTarget(), 2.0f);
        // (2.0 - 1.45) / 20 per step
        clock.MoveSlowdown();
        EXPECT_NEAR(clock.Slowdown(), 1.45f + 0.55f / 20.0f, 1e-4f);

        int before = events.slowdownUpdates;
        int ownerC = 0;
        clock.SetSlowdown(&ownerC, 3.0f, 10.0f);
        clock.RemoveSlowdown(&ownerA);   // not the newest: silent
        EXPECT_EQ(events.slowdownUpdates, before + 1);
        clock.RemoveSlowdown(&ownerA);   // no entry any more: nothing
        clock.RemoveSlowdown(&ownerC);   // last one: the factor stays where it is
        float kept = clock.Slowdown();
        clock.MoveSlowdown();
        EXPECT_FLOAT_EQ(clock.Slowdown(), kept);
        EXPECT_FLOAT_EQ(clock.SlowdownTarget(), 1.0f);
    }

    TEST_F(eQuantControlTest, ZeroDurationLandsAtTheNextStepAndPauseFreezesTheFactor)
    {
        clock.SetSlowdown(&ownerA, 0.5f, 0.0f);
        clock.Pause(&ownerB);
        clock.Quant();
        EXPECT_FLOAT_EQ(clock.Slowdown(), 1.0f);
        clock.Unpause(&ownerB);
        clock.Quant();
        EXPECT_FLOAT_EQ(clock.Slowdown(), 0.5f);
    }

    TEST_F(eQuantControlTest, QuantAdvancesByTheStepAndSendsCmQuantInsideTheStep)
    {
        clock.SetStep(40);
        clock.NonPausedQuant();
        clock.QuantInScope();
        EXPECT_EQ(clock.Counter(), 80);
        EXPECT_EQ(events.quants, 2);
        EXPECT_EQ(events.nonPausedQuants, 1);
        EXPECT_TRUE(events.inQuantDuringQuant);
        EXPECT_FALSE(clock.InQuant());

        static Core::eQuantResetValue counter("test.counter", 7);
        counter.value = 99;
        clock.ResetClock();
        EXPECT_EQ(clock.Counter(), 0);
        EXPECT_EQ(counter.value, 7);
    }

    TEST_F(eQuantControlTest, InQuantSwitchesToTheSynchronisedGeneratorOnlyWhenTheTopChanges)
    {
        XRnd::eRandomizer& own = XRnd::ThreadRandomizer();
        EXPECT_FALSE(clock.InQuant());   // empty stack
        clock.PushInQuant(true);
        EXPECT_EQ(&XRnd::CurrentRandomizer(), static_cast<XRnd::eRandomizer*>(&XRnd::SyncedGlobalRandomizer()));
        clock.PushInQuant(false);
        EXPECT_EQ(&XRnd::CurrentRandomizer(), &own);
        clock.PushInQuant(false);
        clock.PopInQuant();
        EXPECT_EQ(&XRnd::CurrentRandomizer(), &own);
        clock.PopInQuant();
        EXPECT_TRUE(clock.InQuant());
        EXPECT_EQ(&XRnd::CurrentRandomizer(), static_cast<XRnd::eRandomizer*>(&XRnd::SyncedGlobalRandomizer()));
        clock.PopInQuant();
        clock.PopInQuant();   // empty: nothing
        EXPECT_FALSE(clock.InQuant());
        EXPECT_EQ(&XRnd::CurrentRandomizer(), &own);
    }

    TEST(QuantSpeedLevels, FindAndBracket)
    {
        ASSERT_EQ(Core::SpeedLevels().size(), 5u);
        ASSERT_NE(Core::FindSpeedLevel(2), nullptr);
        EXPECT_FLOAT_EQ(Core::FindSpeedLevel(2)->factor, 1.0f);
        EXPECT_EQ(Core::FindSpeedLevel(7), nullptr);
        ASSERT_NE(Core::FindSpeedLevelByFactor(0.3f), nullptr);
        EXPECT_EQ(Core::FindSpeedLevelByFactor(0.3f)->id, 4);
        EXPECT_EQ(Core::FindSpeedLevelByFactor(0.31f), nullptr);
        struct
        {
            float factor;
            std::pair<int32_t, int32_t> expected;
        } cases[] = {{1.0f, {-1, 2}}, {1.2f, {1, 2}}, {5.0f, {-1, 0}}, {0.1f, {-1, 0}}, {3.6f, {-1, 0}}, {0.3f, {-1, 4}}, {0.4f, {3, 4}}};
        for (const auto& c : cases)
            EXPECT_EQ(Core::BracketSpeedLevels(c.factor), c.expected) << c.factor;
    }

    TEST_F(eQuantControlTest, TimeConversionsTruncateAndKeepNoneApart)
    {
        EXPECT_EQ(Core::SecondsToQuants(0.0019f), 1);
        EXPECT_EQ(Core::SecondsToQuants(-0.0019f), -1);
        EXPECT_FLOAT_EQ(Core::QuantsToSeconds(1500), 1.5f);
        clock.SetCounter(5000);
        EXPECT_EQ(Core::QuantAfterSeconds(1.0f), 6000);
        EXPECT_EQ(Core::QuantFromTimeSeconds(0.0f), 5000);
        EXPECT_EQ(Core::QuantFromTimeSeconds(-0.5f), 0);
        EXPECT_FLOAT_EQ(Core::TimeSecondsFromQuant(0), -1.0f);
        EXPECT_FLOAT_EQ(Core::TimeSecondsFromQuant(7000), 2.0f);

        // Binary forms: 4 raw bytes each way.
        struct eBytes
        {
            std::vector<unsigned char> bytes;
            size_t at = 0;
            void Write(const void* p, size_t n) { bytes.insert(bytes.end(), (const unsigned char*)p, (const unsigned char*)p + n); }
            void Read(void* p, size_t n) { std::memcpy(p, bytes.data() + at, n); at += n; }
        } stream;
        Core::WriteQuantTimeToStream(stream, 6000);
        Core::WriteQuantToStream(stream, 1234);
        EXPECT_EQ(stream.bytes.size(), 8u);
        clock.SetCounter(9000);
        int32_t time = 0, quant = 0;
        Core::ReadQuantTimeFromStream(stream, time);
        Core::ReadQuantFromStream(stream, quant);
        EXPECT_EQ(time, 10000);
        EXPECT_EQ(quant, 1234);
    }
}
