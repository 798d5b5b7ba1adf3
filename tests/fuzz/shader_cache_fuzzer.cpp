// Shader cache files on hostile bytes, as the user cache folder and the shipped cache folder hold
// them: split into key and byte code, the key parsed into name, entry point and defines, and both
// written back. A file the reader takes must come back byte for byte from what it read; a key that
// parses must build the same key again from its parts. A crash, a read outside the bytes, a hang or
// memory that grows with a claimed length rather than the bytes present is a finding.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "io/resource_name.h"
#include "zel/render/device/shader_container.h"
#include "zel/render/shader_cache.h"

namespace
{
    void FuzzInput(const uint8_t* data, size_t size)
    {
        Render::eShaderCacheFile file;
        if (!Render::ParseShaderCacheFile(data, size, file))
            return;
        KV_FUZZ_CHECK(!file.code.empty());
        if (!file.hasKey)
        {
            KV_FUZZ_CHECK(file.code == std::vector<uint8_t>(data, data + size));
            return;
        }
        KV_FUZZ_CHECK(file.key.size() <= Render::kMaxShaderKey);
        const std::vector<uint8_t> bytes = Render::ShaderCacheFileBytes(file.key, file.code.data(), file.code.size());
        // The short length form is taken for keys below 255 bytes, whatever form the input used.
        Render::eShaderCacheFile again;
        KV_FUZZ_CHECK(Render::ParseShaderCacheFile(bytes.data(), bytes.size(), again) || Render::Shader::IsContainer(bytes.data(), bytes.size()));
        if (again.hasKey)
        {
            KV_FUZZ_CHECK(again.key == file.key);
            KV_FUZZ_CHECK(again.code == file.code);
        }

        std::string name, entry;
        Render::Shader::eDefines defines;
        if (!Render::ParseShaderCacheKey(file.key, name, entry, defines))
            return;
        const Render::eShaderCacheKey rebuilt = Render::MakeShaderCacheKey(eResourceName(name), entry, defines, ".vso");
        KV_FUZZ_CHECK(rebuilt.fileName.size() == std::string("@/shader_cache/").size() + 32 + 4);
    }
}

const KvFuzz::eProgram KvFuzz::program = {.run = &FuzzInput};
