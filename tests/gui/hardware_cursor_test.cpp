#include "gui/cursor.h"
#include "gui/hardware_cursor.h"

#include "core/referenced.h"
#include "zel/render/render_material.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
    using GUI::eCursorFrame;
    using GUI::eHardwareCursor;

    // A picture whose pixel at (x, y) holds 0xFF000000 | y << 8 | x, readable unless `lockable` is off.
    struct ePicture
    {
        ePicture(int32_t width, int32_t height) : width(width), height(height), pixels(size_t(width) * height)
        {
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x)
                    pixels[size_t(y) * width + x] = 0xFF000000u | uint32_t(y) << 8 | uint32_t(x);
            surface = eReferenced::New<Render::eTarget>();
        }
        ~ePicture() { surface->Release(); }
        eCursorFrame Frame(int16_t index)
        {
            eCursorFrame frame;
            frame.surface = surface;
            frame.index = index;
            frame.hotSpot[0] = 5;
            frame.hotSpot[1] = 6;
            frame.lock = [this](eCursorFrame::ePixels& out)
            {
                ++locks;
                out = {reinterpret_cast<const uint8_t*>(pixels.data()), width * 4, width, height};
                return lockable;
            };
            frame.unlock = [this] { ++unlocks; };
            return frame;
        }
        int32_t width, height;
        std::vector<uint32_t> pixels;
        Render::eTarget* surface;
        bool lockable = true;
        int32_t locks = 0, unlocks = 0;
    };

    uint32_t At(const eHardwareCursor& cursor, int32_t x, int32_t y)
    {
        return cursor.Image().pixels[size_t(y) * 32 + x];
    }
}

TEST(HardwareCursor, RebuildsAtMostEvery20MillisecondsAndOnlyForANewFrame)
{
    ePicture picture(32, 32), other(32, 32);
    eHardwareCursor cursor;
    struct Case
    {
        ePicture* picture;  // null: no sprite
        int16_t index;
        int64_t now;
        bool rebuilt;
    };
    const Case cases[] = {
        {&picture, 0, 1000, true},
        {&picture, 1, 1019, false},  // too soon, and the frame is lost
        {&picture, 1, 1020, true},
        {&picture, 1, 1100, false},  // same surface and frame
        {&other, 1, 1200, true},
        {nullptr, 0, 1300, true},    // no sprite: no picture
        {&other, 1, 1400, true},     // the same frame again after a gap is built anew
    };
    for (const Case& c : cases)
    {
        const uint32_t serial = cursor.Image().serial;
        const int32_t locks = c.picture ? c.picture->locks : 0;
        if (c.picture)
        {
            const eCursorFrame frame = c.picture->Frame(c.index);
            cursor.Update(&frame, c.now);
        }
        else
        {
            cursor.Update(nullptr, c.now);
        }
        EXPECT_EQ(cursor.Image().serial != serial, c.rebuilt) << c.now;
        if (c.picture)
        {
            EXPECT_EQ(c.picture->locks - locks, c.rebuilt ? 1 : 0) << c.now;
            EXPECT_EQ(c.picture->locks, c.picture->unlocks) << c.now;
        }
        EXPECT_EQ(cursor.Image().pixels.empty(), !c.picture) << c.now;
    }
    EXPECT_EQ(cursor.Image().hotSpot[0], 5);
    EXPECT_EQ(cursor.Image().hotSpot[1], 6);
    // The held frame keeps its surface alive until the cursor lets go.
    EXPECT_EQ(other.surface->RefCount(), 2);
    cursor.Release();
    EXPECT_EQ(other.surface->RefCount(), 1);
    EXPECT_TRUE(cursor.Image().pixels.empty());
}

TEST(HardwareCursor, CopiesThePictureBottomUpIntoThe32By32Image)
{
    struct Case
    {
        int32_t width, height;
        // Image point and the picture point it must show, or none (-1) when the copy leaves it.
        int32_t x, y, px, py;
    };
    const Case cases[] = {
        {32, 32, 0, 0, 0, 0},    {32, 32, 31, 31, 31, 31},
        {64, 48, 31, 0, 31, 0},  {64, 48, 31, 31, 31, 31},   // larger: its top-left 32 x 32
        {16, 8, 0, 24, 0, 0},    {16, 8, 15, 31, 15, 7},     // smaller: bottom rows, left columns
        {16, 8, 16, 31, -1, -1}, {16, 8, 0, 23, -1, -1},
    };
    for (const Case& c : cases)
    {
        ePicture picture(c.width, c.height);
        eHardwareCursor cursor;
        const eCursorFrame frame = picture.Frame(0);
        cursor.Update(&frame, 1000);
        ASSERT_EQ(cursor.Image().pixels.size(), 32u * 32u);
        EXPECT_EQ(cursor.Image().width, 32);
        const uint32_t expected = c.px < 0 ? 0u : 0xFF000000u | uint32_t(c.py) << 8 | uint32_t(c.px);
        EXPECT_EQ(At(cursor, c.x, c.y), expected) << c.width << "x" << c.height << " at " << c.x << "," << c.y;
    }
}

TEST(HardwareCursor, AnUnreadableFrameLeavesNoPictureUntilTheNextRebuild)
{
    ePicture picture(32, 32);
    eHardwareCursor cursor;
    picture.lockable = false;
    eCursorFrame frame = picture.Frame(0);
    cursor.Update(&frame, 1000);
    EXPECT_TRUE(cursor.Image().pixels.empty());
    picture.lockable = true;
    frame = picture.Frame(1);
    cursor.Update(&frame, 1020);
    EXPECT_EQ(cursor.Image().pixels.size(), 32u * 32u);
    eCursorFrame noLock;
    noLock.index = 3;
    cursor.Update(&noLock, 1040);
    EXPECT_TRUE(cursor.Image().pixels.empty());
}

TEST(CursorTable, RefusesIdsOutsideTheTable)
{
    for (int32_t id : {-1, 4, 1000})
    {
        EXPECT_DEATH(LoadCursorShape(id, "/interface/cursor/default"), "Invalid _id of cursor") << id;
    }
    EXPECT_EQ(CursorEntry(-1), nullptr);
    EXPECT_EQ(CursorEntry(4), nullptr);
}
