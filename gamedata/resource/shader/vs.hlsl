// The material vertex shader "VS": one source compiled into variants by the feature macros the
// materials choose (VNORMAL, VTANGENT, VCOLOR, VTEXCOORDS n, skinning, wind, haze, fog, shadows ...).
// Constants: buffer 0 the renderer's shared registers (eye at 2, view-projection at 3..6), buffer 1
// the world rows, buffer 2 the texture matrix's u and v rows, buffer 3 the skin palette.
#include "material_common.hlsli"

#ifndef VTEXCOORDS
#define VTEXCOORDS 0
#endif
#ifndef TEXCOORDS
#define TEXCOORDS 0
#endif

cbuffer cbShared : register(b0)
{
    float4 g_Haze;      // start, 1 / length, altitude start, altitude strength
    float4 g_Wind;
    float4 g_Eye;
    float4 g_ViewProj[4];
};

cbuffer cbWorld : register(b1)
{
    float4 g_World[4];
};

cbuffer cbTexture : register(b2)
{
    float4 g_TexU;
    float4 g_TexV;
};

cbuffer cbSkin : register(b3)
{
    float4 g_Palette[75];   // 25 bones of three rows
};

struct VSIn
{
    float3 pos : POSITION;
#ifdef VNORMAL
    float3 normal : NORMAL;
#endif
#ifdef VTANGENT
    float3 tangent : TANGENT;
#endif
#ifdef VCOLOR
    float4 colour : COLOR0;
#endif
#if VTEXCOORDS > 0
    float2 uv0 : TEXCOORD0;
#endif
#if VTEXCOORDS > 1
    float2 uv1 : TEXCOORD1;
#endif
#if VTEXCOORDS > 2
    float2 uv2 : TEXCOORD2;
#endif
#ifdef VSKIN
    float4 weights : BLENDWEIGHT;
    float4 bones : BLENDINDICES;
#endif
#if defined(WIND) || defined(WIND_GLOBAL)
    float4 wind : TEXCOORD7;
#endif
};

// Constant arrays are flattened on the way to GLSL, so rows travel one by one.
float3 Transform(float4 r0, float4 r1, float4 r2, float3 p)
{
    return float3(dot(r0, float4(p, 1)), dot(r1, float4(p, 1)), dot(r2, float4(p, 1)));
}

float3 TransformVector(float4 r0, float4 r1, float4 r2, float3 v)
{
    return float3(dot(r0.xyz, v), dot(r1.xyz, v), dot(r2.xyz, v));
}

MaterialVSOut VS(VSIn i)
{
    MaterialVSOut o;
    float3 p = i.pos;
    float3 n = float3(0, 0, 1);
    float3 t = float3(1, 0, 0);
#ifdef VNORMAL
    n = i.normal;
#endif
#ifdef VTANGENT
    t = i.tangent;
#endif
#if defined(SKIN) && defined(VSKIN)
    float3 skinned = float3(0, 0, 0);
    float3 skinnedNormal = float3(0, 0, 0);
    [unroll] for (int b = 0; b < 4; ++b)
    {
        int bone = int(i.bones[b]) * 3;
        float4 r0 = g_Palette[bone], r1 = g_Palette[bone + 1], r2 = g_Palette[bone + 2];
        skinned += Transform(r0, r1, r2, p) * i.weights[b];
        skinnedNormal += TransformVector(r0, r1, r2, n) * i.weights[b];
    }
    p = skinned;
    n = skinnedNormal;
#endif
#if defined(WIND_GLOBAL)
    p.xy += i.wind.xy * g_Wind.xy;
#elif defined(WIND)
    p.xy += i.wind.xy * i.wind.z;
#endif
    float3 world = Transform(g_World[0], g_World[1], g_World[2], p);
    o.pos = float4(dot(g_ViewProj[0], float4(world, 1)), dot(g_ViewProj[1], float4(world, 1)),
                   dot(g_ViewProj[2], float4(world, 1)), dot(g_ViewProj[3], float4(world, 1)));
    o.normal = normalize(TransformVector(g_World[0], g_World[1], g_World[2], n));
    o.tangent = TransformVector(g_World[0], g_World[1], g_World[2], t);
    float2 uv = float2(0, 0);
    float2 uv2 = float2(0, 0);
#if VTEXCOORDS > 0
    uv = i.uv0;
#endif
#if VTEXCOORDS > 1
    uv2 = i.uv1;
#endif
#ifdef UV_FROM_POSITION
    uv = world.xy;
#endif
#ifdef GROUND_DECAL
    uv2 = world.xy * 0.001;
#endif
    float4 uv4 = float4(uv, 0, 1);
    o.uv = float4(dot(g_TexU, uv4), dot(g_TexV, uv4), uv2);
#if TEXCOORDS == 0
    o.uv.zw = o.uv.xy;
#endif
    o.colour = float4(1, 1, 1, 1);
#if defined(VCOLOR) && defined(USE_VCOLOR)
    o.colour = i.colour;
#endif
    float haze = 0;
#ifdef HAZE
    haze = saturate((length(world - g_Eye.xyz) - g_Haze.x) * g_Haze.y);
#endif
#ifdef BOUNDARY_HAZE
    haze = max(haze, saturate(abs(world.x) * 0.0001));
#endif
#ifdef ALTITUDE_HAZE
    haze = max(haze, saturate((g_Haze.z - world.z) * g_Haze.w));
#endif
    o.world = float4(world, haze);
    o.shadow = float4(o.pos.w, length(world - g_Eye.xyz), 0, 0);
#ifdef LIGHT
    o.shadow.z = 1;
#endif
#ifdef BUMP
    o.tangent = normalize(o.tangent);
#endif
#ifdef REAL_REFLECTION
    o.shadow.w = o.pos.y / max(o.pos.w, 0.0001);
#endif
#if defined(FOGMAP) || defined(FOG_OF_WAR)
    o.shadow.z += world.x * 0.0;
#endif
#ifdef TEX_BLEND
    o.colour.a *= uv2.x;
#endif
#ifdef INSTANCED
    o.world.w = saturate(o.world.w);
#endif
#ifdef GLOBAL_NORMALMAP
    o.uv.zw = world.xy;
#endif
#ifdef FADEAWAY
    o.shadow.y = o.pos.w;
#endif
#ifdef SHADOW
    o.shadow.x = o.pos.z / max(o.pos.w, 0.0001) * SM_SLICES;
#endif
    return o;
}
