#include "text/tag.h"

#include "warning_capture.h"
#include "text/hash.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{
    TEST(Tag, LowerCasesAndComparesByHash)
    {
        eTag a("Rifle"), b("RIFLE");
        EXPECT_EQ(a, b);
        EXPECT_STREQ(a.c_str(), "rifle");
        EXPECT_STREQ(b.c_str(), "rifle");
        EXPECT_TRUE(a.IsText("rifle"));
        EXPECT_FALSE(a.IsText("Rifle"));
        EXPECT_FALSE(a.IsText("rifl"));
        EXPECT_EQ(a.Hash(), MurmurHash2("rifle", 5));
        EXPECT_NE(eTag("rifle"), eTag("pistol"));
    }

    TEST(Tag, NullAndEmptyGiveTheEmptyTag)
    {
        const char* none = nullptr;
        for (const eTag& t : {eTag(), eTag(none), eTag(""), eTag(std::string())})
        {
            EXPECT_EQ(t.Hash(), 0u);
            EXPECT_EQ(t, eTag());
            EXPECT_STREQ(t.c_str(), "");
        }
        eTag t("x");
        t.Assign(none);
        EXPECT_EQ(t, eTag());
    }

    TEST(Tag, ShortNamesLiveInsideTheTagLongOnesOnTheHeap)
    {
        std::string n31(31, 'a'), n32(32, 'a'), n200(200, 'B');
        eTag t31(n31), t32(n32), t200(n200);
        EXPECT_TRUE(t31.IsInline());
        EXPECT_FALSE(t32.IsInline());
        EXPECT_EQ(t31.Hash(), MurmurHash2(n31.data(), 31));
        EXPECT_EQ(t32.Hash(), MurmurHash2(n32.data(), 32));
        EXPECT_EQ(t200.Length(), 200u);
        EXPECT_EQ(t200, eTag(std::string(200, 'b')));

        // Copies and moves keep their own text, never the source's arena.
        eTag copy(t31), moved(std::move(t31));
        EXPECT_TRUE(copy.IsInline());
        EXPECT_TRUE(moved.IsInline());
        EXPECT_NE(copy.c_str(), moved.c_str());
        EXPECT_EQ(std::string(moved.c_str()), n31);
        copy = t32;
        EXPECT_EQ(std::string(copy.c_str()), n32);
        copy = eTag("x");
        EXPECT_STREQ(copy.c_str(), "x");
    }

    TEST(Tag, NonAsciiNamesLowerCaseThroughUnicode)
    {
        eTag t("\xC3\x84PFEL"); // "ÄPFEL"
        EXPECT_STREQ(t.c_str(), "\xC3\xA4pfel");
        EXPECT_EQ(t, eTag("\xC3\xA4pfel"));
    }

    TEST(Tag, OverlongNonAsciiNameWarnsAndStillLowerCases)
    {
        // 70 x "Ä" = 140 bytes: its lower-case form does not fit the 128-byte buffer.
        std::string upper, lower;
        for (int i = 0; i < 70; ++i)
        {
            upper += "\xC3\x84";
            lower += "\xC3\xA4";
        }
        TextTest::eReportCapture capture;
        eTag t(upper);
        EXPECT_EQ(std::string(t.c_str()), lower);
        EXPECT_EQ(t, eTag(lower));
        EXPECT_NE(capture.Text().find("Tag is too long"), std::string::npos) << capture.Text();
    }

    TEST(Tag, OrderedContainersOrderByText)
    {
        std::map<eTag, int> byName{{eTag("b"), 1}, {eTag("a"), 2}, {eTag("ab"), 3}, {eTag("\xC3\xA9"), 4}};
        std::string order;
        for (const auto& [tag, value] : byName)
            order += std::string(tag.c_str()) + ",";
        EXPECT_EQ(order, "a,ab,b,\xC3\xA9,");
    }

    TEST(Tags, ParseAddsRemovesAndSkipsEmptyPieces)
    {
        struct Case
        {
            const char* text;
            char separator;
            const char* expected;
        };
        const Case cases[] = {
            {"a b -a c", ' ', "b,c"},
            {"a  b", ' ', "a,b"},
            {" a b ", ' ', "a,b"},
            {"-a a", ' ', "a"},
            {"A;B;a", ';', "a,b"},
            {"a - b", ' ', "a,b"},
            {"a b", ',', "a b"},
            {"", ' ', ""},
        };
        for (const auto& c : cases)
        {
            eTags tags("stale", ' ');
            tags.Parse(c.text, c.separator);
            EXPECT_EQ(tags.ToString(','), c.expected) << c.text;
        }
    }

    TEST(Tags, SetOperationsKeepInsertionOrder)
    {
        eTags set("a b c d", ' ');
        set.Add(eTag("B"));
        EXPECT_EQ(set.ToString(' '), "a b c d");
        set.Remove(eTag("b"));
        EXPECT_EQ(set.ToString(' '), "a c d");
        set.AddAll(eTags("e a f", ' '));
        EXPECT_EQ(set.ToString(' '), "a c d e f");
        set.RemoveAll(eTags("c f x", ' '));
        EXPECT_EQ(set.ToString(' '), "a d e");

        eTags empty;
        EXPECT_TRUE(set.ContainsAll(empty));
        EXPECT_FALSE(set.ContainsAny(empty));
        EXPECT_TRUE(set.ContainsAll(eTags("e a", ' ')));
        EXPECT_FALSE(set.ContainsAll(eTags("e z", ' ')));
        EXPECT_TRUE(set.ContainsAny(eTags("z e", ' ')));

        // A set built from a vector keeps duplicates as they were.
        eTags raw(std::vector<eTag>{eTag("x"), eTag("x")});
        EXPECT_EQ(raw.size(), 2u);
    }

    TEST(Tags, EightTagsStayInsideTheSetANinthMovesToTheHeap)
    {
        eTags set;
        for (int i = 0; i < 8; ++i)
            set.Add(eTag(std::string(1, char('a' + i))));
        EXPECT_TRUE(set.IsInline());
        set.Add(eTag("i"));
        EXPECT_FALSE(set.IsInline());
        EXPECT_EQ(set.ToString(' '), "a b c d e f g h i");
        eTags copy(set);
        EXPECT_EQ(copy.ToString(' '), "a b c d e f g h i");
        copy = eTags("x", ' ');
        EXPECT_EQ(copy.ToString(' '), "x");
        EXPECT_TRUE(eTags(copy).IsInline());
    }
}
