#include "text/rect_packer.h"

#include <gtest/gtest.h>

namespace
{
    TEST(RectPacker, PlacesBestAreaFitAndSplitsTheFreeRectangle)
    {
        eRectPacker packer;
        packer.AddFreeRect({0, 0, 512, 512});
        eRect r{0, 0, 100, 50};
        ASSERT_TRUE(packer.Insert(r));
        EXPECT_EQ(r, (eRect{0, 0, 100, 50}));
        EXPECT_EQ(packer.FreeRects(), (std::vector<eRect>{{0, 50, 512, 512}, {100, 0, 512, 512}}));

        eRect big{5, 5, 605, 15};
        EXPECT_FALSE(packer.Insert(big));
        EXPECT_EQ(big, (eRect{5, 5, 605, 15}));
        EXPECT_EQ(packer.FreeRects().size(), 2u);

        // Given back: not merged, so the whole area is not free again.
        packer.AddFreeRect({0, 0, 100, 50});
        packer.PruneContained();
        EXPECT_EQ(packer.FreeRects(), (std::vector<eRect>{{0, 50, 512, 512}, {100, 0, 512, 512}, {0, 0, 100, 50}}));
        eRect whole{0, 0, 512, 512};
        EXPECT_FALSE(packer.Insert(whole));
    }

    TEST(RectPacker, TiesGoToTheFirstAndPaddingCounts)
    {
        eRectPacker tie;
        tie.AddFreeRect({0, 0, 10, 20});
        tie.AddFreeRect({100, 0, 120, 10});
        eRect r{0, 0, 10, 10};
        ASSERT_TRUE(tie.Insert(r));
        EXPECT_EQ(r, (eRect{0, 0, 10, 10}));

        eRectPacker padded;
        padded.SetPadding(2);
        padded.AddFreeRect({0, 0, 10, 10});
        eRect nine{0, 0, 9, 9};
        EXPECT_FALSE(padded.Insert(nine));
        eRect eight{0, 0, 8, 8};
        ASSERT_TRUE(padded.Insert(eight));
        EXPECT_EQ(eight, (eRect{0, 0, 8, 8}));
        EXPECT_TRUE(padded.FreeRects().empty());
    }

    TEST(RectPacker, PlacedRectanglesNeverOverlap)
    {
        eRectPacker packer;
        packer.AddFreeRect({0, 0, 256, 256});
        std::vector<eRect> placed;
        for (int i = 0; i < 200; ++i)
        {
            eRect r{0, 0, 8 + (i * 7) % 40, 8 + (i * 13) % 30};
            if (packer.Insert(r))
                placed.push_back(r);
        }
        ASSERT_GT(placed.size(), 20u);
        for (size_t a = 0; a < placed.size(); ++a)
        {
            EXPECT_GE(placed[a].left, 0);
            EXPECT_LE(placed[a].right, 256);
            EXPECT_LE(placed[a].bottom, 256);
            for (size_t b = a + 1; b < placed.size(); ++b)
            {
                bool overlap = std::max(placed[a].left, placed[b].left) < std::min(placed[a].right, placed[b].right) &&
                               std::max(placed[a].top, placed[b].top) < std::min(placed[a].bottom, placed[b].bottom);
                ASSERT_FALSE(overlap) << a << " " << b;
            }
        }
    }
}
