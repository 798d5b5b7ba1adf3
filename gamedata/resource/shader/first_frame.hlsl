// The device check scene: a textured mesh lit by one directional light and an ambient term.
// Vertex constants (vertex set, slot 0): the world-view-projection and world matrices, uploaded
// transposed as every vertex constant matrix is. Pixel constants (pixel set, slot 2): the light.

cbuffer cbObject : register(b0)
{
    float4x4 g_WorldViewProj;
    float4x4 g_World;
};

cbuffer cbLight : register(b2)
{
    float4 g_LightDir;     // direction the light travels, world space
    float4 g_LightColour;
    float4 g_Ambient;
};

Texture2D g_Diffuse : register(t0);
SamplerState g_Sampler : register(s0);

struct VSIn
{
    float3 pos : POSITION;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD0;
};

struct VSOut
{
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
    float3 normal : NORMAL;
};

VSOut VSMain(VSIn i)
{
    VSOut o;
    o.pos = mul(float4(i.pos, 1), g_WorldViewProj);
    o.normal = mul(i.normal, (float3x3)g_World);
    o.uv = i.uv;
    return o;
}

float4 PSMain(VSOut i) : SV_Target
{
    float3 n = normalize(i.normal);
    float lit = saturate(dot(n, -g_LightDir.xyz));
    float3 albedo = g_Diffuse.Sample(g_Sampler, i.uv).rgb;
#ifdef UNLIT
    return float4(albedo, 1);
#else
    return float4(albedo * (g_Ambient.rgb + g_LightColour.rgb * lit), 1);
#endif
}
