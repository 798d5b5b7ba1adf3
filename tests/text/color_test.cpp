#include "text/color.h"

#include "warning_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
    TEST(Color, ParsesNamesComponentsAndHex)
    {
        struct Case
        {
            const char* text;
            uint32_t expected;
        };
        const Case cases[] = {
            {"RED", 0xFFFF0000},         {"dGray", 0xFF3F3F3F},       {"255 128 0", 0xFFFF8000},
            {"0 0 255 128", 0x800000FF}, {"  1   2  3", 0xFF010203}, {"300 x 2", 0xFF2C0002},
            {"ff8000", 0xFFFF8000},      {"0xFF8000", 0xFFFF8000},    {"ff800040", 0x40FF8000},
            {"abcdef", 0xFFABCDEF},      {"0X00000000", 0x00000000},
        };
        for (const auto& c : cases)
        {
            eRGBAColor color(0x12345678);
            ParseColor(color, c.text);
            EXPECT_EQ(color.value, c.expected) << c.text;
        }
        eRGBAColor none(5);
        ParseColor(none, nullptr);
        EXPECT_EQ(none.value, 0u);
    }

    TEST(Color, MalformedTextWarnsAndGivesOpaqueBlack)
    {
        for (const char* text : {"ff80", "xyz", "", "0xff80zz", "fff80000a"})
        {
            TextTest::eReportCapture capture;
            eRGBAColor color(0x12345678);
            ParseColor(color, text);
            EXPECT_EQ(color.value, 0xFF000000u) << text;
            EXPECT_NE(capture.Text().find("Incorrect color definition: "), std::string::npos) << text;
        }
    }

    TEST(Color, TextRoundTrips)
    {
        EXPECT_STREQ(ColorText(eRGBAColor(0xFFFF0000)), "red");
        EXPECT_STREQ(ColorText(eRGBAColor(0x40FF8000)), "ff800040");
        for (uint32_t value : {0x00000000u, 0x40FF8000u, 0xFF7F7F7Fu, 0x01020304u, 0xFFFFFFFFu})
        {
            eRGBAColor back;
            ParseColor(back, ColorText(eRGBAColor(value)));
            EXPECT_EQ(back.value, value);
        }
    }

    TEST(Color, HeatScale)
    {
        struct Case
        {
            float x;
            uint32_t expected;
        };
        const Case cases[] = {
            {0.f, 0xFF00FF00}, {-1.f, 0xFF00FF00}, {0.5f, 0xFFBFBF00}, {1.f, 0xFF7F0000}, {2.f, 0xFF7F0000},
        };
        for (const auto& c : cases)
            EXPECT_EQ(HeatColor(c.x).value, c.expected) << c.x;
    }
}
