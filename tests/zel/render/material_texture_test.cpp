// Stage textures: what a material hands the device for each stage (views in their registers,
// samplers in the stage's slot, nothing for an empty stage), the atlas sub-rectangle matrix, frame
// animation on the game clock, copies of texture lists and textures read from material files.
#include "texture_fixture.h"

#include "base/quant_control.h"
#include "data/sdl_reader.h"
#include "io/resource_name.h"
#include "zel/render/bitmap.h"
#include "zel/render/bitmap_loading.h"
#include "zel/render/device/recording_context.h"
#include "zel/render/material.h"
#include "zel/render/material_classes.h"
#include "zel/render/material_files.h"
#include "zel/render/material_texture.h"
#include "zel/render/render_options.h"
#include "zel/render/render_primitive.h"
#include "zel/render/render_state_cache.h"
#include "zel/render/surface.h"
#include "zel/render/vertex_declaration.h"


namespace KvMaterialTextureTest
{
    using namespace Render;
    using KvTextureTest::Tga;

    class MaterialTextures : public KvTextureTest::eTextureFixture
    {
    protected:
        void SetUp() override
        {
            eTextureFixture::SetUp();
            GameShaders();
        }
        void TearDown() override
        {
            if (sentinel)
                sentinel->Release();
            Core::QuantControl().SetCounter(0);
            eTextureFixture::TearDown();
        }

        eRecordingContext& Recorder() { return *static_cast<eRecordingContext*>(CurrentDeviceContext()); }

        // A texture no stage holds, put in a register first to show which registers a call leaves.
        eHwTexture* Sentinel()
        {
            if (!sentinel)
            {
                EXPECT_TRUE(Device()->CreateTexture(4, 4, 1, 0, HWFMT_A8R8G8B8, 1, &sentinel, false, false));
            }
            return sentinel;
        }

        static ePrimitive Primitive()
        {
            eVertexDeclarationDesc desc;
            AddVertexElement(desc, 2, 0, 0, 0, 0);
            AddVertexElement(desc, 2, 1, 0, 0, 0);
            AddVertexElement(desc, 1, 3, 0, 0, 0);
            ePrimitive p;
            p.layerId = 2;
            p.vertexFormat = GetVertexDeclaration(desc);
            return p;
        }

        static eBitmap* Bitmap(const char* name) { return GetBitmap(eResourceName(name)); }

        eHwTexture* sentinel = nullptr;
    };

    TEST_F(MaterialTextures, AMaterialBindsEachLoadedStageInItsRegisterAndLeavesEmptyStagesAlone)
    {
        Game("texture/stone.tga", Tga(4, 4, 0xFF808080));
        Game("texture/sky.tga", Tga(8, 8, 0xFF2040FF));
        // Stages: diffuse (slot 0), lightmap (0), envmap (2), mask (0); lightmap and mask stay empty.
        Game("mtl/shiny.mtl", R"({material envmap {diffuse "/texture/stone"} {envmap "/texture/sky"} {Blend TEST}})");
        Begin();
        eMaterial* m = LoadMaterial(eResourceName("/mtl/shiny.mtl"), 1, 3);
        ASSERT_STREQ(m->TypeName(), "envmap");
        ASSERT_EQ(m->StageCount(), 4);
        // Read with loading deferred: nothing is on the device before the first draw.
        EXPECT_EQ(m->textures[0].surface, nullptr);
        EXPECT_EQ(m->textures[2].surface, nullptr);

        eRecordingContext& device = Recorder();
        for (uint32_t r = 0; r < 4; ++r)
        {
            device.SetTexture(r, Sentinel(), HWTEXSTAGE_PIXEL);
            device.SetSampler(r, nullptr);
        }
        ePrimitive p = Primitive();
        m->PreparePrimitive(p, 0, 0);
        m->Begin(p.materialMode);
        eHwStateSampler* expected = GetSamplerState(uint32_t(RenderOptions().filterMode), 0, 0);
        EXPECT_EQ(device.RecordedSampler(0), expected);
        EXPECT_EQ(device.RecordedSampler(2), expected) << "the envmap stage samples through slot 2";
        EXPECT_EQ(device.RecordedSampler(1), nullptr);
        EXPECT_EQ(device.RecordedSampler(3), nullptr);

        m->Apply(0, p);
        ASSERT_NE(m->textures[0].surface, nullptr);
        ASSERT_NE(m->textures[2].surface, nullptr);
        EXPECT_EQ(m->textures[0].surface->Width(), 4);
        EXPECT_EQ(m->textures[2].surface->Width(), 8);
        EXPECT_EQ(device.RecordedTexture(HWTEXSTAGE_PIXEL, 0), SurfaceView(m->textures[0].surface));
        EXPECT_EQ(device.RecordedTexture(HWTEXSTAGE_PIXEL, 2), SurfaceView(m->textures[2].surface));
        EXPECT_NE(device.RecordedTexture(HWTEXSTAGE_PIXEL, 0), nullptr);
        EXPECT_EQ(device.RecordedTexture(HWTEXSTAGE_PIXEL, 1), Sentinel());
        EXPECT_EQ(device.RecordedTexture(HWTEXSTAGE_PIXEL, 3), Sentinel());
        m->EndPass(0, p);

        m->End(p.materialMode);
        EXPECT_EQ(device.RecordedTexture(HWTEXSTAGE_PIXEL, 0), nullptr);
        EXPECT_EQ(device.RecordedTexture(HWTEXSTAGE_PIXEL, 2), nullptr);
        EXPECT_EQ(device.RecordedTexture(HWTEXSTAGE_PIXEL, 1), Sentinel());
        EXPECT_EQ(device.RecordedTexture(HWTEXSTAGE_PIXEL, 3), Sentinel());
        m->Release();
    }

