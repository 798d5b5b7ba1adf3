// HLSL sources with includes on hostile text, as mods bring shaders: read with the profile the first
// byte picks, with defines, the includes served from the input ("a.hlsl", "b.hlsl"; any other name
// is missing), through our wrapper's profile check, include handling and the preprocessor. A source
// that does not preprocess fails with messages; a crash, undefined arithmetic, a hang (includes that
// include each other), unbounded memory, an include left open, or a failure without a message is a
// finding.
//
// The compile itself (CompileHlsl's HLSL front end and code generation) stays out of this program:
// that is the system's shader compiler library, whose parser dereferences null on some sources (a
// numthreads size given by an unknown name, an entry point declared inside a function). We cannot
// mend it here, and while it is fuzzed every run ends at one of those instead of in our code. The
// conversion of its output (reflection, register checks, the container) is covered by the compiler
// tests on the sources the engine compiles.
//
// Input: the first byte picks the profile; the rest is cut at NUL bytes into the main source,
// "a.hlsl" and "b.hlsl".

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "support/memory_includes.h"
#include "zel/render/device/hlsl_compiler.h"

namespace
{
    const char* const kProfiles[] = {"vs_5_0", "ps_5_0", "cs_5_0", "gs_5_0", "hs_5_0", "ds_5_0", "ps_4_0", "xx_9_9"};

    void FuzzInput(const uint8_t* data, size_t size)
    {
        const size_t choice = data[0] % std::size(kProfiles);
        auto parts = KvFuzz::SplitParts(data + 1, size - 1, 3);
        parts.resize(3);
        KvTest::eMemoryIncludes includes;
        includes.files["a.hlsl"] = std::string(parts[1]);
        includes.files["b.hlsl"] = std::string(parts[2]);
        const Render::Shader::eDefines defines = {{"FUZZ", "1"}, {"COUNT", "4"}};
        auto out = Render::Shader::PreprocessHlsl("fuzz.hlsl", kProfiles[choice], parts[0].data(), parts[0].size(),
                                                  defines, &includes);
        KV_FUZZ_CHECK(includes.open == 0);
        KV_FUZZ_CHECK(out.ok || !out.messages.empty());
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .run = &FuzzInput};
