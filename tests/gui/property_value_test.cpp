#include "gui/property_registration.h"
#include "gui/property_value.h"

#include "gui/dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
    eComplexPropertyValue Value(const std::string& text, std::vector<std::pair<std::string, std::string>> parts = {})
    {
        eComplexPropertyValue value(text);
        for (auto& [name, part] : parts)
            value.SetPart(name, part);
        return value;
    }
}

TEST(ComplexPropertyValue, NumbersMustBeWholeInRangeAndFinite)
{
    struct Case
    {
        const char* text;
        bool isInt;
        int32_t i;
        bool isFloat;
        float f;
    };
    const Case cases[] = {
        {"42", true, 42, true, 42.0f},       {" -7 ", true, -7, true, -7.0f},
        {"+3", true, 3, false, 0},           {"1.5", false, 0, true, 1.5f},
        {"", false, 0, false, 0},            {"12abc", false, 0, false, 0},
        {"2147483648", false, 0, true, 2147483648.0f},
        {"nan", false, 0, false, 0},         {"inf", false, 0, false, 0},
        {"1e39", false, 0, false, 0},
    };
    for (const Case& c : cases)
    {
        int32_t i = -99;
        float f = -99.0f;
        EXPECT_EQ(Value(c.text).ToInt(i), c.isInt) << c.text;
        EXPECT_EQ(i, c.isInt ? c.i : -99) << c.text;
        EXPECT_EQ(Value(c.text).ToFloat(f), c.isFloat) << c.text;
        EXPECT_EQ(f, c.isFloat ? c.f : -99.0f) << c.text;
    }
}

TEST(ComplexPropertyValue, ComplexValuesReadTheirParts)
{
    int32_t point[2] = {0, 0};
    EXPECT_TRUE(Value("3,4").ToPoint(point));
    EXPECT_EQ(point[0] * 10 + point[1], 34);
    EXPECT_FALSE(Value("", {{"x", "1"}}).ToPoint(point));  // a point needs both

    struct SizeCase
    {
        eComplexPropertyValue value;
        bool ok;
        int32_t w, h;
    };
    const SizeCase sizes[] = {
        {Value("", {{"x", "50"}}), true, 50, 20},
        {Value("", {{"y", "5"}, {"scaleFactor", "2"}}), true, 20, 10},
        {Value("", {{"scaleFactor", "1e30"}}), false, 10, 20},
        {Value("", {{"scaleFactor", "-1"}}), false, 10, 20},
        {Value("", {{"x", "big"}}), false, 10, 20},
        {Value("7,8"), true, 7, 8},
    };
    for (const SizeCase& c : sizes)
    {
        int32_t size[2] = {10, 20};
        EXPECT_EQ(c.value.ToSize(size), c.ok);
        EXPECT_EQ(size[0], c.w);
        EXPECT_EQ(size[1], c.h);
    }

    int32_t insets[4] = {9, 9, 9, 9};
    EXPECT_TRUE(Value("", {{"all", "2"}, {"top", "5"}}).ToInsets(insets));
    EXPECT_EQ(std::vector<int32_t>(insets, insets + 4), (std::vector<int32_t>{2, 5, 2, 2}));
    EXPECT_TRUE(Value("3").ToInsets(insets));
    EXPECT_EQ(std::vector<int32_t>(insets, insets + 4), (std::vector<int32_t>{3, 3, 3, 3}));
    EXPECT_FALSE(Value("", {{"left", "x"}}).ToInsets(insets));

    struct TextCase
    {
        eComplexPropertyValue value;
        bool ok;
        const char* text;
    };
    const TextCase texts[] = {
        {Value("plain"), true, "plain"},
        {Value("", {{"value", "  Mixed Case  "}, {"textTransform", "trim"}}), true, "Mixed Case"},
        {Value("", {{"value", "Mixed"}, {"textTransform", "tolower"}}), true, "mixed"},
        {Value("", {{"value", "Mixed"}, {"textTransform", "toupper"}}), true, "MIXED"},
        {Value("", {{"value", "<c(ff0000)>red"}, {"textTransform", "cleanformat"}}), true, "red"},
        {Value("", {{"value", "x"}, {"textTransform", "rot13"}}), false, "unchanged"},
    };
    for (const TextCase& c : texts)
    {
        std::string out = "unchanged";
        EXPECT_EQ(c.value.ToText(out), c.ok) << c.text;
        EXPECT_EQ(out, c.text);
    }

    const eComplexPropertyValue::eFlagName ables[] = {{"keyboard", 0x1}, {"mouse", 0x4}, {"drag", 0x8}};
    uint32_t flags = 0x8;
    EXPECT_TRUE(Value("", {{"keyboard", "true"}, {"drag", "0"}}).ToFlags(ables, 3, flags));
    EXPECT_EQ(flags, 0x1u);
    EXPECT_FALSE(Value("", {{"mouse", "maybe"}}).ToFlags(ables, 3, flags));
    EXPECT_EQ(flags, 0x1u);
}

TEST(PropertyRegistrations, AreFoundByClassAndNameWhileTheyLive)
{
    struct eIntProperty : ePropertyRegistrationBase
    {
        eIntProperty(const char* name, const std::type_info& owner) : ePropertyRegistrationBase(name, owner, typeid(int32_t)) {}
        bool Set(eDialog& dialog, const eComplexPropertyValue& value) const override { return value.ToInt(dialog.x); }
    };
    const size_t before = GetPropertyRegistrations().size();
    {
        eIntProperty left("X", typeid(eDialog));
        EXPECT_EQ(FindPropertyRegistration(typeid(eDialog), "X"), &left);
        EXPECT_EQ(FindPropertyRegistration(typeid(int), "X"), nullptr);
        EXPECT_EQ(FindPropertyRegistration(typeid(eDialog), "Y"), nullptr);
        eDialog dialog;
        EXPECT_TRUE(left.Set(dialog, eComplexPropertyValue("12")));
        EXPECT_EQ(dialog.x, 12);
        EXPECT_FALSE(left.Set(dialog, eComplexPropertyValue("twelve")));
        EXPECT_EQ(dialog.x, 12);
    }
    EXPECT_EQ(FindPropertyRegistration(typeid(eDialog), "X"), nullptr);
    EXPECT_EQ(GetPropertyRegistrations().size(), before);
}