    TEST_F(MaterialTextures, ListOperationsBindLoadUnbindAndCopy)
    {
        Game("texture/stone.tga", Tga(4, 4, 0xFF808080));
        Begin();
        auto* loose = eReferenced::New<eSurface>(8, 8, 0x21, 1);
        eMaterialTextures list(3);
        list[0].LoadTexture(eResourceName("/texture/stone"), 1, 2);  // deferred: no surface yet
        list[0].samplerSlot = 5;
        list[2].SetSurface(loose);
        list[2].samplerSlot = 6;
        loose->Release();
        EXPECT_EQ(list[0].surface, nullptr);

        eRecordingContext& device = Recorder();
        for (uint32_t r = 0; r < 3; ++r)
            device.SetTexture(r, Sentinel(), HWTEXSTAGE_PIXEL);

        // Without loading, the registers of stages with content are cleared and nothing loads.
        BindTextures(list, false);
        EXPECT_EQ(device.RecordedTexture(HWTEXSTAGE_PIXEL, 0), nullptr);
        EXPECT_EQ(device.RecordedTexture(HWTEXSTAGE_PIXEL, 1), Sentinel());
        EXPECT_EQ(device.RecordedTexture(HWTEXSTAGE_PIXEL, 2), nullptr);
        EXPECT_EQ(list[0].surface, nullptr);

        BindTextures(list, true);
        ASSERT_NE(list[0].surface, nullptr);
        EXPECT_EQ(device.RecordedTexture(HWTEXSTAGE_PIXEL, 0), SurfaceView(list[0].surface));
        EXPECT_EQ(device.RecordedTexture(HWTEXSTAGE_PIXEL, 2), SurfaceView(list[2].surface));
        EXPECT_EQ(device.RecordedTexture(HWTEXSTAGE_PIXEL, 1), Sentinel());

        BindSamplers(list, false, false);
        EXPECT_EQ(device.RecordedSampler(5), GetSamplerState(1, 1, 0));
        EXPECT_EQ(device.RecordedSampler(6), GetSamplerState(1, 1, 0));
        BindSamplers(list, true, true);
        EXPECT_EQ(device.RecordedSampler(5), GetSamplerState(uint32_t(RenderOptions().filterMode), 0, 0));

        UnbindTextures(list);
        EXPECT_EQ(device.RecordedTexture(HWTEXSTAGE_PIXEL, 0), nullptr);
        EXPECT_EQ(device.RecordedTexture(HWTEXSTAGE_PIXEL, 1), Sentinel());
        EXPECT_EQ(device.RecordedTexture(HWTEXSTAGE_PIXEL, 2), nullptr);

        // A copy shares bitmap and surface, keeps the sampler slot and is cut to the source's length.
        eMaterialTextures copy(5);
        CopyTextures(copy, list);
        ASSERT_EQ(copy.size(), 3u);
        EXPECT_EQ(copy[0].bitmap, list[0].bitmap);
        EXPECT_EQ(copy[0].surface, list[0].surface);
        EXPECT_EQ(copy[2].samplerSlot, 6);
        EXPECT_FALSE(copy[1].HasContent());

        // Device data goes, the bitmap stays and loads again on the next use.
        ReleaseTextures(list);
        EXPECT_EQ(list[0].surface, nullptr);
        EXPECT_NE(list[0].bitmap, nullptr);
        EXPECT_NE(list[0].CurrentView(), nullptr);
        ClearTextures(list);
        EXPECT_TRUE(list.empty());
    }

