#include "text/parameters.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
    std::string ParametersValue(const eParameters& p, const char* name)
    {
        const eParameters::eSlot* slot = p.Find(eTag(name));
        if (!slot)
            return "<absent>";
        return *slot ? std::string("=") + *slot : "<no value>";
    }

    TEST(Parameters, ParsesNamesWithOptionalValues)
    {
        struct Case
        {
            const char* text;
            const char* toString;
        };
        const Case cases[] = {
            {"a=1; b ; c=x y", "a=1; b; c=x y"},
            {"A=1", "a=1"},
            {"a=", "a"},
            {"a=;b", "a=; b"},
            {"a = 1 ;b", "a=1 ; b"},
            {"a=1;a=2", "a=2"},
            {"", ""},
            {"   ", ""},
            {"b;a=1", "a=1; b"},
            {"a b", "a; b"},
        };
        for (const auto& c : cases)
        {
            eParameters p;
            p.Parse("stale=1");
            p.Parse(c.text);
            EXPECT_EQ(p.ToString(), c.toString) << c.text;
        }
        eParameters p;
        p.Parse("a=1; b ; c=x y");
        EXPECT_EQ(ParametersValue(p, "a"), "=1");
        EXPECT_EQ(ParametersValue(p, "B"), "<no value>");
        EXPECT_EQ(ParametersValue(p, "c"), "=x y");
        EXPECT_EQ(ParametersValue(p, "d"), "<absent>");
        AssignCString(p[eTag("d")], "new");
        EXPECT_EQ(ParametersValue(p, "d"), "=new");
        eParameters copy(p);
        p.Clear();
        EXPECT_EQ(copy.ToString(), "a=1; b; c=x y; d=new");
    }

    TEST(Parameters, OutsideDataCanBeRefusedWithoutEndingTheProgram)
    {
        eParameters p;
        EXPECT_FALSE(p.Parse("a=1; ,b", false));
        EXPECT_EQ(p.Size(), 0u);
    }

    TEST(ParametersDeathTest, AnUnexpectedCharacterIsFatal)
    {
        eParameters p;
        EXPECT_DEATH(p.Parse(";a"), "Invalid bone params");
        EXPECT_DEATH(p.Parse("a.b"), "Invalid bone params");
    }

    TEST(Parameters, AssignCStringReusesLongEnoughBuffers)
    {
        char* slot = nullptr;
        AssignCString(slot, "longer text");
        char* first = slot;
        AssignCString(slot, "short");
        EXPECT_EQ(slot, first);
        EXPECT_STREQ(slot, "short");
        AssignCString(slot, nullptr);
        EXPECT_EQ(slot, nullptr);
    }
}
