#include <gtest/gtest.h>

#include "actor/perception/perception_test_support.h"
#include "actor/perception/unmasking.h"

#include <string>
#include <vector>

namespace KvUnmaskingTest
{
    using namespace Actor::Unmask;
    using KvPerceptionTest::ConsoleLines;

    class Unmasking : public KvPerceptionTest::eWarningsFixture
    {
    protected:
        void TearDown() override
        {
            eWarningsFixture::TearDown();
            ClearUnmaskingRules();
        }
    };

    constexpr const char* kUnmaskFile = R"({unmasking
    {Profile "defaults" {Rule {True}}}
    {Profile "instant" {Rule {True} {Instant 3}}}
    {Profile "terms"
        {Rule {Not True}}
        {Rule {And} {Time 2 2}}
        {Rule {Or}}
        {Rule {Examine} {Time 4 4}}
        {Rule {Examine "officer"} {Time 8 8}}
        {Rule {Speed 10} {Time 16 16}}
        {Rule {Item "rifle"} {Time 32 32}}
        {Rule {And {Skin "enemy uniform"} {Not Pose "salute"}} {Time 64 64}}
    }
})";

    // The gain over one second at a distance, in world units.
    float Gain(const char* profile, float distance, const eFacts& facts = {})
    {
        eFacts at = facts;
        at.position = {distance, 0, 0};
        return UnmaskRate(*FindUnmaskingProfile(profile), {0, 0, 0}, at, 1000.0f);
    }
}

using namespace KvUnmaskingTest;

TEST_F(Unmasking, RatesFallFromTheNearToTheFarRange)
{
    ASSERT_TRUE(ReadUnmaskingRules(kUnmaskFile, "unmasking.set"));
    struct Case
    {
        const char* profile;
        float metres;
        float perSecond;
    };
    const Case cases[] = {
        {"defaults", 0.5f, 100}, {"defaults", 1, 100}, {"defaults", 3, 60}, {"defaults", 5, 20}, {"defaults", 5.5f, 0},
        {"instant", 2.9f, 100},  {"instant", 3, 60},   {"instant", 6, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Gain(c.profile, c.metres * 20), c.perSecond, 1e-3f) << c.profile << " " << c.metres;
    // Within the instant range the whole 100 comes at once, however short the look.
    EXPECT_FLOAT_EQ(UnmaskRate(*FindUnmaskingProfile("instant"), {0, 0, 0}, {.position = {40, 0, 0}}, 16), 100.0f);
}

TEST_F(Unmasking, TermsHoldByTheirFacts)
{
    ASSERT_TRUE(ReadUnmaskingRules(kUnmaskFile, "unmasking.set"));
    // Each rule of "terms" adds 100 / 2^k per second at 1 m: the sum tells which held.
    const eTags officer("officer", ' '), rifle("rifle", ' '), uniform("enemy uniform spare", ' '), salute("salute", ' ');
    struct Case
    {
        const char* what;
        eFacts facts;
        float perSecond;
    };
    const Case cases[] = {
        {"nothing but the empty And", {}, 50},
        {"examined by anyone", {.examined = true}, 50 + 25},
        {"examined by an officer", {.examined = true, .examinePartnerTags = &officer}, 50 + 25 + 12.5f},
        {"fast", {.speed = 10.0f * 20000 / 3600000 * 1.01f}, 50 + 6.25f},
        {"exactly 10 km/h", {.speed = 10.0f * 20000 / 3600000}, 50},
        {"a rifle in the pack", {.items = {{&rifle, false}}}, 50},
        {"a rifle in hand", {.items = {{&officer, true}, {&rifle, true}}}, 50 + 3.125f},
        {"in uniform", {.skinTags = &uniform}, 50 + 1.5625f},
        {"in uniform, saluting", {.skinTags = &uniform, .poseTags = &salute}, 50},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Gain("terms", 20, c.facts), c.perSecond, 1e-3f) << c.what;
}

TEST_F(Unmasking, LoadingTwiceAppendsAndTheFirstProfileIsFound)
{
    ASSERT_TRUE(ReadUnmaskingRules(kUnmaskFile, "a"));
    const eProfile* first = FindUnmaskingProfile("terms");
    ASSERT_TRUE(ReadUnmaskingRules(kUnmaskFile, "b"));
    EXPECT_EQ(UnmaskingProfileCount(), 6u);
    EXPECT_EQ(FindUnmaskingProfile("terms"), first);
    EXPECT_EQ(UnmaskingProfileAt(2), first);
    EXPECT_EQ(UnmaskingProfileAt(-1), nullptr);
    EXPECT_EQ(UnmaskingProfileAt(6), nullptr);
    EXPECT_EQ(FindUnmaskingProfile("Terms"), nullptr);
}

TEST_F(Unmasking, BrokenFilesAreRefusedWholeWithTheirLine)
{
    std::string deep = "{unmasking {Profile \"p\" {Rule ";
    for (int i = 0; i < 100; ++i)
        deep += "{And ";
    deep += std::string(100, '}') + "}}}";
    const std::string broken[] = {
        "{unmasking {Profile \"p\" {Rule {True}}} {Rule {True}}}",
        "{unmasking {Profile \"p\" {Rule {Unmask}}}}",
        "{unmasking {Profile \"p\" {Rule {True} {Speed 3}}}}",
        "{unmasking {Profile \"p\" {Rule {True} {Range 1 nan}}}}",
        "{unmasking {Profile \"p\" {Rule {Speed 1e30}}}}",
        "{unmasking {Profile \"p\" {Rule {True} {Time 1}}}}",
        "{unmasking {Profile \"p\" {Rule {True}}",
        deep,
    };
    for (const std::string& text : broken)
    {
        ConsoleLines().clear();
        EXPECT_FALSE(ReadUnmaskingRules(text, "mod/unmasking.set")) << text;
        EXPECT_EQ(UnmaskingProfileCount(), 0u) << text;
        ASSERT_EQ(ConsoleLines().size(), 1u) << text;
        EXPECT_NE(ConsoleLines()[0].find("mod/unmasking.set"), std::string::npos) << ConsoleLines()[0];
    }
}

TEST_F(Unmasking, TheShippedProfileLoads)
{
    const std::string text = KvPerceptionTest::ShippedText("resource/set/unmasking.set");
    ASSERT_TRUE(ReadUnmaskingRules(text, "unmasking.set"));
    const eProfile* sentry = FindUnmaskingProfile("sentry");
    ASSERT_NE(sentry, nullptr);
    EXPECT_EQ(sentry->rules.size(), 4u);
    EXPECT_TRUE(ConsoleLines().empty());
}
