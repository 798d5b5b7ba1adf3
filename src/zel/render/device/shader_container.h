// Our shader byte code. CompileShader hands callers one "KSH1" container per compiled entry point:
// the stage, the SPIR-V (kept for validation and for a later device that consumes it directly), the
// separable GLSL 4.50 the "gl45" device builds its program from, and the reflection the device needs
// to bind registers without asking GL: cbuffer registers and their UBO bindings, the texture/sampler
// pairs and their texture units, unordered-access registers, vertex inputs by semantic with their
// compact locations, and the semantics passed between stages. The container is plain bytes so the
// shader cache can store it as it stores any byte code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Render::Shader
{
    // Stage numbers inside the container; also the index of a stage's GL binding ranges.
    enum eStage : uint32_t
    {
        STAGE_VERTEX = 0,
        STAGE_HULL = 1,
        STAGE_DOMAIN = 2,
        STAGE_GEOMETRY = 3,
        STAGE_PIXEL = 4,
        STAGE_COMPUTE = 5,
        STAGE_COUNT = 6
    };

    // GL binding ranges per stage: cbuffer bN of stage s is UBO binding s * kUbosPerStage + N, the
    // i-th texture/sampler pair of stage s is texture unit s * kUnitsPerStage + i (6 x 14 <= 90 UBO
    // bindings and 6 x 32 = 192 units, the limits measured on llvmpipe).
    constexpr uint32_t kUbosPerStage = 14;
    constexpr uint32_t kUnitsPerStage = 32;

    struct eConstantBufferInfo
    {
        std::string name;
        uint32_t reg = 0;      // HLSL register bN
        uint32_t binding = 0;  // GL uniform-buffer binding
        uint32_t size = 0;     // bytes, multiple of 16
        struct eMember
        {
            std::string name;
            uint32_t offset = 0;
        };
        std::vector<eMember> members;
    };

    struct eSamplerPair
    {
        std::string name;          // "<texture>_<sampler>"
        uint32_t textureReg = 0;   // tN
        uint32_t samplerReg = 0;   // sN; kNoSampler for a texture read without a sampler (Load)
        uint32_t unit = 0;         // GL texture unit
    };
    constexpr uint32_t kNoSampler = 0xFFFFFFFFu;

    struct eImageInfo
    {
        std::string name;
        uint32_t reg = 0;      // uN
        uint32_t binding = 0;  // GL image unit
    };

    struct eSemanticSlot
    {
        std::string semantic;  // upper case with its index, "TEXCOORD3"
        uint32_t location = 0;
    };

    struct eReflection
    {
        std::vector<eConstantBufferInfo> constantBuffers;
        std::vector<eSamplerPair> samplers;
        std::vector<eImageInfo> images;
        std::vector<eSemanticSlot> inputs;   // vertex stage: compact locations; others: the table
        std::vector<eSemanticSlot> outputs;
        uint32_t localSize[3] = {1, 1, 1};   // compute

        const eConstantBufferInfo* FindConstantBuffer(const std::string& name) const;
        // Register of the resource whose name is given (cbuffer, texture or UAV); -1 when absent.
        int BindPoint(const std::string& name) const;
    };

    struct eShaderContainer
    {
        eStage stage = STAGE_VERTEX;
        std::vector<uint32_t> spirv;
        std::string glsl;
        eReflection reflection;

        std::vector<uint8_t> Serialize() const;
        // Empty when the bytes are not a complete container.
        static std::optional<eShaderContainer> Parse(const void* data, size_t size);
    };

    // The container's format version: a change of the layout below changes it.
    constexpr uint32_t kContainerVersion = 1;

    // True when the bytes start with the container magic "KSH1".
    bool IsContainer(const void* data, size_t size);

    // The fixed locations of data passed between stages: POSITION 0, NORMAL 1, COLOR0/1 2/3,
    // TEXCOORD0..15 4..19, TANGENT 20, BINORMAL 21, BLENDWEIGHT 22, BLENDINDICES 23, PSIZE 24.
    // -1 for a semantic outside the table. Accepts any case and a missing index (meaning 0).
    int SemanticLocation(const std::string& semantic);
    // "texcoord" -> "TEXCOORD0", "Color1" -> "COLOR1".
    std::string NormaliseSemantic(const std::string& semantic);

    // Checks that every input of the later stage is written by the earlier one, by semantic.
    // Returns an empty text when they link, else what is missing. GL itself does not complain.
    std::string CheckLinkage(const eReflection& earlier, const eReflection& later);
}
