#include "text/format.h"

#include "text/color.h"
#include "text/tag.h"
#include "text/unicode_string.h"

#include <random>
#include <thread>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace FormatTestTypes
{
    struct Vec3
    {
        float x, y, z;
    };
    std::string FormatValueText(const Vec3& v)
    {
        return eFormat("%g %g %g").Arg(v.x).Arg(v.y).Arg(v.z).Text();
    }
}

namespace
{
    TEST(Format, OtherAreasTypesJoinThroughTheirTextFunction)
    {
        EXPECT_EQ(eFormat("at %1%").Arg(FormatTestTypes::Vec3{1, 2.5f, -3}).Text(), "at 1 2.5 -3");
        EXPECT_EQ(eFormat("at %s!").Arg(FormatTestTypes::Vec3{0, 0, 1}).Text(), "at 0 0 1!");
    }

    TEST(Format, PositionalPlaceholdersInAnyOrderAndRepeated)
    {
        EXPECT_EQ(eFormat("%1% of %2%").Arg(3).Arg(7).Text(), "3 of 7");
        EXPECT_EQ(eFormat("%2%, %1%").Arg("a").Arg("b").Text(), "b, a");
        EXPECT_EQ(eFormat("%1%%1%").Arg("ab").Text(), "abab");
        EXPECT_EQ(eFormat("%1% and %2%").Arg("a").Text(), "a and %2%");
        EXPECT_EQ(eFormat("%1%").Arg("a").Arg("b").Text(), "a");
        EXPECT_EQ(eFormat("100%% of %1%").Arg(5).Text(), "100%% of 5");
        EXPECT_EQ(eFormat("%1%%2%%3%%4%%5%%6%%7%%8%%9%%10%%11%")
                      .Arg(1).Arg(2).Arg(3).Arg(4).Arg(5).Arg(6).Arg(7).Arg(8).Arg(9).Arg(10).Arg(11).Text(),
                  "1234567891011");
    }

    TEST(Format, ValuesAreInsertedInOnePassAndNeverRewritten)
    {
        // A value holding another placeholder stays as given (a name typed by a player, a path).
        EXPECT_EQ(eFormat("%1% / %2%").Arg("%2%").Arg("x").Text(), "%2% / x");
        EXPECT_EQ(eFormat("[%1%]").Arg("%1%").Text(), "[%1%]");
        // Reading the result midway does not end the formatter.
        eFormat f("%1%-%2%");
        f.Arg("a");
        EXPECT_EQ(f.Text(), "a-%2%");
        f.Arg("b");
        EXPECT_EQ(f.Text(), "a-b");
    }

