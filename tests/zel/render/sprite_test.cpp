// Sprites: the quad built from source, clip and hot spot, loading from textures and material
// files, the frame animation of a played bitmap and the transforms of built vertices.
#include "texture_fixture.h"

#include "base/quant_control.h"
#include "data/sdl_reader.h"
#include "geometry/matrix.h"
#include "text/randomizer.h"
#include "support/fatal_trap.h"
#include "zel/render/bitmap.h"
#include "zel/render/material.h"
#include "zel/render/sprite.h"
#include "zel/render/surface.h"

namespace KvSpriteTest
{
    using KvTextureTest::Tga;
    using namespace Render;

    class Sprites : public KvTextureTest::eTextureFixture
    {
    protected:
        void TearDown() override
        {
            Core::QuantControl().SetCounter(0);
            eTextureFixture::TearDown();
        }
    };

    TEST_F(Sprites, VerticesCoverTheVisiblePartAroundTheHotSpot)
    {
        Game("texture/ui/panel.tga", Tga(64, 32, 0xFF808080));
        Begin();
        struct Case
        {
            const char* name;
            int32_t source[4], clip[4], hot[2];
            uint32_t flags;
            float x0, y0, x1, y1, u0, v0, u1, v1;
        };
        const Case kCases[] = {
            {"whole", {0, 0, 64, 32}, {0, 0, 64, 32}, {0, 0}, 0, 0, 0, 64, 32, 0, 0, 1, 1},
            {"hot spot in the middle", {0, 0, 64, 32}, {0, 0, 64, 32}, {32, 16}, 0, -32, -16, 32, 16, 0, 0, 1, 1},
            {"a part", {16, 8, 48, 24}, {16, 8, 48, 24}, {0, 0}, 0, 0, 0, 32, 16, 0.25f, 0.25f, 0.75f, 0.75f},
            {"clipped left and bottom", {16, 8, 48, 24}, {24, 0, 64, 20}, {4, 4}, 0, 4, -4, 28, 8, 0.375f, 0.25f,
             0.75f, 0.625f},
            {"clip beside the source: an empty quad", {0, 0, 16, 16}, {32, 0, 64, 16}, {0, 0}, 0, 32, 0, 32, 16, 0.5f,
             0, 0.5f, 0.5f},
            {"whole texture ignores both", {16, 8, 48, 24}, {24, 0, 64, 20}, {0, 0}, eSprite::WHOLE_TEXTURE, 0, 0, 64,
             32, 0, 0, 1, 1},
            {"half-texel inset", {0, 0, 64, 32}, {0, 0, 64, 32}, {0, 0}, eSprite::HALF_TEXEL_INSET, 0, 0, 64, 32,
             0.5f / 64, 0.5f / 32, 1 - 0.5f / 64, 1 - 0.5f / 32},
        };
        for (const Case& c : kCases)
        {
            auto* sprite = eReferenced::New<eSprite>();
            sprite->Load(eResourceName("/texture/ui/panel"), 1, c.flags);
            sprite->SetSourceRect(c.source);
            sprite->SetClipRect(c.clip);
            sprite->SetHotSpot(c.hot[0], c.hot[1]);
            EXPECT_FALSE(sprite->VerticesValid());
            sprite->BuildVertices();
            ASSERT_TRUE(sprite->VerticesValid());
            const eSpriteVertex* v = sprite->Vertices();
            // Strip order: top-left, bottom-left, top-right, bottom-right.
            EXPECT_FLOAT_EQ(v[0].x, c.x0) << c.name;
            EXPECT_FLOAT_EQ(v[0].y, c.y0) << c.name;
            EXPECT_FLOAT_EQ(v[1].y, c.y1) << c.name;
            EXPECT_FLOAT_EQ(v[3].x, c.x1) << c.name;
            EXPECT_FLOAT_EQ(v[3].y, c.y1) << c.name;
            EXPECT_FLOAT_EQ(v[2].y, c.y0) << c.name;
            EXPECT_FLOAT_EQ(v[0].u, c.u0) << c.name;
            EXPECT_FLOAT_EQ(v[0].v, c.v0) << c.name;
            EXPECT_FLOAT_EQ(v[3].u, c.u1) << c.name;
            EXPECT_FLOAT_EQ(v[3].v, c.v1) << c.name;
            for (int32_t i = 0; i < 4; ++i)
            {
                EXPECT_EQ(v[i].colour, 0xFFFFFFFFu);
                EXPECT_EQ(v[i].nz, 1.0f);
            }
            sprite->Release();
        }
    }

