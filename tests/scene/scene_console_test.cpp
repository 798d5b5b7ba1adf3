#include "scene/scene_console.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{
    TEST(SceneConsoleRef, ReadsEachKindAsAWholeNumberAndTextAsTheFallback)
    {
        Core::eConsoleBool flag("kvtest_sceneRefBool", true);
        Core::eConsoleInt count("kvtest_sceneRefInt", -7);
        Core::eConsoleString label("kvtest_sceneRefText", "12");
        EXPECT_EQ(Scene::eConsoleRef("kvtest_sceneRefBool", 5).Get(), 1);
        EXPECT_EQ(Scene::eConsoleRef("kvtest_sceneRefInt", 5).Get(), -7);
        // Read as a float, the text's bytes would give a number out of nowhere.
        EXPECT_EQ(Scene::eConsoleRef("kvtest_sceneRefText", 5).Get(), 5);
        EXPECT_EQ(Scene::eConsoleRef("kvtest_sceneRefMissing", 5).Get(), 5);
    }

    TEST(SceneConsoleRef, FloatsTruncateAndSaturateAndNaNReadsAsTheFallback)
    {
        struct Case
        {
            float value;
            int32_t expected;
        };
        const Case cases[] = {
            {2.9f, 2},
            {-2.9f, -2},
            {1e20f, INT32_MAX},
            {-1e20f, INT32_MIN},
            {std::numeric_limits<float>::infinity(), INT32_MAX},
            {-std::numeric_limits<float>::infinity(), INT32_MIN},
            {std::numeric_limits<float>::quiet_NaN(), 5},
        };
        Core::eConsoleFloat scale("kvtest_sceneRefFloat", 0.0f);
        const Scene::eConsoleRef ref("kvtest_sceneRefFloat", 5);
        for (const Case& c : cases)
        {
            scale = c.value;
            EXPECT_EQ(ref.Get(), c.expected) << c.value;
        }
    }
}
