#include <gtest/gtest.h>

#include "io/stream.h"
#include "scene/scene.h"
#include "support/scene_step.h"
#include "text/randomizer.h"
#include "texture_fixture.h"
#include "zel/render/bitmap.h"
#include "zel/render/device/hw_device.h"
#include "zel/render/haze.h"
#include "zel/render/material.h"
#include "zel/render/material_classes.h"
#include "zel/render/material_files.h"
#include "zel/render/render_options.h"
#include "zel/render/render_primitive.h"
#include "zel/render/render_state_cache.h"
#include "zel/render/shader_features.h"
#include "zel/render/surface.h"
#include "zel/render/vertex_declaration.h"

#include <filesystem>
#include <fstream>

namespace
{
    using namespace Render;

    std::string MacroText(const Shader::eDefines& list)
    {
        std::string out;
        for (const Shader::eDefine& d : list)
            out += (out.empty() ? "" : " ") + d.name + (d.value.empty() ? "" : "=" + d.value);
        return out;
    }

    // Position, normal and one texture coordinate set: the common mesh vertex.
    eVertexDeclaration* MeshFormat(bool texCoords = true, bool colour = false)
    {
        eVertexDeclarationDesc desc;
        AddVertexElement(desc, 2, 0, 0, 0, 0);
        AddVertexElement(desc, 2, 1, 0, 0, 0);
        if (colour)
            AddVertexElement(desc, 6, 2, 0, 0, 0);
        if (texCoords)
            AddVertexElement(desc, 1, 3, 0, 0, 0);
        return GetVertexDeclaration(desc);
    }

    class Materials : public KvTextureTest::eTextureFixture
    {
    protected:
        void SetUp() override
        {
            eTextureFixture::SetUp();
            GameShaders();
        }
        void TearDown() override
        {
            RenderOptions() = savedOptions;
            eTextureFixture::TearDown();
        }
        ePrimitive Primitive(int32_t layer = 2, uint16_t lights = 0)
        {
            ePrimitive p;
            p.layerId = layer;
            p.vertexFormat = MeshFormat();
            lightList[0] = lights;
            p.lights = lights ? lightList : nullptr;
            return p;
        }
        eRenderOptions savedOptions = RenderOptions();
        uint16_t lightList[1] = {0};
    };

    TEST_F(Materials, AFreshMaterialIsFilteredWrappedWithTwoEmptyStages)
    {
        Begin();
        auto* m = eReferenced::New<eMaterial>();
        EXPECT_EQ(m->flags, 0x200001u);
        EXPECT_EQ(m->Mode(), MODE_NONE);
        ASSERT_EQ(m->stages.size(), 2u);
        EXPECT_EQ(m->stages[0].name, "diffuse");
        EXPECT_EQ(m->stages[1].name, "lightmap");
        EXPECT_TRUE(m->HasNoDiffuse());
        EXPECT_EQ(m->BaseFeatures(), 1u << 24);
        EXPECT_STREQ(m->TypeName(), "simple");
        EXPECT_EQ(m->alphaRef, 127);
        EXPECT_EQ(m->fadeStart, 2000.0f);
        EXPECT_EQ(m->fadeDepth, 1000.0f);
        EXPECT_TRUE(m->eReferenced::Flags() & eReferenced::kDeferred);
        m->Release();
    }

    TEST_F(Materials, BatchBlendingForcesTestModesToBlendAndDithersTheRest)
    {
        Begin();
        struct Case
        {
            uint32_t mode;
            bool force, dither;
            uint32_t expected;
        };
        const Case kCases[] = {
            {MODE_TEST, true, false, MODE_BLEND},   {MODE_NONE, true, true, MODE_BLEND},
            {MODE_ADD, true, false, MODE_ADD},      {MODE_ADD, false, true, MODE_TEST_DITHER},
            {MODE_MOD, false, false, MODE_MOD},     {MODE_TEST_EQUAL, false, false, MODE_TEST_EQUAL},
        };
        eMaterial m;
        for (const Case& c : kCases)
        {
            m.SetMode(c.mode);
            EXPECT_EQ(m.BatchBlendMode(c.force, c.dither), c.expected) << c.mode;
        }
        m.SetMode(MODE_TEST);
        m.SaveMode();
        m.SetMode(MODE_ADD);
        m.SaveMode();  // a saved mode stays
        m.RestoreMode();
        EXPECT_EQ(m.Mode(), MODE_TEST);
        EXPECT_FALSE(m.state & eMaterial::kStateModeSaved);
    }

