#include <gtest/gtest.h>

#include "core/console_variable.h"
#include "data/dda/accessors.h"
#include "data/dda/attributes.h"
#include "data/dda/browse.h"
#include "data/sdl_reader.h"
#include "text/color.h"
#include "texture_fixture.h"
#include "zel/render/bitmap.h"
#include "zel/render/material_classes.h"
#include "zel/render/material_files.h"
#include "zel/render/render_options.h"
#include "zel/render/render_primitive.h"

namespace
{
    using namespace Render;

    class MaterialClasses : public KvTextureTest::eTextureFixture
    {
    protected:
        void SetUp() override
        {
            eTextureFixture::SetUp();
            for (const char* name : {"texture/rock.tga", "texture/rock_nm.tga", "texture/rock_hm.tga", "texture/moss.tga"})
                Game(name, KvTextureTest::Tga(4, 4, 0xFF808080));
        }
        void TearDown() override
        {
            RenderOptions() = saved;
            eTextureFixture::TearDown();
        }
        template <class T>
        T* Read(const std::string& text)
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(text, "material");
            eMaterial* m = ReadMaterialFile(reader, 0);
            reader.Close();
            T* typed = dynamic_cast<T*>(m);
            EXPECT_NE(typed, nullptr) << text;
            return typed;
        }
        static void Options(int32_t bumpType, bool specular, bool environment = true)
        {
            SetBumpType(bumpType > 0, bumpType == 2, specular, environment);
        }
        eRenderOptions saved = RenderOptions();
    };

    TEST_F(MaterialClasses, BumpSpecularFeaturesFollowStagesAndOptions)
    {
        Begin();
        auto* full = Read<eBumpSpecularMaterial>(R"({material bump {diffuse "/texture/rock"} {bump "/texture/rock_nm"}
            {specular "/texture/rock"} {height "/texture/rock_hm"} {parallax_scale 2} {full_specular}})");
        auto* empty = Read<eBumpSpecularMaterial>(R"({material bump {diffuse "/texture/rock"}})");
        struct Case
        {
            int32_t bumpType;
            bool specular;
            uint32_t bits;
        };
        const uint32_t all = FEATURE_CLASS_15 | FEATURE_CLASS_16 | FEATURE_CLASS_17 | FEATURE_CLASS_18 | FEATURE_CLASS_19;
        const Case kCases[] = {
            {2, true, all},
            {1, true, all & ~FEATURE_CLASS_17},  // parallax only with bump type 2
            {0, true, FEATURE_CLASS_16 | FEATURE_CLASS_19},
            {2, false, FEATURE_CLASS_15 | FEATURE_CLASS_17 | FEATURE_CLASS_18},
        };
        for (const Case& c : kCases)
        {
            Options(c.bumpType, c.specular);
            EXPECT_EQ(full->BaseFeatures(), 3u << 24 | c.bits) << c.bumpType << c.specular;
            EXPECT_EQ(empty->BaseFeatures(), 1u << 24);
        }
        Options(0, false);
        EXPECT_EQ(full->BaseFeatures(), 1u << 24);  // neither map in use: a plain material

        Options(2, true);
        full->textures[eBumpSpecularMaterial::kBump].format = 11;  // a DXT5 normal map is swizzled
        EXPECT_FALSE(full->BaseFeatures() & FEATURE_CLASS_18);
        EXPECT_TRUE(full->flags & MF_BUMP);
        EXPECT_TRUE(full->textures[eBumpSpecularMaterial::kBump].bitmap->Flags() & eBitmap::NormalMapCheck);

        // A primitive's parameter record switches parallax, bump and specular off.
        ePrimitive p;
        p.layerId = 2;
        const uint32_t parameters[3] = {0x7001, 0, 0};
        p.materialParameters = parameters;
        full->PreparePrimitive(p, 0, 0);
        EXPECT_EQ(p.materialMode & (FEATURE_CLASS_15 | FEATURE_CLASS_16 | FEATURE_CLASS_17), 0u);
        const ShaderKey key = full->ComputeShaderKey(0, p);
        EXPECT_TRUE(key.pixel & (1u << 7));
        EXPECT_FALSE(key.shared & (1u << 4));
        full->Release();
        empty->Release();
    }

    TEST_F(MaterialClasses, SpecularColourReadsGlossFromAlpha)
    {
        Begin();
        auto* zero = Read<eBumpSpecularMaterial>(R"({material bump {color 0x00FF0000}})");
        EXPECT_EQ(zero->specularColour, 0x01FF0000u);
        auto* red = Read<eBumpSpecularMaterial>(R"({material bump {color 0x80FF0000} {gloss_scale 0.5}})");
        EXPECT_EQ(red->specularColour, 0x80FF0000u);
        EXPECT_EQ(red->glossScale, 0.5f);
        zero->Release();
        red->Release();
    }

    TEST_F(MaterialClasses, SpecularPropertiesEditColourAndGlossApartAndOnlyWithTheirStage)
    {
        Begin();
        const DDA::eParameterPath colourPath("specular color"), powerPath("specular power"), parallaxPath("parallax scale");
        auto* plain = Read<eBumpSpecularMaterial>(R"({material bump {diffuse "/texture/rock"}})");
        DDA::eEntries entries;
        DDA::CollectValues(*plain, entries);
        for (const DDA::eParameterPath* path : {&colourPath, &powerPath, &parallaxPath})
            EXPECT_EQ(DDA::FindEntry(entries, *path), nullptr) << path->ToString();
        plain->Release();

        auto* m = Read<eBumpSpecularMaterial>(
            R"({material bump {diffuse "/texture/rock"} {specular "/texture/moss"} {height "/texture/moss"} {color 0x80102030}})");
        entries.clear();
        DDA::CollectValues(*m, entries, true);
        DDA::eEntry* colour = DDA::FindEntry(entries, colourPath);
        ASSERT_NE(colour, nullptr);
        ASSERT_NE(DDA::FindEntry(entries, parallaxPath), nullptr);
        EXPECT_EQ(colour->value.attributes.listKind, DDA::LIST_PROVIDER);
        EXPECT_STREQ(colour->value.attributes.listSource.provider, "color_browser");
        eRGBAColor shown;
        ASSERT_TRUE(DDA::Unpack(colour->value, shown));
        EXPECT_EQ(shown.value, 0xFF102030u) << "the gloss is not part of the colour shown";

        // Each way a value arrives edits the colour bytes and keeps the gloss, or the reverse.
        DDA::Pack(eRGBAColor(0x00AABBCCu), colour->value);
        ASSERT_TRUE(DDA::ApplyEditedEntry(*m, *colour));
        EXPECT_EQ(m->specularColour, 0x80AABBCCu);
        ASSERT_TRUE(DDA::SetPropertyFromText(*m, powerPath, "200"));
        EXPECT_EQ(m->specularColour, 0xC8AABBCCu);
        ASSERT_TRUE(DDA::SetPropertyFromText(*m, colourPath, "112233"));
        EXPECT_EQ(m->specularColour, 0xC8112233u);
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        reader.OpenText(R"({"specular color" "445566"})", nullptr);
        static_cast<DDA::eServer&>(*m).Read(reader);
        EXPECT_EQ(m->specularColour, 0xC8445566u);
        m->Release();
    }

    TEST(ColorProperties, AnotherWidgetCanBeNamedAndNothingIsAssignedWithoutARequest)
    {
        DDA::eAttributes options = DDA::Attr().ListProvider("color_browser_with_update");
        struct eHolder : DDA::eServer
        {
            void Properties() override
            {
                if (DeclareColorProperty("tint", tint, widget))
                    ReadColorProperty(tint);
            }
            eRGBAColor tint{0xFF010203u};
            const DDA::eAttributes* widget = nullptr;
        } holder;
        holder.widget = &options;
        DDA::eEntries entries;
        DDA::CollectValues(holder, entries);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_STREQ(entries[0].value.attributes.listSource.provider, "color_browser_with_update");
        EXPECT_EQ(holder.tint.value, 0xFF010203u);
        ASSERT_TRUE(DDA::SetPropertyFromText(holder, DDA::eParameterPath("tint"), "FFFFFF80"));
        EXPECT_EQ(holder.tint.value, 0x80FFFFFFu);
    }

    TEST_F(MaterialClasses, CompanionTexturesAreFoundBySuffix)
    {
        Begin();
        auto* m = eReferenced::New<eBumpSpecularMaterial>();
        m->stages[0].texturePath = eResourceName("/texture/rock.tga");
        m->stages[eBumpSpecularMaterial::kSpecular].texturePath = eResourceName("/texture/old");
        m->DeriveCompanionTextures();
        EXPECT_EQ(m->stages[eBumpSpecularMaterial::kBump].texturePath.Path(), "/texture/rock_nm");
        EXPECT_TRUE(m->stages[eBumpSpecularMaterial::kSpecular].texturePath.empty());
        EXPECT_EQ(m->stages[eBumpSpecularMaterial::kHeight].texturePath.Path(), "/texture/rock_hm");
        m->Release();
    }

    TEST_F(MaterialClasses, VertexColourEnvmapMorphAndMultiplyAddTheirBits)
    {
        Begin();
        auto* colour = eReferenced::New<eMaterialVertexColor>();
        EXPECT_EQ(colour->StageCount(), 0);
        EXPECT_EQ(colour->BaseFeatures(), 2u << 24 | FEATURE_VERTEX_COLOUR);
        EXPECT_EQ(colour->GetStageSurface(0), nullptr);
        colour->Release();

        auto* envmap = Read<eEnvmapMaterial>(R"({material envmap {mask "/texture/moss"} {Amount 0.5}})");
        EXPECT_EQ(envmap->amount, 127);
        Options(2, true, true);
        EXPECT_EQ(envmap->BaseFeatures(), 7u << 24 | FEATURE_CLASS_15);
        Options(2, true, false);
        EXPECT_EQ(envmap->BaseFeatures(), 1u << 24);
        envmap->Release();

        // "diffuse1" names the second texture of a morph as it does for multiply.
        auto* morph = Read<eTwoTextureMorphMaterial>(R"({material morph {diffuse "/texture/rock"} {diffuse1 "/texture/moss"}})");
        EXPECT_EQ(morph->stages[1].texturePath.Path(), "/texture/moss");
        EXPECT_EQ(morph->BaseFeatures(), 5u << 24);
        morph->opacity = 0.25f;
        ePrimitive p;
        morph->PreparePrimitive(p, 0, 0);
        EXPECT_EQ(morph->appliedOpacity, 0.25f);
        EXPECT_TRUE(morph->ComputeShaderKey(0, p).pixel & (1u << 14));
        EXPECT_TRUE(IsMorphMaterial(morph));
        morph->Release();

        auto* multiply = Read<eTwoTextureMultiplyMaterial>(R"({material multiply {diffuse1 "/texture/moss"} {Modulate2x}})");
        EXPECT_EQ(multiply->modulate2x, 1);
        EXPECT_EQ(multiply->BaseFeatures(), 6u << 24);
        auto* off = static_cast<Core::eConsoleBool*>(Core::ConsoleVariable::Find("r_noLightmapMtl"));
        ASSERT_NE(off, nullptr);
        *off = true;
        EXPECT_EQ(multiply->BaseFeatures(), 1u << 24);
        EXPECT_FALSE(multiply->ComputeShaderKey(0, p).pixel & (1u << 13));
        *off = false;
        EXPECT_TRUE(multiply->ComputeShaderKey(0, p).pixel & (1u << 13));
        multiply->Release();
    }

    TEST_F(MaterialClasses, CopiesKeepTheClassAndItsFields)
    {
        Begin();
        auto* bump = CreateBumpMaterial(eResourceName("/texture/rock"), eResourceName("/texture/rock_nm"),
                                        eResourceName(), 0x40102030);
        bump->parallaxScale = 3;
        auto* copy = dynamic_cast<eBumpSpecularMaterial*>(bump->CopyForMode(2));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->specularColour, 0x40102030u);
        EXPECT_EQ(copy->parallaxScale, 3.0f);
        EXPECT_EQ(copy->stages[eBumpSpecularMaterial::kBump].texturePath.Path(), "/texture/rock_nm");
        EXPECT_EQ(copy->textures[0].bitmap, bump->textures[0].bitmap);
        EXPECT_EQ(bump->CopyForMode(1), nullptr);  // one frame: shared
        MaterialSortKey key;
        copy->SortKey(key);
        EXPECT_EQ(key.extra, 0x40400000u);  // 3.0f
        copy->Release();
        bump->Release();
    }
}
