#include "text/segmentation.h"

#include "text/unicode_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    std::string SegmentationDescribe(const std::vector<TextSegment>& pieces)
    {
        std::string out;
        for (const TextSegment& p : pieces)
        {
            out += "tT\\"[p.kind];
            out += "[" + p.text.ToUtf8String() + "]";
        }
        return out;
    }

    struct SegmentationTest : testing::Test
    {
        void SetUp() override { InitIcu(); }
    };

    TEST_F(SegmentationTest, LinesKeepTagsAndLineBreaksApart)
    {
        struct Case
        {
            const char* text;
            const char* expected;
        };
        const Case cases[] = {
            {"", ""},
            {"Press <b>fire", "t[Press ]T[<b>]t[fire]"},
            {"a<<b", "t[a<<b]"},
            {"a\r\nb", "t[a]\\[\r]\\[\n]t[b]"},
            // A tag cut by a break opportunity is one piece, blank included.
            {"<x y>z", "T[<x y>]t[z]"},
            // Unclosed at the end: nothing from the segment holding the '<'.
            {"ok <x", "t[ok ]"},
        };
        for (const auto& c : cases)
        {
            std::vector<TextSegment> pieces{TextSegment{}};
            SegmentLines(eUnicodeString(c.text), pieces);
            EXPECT_EQ(SegmentationDescribe(pieces), c.expected) << c.text;
        }
    }

    TEST_F(SegmentationTest, TextBeforeATagInsideOneSegmentIsDropped)
    {
        std::vector<TextSegment> pieces;
        SegmentLines(eUnicodeString("ab<c>d"), pieces);
        EXPECT_EQ(SegmentationDescribe(pieces), "T[<c>]t[d]");
        SegmentLines(eUnicodeString("a>b<c"), pieces);
        // '>' before '<': an empty tag, then the text after the '>'.
        EXPECT_EQ(SegmentationDescribe(pieces), "T[]t[b<c]");
    }

    TEST_F(SegmentationTest, WordsAndRuleStatusPerSegment)
    {
        std::vector<TextSegment> pieces;
        SegmentWords(eUnicodeString("one, two"), pieces);
        EXPECT_EQ(SegmentationDescribe(pieces), "t[one]t[,]t[ ]t[two]");
        EXPECT_NE(pieces[0].ruleStatus, pieces[1].ruleStatus); // a word and punctuation

        SegmentLines(eUnicodeString("x\ny"), pieces);
        ASSERT_EQ(pieces.size(), 3u);
        EXPECT_EQ(pieces[0].ruleStatus, pieces[1].ruleStatus); // cut from the same break segment
    }
}
