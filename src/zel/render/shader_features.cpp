#include "zel/render/shader_features.h"

#include "io/resource_name.h"
#include "zel/render/render_options.h"
#include "zel/render/shader_loader.h"

#include <string>

namespace Render
{
    namespace
    {
        struct eMacroRow
        {
            const char* name;
            int32_t bit;  // key bit (32.. for the shared word)
        };

        bool Bit(uint64_t key, int32_t bit) { return (key >> bit) & 1; }

        void Add(Shader::eDefines& list, const char* name, std::string value = {})
        {
            list.push_back({name, std::move(value)});
        }

        const char* FogMacro(uint64_t key)
        {
            const uint32_t fog = uint32_t(key >> 40) & 3;
            return fog == 1 ? "FOGMAP" : fog >= 2 ? "FOG_OF_WAR" : nullptr;
        }

        void AddRows(Shader::eDefines& list, uint64_t key, const eMacroRow* rows, size_t count)
        {
            for (size_t i = 0; i < count; ++i)
                if (Bit(key, rows[i].bit))
                    Add(list, rows[i].name);
        }

        constexpr eMacroRow kVertexHead[] = {{"SKIN", 9}, {"VSKIN", 5}, {"VNORMAL", 4}, {"VTANGENT", 0}, {"VCOLOR", 1}};
        constexpr eMacroRow kVertexMiddle[] = {
            {"USE_VCOLOR", 32}, {"BOUNDARY_HAZE", 7}, {"ALTITUDE_HAZE", 8}, {"UV_FROM_POSITION", 6},
            {"HAZE", 35},       {"BUMP", 36},         {"LIGHT", 44},         {"REAL_REFLECTION", 42},
        };
        constexpr eMacroRow kVertexTail[] = {
            {"TEX_BLEND", 43}, {"INSTANCED", 45}, {"GLOBAL_NORMALMAP", 46}, {"GROUND_DECAL", 12}, {"FADEAWAY", 13},
        };

        constexpr eMacroRow kPixelFirst[] = {{"USE_VCOLOR", 32}, {"TFACTOR", 0}};
        constexpr eMacroRow kPixelAfterTexCoords[] = {{"HAZE", 35}};
        constexpr eMacroRow kPixelAfterLight[] = {
            {"LIGHT", 44}, {"DIFFUSE", 7}, {"BUMP", 36}, {"UNSWIZZLED_NM", 22}, {"SPEC", 9}, {"PARALLAX", 10},
            {"FULL_SPECULAR", 23}, {"ADDITIVE_BLEND", 2},
        };
        constexpr eMacroRow kPixelAfterFog[] = {
            {"NEED_ALPHA", 3},        {"REAL_REFLECTION", 42}, {"WATER", 11},          {"WATER_OPTICS", 21},
            {"ENVMAP", 12},           {"TEXMUL", 13},          {"TEXMORPH", 14},       {"TEX_BLEND", 43},
            {"MASK", 15},             {"LAYER1", 16},          {"RIM_LIGHT", 18},      {"FADEAWAY", 20},
            {"DXT1_TRANSPARENCY", 26}, {"SHOW_OVERDRAW", 27},  {"SOFT_INTERSECT", 17}, {"FAKE_TRANSLUCENCY", 19},
            {"HEAT_MASK", 24},        {"OUTLINE_MASK", 25},    {"GLOBAL_NORMALMAP", 46}, {"GLOBAL_DIFFUSEMAP", 47},
            {"INSTANCED", 45},        {"CLIP_BY_UV", 28},      {"LIGHTMAP", 8},
        };
        constexpr const char* kAlphaTests[] = {nullptr, "ALPHA_TEST", "ALPHA_TEST_EQUAL", "ALPHA_TEST_DITHER",
                                               "ALPHA_TEST_PREMULTIPLIED"};

        template <size_t N>
        void AddTable(Shader::eDefines& list, uint64_t key, const eMacroRow (&rows)[N])
        {
            AddRows(list, key, rows, N);
        }
    }

    ShaderKey SplitShaderKey(uint64_t key, bool vertex)
    {
        ShaderKey k;
        k.shared = uint32_t(key >> 32);
        (vertex ? k.vertex : k.pixel) = uint32_t(key);
        return k;
    }

    void ShadowMacros(Shader::eDefines& list, bool pixel)
    {
        const eRenderOptions& o = RenderOptions();
        Add(list, "SHADOW");
        Add(list, "SM_SLICES", std::to_string(o.shadowSlices));
        if (pixel)
        {
            if (o.shadow > 2)
                Add(list, "SHADOW_HIGH");
            if (o.shadowTextureArray)
                Add(list, "USING_TEX_ARRAY");
        }
    }

    Shader::eDefines VertexShaderMacros(uint64_t key)
    {
        Shader::eDefines list;
        AddTable(list, key, kVertexHead);
        if (Bit(key, 11))
            Add(list, "WIND_GLOBAL");
        else if (Bit(key, 10))
            Add(list, "WIND");
        Add(list, "VTEXCOORDS", std::to_string(uint32_t(key >> 2) & 3));
        Add(list, "TEXCOORDS", std::to_string(uint32_t(key >> 33) & 3));
        AddTable(list, key, kVertexMiddle);
        if (const char* fog = FogMacro(key))
            Add(list, fog);
        AddTable(list, key, kVertexTail);
        if ((key >> 37) & 7)
            ShadowMacros(list, false);
        return list;
    }

    Shader::eDefines PixelShaderMacros(uint64_t key)
    {
        Shader::eDefines list;
        AddTable(list, key, kPixelFirst);
        Add(list, "TEXCOORDS", std::to_string(uint32_t(key >> 33) & 3));
        AddTable(list, key, kPixelAfterTexCoords);
        if (Bit(key, 44) && Bit(key, 1))
            Add(list, "PARALLEL_LIGHT");
        AddTable(list, key, kPixelAfterLight);
        if (const char* fog = FogMacro(key))
            Add(list, fog);
        AddTable(list, key, kPixelAfterFog);
        const uint32_t alphaTest = uint32_t(key >> 4) & 7;
        if (alphaTest >= 1 && alphaTest <= 4)
            Add(list, kAlphaTests[alphaTest]);
        if ((key >> 37) & 7)
            ShadowMacros(list, true);
        return list;
    }

    eHwShaderVertex* CreateVertexShaderVariant(uint64_t key)
    {
        return LoadVertexShader(eResourceName("vs"), "VS", VertexShaderMacros(key));
    }

    eHwShaderPixel* CreatePixelShaderVariant(uint64_t key)
    {
        return LoadPixelShader(eResourceName("ps"), "PS", PixelShaderMacros(key));
    }
}