    TEST_F(Materials, PreparePrimitiveWritesTheFeatureWordAndAPassPerEightLights)
    {
        Begin();
        struct Case
        {
            const char* what;
            uint32_t mode, materialFlags, primitiveFlags, request;
            int32_t layer;
            uint16_t lights;
            uint32_t feature;
            int16_t passes;
        };
        const uint32_t base = 1u << 24;
        const Case kCases[] = {
            {"plain lit", MODE_NONE, 0, 0, 0, 2, 1, base | FEATURE_SHADOWS, 1},
            {"seventeen lights", MODE_TEST, 0, 0, 0, 2, 17, base | FEATURE_SHADOWS, 3},
            {"lights on the interface layer", MODE_TEST, 0, 0, 0, 34, 17, base | FEATURE_SHADOWS, 1},
            {"unlit material", MODE_NONE, MF_NO_LIGHT, 0, 0, 2, 17, base | FEATURE_SHADOWS, 1},
            {"additive casts no shadow", MODE_ADD, 0, 0, 0, 2, 0, base, 1},
            {"MOD2X and MOD neither", MODE_MOD, 0, PRIM_DITHER, 0, 2, 0, base | FEATURE_DITHER, 1},
            {"no-shadow primitive", MODE_NONE, 0, PRIM_NO_SHADOWS, 0x37, 2, 0,
             base | FEATURE_FORCE_BLEND | FEATURE_TFACTOR | FEATURE_FOG | FEATURE_VERTEX_COLOUR | FEATURE_SOFT_INTERSECT, 1},
            {"decal and clip bits", MODE_NONE, MF_GROUND_DECAL | MF_CLIP_BY_UV, PRIM_NO_SHADOWS, 0, 2, 0,
             base | FEATURE_GROUND_DECAL | FEATURE_CLIP_BY_UV, 1},
        };
        for (const Case& c : kCases)
        {
            eMaterial m;
            m.SetMode(c.mode);
            m.flags |= c.materialFlags;
            ePrimitive p = Primitive(c.layer, c.lights);
            p.flags = c.primitiveFlags;
            m.PreparePrimitive(p, c.request, 0);
            EXPECT_EQ(p.materialMode, c.feature) << c.what;
            EXPECT_EQ(p.passCount, c.passes) << c.what;
            EXPECT_EQ((p.flags & PRIM_UNLIT) != 0, (c.materialFlags & MF_NO_LIGHT) != 0) << c.what;
        }
    }

