// HLSL sources with includes on hostile text, as mods bring shaders: compiled for the profile the
// first byte picks, with defines, the includes served from the input ("a.hlsl", "b.hlsl"; any
// other name is missing), and the container it makes parsed back. A source that does not compile
// fails with messages; a crash, undefined arithmetic, a hang (includes that include each other),
// unbounded memory, an include left open, or a compiled shader whose container does not parse is a
// finding.
//
// Input: the first byte picks the profile; the rest is cut at NUL bytes into the main source,
// "a.hlsl" and "b.hlsl".

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "support/memory_includes.h"
#include "zel/render/device/hlsl_compiler.h"
#include "zel/render/device/shader_container.h"

namespace
{
    const char* const kProfiles[] = {"vs_5_0", "ps_5_0", "cs_5_0", "gs_5_0", "hs_5_0", "ds_5_0", "ps_4_0", "xx_9_9"};
    const char* const kEntries[] = {"VSMain", "PSMain", "CSMain", "GSMain", "HSMain", "DSMain", "PSMain", "main"};

    void FuzzInput(const uint8_t* data, size_t size)
    {
        const size_t choice = data[0] % std::size(kProfiles);
        auto parts = KvFuzz::SplitParts(data + 1, size - 1, 3);
        parts.resize(3);
        KvTest::eMemoryIncludes includes;
        includes.files["a.hlsl"] = std::string(parts[1]);
        includes.files["b.hlsl"] = std::string(parts[2]);
        const Render::Shader::eDefines defines = {{"FUZZ", "1"}, {"COUNT", "4"}};
        auto out = Render::Shader::CompileHlsl("fuzz.hlsl", kEntries[choice], kProfiles[choice], parts[0].data(),
                                               parts[0].size(), defines, &includes);
        KV_FUZZ_CHECK(includes.open == 0);
        if (out.ok)
            KV_FUZZ_CHECK(Render::Shader::eShaderContainer::Parse(out.code.data(), out.code.size()).has_value());
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .run = &FuzzInput};
