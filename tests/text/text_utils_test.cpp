#include "text/text_utils.h"

#include "text/tag.h"
#include "text/translator.h"
#include "text/unicode_string.h"

#include <gtest/gtest.h>

#include <chrono>

#include <string>
#include <vector>

namespace
{
    TEST(TextUtils, SizeText)
    {
        struct Case
        {
            uint64_t bytes;
            int unit;
            const char* text;
        };
        const Case cases[] = {
            {1536, 0, "1.50 kb"},        {5, 0, "5 b"},           {1024, 0, "1024 b"},
            {1048576, 0, "1024.00 kb"},  {1073741824, 0, "1024.00 Mb"}, {3221225472ull, 0, "3.00 Gb"},
            {1048576, 7, "1.00 Mb"},     {2048, 1, "2.00 kb"},    {1073741824, 3, "1.00 Gb"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(SizeText(c.bytes, c.unit), c.text) << c.bytes;
    }

    TEST(TextUtils, EditingSplittingJoining)
    {
        EXPECT_EQ(ReplaceAll("aXa", "a", "aa"), "aaXaa");
        EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
        std::string t = " \t a b \n";
        TrimLeft(t);
        EXPECT_EQ(t, "a b \n");
        TrimRight(t);
        EXPECT_EQ(t, "a b");
        EXPECT_EQ(SplitText(",a,,b c,", ", "), (std::vector<std::string>{"a", "b", "c"}));
        EXPECT_EQ(SplitToTags("A -b a", " ").ToString(','), "a,-b");
        EXPECT_EQ(JoinTexts({"a", "b", "c"}, ", "), "a, b, c");
        EXPECT_EQ(JoinTexts(std::vector<std::string>{}, ", "), "");
        EXPECT_EQ(JoinTexts(eTags("x y", ' '), "/"), "x/y");
    }

    TEST(TextUtils, PrefixAndSuffixTests)
    {
        EXPECT_TRUE(HasSuffix("model.def", ".def"));
        EXPECT_FALSE(HasSuffix("model.def", "model.definition"));
        EXPECT_TRUE(HasPrefix("/entity/x", "/entity/"));
        EXPECT_TRUE(HasPrefix(std::string("abc"), std::string("abx"), 2));
        EXPECT_FALSE(HasPrefix(std::string("ab"), std::string("abc")));
        EXPECT_TRUE(TextStartsWith("\xC3\xA9t\xC3\xA9", "\xC3\xA9"));
        EXPECT_TRUE(TextEndsWith("caf\xC3\xA9", "f\xC3\xA9"));
        EXPECT_TRUE(TextContains("a\xC3\xA9z", "\xC3\xA9"));
        EXPECT_TRUE(ContainsSubstring("abc", "bc"));
        EXPECT_FALSE(ContainsSubstring("abc", std::string("cb")));
    }

    TEST(TextUtils, AsciiCaseFoldingLeavesOtherBytesAlone)
    {
        EXPECT_TRUE(EqualsIgnoringAsciiCase("CompoundArea", "compoundAREA"));
        EXPECT_TRUE(EqualsIgnoringAsciiCase("", ""));
        EXPECT_FALSE(EqualsIgnoringAsciiCase("abc", "abcd"));
        EXPECT_FALSE(EqualsIgnoringAsciiCase(std::string_view("a\0b", 3), "a"));
        // The neighbours of the letter ranges and non-ASCII letters do not fold.
        EXPECT_FALSE(EqualsIgnoringAsciiCase("@[", "`{"));
        EXPECT_FALSE(EqualsIgnoringAsciiCase("\xC3\x89", "\xC3\xA9"));
        EXPECT_EQ(AsciiLower('A'), 'a');
        EXPECT_EQ(AsciiLower('Z'), 'z');
        EXPECT_EQ(AsciiLower('\xC9'), '\xC9');
    }

    TEST(TextUtils, MarkupAndLinks)
    {
        struct Case
        {
            std::string got;
            const char* expected;
        };
        const Case cases[] = {
            {StripTags("a<b>c</b>d"), "acd"},
            {StripTags("a<b"), "a<b"},
            {StripTags("<x>a<b"), "a<b"},
            {RemoveUrls("see http://x.org/a now"), "see now"},
            {RemoveUrls("end http://x.org"), "end http://x.org"},
            {StripMarkupTags("1 < 2 <b>x</b>", false), "1 x"},
            {StripMarkupTags("a & <i>b</i> >", true), "a &amp; b &gt;"},
            {StripMarkupTags("<>ab", false), "ab"}, // "<>" does not close a tag
            {StripMarkupTags("<>x>y", false), "y"},
            {StripMarkupTags("x<", false), "x"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(c.got, c.expected);
        eUnicodeString u("a<b>c</b>d");
        StripMarkupTags(u);
        EXPECT_EQ(u.Utf8(), "acd");
        eUnicodeString untouched("x<");
        StripMarkupTags(untouched);
        EXPECT_EQ(untouched.Utf8(), "x<");
    }

    TEST(TextUtils, MarkupTagsGoInOnePass)
    {
        // A chat line or a mod's text full of tags: removing them one by one from the front moves
        // the rest each time, and hundreds of thousands of tags then take minutes.
        std::string tagged;
        for (int i = 0; i < 200000; ++i)
            tagged += "<b>x";
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(StripMarkupTags(tagged, false), std::string(200000, 'x'));
        eUnicodeString unicode(tagged);
        StripMarkupTags(unicode);
        EXPECT_EQ(unicode.Utf8(), std::string(200000, 'x'));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }

    TEST(TextUtils, EntityTranslationRoundTrips)
    {
        const std::string plain = "a<b & \"c\"";
        const std::string escaped = "a&lt;b &amp; &quot;c&quot;";
        EXPECT_EQ(TranslateCharSequences(plain), escaped);
        EXPECT_EQ(TranslateCharSequencesBack(escaped), plain);
        EXPECT_EQ(TranslateCharSequences(eUnicodeString(plain)).Utf8(), escaped);
        EXPECT_EQ(TranslateCharSequencesBack("&amp;lt;"), "&lt;"); // one level at a time
    }

    TEST(Translator, LongestKeyWinsAndLaterPairsReplaceEarlier)
    {
        const std::pair<std::string, std::string> table[] = {{"a", "1"}, {"ab", "2"}, {"abc", "3"}, {"a", "4"}};
        Text::eLookupTranslator<std::string> t(table);
        EXPECT_EQ(t.Translate("abcabxa"), "32x4");
    }
}
