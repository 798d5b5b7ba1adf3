#include "gui/text_layout.h"

#include <gtest/gtest.h>

#include <string>

// The stand-in layout: style "<s(8)>" advances 5 pixels a character, the default style 7.
TEST(TextLayout, FitTextToWidthCutsBeforeTheEllipsisOrLeavesTheText)
{
    struct Case
    {
        std::string text;
        int32_t width;
        const char* style;
        int32_t mode;
        const char* ellipsis;
        std::string expected;
        int32_t changed;
    };
    const Case cases[] = {
        {"abcd", 20, "<s(8)>", 1, nullptr, "abcd", 0},        // fits exactly
        {"", 0, "<s(8)>", 1, nullptr, "", 0},                 // empty
        {"abcdefgh", 27, "<s(8)>", 1, nullptr, "abc..", 1},   // limit 17: pens 0, 5, 10, 15 before it
        {"abcdefgh", 25, "<s(8)>", 1, nullptr, "ab..", 1},    // limit 15: the pen at 15 stops the scan
        {"abcdefgh", 11, "<s(8)>", 1, nullptr, "..", 1},      // limit 1: only the ellipsis fits
        {"abcdefgh", 10, "<s(8)>", 1, nullptr, "abcdefgh", 0},// limit 0: not even the ellipsis
        {"abcdefgh", 4, "<s(8)>", 1, nullptr, "abcdefgh", 0}, // negative limit
        {"abcdefgh", 27, "<s(8)>", 0, nullptr, "abc", 1},     // mode 0 drops the ellipsis
        {"abcdefgh", 27, "<s(8)>", 1, "~", "abcd~", 1},       // limit 22
        {"<c(ffffff)>abcdefgh", 27, "<s(8)>", 1, nullptr, "<c(ffffff)>abc..", 1}, // tags take no room
        {"abcdefgh", 30, nullptr, 1, nullptr, "ab..", 1},     // default style: limit 16
    };
    for (const Case& c : cases)
    {
        std::string text = c.text;
        EXPECT_EQ(FitTextToWidth(text, c.width, c.style, c.mode, c.ellipsis), c.changed) << c.text << " " << c.width;
        EXPECT_EQ(text, c.expected) << c.text << " " << c.width;
    }
}

TEST(TextLayout, MeasuresLinesAndSkipsTags)
{
    struct Case
    {
        std::string text;
        const char* style;
        int32_t width, height;
    };
    const Case cases[] = {
        {"", nullptr, 0, 16},
        {"abc", "<s(8)>", 15, 12},
        {"ab\nabcd", "<s(8)>", 20, 24},
        {"<c(ff0000)>a<<b", "<s(8)>", 15, 12},  // "<<" is one '<'
        {"a<unclosed", "<s(8)>", 50, 12},       // an unclosed tag is text
        {"x", "<s(99999999999)>", 257, 516},    // absurd sizes are capped
        {"x", "<s()>", 7, 16},
    };
    for (const Case& c : cases)
    {
        const eTextSize size = MeasureText(c.text, c.style);
        EXPECT_EQ(size.width, c.width) << c.text;
        EXPECT_EQ(size.height, c.height) << c.text;
    }
}
