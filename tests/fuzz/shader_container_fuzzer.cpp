// Shader containers ("KSH1") on hostile bytes, as the shader cache in the user folder holds them:
// parsed, asked what the device asks (constant buffers and bind points by the names they hold,
// linkage against itself), serialized again and parsed back to the same container. Bytes that are
// not a complete container are refused (no value); a crash, a read outside the bytes, undefined
// arithmetic, a hang, unbounded memory (a count that claims more entries than there are bytes) or a
// container that does not survive its own round trip is a finding.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "zel/render/device/shader_container.h"

namespace
{
    void FuzzInput(const uint8_t* data, size_t size)
    {
        (void)Render::Shader::IsContainer(data, size);
        auto container = Render::Shader::eShaderContainer::Parse(data, size);
        if (!container)
            return;
        const Render::Shader::eReflection& reflection = container->reflection;
        for (const auto& buffer : reflection.constantBuffers)
        {
            KV_FUZZ_CHECK(reflection.FindConstantBuffer(buffer.name) != nullptr);
            (void)reflection.BindPoint(buffer.name);
        }
        for (const auto& pair : reflection.samplers)
            (void)reflection.BindPoint(pair.name);
        for (const auto& slot : reflection.inputs)
            (void)Render::Shader::SemanticLocation(Render::Shader::NormaliseSemantic(slot.semantic));
        (void)Render::Shader::CheckLinkage(reflection, reflection);
        std::vector<uint8_t> bytes = container->Serialize();
        auto back = Render::Shader::eShaderContainer::Parse(bytes.data(), bytes.size());
        KV_FUZZ_CHECK(back.has_value());
        KV_FUZZ_CHECK(back->Serialize() == bytes);
    }
}

const KvFuzz::eProgram KvFuzz::program = {.run = &FuzzInput};
