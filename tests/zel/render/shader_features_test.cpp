#include <gtest/gtest.h>

#include "zel/render/render_options.h"
#include "zel/render/shader_features.h"

#include <string>

namespace
{
    using namespace Render;

    std::string Text(const Shader::eDefines& list)
    {
        std::string out;
        for (const Shader::eDefine& d : list)
        {
            if (!out.empty())
                out += ' ';
            out += d.name;
            if (!d.value.empty())
                out += '=' + d.value;
        }
        return out;
    }

    uint64_t Key(uint32_t shared, uint32_t word) { return uint64_t(shared) << 32 | word; }

    TEST(ShaderFeatures, MacroListsFollowTheTableOrder)
    {
        const eRenderOptions saved = RenderOptions();
        RenderOptions().shadowSlices = 3;
        RenderOptions().shadow = 3;
        RenderOptions().shadowTextureArray = true;
        struct Case
        {
            bool vertex;
            uint32_t shared, word;
            const char* expected;
        };
        const Case kCases[] = {
            {true, 0, 0, "VTEXCOORDS=0 TEXCOORDS=0"},
            {true, 0, 0x0C00, "WIND_GLOBAL VTEXCOORDS=0 TEXCOORDS=0"},
            {true, 0x2 | 1u << 12, 0x3FF, "SKIN VSKIN VNORMAL VTANGENT VCOLOR VTEXCOORDS=3 TEXCOORDS=1 BOUNDARY_HAZE "
                                          "ALTITUDE_HAZE UV_FROM_POSITION LIGHT"},
            {true, 1u | 1u << 8 | 1u << 5 | 1u << 13, 1u << 12 | 1u << 13,
             "VTEXCOORDS=0 TEXCOORDS=0 USE_VCOLOR FOGMAP INSTANCED GROUND_DECAL FADEAWAY SHADOW SM_SLICES=3"},
            {true, 3u << 8 | 1u << 3 | 1u << 4 | 1u << 10 | 1u << 11 | 1u << 14, 0,
             "VTEXCOORDS=0 TEXCOORDS=0 HAZE BUMP REAL_REFLECTION FOG_OF_WAR TEX_BLEND GLOBAL_NORMALMAP"},
            {false, 0, 0, "TEXCOORDS=0"},
            {false, 1u << 12 | 1u << 5, 0x3 | 1u << 4,
             "TFACTOR TEXCOORDS=0 PARALLEL_LIGHT LIGHT ALPHA_TEST SHADOW SM_SLICES=3 SHADOW_HIGH USING_TEX_ARRAY"},
            {false, 1u << 12, 1u << 2 | 1u << 3 | 4u << 4, "TEXCOORDS=0 LIGHT ADDITIVE_BLEND NEED_ALPHA ALPHA_TEST_PREMULTIPLIED"},
            {false, 1u | 2u << 1 | 1u << 4 | 2u << 8 | 1u << 15 | 1u << 13, 0x1FFFFF80u,
             "USE_VCOLOR TEXCOORDS=2 DIFFUSE BUMP UNSWIZZLED_NM SPEC PARALLAX FULL_SPECULAR FOG_OF_WAR "
             "WATER WATER_OPTICS ENVMAP TEXMUL TEXMORPH MASK LAYER1 RIM_LIGHT FADEAWAY DXT1_TRANSPARENCY "
             "SHOW_OVERDRAW SOFT_INTERSECT FAKE_TRANSLUCENCY HEAT_MASK OUTLINE_MASK GLOBAL_DIFFUSEMAP INSTANCED "
             "CLIP_BY_UV LIGHTMAP"},
            {false, 0, 3u << 4, "TEXCOORDS=0 ALPHA_TEST_DITHER"},
            {false, 0, 2u << 4, "TEXCOORDS=0 ALPHA_TEST_EQUAL"},
        };
        for (const Case& c : kCases)
        {
            const uint64_t key = Key(c.shared, c.word);
            EXPECT_EQ(Text(c.vertex ? VertexShaderMacros(key) : PixelShaderMacros(key)), c.expected)
                << std::hex << c.shared << ' ' << c.word;
        }
        RenderOptions() = saved;
    }

    TEST(ShaderFeatures, SplitShaderKeyGivesTheHalfItIsAskedFor)
    {
        const ShaderKey v = SplitShaderKey(0x0000123400005678ull, true);
        EXPECT_EQ(v.shared, 0x1234u);
        EXPECT_EQ(v.vertex, 0x5678u);
        EXPECT_EQ(v.pixel, 0u);
        const ShaderKey p = SplitShaderKey(0x0000123400005678ull, false);
        EXPECT_EQ(p.vertex, 0u);
        EXPECT_EQ(p.pixel, 0x5678u);
        EXPECT_EQ(p.PixelKey(), 0x0000123400005678ull);
    }
}
