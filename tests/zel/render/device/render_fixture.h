// Shared pieces of the render back end's tests: one device of each kind for the whole program (device
// creation costs a GL context), small shader sources, and helpers to compile, draw and read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zel/render/device/hw_device.h"

namespace RenderTest
{
    // "gl45" or "null", initialised with a 64 x 64 back buffer; created on first use.
    Render::eHwDevice* Device(const std::string& name);

    // Compiles and creates; fails the test (and returns null) on a compile error.
    Render::eHwShaderVertex* Vertex(Render::eHwDevice* device, const char* source, const char* entry,
                                    const Render::Shader::eDefines& defines = {});
    Render::eHwShaderPixel* Pixel(Render::eHwDevice* device, const char* source, const char* entry,
                                  const Render::Shader::eDefines& defines = {});
    Render::eHwShaderCompute* Compute(Render::eHwDevice* device, const char* source, const char* entry);
    std::vector<uint8_t> CompileOrFail(Render::eHwDevice* device, const char* source, const char* entry,
                                       const char* profile, const Render::Shader::eDefines& defines = {});

    // Level 0 of a surface or texture as BGRA bytes (via ReadBack of an A8R8G8B8 target).
    std::vector<uint8_t> ReadPixels(Render::eHwDevice* device, Render::eHwResource* resource, uint32_t& pitch);

    // A DDS file of one A8R8G8B8 volume: `depth` slices of width x height texels, one after another.
    std::vector<uint8_t> VolumeDds(uint32_t width, uint32_t height, uint32_t depth, const std::vector<uint8_t>& slices);
    // A shader that passes float2 position (POSITION) and float4 colour (COLOR) through.
    extern const char* const kColourShader;
}
