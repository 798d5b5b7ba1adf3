#include <gtest/gtest.h>

#include "actor/perception/vision.h"
#include "actor/perception/visor.h"
#include "data/sdl_reader.h"

#include <string>

namespace KvVisorTest
{
    using namespace Actor;

    class Visor : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(ReadVisions("{ranges {human {stand}}}", R"({visions {"eyes" {h_fov 120} {radius 50}} {"blind" {radius 50}}})"));
        }
        void TearDown() override { ClearVisions(); }

        // Reads "visor" blocks (name and body each) into the list; the data error's text, or "".
        static std::string ReadBlocks(eVisors& visors, const std::string& text)
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            try
            {
                reader.OpenText(text);
                while (reader.Peek(TOKEN_BLOCK_START))
                {
                    reader.ReadBlockStart();
                    ReadVisorBlock(reader, visors);
                    reader.ReadBlockEnd();
                }
            }
            catch (const eSDLError& error)
            {
                return error.Message();
            }
            return "";
        }
    };
}

using namespace KvVisorTest;

TEST_F(Visor, BlocksNameBonesAndVisionsAndALaterBlockRefinesTheVisor)
{
    eVisors visors;
    ASSERT_EQ(ReadBlocks(visors, R"({"eyes" {bone "head"} {vision "eyes"}} {"scope" {vision {h_fov 10} {radius 100}}}
                                   {"scope" {vision {radius 200}}} {"eyes" {bone "Neck"}})"),
              "");
    ASSERT_EQ(visors.size(), 2u);
    EXPECT_EQ(FindVisor(visors, "eyes")->vision, FindVision("eyes"));
    EXPECT_TRUE(FindVisor(visors, "eyes")->boneName == eTag("neck"));
    // The inline vision was refined in place: its angle kept, its radius replaced.
    const eVision* scope = FindVisor(visors, "scope")->vision;
    ASSERT_NE(scope, nullptr);
    EXPECT_TRUE(scope->name.IsEmpty());
    EXPECT_FLOAT_EQ(scope->radius, 4000.0f);
    EXPECT_NEAR(scope->h_fov, 10 * 3.14159265f / 180, 1e-6f);
    EXPECT_EQ(FindVisor(visors, "ears"), nullptr);
}

TEST_F(Visor, RefiningACopiedInlineVisionLeavesTheSourceAsItWas)
{
    eVisors source, copy;
    ASSERT_EQ(ReadBlocks(source, R"({"scope" {vision {h_fov 10} {radius 100}}})"), "");
    CopyVisors(copy, source);
    ASSERT_EQ(ReadBlocks(copy, R"({"scope" {vision {radius 200}}})"), "");
    const eVision* mine = copy[0]->vision;
    const eVision* theirs = source[0]->vision;
    ASSERT_NE(mine, theirs);
    EXPECT_FLOAT_EQ(theirs->radius, 2000.0f);
    EXPECT_FLOAT_EQ(mine->radius, 4000.0f);
    EXPECT_FLOAT_EQ(mine->h_fov, theirs->h_fov);
    EXPECT_EQ(theirs->RefCount(), 1);
    EXPECT_EQ(mine->RefCount(), 1);
}

TEST_F(Visor, UnknownVisionsAndOverloadsArePredefinedVisionsAreDataErrors)
{
    struct Case
    {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {R"({"eyes" {vision "x-ray"}})", "Vision \"x-ray\" not found"},
        {R"({"eyes" {vision "eyes"} {vision {radius 3}}})", "Cannot overload predefined vision"},
        {R"({"eyes" {nose "big"}})", "unexpected token"},
        {R"({"eyes" {vision {wide 20}}})", "Curve power should be in range (1..10]"},
    };
    for (const Case& c : cases)
    {
        eVisors visors;
        EXPECT_EQ(ReadBlocks(visors, c.text), c.message) << c.text;
    }
    // The predefined vision stays as it was.
    EXPECT_FLOAT_EQ(FindVision("eyes")->radius, 1000.0f);
    eVisors many;
    std::string text;
    for (size_t i = 0; i <= kMaxVisors; ++i)
        text += "{\"v" + std::to_string(i) + "\"}";
    EXPECT_EQ(ReadBlocks(many, text), "too many visors");
}

TEST_F(Visor, ActivityNeedsAVisionWithAFieldAnEyeAndOccupantsOnceCrewed)
{
    eVision* eyes = FindVision("eyes");
    eVision* blind = FindVision("blind");
    struct Case
    {
        const char* what;
        eVision* vision;
        bool aimActive;
        int16_t crewSpawned, occupants;
        bool active;
    };
    const Case cases[] = {
        {"an eye with a field", eyes, true, 0, 0, true},
        {"no vision", nullptr, true, 0, 0, false},
        {"a vision without a field", blind, true, 0, 0, false},
        {"an inactive aim", eyes, false, 0, 0, false},
        {"crewed and occupied", eyes, true, 2, 1, true},
        {"crewed and empty", eyes, true, 2, 0, false},
        {"occupied before any crew was spawned", eyes, true, 0, 1, true},
    };
    for (const Case& c : cases)
    {
        eVisor visor;
        visor.SetVision(c.vision, true);
        if (visor.aimState)
        {
            visor.aimState->active = c.aimActive;
            visor.aimState->position = {1, 2, 3};
        }
        visor.crewSpawned = c.crewSpawned;
        visor.occupants = c.occupants;
        EXPECT_EQ(visor.IsActive(), c.active) << c.what;
    }
    // Without an aim or a bone there is no eye.
    eVisor plain;
    plain.SetVision(eyes, false);
    EXPECT_FALSE(plain.HasEye());
    EXPECT_FALSE(plain.IsActive());
}

TEST_F(Visor, VisionsAreSharedByCountAndTheAimFollowsTheVision)
{
    eVision* eyes = FindVision("eyes");
    const int32_t before = eyes->RefCount();
    {
        eVisor visor;
        visor.SetVision(eyes, false);
        EXPECT_EQ(eyes->RefCount(), before + 1);
        // The same vision again changes nothing, not even with tracking asked.
        visor.SetVision(eyes, true);
        EXPECT_EQ(visor.aimState, nullptr);
        visor.SetVision(FindVision("blind"), true);
        EXPECT_NE(visor.aimState, nullptr);
        visor.SetVision(eyes, false);
        EXPECT_EQ(visor.aimState, nullptr);

        eVisors source, copy;
        ASSERT_EQ(ReadBlocks(source, R"({"eyes" {bone "head"} {vision "eyes"}})"), "");
        source[0]->crewSpawned = 1;
        CopyVisors(copy, source);
        ASSERT_EQ(copy.size(), 1u);
        EXPECT_EQ(copy[0]->vision, eyes);
        EXPECT_EQ(copy[0]->crewSpawned, 1);
        EXPECT_TRUE(copy[0]->boneName == eTag("head"));
        EXPECT_EQ(eyes->RefCount(), before + 3);
    }
    EXPECT_EQ(eyes->RefCount(), before);
}