    // The golden macro lists: materials x primitives x passes x options, each variant compiled.
    TEST_F(Materials, ShaderVariantsHaveTheirGoldenMacroListsAndCompile)
    {
        Begin("gl45");
        struct Case
        {
            const char* what;
            std::function<eMaterial*()> make;
            std::function<void(ePrimitive&)> primitive;
            std::function<void()> options;
            int32_t pass;
            const char* vertex;
            const char* pixel;
        };
        auto plain = [](uint32_t mode, uint32_t flags = 0) {
            return [=] {
                auto* m = eReferenced::New<eMaterial>();
                m->SetMode(mode);
                m->flags |= flags;
                return static_cast<eMaterial*>(m);
            };
        };
        auto lit = [](ePrimitive&) {};
        auto none = [] {};
        auto msaa = [] {
            RenderOptions().multisample = 4;
            RenderOptions().alphaToCoverage = true;
        };
        const Case kCases[] = {
            {"lit opaque, pass 0", plain(MODE_NONE), lit, none, 0,
             "VNORMAL VTEXCOORDS=1 TEXCOORDS=1 LIGHT SHADOW SM_SLICES=1",
             "TEXCOORDS=1 PARALLEL_LIGHT LIGHT SHADOW SM_SLICES=1"},
            {"lit opaque, pass 1", plain(MODE_NONE), lit, none, 1, "VNORMAL VTEXCOORDS=1 TEXCOORDS=1 LIGHT",
             "TEXCOORDS=1 LIGHT ADDITIVE_BLEND"},
            {"lit opaque, pass 2", plain(MODE_NONE), lit, none, 2, "VNORMAL VTEXCOORDS=1 TEXCOORDS=1 LIGHT",
             "TEXCOORDS=1 LIGHT ADDITIVE_BLEND"},
            {"alpha to coverage, pass 0", plain(MODE_TEST, MF_ALPHA_TO_COVERAGE), lit, msaa, 0,
             "VNORMAL VTEXCOORDS=1 TEXCOORDS=1 LIGHT SHADOW SM_SLICES=1",
             "TEXCOORDS=1 PARALLEL_LIGHT LIGHT NEED_ALPHA SHADOW SM_SLICES=1"},
            {"alpha to coverage, pass 1", plain(MODE_TEST, MF_ALPHA_TO_COVERAGE), lit, msaa, 1,
             "VNORMAL VTEXCOORDS=1 TEXCOORDS=1 LIGHT", "TEXCOORDS=1 LIGHT ADDITIVE_BLEND NEED_ALPHA ALPHA_TEST"},
            {"forced blending never tests alpha", plain(MODE_TEST_EQUAL),
             [](ePrimitive& p) { p.materialMode |= FEATURE_FORCE_BLEND; }, none, 0,
             "VNORMAL VTEXCOORDS=1 TEXCOORDS=1 LIGHT SHADOW SM_SLICES=1",
             "TEXCOORDS=1 PARALLEL_LIGHT LIGHT NEED_ALPHA SHADOW SM_SLICES=1"},
            {"no texture coordinates, unlit", plain(MODE_BLEND_PREMULTIPLIED, MF_NO_LIGHT),
             [](ePrimitive& p) { p.vertexFormat = MeshFormat(false); }, none, 0,
             "VNORMAL VTEXCOORDS=0 TEXCOORDS=0 SHADOW SM_SLICES=1",  // unlit, yet it receives shadows
             "TEXCOORDS=0 NEED_ALPHA ALPHA_TEST_PREMULTIPLIED SHADOW SM_SLICES=1"},
            {"global wind wins over wind", plain(MODE_ADD, MF_WIND | MF_GLOBAL_WIND | MF_NO_LIGHT), lit, none, 0,
             "VNORMAL WIND_GLOBAL VTEXCOORDS=1 TEXCOORDS=1", "TEXCOORDS=1 ADDITIVE_BLEND"},
            {"vertex colour, fog of war, instanced", [] { return static_cast<eMaterial*>(eReferenced::New<eMaterialVertexColor>()); },
             [](ePrimitive& p) {
                 p.vertexFormat = MeshFormat(true, true);
                 p.flags |= PRIM_INSTANCED | PRIM_NO_SHADOWS | PRIM_UNLIT;
                 p.materialMode |= FEATURE_FOG;
             },
             none, 0, "VNORMAL VCOLOR VTEXCOORDS=1 TEXCOORDS=1 USE_VCOLOR FOG_OF_WAR INSTANCED",
             "USE_VCOLOR TEXCOORDS=1 FOG_OF_WAR INSTANCED"},
            {"dithered test, heat mask, fade-away", plain(MODE_TEST, MF_FADEAWAY | MF_VS_FADEAWAY | MF_NO_LIGHT),
             [](ePrimitive& p) { p.flags |= PRIM_DITHER | PRIM_HEAT_MASK | PRIM_NO_SHADOWS; }, none, 0,
             "VNORMAL VTEXCOORDS=1 TEXCOORDS=1 FADEAWAY", "TEXCOORDS=1 NEED_ALPHA FADEAWAY HEAT_MASK ALPHA_TEST_DITHER"},
            {"multiply", [] { return static_cast<eMaterial*>(eReferenced::New<eTwoTextureMultiplyMaterial>()); },
             [](ePrimitive& p) { p.flags |= PRIM_UNLIT | PRIM_NO_SHADOWS; }, none, 0, "VNORMAL VTEXCOORDS=1 TEXCOORDS=1",
             "TEXCOORDS=1 TEXMUL"},
            {"envmap with the option", [] { return static_cast<eMaterial*>(eReferenced::New<eEnvmapMaterial>()); },
             [](ePrimitive& p) { p.flags |= PRIM_UNLIT | PRIM_NO_SHADOWS; }, [] { RenderOptions().environment = true; }, 0,
             "VNORMAL VTEXCOORDS=1 TEXCOORDS=1", "TEXCOORDS=1 ENVMAP"},
        };
        for (const Case& c : kCases)
        {
            RenderOptions() = savedOptions;
            RenderOptions().shadow = 2;
            RenderOptions().multisample = 0;
            c.options();
            eMaterial* m = c.make();
            ePrimitive p = Primitive(2, 17);
            c.primitive(p);  // the primitive's own flags, before the material prepares it
            m->PreparePrimitive(p, 0, 0);
            c.primitive(p);  // and requests on top of what the material wrote
            const ShaderKey key = m->ComputeShaderKey(c.pass, p);
            EXPECT_EQ(MacroText(VertexShaderMacros(key.VertexKey())), c.vertex) << c.what;
            EXPECT_EQ(MacroText(PixelShaderMacros(key.PixelKey())), c.pixel) << c.what;
            EXPECT_NE(GetVertexShaderVariant(key.VertexKey()), nullptr) << c.what;
            EXPECT_NE(GetPixelShaderVariant(key.PixelKey()), nullptr) << c.what;
            m->Release();
        }
    }

