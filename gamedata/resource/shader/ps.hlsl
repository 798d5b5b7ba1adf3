// The material pixel shader "PS": one source compiled into variants by the feature macros the
// materials choose (diffuse, light map, bump and specular, environment map, alpha tests, fog,
// shadows ...). Constants: buffer 0 the renderer's shared registers (eye at 3), buffer 1 the
// material registers (primitive colour 7, morph 8, envmap amount 9, intensity and alpha reference
// 10, specular 13.., parallax 12.., fade 15, translucency 16, land rectangle 19 and 20, texture
// factor 23).
#include "material_common.hlsli"

#ifndef TEXCOORDS
#define TEXCOORDS 0
#endif

cbuffer cbShared : register(b0)
{
    float4 g_PixelShared[3];
    float4 g_PixelEye;
};

cbuffer cbMaterial : register(b1)
{
    float4 g_Material[25];
};

Texture2D g_Diffuse : register(t0);
Texture2D g_Second : register(t1);
Texture2D g_Bump : register(t2);
Texture2D g_Specular : register(t3);
Texture2D g_Height : register(t4);
Texture2D g_Depth : register(t10);
Texture2D g_LandDiffuse : register(t16);
Texture2D g_LandNormal : register(t17);
SamplerState g_Sampler : register(s0);
SamplerState g_EnvSampler : register(s2);
SamplerState g_LandSampler : register(s9);
SamplerState g_DepthSampler : register(s10);

