#include "text/uid_manager.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    TEST(UIDManager, SingleIdManager)
    {
        eUIDManager ids(1);
        EXPECT_TRUE(ids.Reserve(0));
        int32_t id = 7;
        EXPECT_FALSE(ids.Allocate(id));
        EXPECT_EQ(id, -1);
    }

    TEST(UIDManager, HandsOutIncreasingIdsUntilFull)
    {
        eUIDManager ids(100);
        EXPECT_TRUE(ids.Reserve(0));
        EXPECT_FALSE(ids.Reserve(0));
        for (int32_t expected = 1; expected < 100; ++expected)
        {
            int32_t id = -1;
            ASSERT_TRUE(ids.Allocate(id));
            ASSERT_EQ(id, expected);
        }
        int32_t id = 0;
        EXPECT_FALSE(ids.Allocate(id));
        EXPECT_EQ(id, -1);
        EXPECT_EQ(ids.FreeCount(), 0);
    }

    TEST(UIDManager, ReleasedIdsAreHeldBack)
    {
        eUIDManager a(100);
        for (int32_t i = 0; i <= 40; ++i)
            a.Reserve(i);
        EXPECT_TRUE(a.Release(5, 10));
        for (int t = 0; t < 3; ++t)
            a.Tick();
        int32_t id = -1;
        ASSERT_TRUE(a.Allocate(id));
        EXPECT_EQ(id, 64); // the half holding the released id is still held

        eUIDManager b(100);
        for (int32_t i = 0; i < 100; ++i)
            b.Reserve(i);
        b.Release(5, 10);
        for (int t = 0; t < 3; ++t)
            b.Tick();
        ASSERT_TRUE(b.Allocate(id));
        EXPECT_EQ(id, 5); // nothing else is free: a held id is still handed out

        EXPECT_FALSE(b.Release(6, 1) && b.Release(6, 1)); // the second release of 6 is refused
        int32_t before = b.FreeCount();
        EXPECT_FALSE(b.Release(6, 1));
        EXPECT_EQ(b.FreeCount(), before);
    }

    TEST(UIDManager, ClockWrapKeepsRemainingHolds)
    {
        eUIDManager ids(64);
        for (int32_t i = 0; i < 64; ++i)
            ids.Reserve(i);
        ids.SetNow(0x3FFFFFFF - 1);
        // Hold the lower word for 7 more ticks, the upper for 2.
        ids.Release(1, 7);
        ids.Release(40, 2);
        ids.Tick();
        ids.Tick(); // takes now past 0x3FFFFFFF: back to 0
        EXPECT_EQ(ids.Now(), 0);
        int32_t id = -1;
        ASSERT_TRUE(ids.Allocate(id));
        EXPECT_EQ(id, 40); // the upper hold has expired, the lower has 5 ticks left
    }

    TEST(UIDManagerDeathTest, IdsOutsideTheRangeFailClearly)
    {
        eUIDManager ids(100);
        EXPECT_DEATH(ids.Reserve(100), "Reserve: id 100 outside 0..99");
        EXPECT_DEATH(ids.Release(-1, 0), "Release: id -1 outside 0..99");
    }

    TEST(BitSet, CountBoundsAndIteration)
    {
        eBitSet set;
        set.Init(100);
        EXPECT_EQ(set.Lowest(), 100);
        EXPECT_EQ(set.Highest(), -1);
        set.Set(70, true);
        set.Set(3, true);
        set.Set(3, true);
        EXPECT_EQ(set.Count(), 2);
        EXPECT_EQ(set.Lowest(), 3);
        EXPECT_EQ(set.Highest(), 70);
        EXPECT_EQ(set.NextSetBit(3), 70);
        EXPECT_EQ(set.NextSetBit(70), -1);
        std::vector<int32_t> seen;
        for (eBitSet::Iterator it(&set, 0); !it.AtEnd(); ++it)
            seen.push_back(it.Position());
        EXPECT_EQ(seen, (std::vector<int32_t>{3, 70}));
        set.Set(70, false);
        EXPECT_EQ(set.Highest(), 70);
        EXPECT_EQ(set.NextSetBit(3), -1);
        EXPECT_TRUE(eBitSet::Iterator(nullptr, 0).AtEnd());
        EXPECT_EQ(eBitSet::Iterator(&set, -5).Position(), -5);
        set.Set(31, true);
        set.Set(32, true);
        EXPECT_EQ(set.NextSetBit(31), 32);
        EXPECT_EQ(eBitSet::Iterator(&set, 4).Position(), 31);
    }
}
