#include <gtest/gtest.h>

#include "actor/perception/perception_test_support.h"
#include "actor/perception/vision.h"

#include <string>
#include <vector>

namespace KvVisionTest
{
    using namespace Actor;
    using KvPerceptionTest::ConsoleLines;

    class Vision : public KvPerceptionTest::eWarningsFixture
    {
    protected:
        void TearDown() override
        {
            eWarningsFixture::TearDown();
            ClearVisions();
            VisionEnvironment() = {};
        }
    };

    constexpr const char* kVisionSettingsText = R"(
{terms {Sniper actor "sniper"} {mg firing "machinegun"} {posing stand "x"} {veteran breed "old"}}
{ranges {human {stand} {sniper}} {vehicle {still}}})";

    constexpr const char* kVisionsText = R"({visions
    {"plain" {h_fov 90} {radius 10} {mods {firing 3} {crawl 0.5}}}
    {"ruled" {h_fov 120} {v_fov 60} {radius 100} {uncover 2}
        {rules {stand 1.0 {still 0.5}} {crawl 0.3}}}
    {"custom" {radius 50} {rules {sniper 0.2} {posing 4}} {mods {mg 2}}}
    {"plain" {radius 20} {wide 10}}
})";
}

using namespace KvVisionTest;

TEST_F(Vision, RulesGiveTheDeepestMatchAndModsMultiplyIt)
{
    ASSERT_TRUE(ReadVisions(kVisionSettingsText, kVisionsText));
    const eVision* ruled = FindVision("ruled");
    ASSERT_NE(ruled, nullptr);
    EXPECT_FLOAT_EQ(ruled->radius, 2000.0f);
    EXPECT_FLOAT_EQ(ruled->uncover, 40.0f);
    EXPECT_NEAR(ruled->h_fov, 2.0943951f, 1e-6f);
    EXPECT_FLOAT_EQ(ruled->maxRange, 2000.0f);
    ASSERT_EQ(ruled->rules.size(), 3u);
    EXPECT_EQ(ruled->rules[0].next, 2);
    EXPECT_EQ(ruled->rules[0].leaf, 0);
    EXPECT_EQ(ruled->rules[1].next, -1);

    const eTags sniperTags("sniper", ' ');
    const eTags gunTags("machinegun", ' ');
    struct Case
    {
        const char* vision;
        eVisionFacts facts;
        float factor;
    };
    const Case cases[] = {
        {"ruled", {.still = true, .posture = 0}, 0.5f},
        {"ruled", {.still = false, .posture = 0}, 1.0f},
        {"ruled", {.still = true, .posture = 1}, 0.3f},
        {"ruled", {.posture = 3}, 0.3f},
        {"ruled", {.posture = 2}, 1.0f},   // no rule matched
        {"custom", {.posture = 2, .actorTags = &sniperTags}, 0.2f},
        // A custom term refining "stand" is never true.
        {"custom", {.posture = 0}, 1.0f},
        {"custom", {.posture = 2, .firing = true, .weaponTags = &gunTags}, 2.0f},
        {"custom", {.posture = 2, .firing = false, .weaponTags = &gunTags}, 1.0f},
    };
    for (const Case& c : cases)
    {
        const eVision* vision = FindVision(c.vision);
        ASSERT_NE(vision, nullptr);
        EXPECT_FLOAT_EQ(vision->RangeFor(c.facts), c.factor * vision->radius) << c.vision << " posture " << c.facts.posture;
    }
    // The human reference ranges take "stand" and the custom "sniper".
    EXPECT_FLOAT_EQ(FindVision("custom")->humanRange, 0.2f * 1000.0f);
    EXPECT_FLOAT_EQ(FindVision("custom")->maxRange, 4.0f * 2.0f * 1000.0f);
    EXPECT_FLOAT_EQ(ruled->humanRange, 2000.0f);
}

TEST_F(Vision, ALaterBlockOfTheSameNameRefinesTheVisionKeepingItsAngles)
{
    ASSERT_TRUE(ReadVisions(kVisionSettingsText, kVisionsText));
    ASSERT_EQ(PredefinedVisions().size(), 3u);
    const eVision* plain = FindVision("plain");
    EXPECT_FLOAT_EQ(plain->radius, 400.0f);
    EXPECT_TRUE(plain->mods.empty());
    EXPECT_NEAR(plain->h_fov, 1.5707963f, 1e-6f);
    EXPECT_TRUE(plain->wide);
    EXPECT_FLOAT_EQ(plain->curvePower, 10.0f);
    EXPECT_EQ(FindVision("nothing"), nullptr);
}

