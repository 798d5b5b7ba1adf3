#include "text/conversions.h"

#include "warning_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
    TEST(Conversions, IntegersToText)
    {
        struct Case
        {
            std::string text;
            const char* expected;
        };
        const Case cases[] = {
            {IntToText(0), "0"},
            {IntToText(-128), "-128"},
            {IntToText(126), "126"},
            {IntToText(127), "127"},
            {IntToText(-129), "-129"},
            {IntToText(INT32_MIN), "-2147483648"},
            {IntToText(-1, true), "0xffffffff"},
            {IntToText(255, true), "0xff"},
            {UIntToText(0, true), "0x0"},
            {UIntToText(4294967295u), "4294967295"},
            {LongToText(-7), "-7"},
            {LongToText(-1, true), "0xffffffff"},
            {ULongToText(16, true), "0x10"},
            {Int64ToText(-1, true), "0xffffffffffffffff"},
            {Int64ToText(INT64_MIN), "-9223372036854775808"},
            {UInt64ToText(UINT64_MAX), "18446744073709551615"},
            {BoolToText(true), "1"},
            {FloatToText(0.1f), "0.1"},
            {FloatToFixedText(2.0 / 3.0, 3), "0.667"},
            {Vector2iText(-1, 2), "-1 2"},
            {Vector4iText(1, 2, 3, 4), "1 2 3 4"},
            {Vector3Text(1.5f, 0, -2), "1.5 0 -2"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(c.text, c.expected);
        const float m[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        EXPECT_STREQ(Matrix3x3Text(m), "{[1 2 3], [4 5 6], [7 8 9]}");
        EXPECT_STREQ(Matrix4x3Text(m), "{[1 2 3], [4 5 6], [7 8 9], [10 11 12]}");
    }

    TEST(Conversions, SmallIntegersComeFromATableTheRestShareTheThreadBuffer)
    {
        const char* small = IntToText(126);
        const char* first = IntToText(127);
        const char* second = IntToText(1000);
        EXPECT_STREQ(small, "126");
        EXPECT_EQ(first, second); // one buffer per thread: the second overwrote the first
        EXPECT_STREQ(first, "1000");
        IntToText(5000);
        EXPECT_STREQ(small, "126"); // table entries stay valid
    }

    TEST(Conversions, TextToIntegersUseBaseZeroAnd32BitWrap)
    {
        struct Case
        {
            const char* text;
            int32_t expected;
        };
        const Case cases[] = {
            {" 42", 42},       {"12abc", 12},       {"abc", 0},           {"010", 8},
            {"0x1F", 31},      {"-0x10", -16},      {"-1", -1},           {"3000000000", -1294967296},
            {"4294967295", -1}, {"4294967296", 0},  {"", 0},              {nullptr, 0},
            {"+7", 7},         {"--1", 0},          {"- 1", 0},           {"-4294967296", 0},
        };
        for (const auto& c : cases)
        {
            int32_t v = 99;
            TextToInt(v, c.text);
            EXPECT_EQ(v, c.expected) << (c.text ? c.text : "(null)");
        }
        int64_t i64 = 1;
        TextToInt64(i64, "-9223372036854775808");
        EXPECT_EQ(i64, INT64_MIN);
        TextToInt64(i64, "9223372036854775808");
        EXPECT_EQ(i64, 0);
        uint64_t u64 = 1;
        TextToUInt64(u64, "0xFFFFFFFFFFFFFFFF");
        EXPECT_EQ(u64, UINT64_MAX);
    }

    TEST(Conversions, TextToFloatLeavesZeroWhenOutOfRange)
    {
        struct Case
        {
            const char* text;
            float expected;
        };
        for (const Case& c : {Case{"1.5", 1.5f}, Case{"1e40", 0.f}, Case{"x", 0.f}, Case{"-2.25e1", -22.5f},
                              Case{"", 0.f}})
        {
            float v = 99;
            TextToFloat(v, c.text);
            EXPECT_EQ(v, c.expected) << c.text;
        }
    }

    TEST(Conversions, TextToBool)
    {
        struct Case
        {
            const char* text;
            bool expected;
        };
        const Case cases[] = {
            {"true", true}, {"TRUE", true}, {"false", false}, {"FaLsE", false}, {"yes", true},
            {"no", true},   {"1", true},    {"-1", true},     {" true", true},  {"", false},
            {"0", false},   {"00", false},  {nullptr, false}, {"truex", true},
        };
        for (const auto& c : cases)
        {
            bool v = !c.expected;
            TextToBool(v, c.text);
            EXPECT_EQ(v, c.expected) << (c.text ? c.text : "(null)");
        }
    }

    TEST(Conversions, BlankSeparatedPairs)
    {
        std::pair<int32_t, int32_t> ip{9, 9};
        ParseIntPair(ip, "5");
        EXPECT_EQ(ip, std::make_pair(5, 0));
        ParseIntPair(ip, "1 2 3");
        EXPECT_EQ(ip, std::make_pair(1, 2));
        ParseIntPair(ip, "");
        EXPECT_EQ(ip, std::make_pair(0, 0));
        std::pair<float, float> fp;
        ParseFloatPair(fp, "  0.5   -1 ");
        EXPECT_EQ(fp, std::make_pair(0.5f, -1.f));
        float v[3] = {9, 9, 9};
        ParseVector3(v, "1 2");
        EXPECT_EQ(v[0], 1.f);
        EXPECT_EQ(v[1], 2.f);
        EXPECT_EQ(v[2], 0.f);
        EXPECT_EQ(HexDigitValue('b'), 11);
        EXPECT_EQ(HexDigitValue('F'), 15);
        EXPECT_EQ(HexDigitValue('g'), 0);
    }

    TEST(Conversions, HexTextForwardReverseAndCut)
    {
        const unsigned char bytes[] = {0x78, 0x56, 0x34, 0x12};
        EXPECT_STREQ(HexText(bytes, 4, true), "<12345678>");
        EXPECT_STREQ(HexText(bytes, 4, false), "<78563412>");
        unsigned char many[600] = {};
        std::string text = HexText(many, sizeof many, false);
        EXPECT_EQ(text.size(), 2u + 1020u);
    }

    TEST(Conversions, NextTokenHasNoLengthLimit)
    {
        std::string longToken(40000, 'x');
        std::string text = " ,a,," + longToken + " b ";
        eTokenCursor cursor(text.c_str(), " ,");
        std::vector<std::string> tokens;
        while (NextToken(cursor))
            tokens.push_back(cursor.token);
        ASSERT_EQ(tokens.size(), 3u);
        EXPECT_EQ(tokens[0], "a");
        EXPECT_EQ(tokens[1], longToken);
        EXPECT_EQ(tokens[2], "b");
        EXPECT_TRUE(cursor.token.empty());
        eTokenCursor none(nullptr, " ");
        EXPECT_FALSE(NextToken(none));
    }

    struct DateTextFixture : testing::Test
    {
        static const char* months;
        static const char* Lookup(const char* key)
        {
            if (std::string(key) == "time/month")
                return months;
            if (std::string(key) == "time/format")
                return "%3%. %2% %1%, %4%:%5%:%6%";
            return nullptr;
        }
        void SetUp() override
        {
            setenv("TZ", "UTC", 1);
            tzset();
            ResetDateTextMonths();
        }
        void TearDown() override
        {
            SetDateTextLookup(nullptr);
            ResetDateTextMonths();
        }
    };
    const char* DateTextFixture::months = nullptr;

    TEST_F(DateTextFixture, WithoutMonthNamesItIsTheCTimeText)
    {
        SetDateTextLookup(nullptr);
        std::string text = DateText(0);
        EXPECT_EQ(text, "Thu Jan  1 00:00:00 1970");
        EXPECT_EQ(text.size(), 24u);
    }

    TEST_F(DateTextFixture, LocalisedMonthsAndFormat)
    {
        months = "jan feb mar apr may jun jul aug sep oct nov dec";
        SetDateTextLookup(&Lookup);
        EXPECT_EQ(DateText(1709294645), "1. mar 2024, 12:4:5"); // 2024-03-01 12:04:05 UTC
    }

    TEST_F(DateTextFixture, AMalformedMonthListWarnsAndFallsBack)
    {
        months = "jan feb mar apr may jun jul aug sep oct nov"; // eleven names
        SetDateTextLookup(&Lookup);
        TextTest::eReportCapture capture;
        EXPECT_EQ(DateText(0), "Thu Jan  1 00:00:00 1970");
        EXPECT_NE(capture.Text().find("Must be 12 months"), std::string::npos) << capture.Text();
    }
}
