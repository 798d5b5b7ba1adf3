#include "dda_test_support.h"

using DDA::eValue;

namespace
{
    const char* const kThreeNames[] = {"low", "medium", "high", nullptr};

    std::string IntText(int32_t v, const DDA::eAttributes& a)
    {
        eValue h(a);
        DDA::Pack(v, h);
        return DDA::ToString(h);
    }

    template <class T>
    eValue Typed(const T& v)
    {
        eValue h;
        DDA::Pack(v, h);
        return h;
    }
}

TEST(TypeRegistry, IntegerTextUsesNamesOnlyWhenTheListApplies)
{
    DDA::eAttributes listed;
    listed.ListTexts(kThreeNames).Mode(DDA::MODE_ENUM).Flag(DDA::ATTR_LIST_ON, true).Flag(DDA::ATTR_LIST_OFF, false);
    DDA::eAttributes defaultFlags; // bit 6 set: the list never applies to text
    defaultFlags.ListTexts(kThreeNames).Mode(DDA::MODE_ENUM);

    struct Case
    {
        int32_t value;
        const DDA::eAttributes* attributes;
        const char* text;
    };
    const DDA::eAttributes hex = DDA::Attr().Hex();
    const DDA::eAttributes plain;
    const Case kCases[] = {
        {1, &listed, "medium"},  {5, &listed, "{invalid}"}, {3, &listed, "{invalid}"}, {-1, &listed, "{invalid}"},
        {5, &defaultFlags, "5"}, {255, &hex, "0xff"},       {-1, &hex, "0xffffffff"},  {-42, &plain, "-42"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(IntText(c.value, *c.attributes), c.text) << c.value;

    eValue big(hex);
    DDA::Pack(int64_t(-1), big);
    EXPECT_STREQ(DDA::ToString(big), "0xffffffffffffffff");
}

TEST(TypeRegistry, FormatsEveryBasicType)
{
    EXPECT_STREQ(DDA::ToString(Typed(true)), "1");
    EXPECT_STREQ(DDA::ToString(Typed(false)), "0");
    EXPECT_STREQ(DDA::ToString(Typed(1.5f)), "1.5000");
    EXPECT_STREQ(DDA::ToString(Typed(std::string("a b"))), "a b");
    EXPECT_STREQ(DDA::ToString(Typed(eTag("Foo"))), "foo");
    EXPECT_STREQ(DDA::ToString(Typed(eRGBAColor(0x80112233u))), ColorText(eRGBAColor(0x80112233u)));
    EXPECT_STREQ(DDA::ToString(Typed(eUnicodeString("Grüße"))), "Grüße");
    eValue list;
    DDA::eAccessor<DDA::eStringList>::Pack({"a", "bc", "d"}, list);
    EXPECT_STREQ(DDA::ToString(list), "a bc d");
}

TEST(TypeRegistry, ParsesEveryBasicTypeFromText)
{
    struct IntCase
    {
        const char* text;
        int32_t value;
    };
    const IntCase kInts[] = {{"  12", 12}, {"abc", 0}, {"0x10", 16}, {"010", 8}, {"", 0}, {"99999999999", 0}, {"-7", -7}};
    for (const IntCase& c : kInts)
    {
        eValue h = Typed(int32_t(-100));
        DDA::FromString(h, c.text);
        int32_t v = -100;
        ASSERT_TRUE(DDA::Unpack(h, v));
        EXPECT_EQ(v, c.value) << c.text;
    }

    struct BoolCase
    {
        const char* text;
        bool value;
    };
    const BoolCase kBools[] = {{"TRUE", true}, {"0", false}, {"no", true}, {"", false}, {"False", false}, {"2", true}};
    for (const BoolCase& c : kBools)
    {
        eValue h = Typed(false);
        DDA::FromString(h, c.text);
        bool v = !c.value;
        ASSERT_TRUE(DDA::Unpack(h, v));
        EXPECT_EQ(v, c.value) << c.text;
    }

    eValue f = Typed(9.0f);
    DDA::FromString(f, "letters");
    float fv = 9.0f;
    DDA::Unpack(f, fv);
    EXPECT_EQ(fv, 0.0f);
    DDA::FromString(f, "2.5");
    DDA::Unpack(f, fv);
    EXPECT_EQ(fv, 2.5f);

    eValue big = Typed(int64_t(0));
    DDA::FromString(big, "0x100000000");
    int64_t bv = 0;
    DDA::Unpack(big, bv);
    EXPECT_EQ(bv, int64_t(1) << 32);

    eValue tag = Typed(eTag());
    DDA::FromString(tag, "MixedCase");
    EXPECT_EQ(DDA::StoredText(tag), "mixedcase");

    eValue name = Typed(eResourceName());
    DDA::FromString(name, "/Set\\Breed/A.set");
    EXPECT_EQ(DDA::StoredText(name), "/set/breed/a.set");

    eValue list;
    DDA::eAccessor<DDA::eStringList>::Pack({}, list);
    DDA::FromString(list, "one two  three");
    DDA::eStringList strings;
    DDA::eAccessor<DDA::eStringList>::Unpack(list, strings);
    EXPECT_EQ(strings, (DDA::eStringList{"one", "two", "three"}));

    eValue colour = Typed(eRGBAColor());
    DDA::FromString(colour, "0x11223344");
    eRGBAColor c;
    DDA::Unpack(colour, c);
    eRGBAColor expected;
    ParseColor(expected, "0x11223344");
    EXPECT_EQ(c, expected);
}

TEST(TypeRegistry, RegistrationErrorsAndUnregisteredTypesAreFatal)
{
    EXPECT_EQ(KvTest::FatalMessage([] { DDA::RegisterType(typeid(int32_t), nullptr, nullptr); }),
              "Type already registered");

    struct eUnknown
    {
        int x;
    };
    eValue h;
    DDA::Pack(eUnknown{1}, h);
    const std::string name = DDA::TypeName(&typeid(eUnknown));
    EXPECT_EQ(KvTest::FatalMessage([&] { DDA::ToString(h); }), "DDA::ToString() failed: unregistered type " + name);
    EXPECT_EQ(KvTest::FatalMessage([&] { DDA::FromString(h, "1"); }),
              "DDA::FromString() failed: unregistered type " + name);
}

TEST(TypeRegistry, TypeNamesComeFromTheRegisteredListFirst)
{
    EXPECT_EQ(DDA::TypeName(nullptr), "unknown");
    EXPECT_EQ(DDA::TypeName(&typeid(std::string)), "string");
    EXPECT_EQ(DDA::TypeName(&typeid(int32_t)), "int");

    static DDA::eTypeName first{"first", &typeid(KvDdaTest::eGridPoint)};
    static DDA::eTypeName later{"grid point", &typeid(KvDdaTest::eGridPoint)};
    DDA::RegisterTypeName(first);
    DDA::RegisterTypeName(later);
    EXPECT_EQ(DDA::TypeName(&typeid(KvDdaTest::eGridPoint)), "grid point");
}

TEST(TypeRegistry, CheckTypeAtNamesThePath)
{
    EXPECT_TRUE(DDA::CheckTypeAt("get property", DDA::eParameterPath("a/b"), &typeid(int32_t), &typeid(int32_t)));
    EXPECT_EQ(KvTest::FatalMessage([] {
                  DDA::CheckTypeAt("get property", DDA::eParameterPath("limits/min"), &typeid(float), &typeid(int32_t));
              }),
              "Type mismatch when get property \"limits/min\"\nRequired type: 'int'\nEncounted type: 'float'");
    DDA::eTypeChecksOff off;
    EXPECT_FALSE(DDA::CheckType("x", &typeid(float), &typeid(int32_t)));
    EXPECT_FALSE(DDA::CheckType("x", nullptr, &typeid(int32_t)));
}

TEST(TypeRegistry, PropertyNotFoundNamesKindPathAndClass)
{
    KvDdaTest::eExampleTank tank;
    EXPECT_EQ(DDA::PropertyNotFound("Property", &tank, "video/shadow"),
              "Property \"video/shadow\" not found in class \"example tank\"");
}