    TEST_F(Sprites, LoadingTakesFrameZeroAndBlendsTexturesAskedForIt)
    {
        Game("texture/ui/icon.tga", Tga(16, 8, 0xFF808080));
        Game("mtl/icon.mtl", R"({material simple {diffuse "/texture/ui/icon"} {Blend TEST}})");
        Begin();
        struct Case
        {
            const char* name;
            uint32_t loadFlags;
            uint32_t mode;
        };
        const Case kCases[] = {{"/texture/ui/icon", 0x11, MODE_BLEND},
                               {"/texture/ui/icon", 0x01, MODE_TEST},
                               {"/mtl/icon.mtl", 0x11, MODE_TEST}};
        for (const Case& c : kCases)
        {
            auto* sprite = eReferenced::New<eSprite>();
            EXPECT_EQ(sprite->FrameIndex(), -1);
            sprite->Load(eResourceName(c.name), c.loadFlags, eSprite::REAL_TIME);
            EXPECT_EQ(sprite->FrameIndex(), 0);
            EXPECT_EQ(sprite->Material()->Mode(), c.mode) << c.name << " " << c.loadFlags;
            EXPECT_EQ(sprite->SourceRect()[2], 16) << c.name;
            EXPECT_EQ(sprite->SourceRect()[3], 8) << c.name;
            EXPECT_EQ(sprite->ClipRect()[2], 16) << c.name;
            EXPECT_TRUE(sprite->Material()->textures[0].flags & eMaterialTexture::REAL_TIME);
            sprite->Release();
        }

        // Deferred, the texture waits for its first use; the request is not kept as a flag.
        auto* deferred = eReferenced::New<eSprite>();
        deferred->Load(eResourceName("/texture/ui/icon"), 1, eSprite::LOAD_DEFERRED);
        EXPECT_EQ(deferred->Flags(), 0u);
        EXPECT_EQ(deferred->Material()->textures[0].surface, nullptr);
        deferred->Release();

        eSprite* blank = CreateBlankSprite();
        EXPECT_STREQ(blank->Material()->TypeName(), "vertex_color");
        EXPECT_EQ(blank->Material()->Mode(), MODE_BLEND);
        EXPECT_EQ(blank->SourceRect()[2], 1);
        EXPECT_EQ(blank->SourceRect()[3], 1);
        blank->Release();
    }

    TEST_F(Sprites, APlayedBitmapAdvancesFramesOnTheGameClockAndStopsOnTheLast)
    {
        Game("texture/run/a.tga", Tga(4, 4, 0xFF000000));
        Game("texture/run/b.tga", Tga(8, 4, 0xFF000000));
        Game("texture/run/c.tga", Tga(12, 4, 0xFF000000));
        Game("texture/run/run.ebm",
             R"({bitmap {TextureAnimation 1} {Animation Play} {Frame "a.tga" 100} {Frame "b.tga" 100} {Frame "c.tga" 100}})");
        Begin();
        Core::QuantControl().SetCounter(0);
        auto* sprite = eReferenced::New<eSprite>();
        sprite->Load(eResourceName("/texture/run/run"), 1, 0);
        EXPECT_TRUE(sprite->FrameTimer().flags & eSprite::kFrameAnimation);
        EXPECT_TRUE(sprite->FrameTimer().flags & eFXTimerState::RUNNING);
        const int32_t kTimes[] = {50, 150, 250, 5000};
        const int32_t kFrames[] = {0, 1, 2, 2};
        for (int32_t i = 0; i < 4; ++i)
        {
            Core::QuantControl().SetCounter(kTimes[i]);
            sprite->UpdateFrame();
            EXPECT_EQ(sprite->FrameIndex(), kFrames[i]) << kTimes[i];
            EXPECT_EQ(sprite->SourceRect()[2], 4 * (kFrames[i] + 1)) << kTimes[i];
        }
        EXPECT_FALSE(sprite->FrameTimer().flags & eFXTimerState::RUNNING) << "an ended timer pauses itself";

        // Restarted and paused, the frame animation goes back to its first frame and stays there.
        sprite->ResetAnimation(eFXTimerState::CONTROL_RESTART | eFXTimerState::CONTROL_PAUSE);
        EXPECT_EQ(sprite->FrameIndex(), 0);
        EXPECT_EQ(sprite->SourceRect()[2], 4);
        Core::QuantControl().SetCounter(5150);
        sprite->UpdateFrame();
        EXPECT_EQ(sprite->FrameIndex(), 0);
        sprite->ResetAnimation(eFXTimerState::CONTROL_RESUME);
        Core::QuantControl().SetCounter(5300);
        sprite->UpdateFrame();
        EXPECT_EQ(sprite->FrameIndex(), 1) << "resumed, it runs on from where it was paused";
        sprite->Release();
    }