    TEST_F(Materials, StageListsRoundTripThroughAStream)
    {
        Begin();
        eMaterial m;
        m.stages[0].texturePath = eResourceName("/texture/a.dds");
        m.stages.push_back({"extra", eResourceName("/texture/b"), 0});
        IO::eMemoryStream stream;
        m.SaveToStream(stream);
        const std::string bytes = stream.Content();
        stream.Seek(0);
        eMaterial copy;
        copy.LoadFromStream(stream);
        ASSERT_EQ(copy.stages.size(), 3u);
        EXPECT_EQ(copy.stages[0].texturePath.Path(), "/texture/a.dds");
        EXPECT_EQ(copy.stages[2].name, "extra");
        IO::eMemoryStream again;
        copy.SaveToStream(again);
        EXPECT_EQ(again.Content(), bytes);
    }

    TEST_F(Materials, FrameRecordWithoutABitmapIsTheMaterialsOwnOfTheSurfaceSize)
    {
        Begin();
        auto* surface = eReferenced::New<eSurface>(48, 20, 0x21, 1);
        eMaterial m;
        m.SetDiffuseSurface(surface);
        EXPECT_EQ(m.Mode(), MODE_TEST);
        const BitmapFrame* first = m.FrameRecord(0);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->rect.right, 48);
        EXPECT_EQ(first->rect.bottom, 20);
        EXPECT_EQ(first->weight, 0);
        EXPECT_EQ(m.FrameRecord(3), first);
        surface->SetFlag(eSurface::FLAG_PREMULTIPLIED, true);
        m.SetDiffuseSurface(surface);
        EXPECT_EQ(m.Mode(), MODE_BLEND_PREMULTIPLIED);
        surface->Release();
    }

    TEST_F(Materials, ModeFollowsTheBitmapsBlendMode)
    {
        Begin();
        struct Case
        {
            uint32_t blend, mode;
        };
        const Case kCases[] = {{eBitmap::BlendNone, MODE_TEST}, {eBitmap::BlendLight, MODE_ADD},
                               {eBitmap::BlendShadow, MODE_SUB}, {eBitmap::BlendAlpha, MODE_BLEND}};
        for (const Case& c : kCases)
        {
            auto* bitmap = eReferenced::New<eBitmap>(eResourceName("/texture/x"), false);
            bitmap->SetFlags((bitmap->Flags() & ~uint32_t(eBitmap::BlendMask)) | c.blend << 4);
            eMaterial m;
            m.ModeFromBitmap(bitmap);
            EXPECT_EQ(m.Mode(), c.mode);
            bitmap->Release();
        }
    }

    TEST_F(Materials, TextureHashFoldsTheBoundViewsAndSortKeysCarryIt)
    {
        Begin();
        auto* a = eReferenced::New<eSurface>(8, 8, 0x21, 1);
        auto* b = eReferenced::New<eSurface>(8, 8, 0x21, 1);
        eMaterial first, second, same;
        first.SetDiffuseSurface(a);
        second.SetDiffuseSurface(b);
        same.SetDiffuseSurface(a);
        MaterialSortKey ka, kb, kc;
        first.SortKey(ka);
        second.SortKey(kb);
        same.SortKey(kc);
        EXPECT_NE(ka.textureHash, kb.textureHash);
        EXPECT_EQ(ka.textureHash, kc.textureHash);
        EXPECT_EQ(ka.flags, first.flags);
        EXPECT_EQ(ka.features, 1u << 24);
        EXPECT_TRUE(first.state & eMaterial::kStateHashValid);
        first.SetStageTexture(1, eResourceName());
        EXPECT_FALSE(first.state & eMaterial::kStateHashValid);
        a->Release();
        b->Release();
    }
}

