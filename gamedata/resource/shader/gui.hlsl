// The interface's pixel shaders, one entry per GUI material type, each over the material vertex
// shader's output (first texture set, vertex colour). Constants: buffer 1 the material registers
// (1 the text colour or the progress fraction in w, 31 to 35 the vignette's light).
#include "material_common.hlsli"

cbuffer cbMaterial : register(b1)
{
    float4 g_Material[36];
};

Texture2D g_Diffuse : register(t0);
Texture2D g_Second : register(t1);
Texture2D g_Normal : register(t2);
Texture2D g_Specular : register(t3);
SamplerState g_Sampler : register(s0);

float4 Picture(MaterialVSOut i)
{
    return g_Diffuse.Sample(g_Sampler, i.uv.xy) * i.colour;
}

float Luminance(float3 c)
{
    return dot(c, float3(0.299, 0.587, 0.114));
}

// The picture up to the filled fraction across.
float4 ProgressPS(MaterialVSOut i) : SV_Target
{
    float4 c = Picture(i);
    c.a *= step(i.uv.x, g_Material[1].w);
    return c;
}

// The picture's brightness looked up in the tone strip of the second stage.
float4 SepiaPS(MaterialVSOut i) : SV_Target
{
    float4 c = Picture(i);
    float3 tone = g_Second.Sample(g_Sampler, float2(Luminance(c.rgb), 0.5)).rgb;
    return float4(tone, c.a);
}

float4 GrayscalePS(MaterialVSOut i) : SV_Target
{
    float4 c = Picture(i);
    float grey = Luminance(c.rgb);
    return float4(grey, grey, grey, c.a);
}

// A glyph page: coverage in alpha, coloured by the primitive's colour.
float4 TextPS(MaterialVSOut i) : SV_Target
{
    float coverage = g_Diffuse.Sample(g_Sampler, i.uv.xy).a;
    return float4(g_Material[1].rgb, g_Material[1].a * coverage * i.colour.a);
}

// A vignette layer faded by register 31's w; lit, it is shaded by its normal and specular maps
// under the sun (31 xyz, colour 32) and the ambient light (34), and brightened by the muzzle
// flash around the screen point of register 35.
float4 VignettePS_2(MaterialVSOut i) : SV_Target
{
    float4 c = Picture(i);
    c.a *= g_Material[31].w;
#ifdef NORMAL_SPEC
    float3 normal = normalize(g_Normal.Sample(g_Sampler, i.uv.xy).xyz * 2 - 1);
    float sun = saturate(dot(normal, normalize(g_Material[31].xyz)));
    float3 lit = c.rgb * (g_Material[34].rgb + g_Material[32].rgb * sun);
    float3 halfway = normalize(normalize(g_Material[31].xyz) + float3(0, 0, 1));
    float shine = pow(saturate(dot(normal, halfway)), max(g_Material[34].w, 1.0));
    lit += g_Specular.Sample(g_Sampler, i.uv.xy).rgb * shine * g_Material[35].w;
    float2 toFlash = (i.pos.xy - g_Material[35].xy) / max(g_Material[33].xy, float2(1, 1));
    lit += c.rgb * saturate(1 - length(toFlash)) * g_Material[33].w * 0.1;
    c.rgb = lit;
#endif
    return c;
}
