// The two passes of a separable Gaussian blur over a screen-sized source: PS_Horiz blurs along x,
// PS_Vert along y, nine taps each. Register 0 of b0 holds the size of one source texel (x, y).
#include "common.hlsl"

Texture2D g_Source : register(t0);
SamplerState g_Linear : register(s0);

cbuffer cbBlur : register(b0)
{
    float4 g_TexelSize;
};

QuadOut VS(QuadIn i)
{
    QuadOut o;
    o.pos = float4(i.pos, 0.5, 1);
    o.uv = i.uv;
    return o;
}

float4 Blur(float2 uv, float2 step)
{
    const float weights[5] = {0.227027, 0.1945946, 0.1216216, 0.054054, 0.016216};
    float4 sum = g_Source.Sample(g_Linear, uv) * weights[0];
    for (int k = 1; k < 5; ++k)
    {
        sum += g_Source.Sample(g_Linear, uv + step * k) * weights[k];
        sum += g_Source.Sample(g_Linear, uv - step * k) * weights[k];
    }
    return sum;
}

float4 PS_Horiz(QuadOut i) : SV_Target
{
    return Blur(i.uv, float2(g_TexelSize.x, 0));
}

float4 PS_Vert(QuadOut i) : SV_Target
{
    return Blur(i.uv, float2(0, g_TexelSize.y));
}
