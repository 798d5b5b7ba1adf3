// The interface's shipped shaders compile for every entry the GUI materials and the blur load.

#include "base/game_folders.h"
#include "support/memory_includes.h"
#include "zel/render/device/hlsl_compiler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace
{
    std::string ShaderText(const std::string& name)
    {
        std::ifstream file(Core::BaseDirectory() + "resource/shader/" + name, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
}

TEST(GuiShaders, EveryEntryCompiles)
{
    KvTest::eMemoryIncludes includes;
    for (const char* name : {"material_common.hlsli", "common.hlsl"})
        includes.files[name] = ShaderText(name);
    struct Case
    {
        const char* file;
        const char* entry;
        const char* profile;
        Render::Shader::eDefines defines;
    };
    const Case cases[] = {
        {"gui.hlsl", "ProgressPS", "ps_5_0", {}},
        {"gui.hlsl", "SepiaPS", "ps_5_0", {}},
        {"gui.hlsl", "GrayscalePS", "ps_5_0", {}},
        {"gui.hlsl", "TextPS", "ps_5_0", {}},
        {"gui.hlsl", "VignettePS_2", "ps_5_0", {}},
        {"gui.hlsl", "VignettePS_2", "ps_5_0", {{"NORMAL_SPEC", ""}}},
        {"postprocess/copy.hlsl", "CopyVS", "vs_5_0", {{"UV_CORRECTION", ""}}},
        {"postprocess/copy.hlsl", "BoxRescalePS", "ps_5_0", {{"UV_CORRECTION", ""}}},
        {"postprocess/copy.hlsl", "CopyWithAlphaMaskPS", "ps_5_0", {}},
        {"vs.hlsl", "VS", "vs_5_0", {{"TEXCOORDS", "1"}, {"VTEXCOORDS", "1"}, {"USE_VCOLOR", ""}, {"VNORMAL", ""}, {"VCOLOR", ""}}},
    };
    for (const Case& c : cases)
    {
        const std::string source = ShaderText(c.file);
        ASSERT_FALSE(source.empty()) << c.file;
        const auto out = Render::Shader::CompileHlsl(c.file, c.entry, c.profile, source.data(), source.size(), c.defines, &includes);
        EXPECT_TRUE(out.ok) << c.file << " " << c.entry << ": " << out.messages;
    }
    EXPECT_EQ(includes.open, 0);
}