    TEST_F(Sprites, ABeamStretchesTheWidthFromOnePointToAnotherFacingTheEye)
    {
        Begin();
        eSprite* sprite = CreateBlankSprite();
        const int32_t rect[4] = {0, 0, 4, 2};
        sprite->SetSourceRect(rect);
        Matrix4x3 beam;
        sprite->BeamMatrix({0, 0, 0}, {1, 2, 3}, {1, 10, 3}, {0, 0, 50}, beam);
        EXPECT_EQ(beam.o.y, 2.0f);
        EXPECT_FLOAT_EQ(beam.x.y, 2.0f) << "8 units over a width of 4 pixels";
        EXPECT_FLOAT_EQ(beam.y.x, 1.0f) << "across the beam and the line to the eye";
        EXPECT_FLOAT_EQ(beam.z.z, -1.0f) << "the third axis is the first times the second";
        const GenericVec3 far = TransformPoint({4, 0, 0}, beam);
        EXPECT_FLOAT_EQ(far.y, 10.0f);

        // A beam of no length and an eye on the reference point fall back to the up axis.
        sprite->BeamMatrix({0, 0, 0}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}, beam);
        EXPECT_EQ(beam.x.x, 0.0f);
        EXPECT_EQ(beam.y.z, 1.0f);

        ScaleMatrixXY(beam, 2, 3);
        EXPECT_EQ(beam.o.x, 2.0f);
        EXPECT_EQ(beam.o.y, 3.0f);
        EXPECT_EQ(beam.o.z, 1.0f);
        sprite->Release();
    }

    TEST_F(Sprites, ChannelTransformsScaleAndRotateBuiltPositions)
    {
        Begin();
        eSprite* sprite = CreateBlankSprite();
        const int32_t rect[4] = {0, 0, 10, 20};
        sprite->SetSourceRect(rect);
        sprite->SetClipRect(rect);
        struct Case
        {
            int32_t channel;
            float value;
            float x3, y3;  // the bottom-right corner (10, 20) afterwards
        };
        const Case kCases[] = {{7, 2, 20, 40}, {8, 3, 30, 20}, {9, 0.5f, 10, 10}, {11, 90, -20, 10}};
        for (const Case& c : kCases)
        {
            sprite->BuildVertices();
            sprite->ApplyChannelTransform(c.channel, c.value);
            EXPECT_NEAR(sprite->Vertices()[3].x, c.x3, 1e-4) << c.channel;
            EXPECT_NEAR(sprite->Vertices()[3].y, c.y3, 1e-4) << c.channel;
        }
        EXPECT_EQ(KvTest::FatalMessage([&] { sprite->ApplyChannelTransform(10, 1); }),
                  "BlockParam for required channel not implemented");
        sprite->Release();
    }

    TEST_F(Sprites, ARecordedAnimatorColoursAndScalesTheQuadAndLeavesTheThreadsGeneratorsAlone)
    {
        Game("texture/ui/icon.tga", Tga(16, 8, 0xFF808080));
        Begin();
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        reader.OpenText(R"("/texture/ui/icon" {scale 2} {light 0.5} {highlight 0x00FF0000})", nullptr);
        eSprite* sprite = ReadSprite(reader, 0, 1);
        reader.Close();
        ASSERT_NE(sprite->Animator(), nullptr);
        EXPECT_TRUE(sprite->FxTimer().flags & eFXTimerState::IN_USE);
        EXPECT_EQ(sprite->Seed(), AdvanceFXSeed(0)) << "attaching moves to the next seed";

        XRnd::eRandomizer& own = XRnd::ThreadRandomizer();
        own.SetSeed(1234);
        const uint32_t count = own.Count();
        XRnd::eRandomizer& current = XRnd::CurrentRandomizer();
        sprite->BuildVertices();
        EXPECT_EQ(own.Seed(), 1234u);
        EXPECT_EQ(own.Count(), count);
        EXPECT_EQ(&XRnd::CurrentRandomizer(), &current);

        const eSpriteVertex* v = sprite->Vertices();
        EXPECT_EQ(v[0].colour, 0xFF7F0000u);
        EXPECT_FLOAT_EQ(v[3].x, 32);
        EXPECT_FLOAT_EQ(v[3].y, 16);
        EXPECT_FLOAT_EQ(v[3].u, 1) << "without repeat-on-scale the texture stretches";

        sprite->SetAnimator(nullptr);
        EXPECT_FALSE(sprite->FxTimer().flags & eFXTimerState::IN_USE);
        sprite->BuildVertices();
        EXPECT_EQ(sprite->Vertices()[0].colour, 0xFFFFFFFFu);
        EXPECT_FLOAT_EQ(sprite->Vertices()[3].x, 16);
        sprite->Release();
    }
}
