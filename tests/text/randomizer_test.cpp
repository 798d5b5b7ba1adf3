#include "text/randomizer.h"

#include "text/value_spread.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
    TEST(Randomizer, StepFromAFixedSeed)
    {
        XRnd::eRandomizer r;
        EXPECT_EQ(r.Next(), 0x2AA01Du);
        EXPECT_EQ(r.Seed(), 0x2AA01D31u);
        EXPECT_EQ(r.Count(), 1u);

        // A golden sequence: every machine must draw these from seed 12345.
        XRnd::eRandomizer g(12345);
        std::vector<uint32_t> drawn;
        for (int i = 0; i < 5; ++i)
            drawn.push_back(g.Next());
        uint32_t state = 12345;
        for (uint32_t value : drawn)
        {
            state = state * 2147001325u + 715136305u;
            EXPECT_EQ(value, state >> 8);
        }
        EXPECT_EQ(drawn, (std::vector<uint32_t>{0x47B90Cu, 0xFC81BEu, 0x13D80Du, 0xAE956Du, 0x03146Fu}));
    }

    TEST(Randomizer, DrawFormsTakeExactlyOneStep)
    {
        XRnd::eRandomizer a(77), b(77);
        uint32_t n = b.Next();
        EXPECT_EQ(a.Index(10), n % 10);
        n = b.Next();
        EXPECT_EQ(a.IntRange(-5, 5), int32_t(-5 + int32_t(n % 10)));
        n = b.Next();
        EXPECT_FLOAT_EQ(a.Unit(), float(n) / 16777216.f);
        n = b.Next();
        EXPECT_FLOAT_EQ(a.FloatRange(2.f, 4.f), 2.f + 2.f * (float(n) / 16777216.f));
        EXPECT_EQ(a.Count(), 4u);
        EXPECT_EQ(a.Seed(), b.Seed());

        XRnd::eRandomizer one(5);
        EXPECT_EQ(one.Index(1), 0u);
        EXPECT_EQ(one.Count(), 1u);
        // The full int range does not overflow.
        int32_t wide = one.IntRange(INT32_MIN, INT32_MAX);
        EXPECT_LT(wide, INT32_MAX);
    }

    TEST(Randomizer, UnitStaysBelowOne)
    {
        XRnd::eRandomizer r;
        r.SetSeed(0xFFFFFFFF);
        for (int i = 0; i < 10000; ++i)
        {
            float u = r.Unit();
            ASSERT_GE(u, 0.f);
            ASSERT_LT(u, 1.f);
        }
    }

    TEST(RandomizerDeathTest, EmptyRangesFailWithAClearMessage)
    {
        XRnd::eRandomizer r;
        EXPECT_DEATH(r.Index(0), "Index: empty range");
        EXPECT_DEATH(r.IntRange(3, 3), "IntRange: empty range \\[3, 3\\)");
        EXPECT_DEATH(r.IntRange(5, -5), "IntRange: empty range");
    }

    TEST(Randomizer, EachThreadHasItsOwnCurrentGenerator)
    {
        std::thread([] {
            XRnd::eRandomizer& own = XRnd::ThreadRandomizer();
            EXPECT_EQ(&XRnd::CurrentRandomizer(), &own);
            EXPECT_EQ(own.Seed(), 0u);
            EXPECT_EQ(own.GetKind(), 0);
            XRnd::eRandomizer& synced = XRnd::SyncedGlobalRandomizer();
            EXPECT_EQ(&XRnd::SetCurrentRandomizer(synced), &own);
            EXPECT_EQ(&XRnd::CurrentRandomizer(), &synced);
            EXPECT_EQ(&XRnd::SetCurrentRandomizer(own), &synced);
        }).join();

        XRnd::eRandomizer* other = nullptr;
        std::thread([&] { other = &XRnd::ThreadRandomizer(); }).join();
        EXPECT_NE(other, &XRnd::ThreadRandomizer());
        EXPECT_EQ(XRnd::SyncedGlobalRandomizer().Name(), "synced_global");
        EXPECT_EQ(XRnd::SyncedGlobalRandomizer().GetKind(), 1);
        EXPECT_EQ(XRnd::EntityLocalRandomizer().Name(), "entity_local");
        EXPECT_EQ(XRnd::EntityLocalRandomizer().GetKind(), 3);
    }

    TEST(Randomizer, LocalScopeLeavesTheSynchronisedSequenceAlone)
    {
        XRnd::eRandomizer synced(1000, "test", 1);
        XRnd::eRandomizer& before = XRnd::SetCurrentRandomizer(synced);
        XRnd::CurrentRandomizer().Next();
        uint32_t seed = synced.Seed(), count = synced.Count();
        {
            XRnd::eLocalRandomScope local;
            EXPECT_EQ(&XRnd::CurrentRandomizer(), &XRnd::ThreadRandomizer());
            XRnd::CurrentRandomizer().Next();
        }
        EXPECT_EQ(&XRnd::CurrentRandomizer(), &synced);
        EXPECT_EQ(synced.Seed(), seed);
        EXPECT_EQ(synced.Count(), count);
        XRnd::SetCurrentRandomizer(before);
    }

    TEST(Randomizer, LocalScopesOutsideAStepKeepDrawingNewNumbers)
    {
        std::thread([] {
            XRnd::ThreadRandomizer().SetSeed(99);
            std::vector<uint32_t> drawn;
            for (int i = 0; i < 3; ++i)
            {
                XRnd::eLocalRandomScope local;
                drawn.push_back(XRnd::CurrentRandomizer().Next());
            }
            XRnd::eRandomizer reference(99);
            EXPECT_EQ(drawn, (std::vector<uint32_t>{reference.Next(), reference.Next(), reference.Next()}));
            EXPECT_EQ(XRnd::ThreadRandomizer().Count(), 3u);
            EXPECT_EQ(&XRnd::CurrentRandomizer(), &XRnd::ThreadRandomizer());
        }).join();
    }

    TEST(ValueSpread, TextFormsAndDraws)
    {
        eValueSpread pair;
        pair.FromText("1 3");
        EXPECT_EQ(pair.value, 2.f);
        EXPECT_EQ(pair.spread, 1.f);
        EXPECT_EQ(pair.RangeText(), "1 3");
        pair.FromText("5");
        EXPECT_EQ(pair.value, 5.f);
        EXPECT_EQ(pair.spread, 0.f);
        EXPECT_EQ(pair.RangeText(), "5");

        XRnd::eRandomizer r(42);
        XRnd::eRandomizer& before = XRnd::SetCurrentRandomizer(r);
        EXPECT_EQ(pair.Draw(), 5.f);
        EXPECT_EQ(r.Count(), 0u); // no spread, no draw
        eValueSpread spread(10.f, 2.f);
        XRnd::eRandomizer copy = r;
        float expected = 10.f + 2.f * (2.f * copy.Unit() - 1.f);
        EXPECT_FLOAT_EQ(spread.Draw(), expected);
        EXPECT_EQ(r.Count(), 1u);
        XRnd::SetCurrentRandomizer(before);
    }
}
