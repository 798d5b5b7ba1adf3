#include "dda_test_support.h"

using DDA::eValue;

TEST(Value, HeapBlockIsKeptForASmallerValue)
{
    eValue v;
    DDA::Pack(std::string("twenty characters ok"), v);
    ASSERT_TRUE(v.OnHeap());
    EXPECT_EQ(v.Size(), 21u);
    DDA::Pack(int32_t(7), v);
    EXPECT_TRUE(v.OnHeap());
    EXPECT_EQ(v.Size(), 4u);
    EXPECT_EQ(v.Capacity(), 21u);

    eValue inlineInt;
    DDA::Pack(int32_t(7), inlineInt);
    EXPECT_FALSE(inlineInt.OnHeap());
    EXPECT_TRUE(v.Equals(inlineInt));

    eValue copy(v);
    EXPECT_FALSE(copy.OnHeap()); // 4 bytes go inline again
    EXPECT_TRUE(copy.Equals(inlineInt));
}

TEST(Value, EqualsComparesFloatsWithinTolerance)
{
    struct Case
    {
        float a, b;
        bool equal;
    };
    const Case kCases[] = {{1.0f, 1.000009f, true}, {1.0f, 1.00002f, false}, {-3.0f, -3.0f, true}};
    for (const Case& c : kCases)
    {
        eValue x, y;
        DDA::Pack(c.a, x);
        DDA::Pack(c.b, y);
        EXPECT_EQ(x.Equals(y), c.equal) << c.a << " " << c.b;
    }
    eValue f, i;
    DDA::Pack(1.0f, f);
    DDA::Pack(int32_t(0x3f800000), i); // the same bytes, another type
    EXPECT_FALSE(f.Equals(i));
}

TEST(Value, TextsKeepTheirTerminatorAndUnpackByType)
{
    eValue v;
    DDA::Pack(eTag("Allies"), v);
    EXPECT_EQ(v.Size(), 7u);
    eTag tag;
    EXPECT_TRUE(DDA::Unpack(v, tag));
    EXPECT_EQ(tag.ToString(), "allies");

    DDA::Pack(eResourceName("/Textures\\Tank.DDS"), v);
    eResourceName name;
    EXPECT_TRUE(DDA::Unpack(v, name));
    EXPECT_EQ(name.Path(), "/textures/tank.dds");

    const std::string longText(40, 'x');
    DDA::Pack(longText, v);
    std::string out;
    EXPECT_TRUE(DDA::Unpack(v, out));
    EXPECT_EQ(out, longText);
}

TEST(Value, MismatchIsFatalWithChecksOnAndLeavesValuesWithChecksOff)
{
    eValue v;
    DDA::Pack(int32_t(5), v);
    float f = 2.5f;
    EXPECT_EQ(KvTest::FatalMessage([&] { DDA::Unpack(v, f); }),
              "Type mismatch when Unpack\nRequired type: 'float'\nEncounted type: 'int'");

    DDA::eTypeChecksOff off;
    EXPECT_FALSE(DDA::Unpack(v, f));
    EXPECT_EQ(f, 2.5f);
    std::string text = "kept";
    EXPECT_FALSE(DDA::Unpack(v, text));
    EXPECT_EQ(text, "");
}