    TEST(Format, PositionalValueTexts)
    {
        struct Case
        {
            std::string text;
            const char* expected;
        };
        enum eSample { e_zero, e_one, e_two };
        const Case cases[] = {
            {eFormat("%1%").Arg(-1).Text(), "-1"},
            {eFormat("%1%").Arg(4294967295u).Text(), "4294967295"},
            {eFormat("%1%").Arg(10L).Text(), "0xa"},
            {eFormat("%1%").Arg(int64_t(255)).Text(), "0xff"},
            {eFormat("%1%").Arg(uint64_t(0)).Text(), "0x0"},
            {eFormat("%1%").Arg(true).Text(), "1"},
            {eFormat("%1%").Arg(false).Text(), "0"},
            {eFormat("%1%").Arg(short(-300)).Text(), "-300"},
            {eFormat("%1%").Arg(static_cast<unsigned char>(200)).Text(), "200"},
            {eFormat("%1%").Arg(static_cast<signed char>(-5)).Text(), "-5"},
            {eFormat("%1%").Arg(0.5f).Text(), "0.5"},
            {eFormat("%1%").Arg(1e20).Text(), "1e+20"},
            {eFormat("%1%").Arg(e_two).Text(), "2"},
            {eFormat("%1%").Arg(std::string("str")).Text(), "str"},
            {eFormat("%1%").Arg(eTag("MixedCase")).Text(), "mixedcase"},
            {eFormat("%1%").Arg(eRGBAColor(0xFFFF0000)).Text(), "red"},
            {eFormat("%1%").Arg(static_cast<const char*>(nullptr)).Text(), "(null)"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(c.text, c.expected);
        int x = 0;
        EXPECT_EQ(eFormat("%1%").Arg(&x).Text().substr(0, 2), "0x");
    }

    TEST(Format, PrintfChunksTakeOneValueEach)
    {
        struct Case
        {
            std::string text;
            const char* expected;
        };
        const Case cases[] = {
            {eFormat("Value %d of %s").Arg(7).Arg("x").Text(), "Value 7 of x"},
            {eFormat("Load %d%%").Arg(5).Text(), "Load 5%%"},
            {eFormat("%05.1f|%-4d|%x").Arg(3.14159f).Arg(7).Arg(255).Text(), "003.1|7   |ff"},
            {eFormat("%u").Arg(4294967295u).Text(), "4294967295"},
            {eFormat("%lld %llx").Arg(int64_t(-5)).Arg(uint64_t(0xABCDEF0123ull)).Text(), "-5 abcdef0123"},
            // The length modifier is rebuilt for the value: a 64-bit value under "%d" prints whole.
            {eFormat("%d").Arg(int64_t(1) << 40).Text(), "1099511627776"},
            {eFormat("%s and %s").Arg(std::string("a")).Arg(eTag("B")).Text(), "a and b"},
            {eFormat("%2% keeps").Arg(1).Text(), "1% keeps"},
            {eFormat("tail %").Arg(1).Text(), "tail %"},
            {eFormat("no conversions").Arg(1).Arg("x").Text(), "no conversions"},
            {eFormat("%d %d").Arg(1).Text(), "1 %d"},
            // A value's own '%' is not taken as the next conversion.
            {eFormat("%s|%d").Arg("50%d").Arg(2).Text(), "50%d|2"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(c.text, c.expected);
    }

    TEST(Format, DataDrivenFormatsNeverReachPrintfUnchecked)
    {
        // Formats from catalogues or peers: "%n", '*' widths and conversions that do not fit the
        // value are replaced by the value's plain text.
        struct Case
        {
            std::string text;
            const char* expected;
        };
        int sink = 0;
        const Case cases[] = {
            {eFormat("a%nb").Arg(&sink).Text(), "checked below"},
            {eFormat("%s!").Arg(42).Text(), "42!"},
            {eFormat("%d!").Arg("text").Text(), "text!"},
            {eFormat("%f").Arg(3).Text(), "3"},
            {eFormat("%*d|").Arg(5).Text(), "5|"},
            {eFormat("%.*f|").Arg(1.5f).Text(), "1.5|"},
            {eFormat("%p").Arg(7).Text(), "7"},
            {eFormat("%99999d").Arg(1).Text(), "1"},
            {eFormat("%y!").Arg(1).Text(), "1!"},
        };
        EXPECT_EQ(sink, 0);
        for (size_t i = 1; i < std::size(cases); ++i)
            EXPECT_EQ(cases[i].text, cases[i].expected) << i;
        EXPECT_EQ(cases[0].text.substr(0, 3), "a0x");
        EXPECT_EQ(cases[0].text.back(), 'b');
    }

    TEST(Format, RandomFormatsWithEveryValueKindNeverMisbehave)
    {
        // Formats as a hostile catalogue or peer could send them; run under the sanitizers this
        // shows that no conversion reaches snprintf with a value it does not fit.
        std::mt19937 gen(2024);
        const char alphabet[] = "%%%%dsnpfxcu*.-0123456789lhzL #+%1%2 ab";
        int sink = 0;
        for (int round = 0; round < 3000; ++round)
        {
            std::string format;
            int length = int(gen() % 24);
            for (int i = 0; i < length; ++i)
                format += alphabet[gen() % (sizeof alphabet - 1)];
            eFormat f(format);
            for (int v = 0; v < 4; ++v)
                switch (gen() % 6)
                {
                case 0: f.Arg(int(gen())); break;
                case 1: f.Arg(int64_t(gen()) << 20); break;
                case 2: f.Arg(float(gen() % 1000) / 7.f); break;
                case 3: f.Arg("text"); break;
                case 4: f.Arg(&sink); break;
                case 5: f.Arg(eTag("t")); break;
                }
            ASSERT_LE(f.Text().size(), format.size() + 4 * 8192) << format;
        }
        EXPECT_EQ(sink, 0);
    }

    TEST(Format, LongPrintfOutputIsCutAt8191Characters)
    {
        std::string big(10000, 'x');
        std::string out = eFormat("[%s]").Arg(big).Text();
        EXPECT_EQ(out.size(), 1u + 8191u + 1u);
        EXPECT_EQ(out.back(), ']');
    }

    TEST(Format, UnicodeStringsAreFormattedAsUtf8)
    {
        EXPECT_EQ(eFormat("[%1%]").Arg(eUnicodeString(u"\u00E9t\u00E9")).Text(), "[\xC3\xA9t\xC3\xA9]");
    }

    TEST(Format, ThreadsFormatAtOnceWithTheSharedPool)
    {
        std::vector<std::thread> threads;
        std::vector<int> wrong(8, 0);
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([t, &wrong] {
                for (int i = 0; i < 2000; ++i)
                {
                    std::string a = eFormat("%d:%s").Arg(t * 100000 + i).Arg("x").Text();
                    std::string b = eFormat("%1%:%2%").Arg(t * 100000 + i).Arg("x").Text();
                    if (a != b || a != std::to_string(t * 100000 + i) + ":x")
                        ++wrong[size_t(t)];
                }
            });
        for (auto& th : threads)
            th.join();
        EXPECT_EQ(wrong, std::vector<int>(8, 0));
    }

    TEST(FormatBufferPool, KeepsTwentyAtStartAndAtMost128Idle)
    {
        eFormatBufferPool pool;
        EXPECT_EQ(pool.IdleCount(), 20);
        EXPECT_EQ(pool.LiveCount(), 20);
        std::vector<eFormatBufferPool::eLease> held;
        for (int i = 0; i < 130; ++i)
            held.push_back(pool.Take());
        EXPECT_EQ(pool.LiveCount(), 130); // the twenty-first and later ones are newly made
        EXPECT_EQ(pool.TakenCount(), 130);
        for (auto& lease : held)
            EXPECT_EQ((*lease.Get())[0], 0); // zero-filled
        held.clear();
        EXPECT_EQ(pool.IdleCount(), 128);
        EXPECT_EQ(pool.LiveCount(), 128);
        EXPECT_EQ(pool.TakenCount(), 0);
    }

    TEST(FormatBufferPool, ALeaseOutlivingItsPoolDeletesItsBuffer)
    {
        eFormatBufferPool::eLease lease;
        {
            eFormatBufferPool pool;
            lease = pool.Take();
        }
        lease.Release(); // no pool any more: the buffer is deleted, nothing crashes
        EXPECT_FALSE(lease);
    }
}
