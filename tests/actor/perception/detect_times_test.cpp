#include <gtest/gtest.h>

#include "actor/perception/detect_times.h"
#include "actor/perception/perception_test_support.h"

#include <string>
#include <vector>

namespace KvDetectTest
{
    using KvPerceptionTest::ConsoleLines;

    class DetectTimes : public KvPerceptionTest::eWarningsFixture
    {
    protected:
        void TearDown() override
        {
            eWarningsFixture::TearDown();
            ClearDetectTimes();
        }
    };

    constexpr const char* kFile = R"({detect
    {"rifleman" "visible" {100 5} {50 10}}
    {"infantry" "visible" {10 99}}
    {"rifleman" "attack" {0 30}}
    {"empty" "visible"}
    {"infantry" "visible" {10 3}}
})";
}

using namespace KvDetectTest;

TEST_F(DetectTimes, TablesInterpolateAndTheFirstEntryInTheFileWins)
{
    ASSERT_TRUE(ReadDetectTimes(kFile, "detect.set"));
    ASSERT_EQ(DetectTable(0).size(), 3u);
    ASSERT_EQ(DetectTable(1).size(), 1u);
    struct Case
    {
        int table;
        const char* tags;
        float metres;
        float seconds;
    };
    const Case cases[] = {
        {0, "rifleman", 20, 10},  {0, "rifleman", 75, 7.5f}, {0, "rifleman", 300, 5},
        {1, "rifleman", 500, 30}, {0, "empty", 10, 0},
        // The unit's tags in any order: the entry first in the file decides.
        {0, "infantry rifleman", 75, 7.5f},
        // A later block of the same tag and kind replaced the points, keeping the place.
        {0, "infantry", 1, 3},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(DetectTimeFor(c.table, eTags(c.tags, ' '), c.metres, "observer"), c.seconds) << c.tags << " " << c.metres;
    EXPECT_TRUE(ConsoleLines().empty());
    EXPECT_EQ(DetectTimeFor(1, eTags("tank", ' '), 10, "scout #4"), 0.0f);
    ASSERT_EQ(ConsoleLines().size(), 1u);
    EXPECT_NE(ConsoleLines()[0].find("No detect time found for unit scout #4"), std::string::npos);
}

TEST_F(DetectTimes, BrokenFilesAreRefusedWholeWithTheirLine)
{
    const char* broken[] = {
        "{detect {\"a\" \"visible\" {1 2}}\n{\"b\" \"seen\" {1 2}}}",   // unknown kind
        "{detect {\"a\" \"visible\" {1 nan}}}",                          // not finite
        "{detect {\"a\" \"visible\" {1}}}",                              // short point
        "{detect {\"a\" \"visible\" {1 2}",                              // truncated
        "{detect {\"a\" \"visible\" {1 3e38}}}",                         // out of range
    };
    for (const char* text : broken)
    {
        ConsoleLines().clear();
        EXPECT_FALSE(ReadDetectTimes(text, "mod/detect.set")) << text;
        EXPECT_TRUE(DetectTable(0).empty()) << text;
        ASSERT_FALSE(ConsoleLines().empty()) << text;
        EXPECT_NE(ConsoleLines()[0].find("mod/detect.set"), std::string::npos) << ConsoleLines()[0];
    }
    EXPECT_NE(std::string(ConsoleLines().empty() ? "" : ConsoleLines()[0]).find("refused"), std::string::npos);
}

TEST_F(DetectTimes, TheShippedFileReads)
{
    const std::string text = KvPerceptionTest::ShippedText("resource/set/detect.set");
    ASSERT_FALSE(text.empty());
    ASSERT_TRUE(ReadDetectTimes(text, "detect.set"));
    EXPECT_EQ(DetectTable(0).size(), 3u);
    EXPECT_EQ(DetectTable(1).size(), 3u);
    EXPECT_FLOAT_EQ(DetectTimeFor(1, eTags("vehicle", ' '), 100, "observer"), 22.5f);
}
