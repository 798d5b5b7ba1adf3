// What the material vertex shader hands to the material pixel shader, whatever the variant: the
// pixel shader reads the parts its macros ask for.
#ifndef MATERIAL_COMMON_HLSL
#define MATERIAL_COMMON_HLSL

struct MaterialVSOut
{
    float4 pos : SV_Position;
    float4 uv : TEXCOORD0;         // xy first set, zw second set
    float4 colour : COLOR0;        // vertex colour (white without one)
    float3 normal : NORMAL;
    float3 tangent : TANGENT;
    float4 world : TEXCOORD1;      // world position; w: haze amount
    float4 shadow : TEXCOORD2;     // view-space depth in x; y: fade distance
};

#endif
