#include "text/console_set.h"

#include "core/console_variable.h"
#include "text/format.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace
{
    Core::eConsoleInt g_consoleSetTestInt("consoleSetTest_int", 240);
    Core::eConsoleBool g_consoleSetTestBool("consoleSetTest_bool", false);
    Core::eConsoleFloat g_consoleSetTestFloat("consoleSetTest_float", 0.5f);
    Core::eConsoleString g_consoleSetTestText("consoleSetTest_text", "kept");

    TEST(ConsoleSet, FindsByNameWithoutCaseAndReadsTheExactType)
    {
        EXPECT_EQ(eSet::Find("CONSOLESETTEST_INT"), static_cast<Core::ConsoleVariable*>(&g_consoleSetTestInt));
        EXPECT_EQ(eSet::Find("no_such_variable"), nullptr);
        EXPECT_EQ(eSet::Get<int32_t>("consoleSetTest_int"), 240);
        eSet::Get<float>("consoleSetTest_float") = 2.5f;
        EXPECT_EQ(g_consoleSetTestFloat.value, 2.5f);
        EXPECT_EQ(eFormat("%1%").Arg(g_consoleSetTestInt).Text(), "240");
    }

    TEST(ConsoleSetDeathTest, WrongTypeOrUnknownNameEndsTheProgram)
    {
        EXPECT_DEATH(eSet::Get<int32_t>("consoleSetTest_bool"),
                     "set access \"consoleSetTest_bool\" failed: requested type int, set type bool");
        EXPECT_DEATH(eSet::Get<std::string>("consoleSetTest_int"), "requested type std::string, set type int");
        EXPECT_DEATH(eSet::Get<bool>("missing_one"), "set access \"missing_one\" failed: unknown");
    }

    TEST(ConsoleSet, ValueViewConvertsOrRefuses)
    {
        int32_t savedInt = g_consoleSetTestInt.value;
        eSetValue asInt(&g_consoleSetTestInt), asBool(&g_consoleSetTestBool), asFloat(&g_consoleSetTestFloat);
        EXPECT_TRUE(asInt.SetFloat(-2.9f));
        EXPECT_EQ(g_consoleSetTestInt.value, -2);
        EXPECT_TRUE(asInt.SetBool(true));
        EXPECT_EQ(g_consoleSetTestInt.value, 1);
        EXPECT_FALSE(asInt.SetText("5"));
        EXPECT_TRUE(asBool.SetFloat(0.f / 0.f)); // NaN counts as true
        EXPECT_TRUE(g_consoleSetTestBool.value);
        EXPECT_TRUE(asBool.SetInt(0));
        EXPECT_FALSE(g_consoleSetTestBool.value);
        EXPECT_FALSE(asFloat.SetBool(true));
        EXPECT_TRUE(asFloat.SetInt(3));
        EXPECT_EQ(g_consoleSetTestFloat.value, 3.f);

        std::string text = "a";
        eSetValue asText(&text);
        EXPECT_TRUE(asText.SetText("b"));
        EXPECT_EQ(text, "b");
        EXPECT_FALSE(asText.SetInt(1));

        eSetValue f1(&g_consoleSetTestFloat), f2(&g_consoleSetTestFloat);
        EXPECT_TRUE(f1.Equals(f2));
        f2.SetFloat(3.000001f);
        EXPECT_TRUE(f1.Equals(f2)); // within 1e-5
        EXPECT_FALSE(f1.Equals(asInt));
        EXPECT_TRUE(eSetValue().Equals(eSetValue()));
        g_consoleSetTestInt.value = savedInt;
    }

    TEST(ConsoleSet, ScriptValuesThatNoReaderCouldUseAreRefusedAndChangeNothing)
    {
        eSetValue asText(&g_consoleSetTestText);
        EXPECT_EQ(asText.GetKind(), eSetValue::e_text);
        EXPECT_FALSE(asText.SetText(std::string(eSetValue::kMaxText + 1, 'x')));
        EXPECT_EQ(g_consoleSetTestText.value, "kept");
        EXPECT_TRUE(asText.SetText(std::string(eSetValue::kMaxText, 'y')));
        EXPECT_EQ(g_consoleSetTestText.value.size(), eSetValue::kMaxText);
        g_consoleSetTestText = "kept";

        const float saved = g_consoleSetTestFloat.value;
        eSetValue asFloat(&g_consoleSetTestFloat);
        for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity()})
        {
            EXPECT_FALSE(asFloat.SetFloat(bad)) << bad;
            EXPECT_EQ(g_consoleSetTestFloat.value, saved) << bad;
        }
    }
}