TEST_F(Vision, UnlitSubjectsAtNightAreSeenAtTheNightFactor)
{
    ASSERT_TRUE(ReadVisions(kVisionSettingsText, kVisionsText));
    const eVision* ruled = FindVision("ruled");
    const eVisionFacts lamp{.posture = 2, .position = {100, 0, 0}};
    const eVisionFacts dark{.posture = 2, .position = {-100, 0, 0}};
    VisionEnvironment().daylight = false;
    VisionEnvironment().isLit = [](const GenericVec3& at, float threshold) { return threshold == 0.05f && at.x > 0; };
    EXPECT_FLOAT_EQ(ruled->RangeFor(dark), 2000.0f * 0.13f);
    EXPECT_FLOAT_EQ(ruled->RangeFor(lamp), 2000.0f);
    VisionEnvironment().lightning = true;
    EXPECT_FLOAT_EQ(ruled->RangeFor(dark), 2000.0f);
}

TEST_F(Vision, BrokenFilesAreRefusedWithTheirNameAndLine)
{
    struct Case
    {
        const char* settings;
        const char* visions;
        const char* message;
    };
    const Case cases[] = {
        {kVisionSettingsText, "{visions {\"a\" {wide 1}}}", "Curve power should be in range (1..10]"},
        {kVisionSettingsText, "{visions {\"a\" {wide 10.5}}}", "Curve power should be in range (1..10]"},
        {kVisionSettingsText, "{visions {\"a\" {rules {walk 2}}}}", "incorrect property"},
        {kVisionSettingsText, "{visions {\"a\" {colour 2}}}", "unexpected token"},
        {kVisionSettingsText, "{visions {\"a\" {radius nan}}}", ""},
        {kVisionSettingsText, "{visions {\"a\" {radius 1e30}}}", "number out of range"},
        {"{terms {a stand \"x\"} {a crawl \"y\"}}", "{visions}", " custom term \"a\" already defined"},
        // A custom term knows only the terms before it.
        {"{terms {a b \"x\"} {b stand \"y\"}}", "{visions}", "incorrect property"},
        {"{ranges {tank {still}}}", "{visions}", "unexpected token"},
        {"{sights}", "{visions}", "unexpected token"},
    };
    for (const Case& c : cases)
    {
        ConsoleLines().clear();
        EXPECT_FALSE(ReadVisions(c.settings, c.visions, "mod/settings.set", "mod/vision.set")) << c.visions;
        EXPECT_TRUE(PredefinedVisions().empty());
        ASSERT_EQ(ConsoleLines().size(), 1u) << c.visions;
        EXPECT_NE(ConsoleLines()[0].find(c.message), std::string::npos) << ConsoleLines()[0];
        EXPECT_NE(ConsoleLines()[0].find("line"), std::string::npos) << ConsoleLines()[0];
    }
    EXPECT_TRUE(ReadVisions(kVisionSettingsText, "{visions {\"a\" {wide 10}}}"));
}

TEST_F(Vision, HostileNestingAndCountsAreRefused)
{
    std::string deep = "{visions {\"a\" {rules ";
    for (int i = 0; i < 200; ++i)
        deep += "{stand 1 ";
    deep += std::string(200, '}') + "}}}";
    EXPECT_FALSE(ReadVisions(kVisionSettingsText, deep));
    std::string many = "{visions {\"a\" {radius 1} {mods ";
    for (int i = 0; i < 300; ++i)
        many += "{firing 1000}";
    many += "}}}";
    EXPECT_FALSE(ReadVisions(kVisionSettingsText, many));
    EXPECT_TRUE(PredefinedVisions().empty());
}

TEST_F(Vision, TheShippedVisionsLoad)
{
    ASSERT_TRUE(ReadVisions(KvPerceptionTest::ShippedText("resource/set/vision/settings.set"),
                            KvPerceptionTest::ShippedText("resource/set/vision/vision.set")));
    ASSERT_NE(FindVision("eyes"), nullptr);
    ASSERT_NE(FindVision("cover-detector"), nullptr);
    EXPECT_GT(FindVision("eyes")->maxRange, FindVision("eyes")->radius);
    EXPECT_TRUE(ConsoleLines().empty());
}
