// Shared declarations of the post-process shaders: the full-screen quad's vertex in and out.
#ifndef COMMON_HLSL
#define COMMON_HLSL

struct QuadIn
{
    float2 pos : POSITION;
    float2 uv : TEXCOORD0;
};

struct QuadOut
{
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
};

#endif