    TEST_F(MaterialTextures, OnlyAFrameSmallerThanItsSurfaceGetsASubRectangleMatrix)
    {
        Game("texture/atlas/a.tga", Tga(100, 60, 0xFF0000FF));
        Game("texture/atlas/b.tga", Tga(60, 60, 0xFF00FF00));
        Game("texture/atlas/c.tga", Tga(30, 10, 0xFFFF0000));
        Game("texture/atlas/small_first.ebm", R"({bitmap {Frame "c.tga"} {Frame "a.tga"} {Frame "b.tga"}})");
        Game("texture/atlas/anim.ebm", R"({bitmap {TextureAnimation 1} {Frame "c.tga"} {Frame "a.tga"}})");
        Begin();
        struct Case
        {
            const char* name;
            bool matrix;
        };
        const Case kCases[] = {
            {"/texture/atlas/small_first", true},  // c is one corner of a shared 100 x 120 atlas
            {"/texture/atlas/c", false},           // an image of its own covers its surface
            {"/texture/atlas/anim", false},        // a surface per frame: never a matrix
        };
        for (const Case& c : kCases)
        {
            eMaterialTexture t;
            t.LoadTexture(eResourceName(c.name), 1, eMaterialTexture::SUB_RECT_MATRIX);
            ASSERT_NE(t.surface, nullptr) << c.name;
            EXPECT_EQ(t.matrix != nullptr, c.matrix) << c.name;
            if (!t.matrix)
                continue;
            const eHwRect& r = t.bitmap->Frames()[0].rect;
            EXPECT_EQ(r.right - r.left, 30);
            EXPECT_EQ(r.bottom - r.top, 10);
            const float w = float(t.surface->Width()), h = float(t.surface->Height());
            EXPECT_FLOAT_EQ(t.matrix[0], 30 / w);
            EXPECT_FLOAT_EQ(t.matrix[5], 10 / h);
            EXPECT_FLOAT_EQ(t.matrix[8], float(r.left) / w);
            EXPECT_FLOAT_EQ(t.matrix[9], float(r.top) / h);
            EXPECT_FLOAT_EQ(t.matrix[10], 1);
            EXPECT_FLOAT_EQ(t.matrix[15], 1);
            EXPECT_NE(r.left + r.top, 0) << "the frame should sit away from the origin to test the offset";
        }
    }

    TEST_F(MaterialTextures, PlayedFramesFollowTheGameClockAndStopOrWrap)
    {
        for (const char* f : {"a", "b", "c"})
            Game(std::string("texture/run/") + f + ".tga", Tga(4, 4, 0xFF000000));
        Game("texture/run/once.ebm",
             R"({bitmap {TextureAnimation 1} {Animation Play} {Frame "a.tga" 100} {Frame "b.tga" 100} {Frame "c.tga" 100}})");
        Game("texture/run/loop.ebm",
             R"({bitmap {TextureAnimation 1} {Animation Play Loop} {Frame "a.tga" 100} {Frame "b.tga" 100} {Frame "c.tga" 100}})");
        Begin();
        struct Case
        {
            const char* name;
            int32_t now;
            int32_t frame;
            bool paused;
        };
        const Case kCases[] = {
            {"/texture/run/once", 0, 0, false},    {"/texture/run/once", 150, 1, false},
            {"/texture/run/once", 1000, 2, true},  // ended: the last frame, the clock paused
            {"/texture/run/loop", 250, 2, false},  {"/texture/run/loop", 1000, 0, false},  // 1000 mod 301
        };
        for (const Case& c : kCases)
        {
            Core::QuantControl().SetCounter(0);
            eMaterialTexture t;
            t.LoadTexture(eResourceName(c.name), 1, 0);
            ASSERT_NE(t.bitmap, nullptr);
            EXPECT_EQ(t.timer.duration, 300);
            EXPECT_TRUE(t.timerState.flags & eFXTimerState::IN_USE);
            Core::QuantControl().SetCounter(c.now);
            t.UpdateTexture();
            EXPECT_EQ(t.surface, t.bitmap->FrameSurface(c.frame)) << c.name << " at " << c.now;
            EXPECT_EQ((t.timerState.flags & eFXTimerState::RUNNING) == 0, c.paused) << c.name << " at " << c.now;
            EXPECT_EQ(t.matrix, nullptr);
        }
    }

    TEST_F(MaterialTextures, AStageReadFromAMaterialFileNamesItsTimerAndTakesBitmapSettings)
    {
        Game("texture/fx/spark.tga", Tga(4, 4, 0xFF000000));
        Begin();
        struct Case
        {
            const char* text;
            uint32_t blend;
        };
        const Case kCases[] = {
            {R"("/texture/fx/spark"})", eBitmap::BlendNone},
            {R"("/texture/fx/spark" {Blend Light}})", eBitmap::BlendLight},
        };
        for (const Case& c : kCases)
        {
            eSDLReader reader;
            reader.OpenText(c.text, nullptr);
            eMaterialTexture t;
            t.ReadTexture(reader, 1, 2);
            EXPECT_TRUE(reader.Peek(TOKEN_BLOCK_END)) << c.text;
            ASSERT_NE(t.bitmap, nullptr) << c.text;
            EXPECT_EQ(t.timer.name, "material timer for /texture/fx/spark");
            EXPECT_EQ((t.bitmap->Flags() & eBitmap::BlendMask) >> 4, c.blend) << c.text;
            EXPECT_EQ(t.surface, nullptr) << "bit 1 defers the load";
            EXPECT_NE(t.CurrentSurface(), nullptr);
            // Registered bitmaps are shared: reset what this case changed for the next.
            t.bitmap->SetFlags(t.bitmap->Flags() & ~uint32_t(eBitmap::BlendMask));
        }
    }
}
