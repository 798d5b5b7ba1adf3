#include <gtest/gtest.h>

#include "texture_fixture.h"
#include "zel/render/bitmap.h"
#include "zel/render/material_files.h"
#include "zel/render/material_gui.h"
#include "zel/render/render_primitive.h"

#include <fstream>
#include <string>

namespace
{
    using namespace Render;

    class MaterialGui : public KvTextureTest::eTextureFixture
    {
    protected:
        void SetUp() override
        {
            eTextureFixture::SetUp();
            Game("interface/scene/minimap/sepia.tga", KvTextureTest::Tga(4, 1, 0xFF704214));
        }
        template <class T>
        T* Create(const std::string& type)
        {
            eMaterial* m = CreateMaterialByType(type);
            T* typed = dynamic_cast<T*>(m);
            EXPECT_NE(typed, nullptr) << type;
            return typed;
        }
        static eGuiRegisters Registers(const eMaterialGUI& m, const ePrimitive& p)
        {
            eGuiRegisters r;
            m.GuiRegisters(p, r);
            return r;
        }
    };

    TEST_F(MaterialGui, TypesAreFoundByNameInAnyCaseAndKeepTheirClassAndShader)
    {
        Begin();
        struct Case
        {
            const char* type;
            const char* className;
            const char* entry;  // null: the base's shaders
        };
        const Case kCases[] = {
            {"gui.base", "Render::eMaterialGUI", nullptr},
            {"GUI.PROGRESS", "Render::eMaterialProgress", "ProgressPS"},
            {"gui.sepia", "Render::eMaterialSepia", "SepiaPS"},
            {"Gui.Grayscale", "Render::eMaterialGrayscale", "GrayscalePS"},
            {"gui.text", "Render::eMaterialText", "TextPS"},
            {"gui.vignette", "Render::eMaterialVignette", "VignettePS_2"},
        };
        for (const Case& c : kCases)
        {
            auto* m = Create<eMaterialGUI>(c.type);
            ASSERT_NE(m, nullptr) << c.type;
            EXPECT_STREQ(m->GetClassName(), c.className);
            const eGuiShaderName* shader = GuiShaderName(m->GuiKind());
            if (c.entry)
            {
                ASSERT_NE(shader, nullptr) << c.type;
                EXPECT_STREQ(shader->entry, c.entry);
            }
            else
            {
                EXPECT_EQ(shader, nullptr);
            }
            eResource* copy = m->CreateSameClass();
            EXPECT_STREQ(static_cast<eMaterial*>(copy)->GetClassName(), c.className);
            copy->Release();
            m->Release();
        }
    }

    TEST_F(MaterialGui, EachTypeSetsItsOwnRegisters)
    {
        Begin();
        ePrimitive primitive;
        primitive.colour = {0x33, 0x66, 0xCC, 0x80};  // blue, green, red, alpha
        auto* progress = Create<eMaterialProgress>("gui.progress");
        auto* text = Create<eMaterialText>("gui.text");
        auto* vignette = Create<eMaterialVignette>("gui.vignette");
        auto* grey = Create<eMaterialGrayscale>("gui.grayscale");
        auto* base = Create<eMaterialGUI>("gui.base");
        auto* fading = Create<eMaterialVignette>("gui.vignette");
        fading->factor = 0.25f;
        auto* full = Create<eMaterialProgress>("gui.progress");
        full->alphaRef = 255;
        struct Case
        {
            const eMaterialGUI* material;
            int32_t count;
            uint32_t index;
            float value[4];
        };
        const Case kCases[] = {
            {progress, 1, 1, {0, 0, 0, 127 / 255.0f}},  // a new material's alpha reference
            {full, 1, 1, {0, 0, 0, 1}},
            {text, 1, 1, {0xCC / 255.0f, 0x66 / 255.0f, 0x33 / 255.0f, 0x80 / 255.0f}},
            {vignette, 1, 31, {0, 0, 0, 1}},
            {fading, 1, 31, {0, 0, 0, 0.25f}},
            {grey, 0, 0, {}},
            {base, 0, 0, {}},
        };
        for (const Case& c : kCases)
        {
            const eGuiRegisters r = Registers(*c.material, primitive);
            ASSERT_EQ(r.count, c.count) << c.material->TypeName();
            if (c.count == 0)
            {
                continue;
            }
            EXPECT_EQ(r.entries[0].index, c.index) << c.material->TypeName();
            for (int32_t i = 0; i < 4; ++i)
            {
                EXPECT_FLOAT_EQ(r.entries[0].value[i], c.value[i]) << c.material->TypeName() << " " << i;
            }
        }
        auto* copy = static_cast<eMaterialVignette*>(fading->CreateSameClass());
        copy->CopyFrom(*fading, 2);
        EXPECT_EQ(copy->factor, 0.25f);
        copy->Release();
        for (eMaterial* m : std::initializer_list<eMaterial*>{progress, text, vignette, grey, base, fading, full})
        {
            m->Release();
        }
    }

    TEST_F(MaterialGui, SepiaLoadsItsToneStripIntoTheSecondStageAtOnce)
    {
        Begin();
        auto* sepia = Create<eMaterialSepia>("gui.sepia");
        ASSERT_GE(sepia->textures.size(), 2u);
        EXPECT_EQ(sepia->stages[1].name, "lightmap");
        ASSERT_NE(sepia->textures[1].bitmap, nullptr);
        EXPECT_NE(sepia->textures[1].bitmap->Name().Path().find("minimap/sepia"), std::string::npos)
            << sepia->textures[1].bitmap->Name().Path();
        sepia->Release();
    }

    TEST_F(MaterialGui, ShippedShadersCompileForEveryTypeAndGoWithTheDevice)
    {
        GameShaders();
        std::ifstream in(KvTest::GameData() / "resource/shader/gui.hlsl", std::ios::binary);
        Game("shader/gui.hlsl", std::string(std::istreambuf_iterator<char>(in), {}));
        Begin("gl45");
        KvRenderTest::eConsoleCapture capture;
        EXPECT_NE(GuiVertexShader(), nullptr);
        for (int32_t kind = 0; GuiShaderName(kind); ++kind)
        {
            EXPECT_NE(GuiPixelShader(kind), nullptr) << GuiShaderName(kind)->entry;
        }
        EXPECT_TRUE(capture.Lines().empty()) << capture.Lines().front();
        GuiBaseDeviceHook(0);  // let go as when the device goes, made again on the next draw
        EXPECT_NE(GuiVertexShader(), nullptr);
    }
}
