// The HLSL route of the "gl45" device: HLSL -> SPIR-V through shaderc (glslang's HLSL front end),
// SPIR-V -> separable GLSL 4.50 through SPIRV-Cross, with our own reflection, packed into a "KSH1"
// container (shader_container.h). Any thread may compile; each call has its own compiler objects.
//
// Conventions fixed here and relied on by the device:
// - every cbuffer is flattened to a std140 vec4 array (the 16-byte register layout exactly, which
//   plain GLSL blocks cannot express for every HLSL packing) at UBO binding stage * 14 + register;
//   a cbuffer of integers or bools only becomes a uvec4/ivec4 array; one that mixes floats with
//   integers cannot be flattened and stays a std140 block with explicit member offsets, and when its
//   packing is one no GLSL layout expresses (a float3 right after a float) it is a compile error;
// - texture/sampler pairs become combined samplers "<texture>_<sampler>" at unit stage * 32 + i;
// - vertex inputs get compact locations 0..15 recorded by semantic; data passed between stages uses
//   the fixed semantic table, so differently ordered structs still link;
// - SPIRV-Cross's depth fix-up and y-flip stay off: the device's clip control does both jobs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zel/render/device/shader_container.h"
#include "zel/render/device/shader_types.h"

namespace Render::Shader
{
    struct eCompileOutput
    {
        bool ok = false;
        std::vector<uint8_t> code;  // the serialized container
        std::string messages;       // errors (or warnings when ok)
    };

    // profile: "vs_5_0", "hs_5_0", "ds_5_0", "gs_5_0", "ps_5_0", "cs_5_0" (also the 4_0/4_1 models of
    // vs/gs/ps). An unknown profile fails with a message, as the native compiler does.
    eCompileOutput CompileHlsl(const char* sourceName, const char* entry, const char* profile,
                               const char* text, size_t length, const eDefines& defines,
                               eIncludeHandler* includes);

    struct ePreprocessOutput
    {
        bool ok = false;
        std::string text;      // the source with its includes expanded and its macros applied
        std::string messages;  // errors (or warnings when ok)
    };

    // What CompileHlsl's front end reads once includes and macros are done, without compiling it:
    // the same profile check, defines and include handling (with its depth limit) as CompileHlsl.
    ePreprocessOutput PreprocessHlsl(const char* sourceName, const char* profile, const char* text, size_t length,
                                     const eDefines& defines, eIncludeHandler* includes);

    // What decides the bytes this route produces: the SPIR-V version shaderc emits, the SPIRV-Cross
    // C API version and the container's format version. Compiled shader caches fold it in, so that
    // another compiler never serves a cache built by this one.
    std::string CompilerVersion();

    // The stage of a profile name, or STAGE_COUNT when the profile is not one we compile.
    eStage StageOfProfile(const char* profile);
}
