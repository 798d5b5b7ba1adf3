#include "text/unicode_string.h"

#include "text/format.h"
#include "text/unicode_utils.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <memory>
#include <random>
#include <string>

namespace
{
    struct UnicodeEnvironment : testing::Environment
    {
        void SetUp() override { InitIcu(); }
    };
    testing::Environment* const g_unicodeEnvironment = testing::AddGlobalTestEnvironment(new UnicodeEnvironment);

    TEST(UnicodeString, DecodesUtf8WithReplacementCharacters)
    {
        struct Case
        {
            std::string bytes;
            std::u16string units;
        };
        const Case cases[] = {
            {"", u""},
            {"abc", u"abc"},
            {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
            {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
            {"\xC3\x28", u"\xFFFD("},
            {"\xFF", u"\xFFFD"},
            {"a\xE2\x82", u"a\xFFFD"},          // cut-off sequence
            {"\xC0\x80", u"\xFFFD\xFFFD"},      // overlong NUL
            {"\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"}, // a surrogate encoded in UTF-8
            {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        };
        for (const auto& c : cases)
        {
            eUnicodeString s(c.bytes.data(), int32_t(c.bytes.size()));
            EXPECT_EQ(s.Wide(), c.units) << c.bytes;
            EXPECT_EQ(s.Length(), int32_t(c.units.size()));
        }
    }

    TEST(UnicodeString, ArbitraryBytesDecodeToTextThatRoundTrips)
    {
        // Whatever bytes arrive (chat, names from peers, mod files), the decoded text is valid
        // Unicode: its UTF-8 form decodes to the same units again.
        std::mt19937 gen(99);
        for (int round = 0; round < 2000; ++round)
        {
            std::string bytes(gen() % 40, '\0');
            for (char& b : bytes)
                b = char(gen() % 4 == 0 ? 0x80 | (gen() & 0x7F) : gen());
            eUnicodeString decoded(bytes.data(), int32_t(bytes.size()));
            std::string utf8 = decoded.ToUtf8String();
            eUnicodeString again(utf8);
            ASSERT_EQ(again, decoded) << round;
            ASSERT_EQ(again.ToUtf8String(), utf8);
        }
    }

    TEST(UnicodeString, ConversionsOutRoundTrip)
    {
        eUnicodeString s("h\xC3\xA9llo \xF0\x9F\x98\x80");
        EXPECT_EQ(s.Length(), 8);
        EXPECT_EQ(s.Utf8(), "h\xC3\xA9llo \xF0\x9F\x98\x80");
        EXPECT_EQ(s.ToUtf8String(), s.Utf8());
        EXPECT_EQ(s.Utf32(), U"h\u00E9llo \U0001F600");
        EXPECT_EQ(s.Wide(), u"h\u00E9llo \U0001F600");
        EXPECT_EQ(s.CodePage(), s.ToUtf8String()); // the system code page is UTF-8 here
        EXPECT_EQ(eUnicodeString(s.Wide()), s);
        EXPECT_EQ(eUnicodeString::FromCodePage(s.CodePage()), s);

        eUnicodeString empty;
        EXPECT_STREQ(empty.Utf8CStr(), "");
        EXPECT_STREQ(empty.CodePageCStr(), "");
        EXPECT_EQ(empty.WideCStr()[0], u'\0');
        EXPECT_EQ(empty.Utf32CStr()[0], U'\0');
        EXPECT_EQ(empty.Length(), 0);
    }

    TEST(UnicodeString, ConversionBufferHoldsTheFormAskedForLast)
    {
        eUnicodeString s("one");
        const std::string& first = s.Utf8();
        s.Assign("two");
        const std::string& second = s.Utf8();
        EXPECT_EQ(&first, &second); // the same buffer, converted again
        EXPECT_EQ(second, "two");
        s.Wide();
        EXPECT_EQ(s.Conversion(), eUnicodeString::e_wide);

        eUnicodeString copy;
        copy.Utf8();
        copy = s; // copies the text only
        EXPECT_EQ(copy.Conversion(), eUnicodeString::e_none);
        EXPECT_EQ(copy.Utf8(), "two");
        EXPECT_NE(&copy.Utf8(), &s.Utf8());
    }

    TEST(UnicodeString, AppendInsertAndSearch)
    {
        eUnicodeString s(3, u'-');
        EXPECT_EQ(s.Utf8(), "---");
        s.Clear().Append('.').AppendCodePoint(0x1F600).Append(u'x').Append("\xC3\xA9").Append(u"yz");
        EXPECT_EQ(s.Length(), 7);
        EXPECT_EQ(s.CharAt(0), u'.');
        s.Insert(0, std::string("ab"));
        EXPECT_EQ(s.Utf8(), "ab.\xF0\x9F\x98\x80x\xC3\xA9yz");
        EXPECT_EQ(s.IndexOf('x'), 5);
        EXPECT_EQ(s.IndexOf(U'\U0001F600'), 3);
        EXPECT_EQ(s.IndexOf(std::string("yz")), 7);
        EXPECT_EQ(s.IndexOf('q'), -1);
        EXPECT_EQ(eUnicodeString("abcabc").LastIndexOf("bc"), 4);
        EXPECT_TRUE(s.StartsWith(eUnicodeString("ab.")));
        EXPECT_TRUE(s.EndsWith(eUnicodeString("yz")));
        s.Append(eFormat("%1%-%2%").Arg(1).Arg("\xC3\xA9"));
        EXPECT_EQ(s.Utf8().substr(s.Utf8().size() - 4), "1-\xC3\xA9");
    }

    TEST(UnicodeString, EditingAndCopyingTwins)
    {
        eUnicodeString s("abcdefg");
        EXPECT_EQ(s.Substring(2, 3).Utf8(), "cde");
        EXPECT_EQ(s.Slice(2, 3).Utf8(), "c");
        EXPECT_EQ(s.Reversed().Utf8(), "gfedcba");
        EXPECT_EQ(s.Utf8(), "abcdefg");
        EXPECT_EQ(eUnicodeString("  a b \t").Trimmed().Utf8(), "a b");
        EXPECT_EQ(eUnicodeString("a.b.c").Replaced(".", "::").Utf8(), "a::b::c");
        EXPECT_EQ(eUnicodeString("aXa").FindAndReplace(u"a", u"aa").Utf8(), "aaXaa");
        s.Truncate(3);
        EXPECT_EQ(s.Utf8(), "abc");
        s.ClearAndReserve(100);
        EXPECT_EQ(s.Length(), 0);
        s.ZeroFill(3);
        EXPECT_EQ(s.Length(), 3);
        EXPECT_EQ(s.CharAt(1), u'\0');
    }

    TEST(UnicodeString, EnglishCaseMapping)
    {
        struct Case
        {
            const char* text;
            const char* lower;
            const char* upper;
        };
        const Case cases[] = {
            {"Hello", "hello", "HELLO"},
            {"stra\xC3\x9F" "e", "stra\xC3\x9F" "e", "STRASSE"},
            {"\xC3\x84pfel", "\xC3\xA4pfel", "\xC3\x84PFEL"},
            {"TITLE i", "title i", "TITLE I"}, // English: no dotted capital I
            {"\xCE\xA3\xCE\xB1", "\xCF\x83\xCE\xB1", "\xCE\xA3\xCE\x91"},
        };
        for (const auto& c : cases)
        {
            EXPECT_EQ(eUnicodeString(c.text).Lower().Utf8(), c.lower) << c.text;
            EXPECT_EQ(eUnicodeString(c.text).Upper().Utf8(), c.upper) << c.text;
            std::string lower = c.text, upper = c.text;
            LowerUtf8InPlace(lower);
            UpperUtf8InPlace(upper);
            EXPECT_EQ(lower, c.lower);
            EXPECT_EQ(upper, c.upper);
        }
    }

    TEST(UnicodeString, FormatGrowsItsBufferUntilTheResultFits)
    {
        EXPECT_EQ(eUnicodeString::Format("%d-%s", 7, "x").Utf8(), "7-x");
        std::string big(2000, 'z');
        EXPECT_EQ(eUnicodeString::Format("[%s]", big.c_str()).Length(), 2002);
        EXPECT_EQ(eUnicodeString::FormatUtf8("%s", "\xC3\xA9"), "\xC3\xA9");
        EXPECT_EQ(eUnicodeString::FormatUtf8("100%% %d", 5), "100% 5");
    }

    eUnicodeString UnicodeStringTestFormatV(const eUnicodeString& format, ...)
    {
        va_list args;
        va_start(args, format);
        eUnicodeString out = format.FormatV(args);
        va_end(args);
        return out;
    }

    TEST(UnicodeString, FormatNeverWritesThroughAnArgument)
    {
        int target = 7;
        EXPECT_EQ(UnicodeStringTestFormatV(eUnicodeString("a%nb%d"), &target, 3).Utf8(), "ab3");
        EXPECT_EQ(target, 7);
    }

    TEST(UnicodeString, CollatorIgnoresCaseAndAccents)
    {
        eUnicodeCollator* collator = eUnicodeCollator::ForThread();
        ASSERT_NE(collator, nullptr);
        EXPECT_EQ(collator, eUnicodeCollator::ForThread());
        EXPECT_EQ(collator->compare(eUnicodeString("apple"), eUnicodeString("Apple")), 0);
        EXPECT_EQ(collator->compare(eUnicodeString("r\xC3\xA9sum\xC3\xA9"), eUnicodeString("resume")), 0);
        EXPECT_LT(collator->compare(eUnicodeString("apple"), eUnicodeString("Banana")), 0);
        EXPECT_GT(collator->compare(eUnicodeString("zebra"), eUnicodeString("Apple")), 0);
    }

    TEST(UnicodeString, ThreadEmptyIsEmpty)
    {
        EXPECT_TRUE(eUnicodeString::ThreadEmpty().IsEmpty());
        EXPECT_EQ(&eUnicodeString::ThreadEmpty(), &eUnicodeString::ThreadEmpty());
    }

    TEST(UnicodeUtils, Utf8Helpers)
    {
        struct Case
        {
            const char* text;
            size_t length;
        };
        const Case cases[] = {
            {"h\xC3\xA9llo", 5}, {"\xC0\x80", 2}, {"", 0}, {"\xF0\x9F\x98\x80!", 2}, {"a\xE2\x82", 3},
            {"\x80\x80", 2}, {"\xE0\x80\x80", 3},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Utf8Length(c.text), c.length) << c.text;
        EXPECT_EQ(Utf8SequenceLength(0x7F), 1);
        EXPECT_EQ(Utf8SequenceLength(0x7FF), 2);
        EXPECT_EQ(Utf8SequenceLength(0x800), 3);
        EXPECT_EQ(Utf8SequenceLength(0x10000), 4);
        int32_t bytes = 0;
        EXPECT_EQ(DecodeUtf8Char("\xE2\x82\xAC!", &bytes), 0x20ACu);
        EXPECT_EQ(bytes, 3);
        EXPECT_EQ(DecodeUtf8Char("\xFF", &bytes), 0xFFFDu);

        char16_t units[2];
        EXPECT_EQ(Utf8CharToUtf16("\xF0\x9F\x98\x80", units), 2);
        EXPECT_EQ(units[0], 0xD83D);
        char utf8[6];
        char32_t cp = 0x20AC;
        EXPECT_EQ(Utf32CharToUtf8(&cp, utf8), 3);
        const char16_t lone[] = {0xD800, 0};
        char32_t out;
        Utf16CharToUtf32(lone, &out);
        EXPECT_EQ(out, 0xFFFDu);
        char16_t unit = 0;
        CodePageCharToUnit("", unit);
        EXPECT_EQ(unit, 0xFFFD);
    }

    TEST(UnicodeUtils, CaseMappingIntoABufferAndCharsets)
    {
        char buffer[4];
        EXPECT_EQ(Utf8ToLower("ABC", 3, buffer, 4), 3);
        EXPECT_STREQ(buffer, "abc");
        EXPECT_EQ(TryUtf8ToLower("ABC", 3, buffer, 3), -1);

        std::string out;
        std::string invalid = "\xFF\xFE";
        ConvertCharset(invalid, "UTF-8", out, "UTF-8");
        EXPECT_EQ(out, invalid);
        ConvertCharset("\xE9t\xE9", "ISO-8859-1", out, "UTF-8");
        EXPECT_EQ(out, "\xC3\xA9t\xC3\xA9");
        std::u16string wide;
        Utf8ToWide("\xC3\xA9", -1, wide);
        EXPECT_EQ(wide, u"\u00E9");
        EXPECT_EQ(WideToUtf8(wide), "\xC3\xA9");
    }

    TEST(UnicodeUtilsDeathTest, CaseMappingThatDoesNotFitIsFatal)
    {
        char buffer[3];
        EXPECT_DEATH(Utf8ToLower("ABC", 3, buffer, 3), "to_lower returned error");
    }
}

TEST(UnicodeString, CaseAndCollationAreEnglishWhateverTheProcessLocale)
{
    const std::string saved = uloc_getDefault();
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault("tr_TR", &status);
    ASSERT_TRUE(U_SUCCESS(status));
    EXPECT_EQ(eUnicodeString("TITLE").Lower().Utf8(), "title") << "no dotless i";
    EXPECT_EQ(eUnicodeString("title").Upper().Utf8(), "TITLE") << "no dotted capital I";
    std::unique_ptr<eUnicodeCollator> collator(eUnicodeCollator::Create());
    ASSERT_NE(collator, nullptr);
    EXPECT_LT(collator->compare(eUnicodeString("\xc3\xa7" "b"), eUnicodeString("cz")), 0) << "c with cedilla is c, not a letter after it";
    status = U_ZERO_ERROR;
    uloc_setDefault(saved.c_str(), &status);
}
