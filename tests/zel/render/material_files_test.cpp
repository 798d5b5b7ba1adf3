#include <gtest/gtest.h>

#include "data/sdl_reader.h"
#include "text/text_utils.h"
#include "zel/render/bitmap.h"
#include "texture_fixture.h"
#include "zel/render/material.h"
#include "zel/render/material_classes.h"
#include "zel/render/material_files.h"
#include "zel/render/render_state_cache.h"

#include <fstream>

namespace
{
    using namespace Render;

    class MaterialFiles : public KvTextureTest::eTextureFixture
    {
    protected:
        void SetUp() override
        {
            eTextureFixture::SetUp();
            std::ifstream in(KvTest::GameData() / "resource/texture/common/dummy.dds", std::ios::binary);
            Game("texture/common/dummy.dds", std::string(std::istreambuf_iterator<char>(in), {}));
            Game("texture/stone.tga", KvTextureTest::Tga(4, 4, 0xFF808080));
            Game("texture/moss.tga", KvTextureTest::Tga(4, 4, 0xFF00FF00));
        }
        // One material read from text in the reader's exception mode (outside input).
        eMaterial* Read(const std::string& text)
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(text, "material");
            eMaterial* m = ReadMaterialFile(reader, 0);
            reader.Close();
            return m;
        }
        static std::string DiffusePath(eMaterial* m) { return m->textures[0].bitmap ? m->textures[0].bitmap->Name().Path() : ""; }
    };

    TEST_F(MaterialFiles, ATextureNameGivesAPlainMaterialOfThatTexture)
    {
        Begin();
        eMaterial* m = LoadMaterial(eResourceName("/texture/stone"), 1, 3);
        EXPECT_STREQ(m->TypeName(), "simple");
        ASSERT_NE(m->textures[0].bitmap, nullptr);
        EXPECT_TRUE(m->stages[0].texturePath.empty());
        EXPECT_EQ(m->Mode(), MODE_TEST);  // a bitmap without blend mode
        m->Release();
    }

    TEST_F(MaterialFiles, MissingFilesGiveTheDummyMaterialWithAWarning)
    {
        Begin();
        KvRenderTest::eConsoleCapture capture;
        eMaterial* m = LoadMaterial(eResourceName("/mtl/nowhere.mtl"), 1, 3);
        EXPECT_TRUE(capture.Has("Material not found /mtl/nowhere.mtl. Using dummy texture."));
        EXPECT_NE(DiffusePath(m).find("dummy"), std::string::npos) << DiffusePath(m);
        m->Release();
    }

    TEST_F(MaterialFiles, MtlFilesNameTheirClassAndSetTheKeywords)
    {
        Game("mtl/layered.mtl", R"({material {diffuse "/texture/stone"}})");
        Game("mtl/simple.mtl", R"({material Simple {Blend add} {Alpharef 30} {Glow} {NoLight} {Fadeaway}})");
        Game("mtl/full.mtl", R"({material "simple" {Blend Wobble} {Glow 0} {Fadeaway 10 20} {AlphaToCoverage}
            {Translucency {Color 0x80102030} {Amount 0.5}} {RimLight} {EmitsHeat} {No_Outlines} {Dxt1OpacityFix}
            {ZBias} {Tile} {lightmap "/texture/moss"}})");
        Begin();
        eMaterial* layered = LoadMaterial(eResourceName("/mtl/layered.mtl"), 1, 3);
        EXPECT_STREQ(layered->TypeName(), "layered");
        EXPECT_EQ(layered->stages[0].texturePath.Path(), "/texture/stone");
        EXPECT_NE(layered->textures[0].bitmap, nullptr);
        layered->Release();

        eMaterial* simple = LoadMaterial(eResourceName("/mtl/simple.mtl"), 1, 3);
        EXPECT_STREQ(simple->TypeName(), "simple");
        EXPECT_EQ(simple->Mode(), MODE_ADD);
        EXPECT_EQ(simple->alphaRef, 30);
        EXPECT_TRUE(simple->flags & MF_GLOW);
        EXPECT_EQ(simple->glowAmount, 1.0f);
        EXPECT_TRUE(simple->flags & MF_NO_LIGHT);
        EXPECT_TRUE(simple->flags & MF_FADEAWAY);
        EXPECT_EQ(simple->fadeStart, 2000.0f);
        EXPECT_EQ(simple->fadeDepth, 1000.0f);
        simple->Release();

        eMaterial* full = LoadMaterial(eResourceName("/mtl/full.mtl"), 1, 3);
        EXPECT_EQ(full->Mode(), MODE_NONE);
        EXPECT_FALSE(full->flags & MF_GLOW);
        EXPECT_EQ(full->fadeStart, 10.0f);
        EXPECT_EQ(full->fadeDepth, 20.0f);
        EXPECT_EQ(full->translucencyColour, 0x80102030u);
        EXPECT_EQ(full->translucencyAmount, 0.5f);
        const uint32_t expected = MF_ALPHA_TO_COVERAGE | MF_TRANSLUCENCY | MF_RIM_LIGHT | MF_EMITS_HEAT |
                                  MF_NO_OUTLINES | MF_DXT1_OPACITY_FIX | MF_FADEAWAY;
        EXPECT_EQ(full->flags & expected, expected);
        EXPECT_EQ(full->stages[1].texturePath.Path(), "/texture/moss");
        full->Release();
    }

    TEST_F(MaterialFiles, FolderLibrariesGiveCopiesOfTheirEntries)
    {
        Game("lib/.materials", R"({materials
            {"rock" bump {diffuse "/texture/stone"} {specular_intensity 2}}
            {"Rock" simple {Blend BLEND}}
            {"glass" {Blend ADD}}
        })");
        Begin();
        eMaterial* rock = LoadMaterial(eResourceName("/lib/rock.mtl"), 1, 3);
        ASSERT_STREQ(rock->TypeName(), "bump");  // the first entry of a name wins
        EXPECT_EQ(static_cast<eBumpSpecularMaterial*>(rock)->specularIntensity, 2.0f);
        eMaterial* again = LoadMaterial(eResourceName("/lib/rock.mtl"), 1, 3);
        EXPECT_NE(again, rock);  // a copy each time
        eMaterial* glass = LoadMaterial(eResourceName("/lib/glass.mtl"), 1, 3);
        EXPECT_STREQ(glass->TypeName(), "layered");
        EXPECT_EQ(glass->Mode(), MODE_ADD);
        KvRenderTest::eConsoleCapture capture;
        eMaterial* missing = LoadMaterial(eResourceName("/lib/sand.mtl"), 1, 3);
        EXPECT_STREQ(missing->TypeName(), "vertex_color");
        EXPECT_TRUE(capture.Has("No material with name sand found in library"));
        for (eMaterial* m : {rock, again, glass, missing})
            m->Release();
    }

    TEST_F(MaterialFiles, MalformedMaterialsAreDataErrors)
    {
        Begin();
        struct Case
        {
            const char* text;
            const char* message;
        };
        const Case kCases[] = {
            {R"({material lava})", "Unknown material type: lava"},
            {R"({material {Translucency {Glow 1}}})", "unexpected token"},
            {R"({material {Blend "ADD"}})", "Identifier expected!"},
            {R"({material {ZBias 3}})", "Block terminator expected!"},
            {R"({material {Alpharef}})", "Integer expected!"},
            {R"({material multiply {diffuse "/texture/stone"}})", "Diffuse1 MUST be defined"},
            {R"({material {diffuse "/texture/stone")", ""},
            {R"({material {Extension "/mtl/self.mtl"}})", ""},
        };
        Game("mtl/self.mtl", R"({material {Extension "/mtl/self.mtl"}})");
        for (const Case& c : kCases)
        {
            try
            {
                Read(c.text)->Release();
                ADD_FAILURE() << c.text;
            }
            catch (const eSDLError& error)
            {
                EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << c.text << ": " << error.what();
            }
        }
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        reader.OpenText(R"({textures {"a" simple}})");
        eMaterialLibrary library(eResourceName("/x/.materials"));
        EXPECT_THROW(library.ReadLibrary(reader), eSDLError);
    }

    TEST_F(MaterialFiles, ABrokenMaterialFromAModGivesTheDummyMaterial)
    {
        Begin();
        Mod("mtl/broken.mtl", R"({material lava {diffuse "/texture/stone"}})");
        Mod("mtl/nosecond.mtl", R"({material multiply {diffuse "/texture/stone"}})");
        Mod("modlib/.materials", R"({materials {"a" simple {Alpharef}}})");
        for (const char* name : {"/mtl/broken.mtl", "/mtl/nosecond.mtl", "/modlib/a.mtl"})
        {
            KvRenderTest::eConsoleCapture capture;
            eMaterial* m = LoadMaterial(eResourceName(name), 1, 3);
            EXPECT_NE(DiffusePath(m).find("dummy"), std::string::npos) << name;
            EXPECT_TRUE(capture.Has("Using dummy texture")) << name;
            m->Release();
        }
    }

    TEST_F(MaterialFiles, TheRegistryKnowsEveryClassNameAndRunsTheDeviceHooks)
    {
        Begin();
        const char* kNames[] = {"simple", "vertex_color", "bump", "envmap", "morph", "multiply", "water", "ocean",
                                "layered", "silhouette", "sky", "gui.base", "gui.blur", "gui.grayscale",
                                "gui.progress", "gui.sepia", "gui.text", "gui.vignette", "gui.vignette_lit",
                                "gui.minimap", "gui.minimapfog", "gui.videoblend"};
        for (const char* name : kNames)
        {
            ASSERT_NE(FindMaterialClass(name), nullptr) << name;
            eMaterial* m = CreateMaterialByType(name);
            EXPECT_TRUE(EqualsIgnoringAsciiCase(m->TypeName(), name) || std::string(name) == "simple") << name;
            m->Release();
        }
        EXPECT_NE(FindMaterialClass("GUI.Text"), nullptr);
        EXPECT_EQ(FindMaterialClass("lava"), nullptr);
        int32_t records = 0;
        for (MaterialClassRecord* r = MaterialClassList(); r; r = r->next)
            ++records;
        EXPECT_EQ(records, 25);  // "water" three times, "ocean" twice
        EXPECT_EQ(FindMaterialClass("simple")->deviceHook, &MaterialDeviceHook);
    }
}