namespace
{
    using namespace Render;

    // Materials load and draw on threads that may hold the synchronised generator as current (the
    // quant thread inside a step): none of it may draw from it or touch the synchronised state.
    class MaterialDeterminism : public Materials
    {
    protected:
        std::vector<uint32_t> Run(int32_t workers, bool shuffled, bool withMaterials)
        {
            KvTest::ResetSimulation(workers, shuffled, 77);
            Scene::eScene* scene = KvTest::CreateCurrentScene();
            scene->SceneInit();
            std::vector<uint32_t> crcs;
            for (int32_t step = 0; step < 6; ++step)
            {
                KvTest::StepScene();
                if (withMaterials)
                {
                    XRnd::eRandomizer& previous = XRnd::SetCurrentRandomizer(XRnd::SyncedGlobalRandomizer());
                    const uint32_t before = XRnd::SyncedGlobalRandomizer().Count();
                    for (const char* name : {"/texture/stone", "/mtl/rock.mtl", "/mtl/missing.mtl"})
                    {
                        eMaterial* m = LoadMaterial(eResourceName(name), 1, 3);
                        ePrimitive p = Primitive(2, 9);
                        m->PreparePrimitive(p, 0x13, 0);
                        m->Begin(p.materialMode);
                        for (int32_t pass = 0; pass < p.passCount; ++pass)
                        {
                            m->Apply(pass, p);
                            m->EndPass(pass, p);
                        }
                        m->End(p.materialMode);
                        MaterialSortKey key;
                        m->SortKey(key);
                        m->Release();
                    }
                    EXPECT_EQ(XRnd::SyncedGlobalRandomizer().Count(), before);
                    XRnd::SetCurrentRandomizer(previous);
                }
                crcs.push_back(KvTest::SyncedSceneCrc());
            }
            scene->SceneDestroy();
            Scene::SetCurrentScene(nullptr);
            scene->Release();
            Scene::dev_maxClientQuantThreads = 0;
            Scene::dev_shuffleQuantTasks = 0;
            return crcs;
        }
    };

    TEST_F(MaterialDeterminism, LoadingAndDrawingMaterialsLeaveTheSynchronisedStateAlone)
    {
        Game("texture/stone.tga", KvTextureTest::Tga(4, 4, 0xFF808080));
        Game("mtl/rock.mtl", R"({material bump {diffuse "/texture/stone"} {bump "/texture/stone"} {Blend TEST}})");
        for (const char* file : {"level_of_detail.set", "level_of_detail_manual.set", "level_of_detail_zoom.set",
                                 "level_of_detail_scenario.set"})
        {
            std::ifstream in(KvTest::GameData() / "resource" / "set" / file, std::ios::binary);
            Game(std::string("set/") + file, std::string(std::istreambuf_iterator<char>(in), {}));
        }
        Begin();
        const std::vector<uint32_t> plain = Run(0, false, false);
        EXPECT_EQ(Run(0, false, true), plain);
        EXPECT_EQ(Run(4, false, true), plain);
        EXPECT_EQ(Run(4, true, true), plain);
    }
}