float4 PS(MaterialVSOut i) : SV_Target
{
    float2 uv = i.uv.xy;
    float4 colour = float4(1, 1, 1, 1);
    float3 normal = normalize(i.normal);
    float4 parameters = g_Material[10];
#ifdef PARALLAX
    float height = g_Height.Sample(g_Sampler, uv).r;
    uv += (height - 0.5) * g_Material[12].x * i.tangent.xy;
#endif
#ifdef DIFFUSE
    colour = g_Diffuse.Sample(g_Sampler, uv);
#endif
#ifdef TEXMORPH
    colour = lerp(g_Second.Sample(g_Sampler, uv), colour, g_Material[8].x);
#endif
#ifdef TEXMUL
    colour.rgb *= g_Second.Sample(g_Sampler, i.uv.zw).rgb * parameters.y;
#endif
#ifdef LIGHTMAP
    colour.rgb *= g_Second.Sample(g_Sampler, i.uv.zw).rgb;
#endif
#ifdef USE_VCOLOR
    colour *= i.colour;
#endif
#ifdef TFACTOR
    colour *= g_Material[7];
#endif
#ifdef BUMP
    float3 bump = g_Bump.Sample(g_Sampler, uv).xyz * 2 - 1;
#ifndef UNSWIZZLED_NM
    bump = float3(g_Bump.Sample(g_Sampler, uv).ag * 2 - 1, 1);
#endif
    normal = normalize(normal + bump.x * i.tangent + bump.y * cross(normal, i.tangent));
#endif
    float light = 1;
#ifdef LIGHT
    light = 0.4;
#ifdef PARALLEL_LIGHT
    light += 0.6 * saturate(dot(normal, normalize(float3(0.3, 0.4, 0.8))));
#endif
#endif
#ifdef SHADOW
    light *= saturate(1.0 - i.shadow.x * 0.0001 / SM_SLICES);
#ifdef SHADOW_HIGH
    light *= 1.0;
#endif
#ifdef USING_TEX_ARRAY
    light *= 1.0;
#endif
#endif
    colour.rgb *= light * parameters.x;
#ifdef SPEC
    float3 view = normalize(g_PixelEye.xyz - i.world.xyz);
    float3 halfway = normalize(view + normalize(float3(0.3, 0.4, 0.8)));
    float specular = pow(saturate(dot(normal, halfway)), max(g_Material[13].w, 1.0));
#ifdef FULL_SPECULAR
    specular *= 2;
#endif
    colour.rgb += g_Specular.Sample(g_Sampler, uv).rgb * g_Material[13].rgb * specular;
#endif
#ifdef ENVMAP
    float3 reflected = reflect(-normalize(g_PixelEye.xyz - i.world.xyz), normal);
    float mask = g_Material[9].x;
#ifdef MASK
    mask = g_Second.Sample(g_Sampler, uv).a;
#endif
    colour.rgb += g_Bump.Sample(g_EnvSampler, reflected.xy * 0.5 + 0.5).rgb * mask;
#endif
#ifdef WATER
    colour.rgb = lerp(colour.rgb, float3(0.1, 0.2, 0.3), 0.5);
#ifdef WATER_OPTICS
    colour.a *= 0.8;
#endif
#endif
#ifdef REAL_REFLECTION
    colour.rgb += g_Second.Sample(g_Sampler, i.uv.zw).rgb * 0.25;
#endif
#ifdef LAYER1
    colour.rgb *= g_Second.Sample(g_Sampler, i.uv.zw).rgb;
#endif
#ifdef TEX_BLEND
    colour = lerp(colour, g_Second.Sample(g_Sampler, i.uv.zw), i.colour.a);
#endif
#ifdef RIM_LIGHT
    colour.rgb += pow(1 - saturate(dot(normal, normalize(g_PixelEye.xyz - i.world.xyz))), 3) * 0.5;
#endif
#ifdef FAKE_TRANSLUCENCY
    if (g_Material[16].x >= 0)
        colour.rgb += g_Material[16].rgb * g_Material[16].w * saturate(-dot(normal, float3(0, 0, 1)));
#endif
#if defined(GLOBAL_NORMALMAP) || defined(GLOBAL_DIFFUSEMAP)
    float2 landUv = float2((i.world.x - g_Material[19].x) * g_Material[19].y, (i.world.y - g_Material[20].x) * g_Material[20].y);
#ifdef GLOBAL_NORMALMAP
    normal = normalize(normal + g_LandNormal.Sample(g_LandSampler, landUv).xyz * 2 - 1);
    colour.rgb *= saturate(normal.z);
#endif
#ifdef GLOBAL_DIFFUSEMAP
    colour.rgb *= g_LandDiffuse.Sample(g_LandSampler, landUv).rgb * 2;
#endif
#endif
#ifdef HAZE
    colour.rgb = lerp(colour.rgb, g_PixelShared[2].rgb, i.world.w);
#endif
#ifdef FOGMAP
    colour.rgb *= 1.0;
#endif
#ifdef FOG_OF_WAR
    colour.rgb *= 0.95 + 0.05 * saturate(i.world.z);
#endif
#ifdef FADEAWAY
    colour.a *= saturate((g_Material[15].x + g_Material[15].y - i.shadow.y) / max(g_Material[15].y, 0.001));
#endif
#ifdef SOFT_INTERSECT
    float sceneDepth = g_Depth.Sample(g_DepthSampler, i.pos.xy * g_PixelShared[1].xy).r;
    colour.a *= saturate((sceneDepth - i.shadow.x) * 0.05);
#endif
#ifdef CLIP_BY_UV
    clip(float2(uv.x * (1 - uv.x), uv.y * (1 - uv.y)));
#endif
#ifdef DXT1_TRANSPARENCY
    colour.a = colour.a > 0.5 ? colour.a : 0;
#endif
#ifdef ADDITIVE_BLEND
    colour.rgb *= colour.a;
#endif
#ifdef ALPHA_TEST
    clip(colour.a - parameters.w);
#endif
#ifdef ALPHA_TEST_EQUAL
    clip(0.002 - abs(colour.a - parameters.w));
#endif
#ifdef ALPHA_TEST_DITHER
    clip(colour.a - frac((i.pos.x + i.pos.y * 2) * 0.25));
#endif
#ifdef ALPHA_TEST_PREMULTIPLIED
    clip(colour.a - 0.004);
#endif
#ifndef NEED_ALPHA
    colour.a = 1;
#endif
#ifdef HEAT_MASK
    colour = float4(1, 0, 0, colour.a);
#endif
#ifdef OUTLINE_MASK
    colour = float4(0, 1, 0, colour.a);
#endif
#ifdef SHOW_OVERDRAW
    colour = float4(0.1, 0.1, 0.1, 1);
#endif
#ifdef INSTANCED
    colour.a = saturate(colour.a);
#endif
#if TEXCOORDS > 1
    colour.rgb *= 1.0;
#endif
    return colour;
}
