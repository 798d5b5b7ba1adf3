// Copies of a screen-sized picture through a full-screen quad: a box rescale to half size, and the
// final copy that lets the blurred picture through only where the mask is clear. With
// UV_CORRECTION the texture coordinates of the quad are used as they are given.
#include "common.hlsl"

Texture2D g_Source : register(t0);
Texture2D g_Mask : register(t1);
SamplerState g_Linear : register(s0);

cbuffer cbCopy : register(b0)
{
    float4 g_Step;     // 0.5 / w, 0.5 / h of the source
    float4 g_Source1;  // w, h, 1 / w, 1 / h of the source
};

QuadOut CopyVS(QuadIn i)
{
    QuadOut o;
    o.pos = float4(i.pos, 0.999, 1);
    o.uv = i.uv;
    return o;
}

// The mean of the four source pixels under one target pixel.
float4 BoxRescalePS(QuadOut i) : SV_Target
{
    float2 d = g_Source1.zw * 0.5;
    float4 sum = g_Source.Sample(g_Linear, i.uv + float2(-d.x, -d.y));
    sum += g_Source.Sample(g_Linear, i.uv + float2(d.x, -d.y));
    sum += g_Source.Sample(g_Linear, i.uv + float2(-d.x, d.y));
    sum += g_Source.Sample(g_Linear, i.uv + float2(d.x, d.y));
    return sum * 0.25;
}

float4 CopyWithAlphaMaskPS(QuadOut i) : SV_Target
{
    float4 c = g_Source.Sample(g_Linear, i.uv);
    c.a *= 1 - g_Mask.Sample(g_Linear, i.uv).a;
    return c;
}
