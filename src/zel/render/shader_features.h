#pragma once
// Shader feature words. The material shaders are one vertex source "vs" (entry "VS") and one pixel
// source "ps" (entry "PS"), compiled into variants by macros. A material never names a variant: it
// describes the primitive as feature bits (the FeatureWord, kept in the primitive's material-mode
// word), each pass turns material, primitive and options into a ShaderKey {shared, vertex, pixel},
// and each 64-bit key (shared << 32 | vertex or pixel) becomes a macro list once and is compiled
// through the shader cache. The variants are kept by the render-state caches.
//
// Keys are pure functions of material, primitive, pass and render options, so any render thread
// may build them.

#include "zel/render/device/shader_types.h"

#include <cstdint>

namespace Render
{
    class eHwShaderVertex;
    class eHwShaderPixel;

    // FeatureWord bits 0-23 (bits 24-31: the class tag).
    enum eFeatureBit : uint32_t
    {
        FEATURE_FORCE_BLEND = 1u << 0,
        FEATURE_TFACTOR = 1u << 1,
        FEATURE_FOG = 1u << 2,
        FEATURE_VERTEX_COLOUR = 1u << 3,
        FEATURE_BOUNDARY_HAZE = 1u << 4,
        FEATURE_SHADOWS = 1u << 5,
        FEATURE_DITHER = 1u << 6,
        FEATURE_SOFT_INTERSECT = 1u << 7,
        FEATURE_DXT1_TRANSPARENCY = 1u << 8,
        FEATURE_ALTITUDE_HAZE = 1u << 9,
        FEATURE_LAND_TEXTURE_1 = 1u << 10,
        FEATURE_LAND_TEXTURE_2 = 1u << 11,
        FEATURE_GROUND_DECAL = 1u << 12,
        FEATURE_CLIP_BY_UV = 1u << 13,
        FEATURE_LIGHTMAP = 1u << 14,
        FEATURE_CLASS_15 = 1u << 15,
        FEATURE_CLASS_16 = 1u << 16,
        FEATURE_CLASS_17 = 1u << 17,
        FEATURE_CLASS_18 = 1u << 18,
        FEATURE_CLASS_19 = 1u << 19,
    };
    constexpr uint32_t kFeatureBits = 0x00FFFFFFu;
    constexpr uint32_t FeatureTag(uint32_t featureWord) { return featureWord >> 24; }

    struct ShaderKey
    {
        uint32_t shared = 0;
        uint32_t vertex = 0;
        uint32_t pixel = 0;

        uint64_t VertexKey() const { return uint64_t(shared) << 32 | vertex; }
        uint64_t PixelKey() const { return uint64_t(shared) << 32 | pixel; }
    };

    // The key of a 64-bit variant key: the vertex word and pixel 0 when vertex is set, else the pixel.
    ShaderKey SplitShaderKey(uint64_t key, bool vertex);

    // The macro lists of the variants, in table order.
    Shader::eDefines VertexShaderMacros(uint64_t key);
    Shader::eDefines PixelShaderMacros(uint64_t key);
    // "SHADOW", "SM_SLICES" and, for pixel shaders, "SHADOW_HIGH" and "USING_TEX_ARRAY".
    void ShadowMacros(Shader::eDefines& list, bool pixel);

    // The factories of the shader-variant caches: "vs"/"VS" and "ps"/"PS" through the shader cache.
    eHwShaderVertex* CreateVertexShaderVariant(uint64_t key);
    eHwShaderPixel* CreatePixelShaderVariant(uint64_t key);
}
