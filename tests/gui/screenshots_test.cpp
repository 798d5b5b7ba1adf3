#include "gui/screenshots.h"

#include "base/game_folders.h"
#include "base/timers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace ScreenshotsTest
{
    // Screenshots of one minute in the test's own user folder, removed again afterwards.
    class Screenshots : public testing::Test
    {
    protected:
        void SetUp() override
        {
            folder = Core::UserDataFolder() + "screenshots/";
            std::filesystem::remove_all(folder);
            minute.year = 2026, minute.month = 3, minute.day = 7, minute.hour = 9, minute.minute = 5;
        }
        void TearDown() override
        {
            std::filesystem::remove_all(folder);
            GUI::s_shotType = 3;
        }
        static bool Write(const std::string& path)
        {
            std::ofstream(path) << "picture";
            return true;
        }

        std::string folder;
        Core::eSystemTime minute;
    };
}

using ScreenshotsTest::Screenshots;

TEST_F(Screenshots, NamesTakeTheChosenTypeUnlessTheyHaveOne)
{
    struct Case
    {
        int32_t type;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {7, "shot", "shot.jpg"}, {-1, "shot", "shot.bmp"}, {1, "shot", "shot.tga"},     {2, "Shot.", "shot.png"},
        {0, "a.PNG", "a.png"},   {3, "Dir/Shot", "dir/shot.jpg"}, {3, "v.1/shot", "v.1/shot.jpg"},
    };
    for (const Case& c : cases)
    {
        GUI::s_shotType = c.type;
        EXPECT_EQ(ScreenshotPath(c.name), folder + c.expected) << c.type << " " << c.name;
    }
}

TEST_F(Screenshots, EachTakesTheFirstFreeNumberAndAFailedSaveLeavesNothing)
{
    const std::string first = TakeAutoScreenshot(minute, &Write);
    EXPECT_EQ(first, folder + "260307-0905-00.jpg");
    EXPECT_EQ(TakeAutoScreenshot(minute, &Write), folder + "260307-0905-01.jpg");

    const std::string failed = TakeAutoScreenshot(minute, [](const std::string& path) {
        std::ofstream(path) << "half";
        return false;
    });
    EXPECT_EQ(failed, "");
    EXPECT_FALSE(std::filesystem::exists(folder + "260307-0905-02.jpg"));
    EXPECT_TRUE(std::filesystem::exists(first));
    EXPECT_EQ(TakeAutoScreenshot(minute, &Write), folder + "260307-0905-02.jpg");

    for (int i = 3; i < 100; ++i)
        Write(folder + "260307-0905-" + (i < 10 ? "0" : "") + std::to_string(i) + ".jpg");
    int saves = 0;
    EXPECT_EQ(TakeAutoScreenshot(minute, [&saves](const std::string&) { return ++saves > 0; }), "");
    EXPECT_EQ(saves, 0);
}

TEST_F(Screenshots, VideoCapturesGetANewNameInTheirFolder)
{
    const std::string videos = Core::UserDataFolder() + "kvtest_videos/";
    std::filesystem::remove_all(videos);
    const std::string path = VideoCapturePath("KvTest_Videos", ".AVI");
    EXPECT_EQ(path.rfind(videos, 0), 0u) << path;
    EXPECT_EQ(path.substr(path.size() - 7), "-00.avi");
    EXPECT_TRUE(std::filesystem::is_directory(videos));
    Write(path);
    EXPECT_EQ(VideoCapturePath("kvtest_videos", ".avi").substr(path.size() - 7), "-01.avi");
    std::filesystem::remove_all(videos);
}

TEST(DisplayModes, TheOptionsTextGivesTheSizeOrTheDesktops)
{
    struct Case
    {
        int32_t mode;
        const char* custom;
        const char* standard;
        int32_t width, height;
    };
    const Case cases[] = {
        {2, "1280x720", "1920x1080", 1280, 720},
        {2, "", "1920x1080", 1920, 1080},
        {3, "1280x720", "1920x1080", 1920, 1080},
        {1, "", "1920x1080", 1920, 1080},
        {1, "", "1000x1000", 0, 0},  // not offered in full screen
        {2, "", "1000x1000", 1000, 1000},
        {2, "", "DeskTop", 0, 0},
        {2, "", "", 0, 0},
        {2, "", "wide", 0, 0},
        {2, "", "800", 800, 0},
    };
    for (const Case& c : cases)
    {
        int32_t width = -1, height = -1;
        DisplayModeSize(c.mode, c.custom, c.standard, [](int32_t w, int32_t h) { return w == 1920 && h == 1080; }, width, height);
        EXPECT_EQ(width, c.width) << c.mode << " " << c.custom << " " << c.standard;
        EXPECT_EQ(height, c.height) << c.mode << " " << c.custom << " " << c.standard;
    }
}
