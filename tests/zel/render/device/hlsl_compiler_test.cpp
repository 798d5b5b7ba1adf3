// The HLSL route: HLSL -> SPIR-V -> GLSL 4.50 with our reflection, cbuffer flattening, the semantic
// table and the compile record of the device (defines, includes, errors, profiles).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include "render_fixture.h"
#include "data/registry.h"
#include "support/memory_includes.h"
#include "support/temp_tree.h"
#include "zel/render/device/device_common.h"
#include "zel/render/device/hlsl_compiler.h"

using namespace Render;
using namespace Render::Shader;

namespace
{
    eShaderContainer CompileContainer(const char* source, const char* entry, const char* profile,
                                      const eDefines& defines = {}, eIncludeHandler* includes = nullptr)
    {
        auto out = CompileHlsl("test.hlsl", entry, profile, source, std::strlen(source), defines, includes);
        EXPECT_TRUE(out.ok) << out.messages;
        auto c = eShaderContainer::Parse(out.code.data(), out.code.size());
        EXPECT_TRUE(c.has_value());
        return c ? *c : eShaderContainer{};
    }

    using eMapIncludes = KvTest::eMemoryIncludes;

    const char* const kPackedCbuffer = R"(
cbuffer cbObject : register(b2)
{
    float4x4 g_WorldViewProj;
    float g_Pad;
    float2 g_ColScale;
    float4 g_Tint;
};
float4 VSMain(float3 pos : POSITION) : SV_Position
{
    return mul(float4(pos, 1), g_WorldViewProj) * g_Tint * float4(g_ColScale, g_Pad, 1);
}
)";
}

TEST(HlslCompiler, CbuffersKeepTheRegisterLayoutAsAStd140Vec4Array)
{
    eShaderContainer c = CompileContainer(kPackedCbuffer, "VSMain", "vs_5_0");
    ASSERT_EQ(c.reflection.constantBuffers.size(), 1u);
    const eConstantBufferInfo& cb = c.reflection.constantBuffers[0];
    EXPECT_EQ(cb.reg, 2u);
    EXPECT_EQ(cb.binding, STAGE_VERTEX * kUbosPerStage + 2);
    EXPECT_EQ(cb.size, 96u);
    std::map<std::string, uint32_t> offsets;
    for (auto& m : cb.members)
        offsets[m.name] = m.offset;
    // A float2 packed into a partly used register: the layout plain GLSL blocks cannot express.
    EXPECT_EQ(offsets["g_WorldViewProj"], 0u);
    EXPECT_EQ(offsets["g_Pad"], 64u);
    EXPECT_EQ(offsets["g_ColScale"], 68u);
    EXPECT_EQ(offsets["g_Tint"], 80u);
    EXPECT_NE(c.glsl.find("layout(std140, binding = 2) uniform cbObject_cb"), std::string::npos) << c.glsl;
    EXPECT_NE(c.glsl.find("vec4 cbObject[6];"), std::string::npos) << c.glsl;
    EXPECT_EQ(c.reflection.BindPoint("cbObject"), 2);

    // Blocks of integers (the pixel bool set among them) stay integer registers in a std140 block; a
    // block mixing floats and integers stays a block with its members at their register offsets, and
    // one whose packing no GLSL layout can express is a compile error that says so.
    const char* integers = R"(
cbuffer Flags : register(b5) { bool g_A; bool g_B; bool g_C; bool g_D; bool g_E; };
cbuffer Ints : register(b6) { int g_I; int2 g_J; };
float4 PSMain() : SV_Target { return g_E && g_J.y == 3 ? 1 : 0; }
)";
    eShaderContainer ints = CompileContainer(integers, "PSMain", "ps_5_0");
    EXPECT_NE(ints.glsl.find("uniform Flags_cb\n{\n    uvec4 Flags[2];"), std::string::npos) << ints.glsl;
    EXPECT_NE(ints.glsl.find("uniform Ints_cb\n{\n    ivec4 Ints[1];"), std::string::npos) << ints.glsl;
    const char* mixed = R"(
cbuffer Mixed : register(b1) { float4 g_F; int g_I; uint g_U; float2 g_G; };
float4 PSMain() : SV_Target { return g_F * g_I + g_U + g_G.y; }
)";
    eShaderContainer m = CompileContainer(mixed, "PSMain", "ps_5_0");
    EXPECT_NE(m.glsl.find("int g_I;"), std::string::npos) << m.glsl;
    std::map<std::string, uint32_t> at;
    for (auto& member : m.reflection.constantBuffers.at(0).members)
        at[member.name] = member.offset;
    EXPECT_EQ(at["g_I"], 16u);
    EXPECT_EQ(at["g_U"], 20u);
    EXPECT_EQ(at["g_G"], 24u);
    const char* odd = R"(
cbuffer Odd : register(b2) { float g_A; float3 g_B; int g_C; };
float4 PSMain() : SV_Target { return g_A + g_B.x + g_C; }
)";
    auto out = CompileHlsl("odd.hlsl", "PSMain", "ps_5_0", odd, std::strlen(odd), {}, nullptr);
    EXPECT_FALSE(out.ok);
    EXPECT_NE(out.messages.find("cannot be expressed"), std::string::npos) << out.messages;
}

TEST(HlslCompiler, StageDataUsesTheSemanticTableAndVertexInputsAreCompact)
{
    const char* source = R"(
struct VSIn { float3 n : NORMAL; float2 uv : TEXCOORD3; float3 pos : POSITION; float4 t : TANGENT; };
struct VSOut { float4 pos : SV_Position; float4 t : TANGENT; float2 uv : TEXCOORD3; float3 n : NORMAL; };
VSOut VSMain(VSIn i) { VSOut o; o.pos = float4(i.pos, 1); o.t = i.t; o.uv = i.uv; o.n = i.n; return o; }
)";
    eShaderContainer c = CompileContainer(source, "VSMain", "vs_5_0");
    std::map<std::string, uint32_t> in, out;
    for (auto& s : c.reflection.inputs)
        in[s.semantic] = s.location;
    for (auto& s : c.reflection.outputs)
        out[s.semantic] = s.location;
    EXPECT_EQ(in, (std::map<std::string, uint32_t>{{"NORMAL0", 0}, {"TEXCOORD3", 1}, {"POSITION0", 2}, {"TANGENT0", 3}}));
    EXPECT_EQ(out, (std::map<std::string, uint32_t>{{"TANGENT0", 20}, {"TEXCOORD3", 7}, {"NORMAL0", 1}}));
}

TEST(HlslCompiler, SemanticTable)
{
    struct eCase
    {
        const char* semantic;
        int location;
    };
    const eCase cases[] = {{"POSITION", 0},  {"normal", 1},     {"COLOR0", 2},      {"Color1", 3},
                           {"COLOR2", -1},   {"TEXCOORD", 4},   {"TEXCOORD15", 19}, {"TEXCOORD16", -1},
                           {"TANGENT", 20},  {"BINORMAL", 21},  {"BLENDWEIGHT", 22}, {"BLENDINDICES", 23},
                           {"PSIZE", 24},    {"FOG", -1}};
    for (const eCase& c : cases)
        EXPECT_EQ(SemanticLocation(c.semantic), c.location) << c.semantic;
}

TEST(HlslCompiler, LinkageCheckFindsAnInputWithoutAnOutput)
{
    eReflection vs, ps;
    vs.outputs = {{"TEXCOORD0", 4}, {"COLOR0", 2}};
    ps.inputs = {{"COLOR0", 2}, {"TEXCOORD0", 4}};
    EXPECT_EQ(CheckLinkage(vs, ps), "");
    ps.inputs.push_back({"TEXCOORD1", 5});
    EXPECT_NE(CheckLinkage(vs, ps).find("TEXCOORD1"), std::string::npos);
}

TEST(HlslCompiler, TexturesAndSamplersBecomeNamedCombinedUnits)
{
    const char* source = R"(
Texture2D g_Diffuse : register(t3);
Texture2D g_Mask : register(t0);
SamplerState g_Linear : register(s1);
float4 PSMain(float2 uv : TEXCOORD0) : SV_Target
{
    return g_Diffuse.Sample(g_Linear, uv) * g_Mask.Load(int3(0, 0, 0));
}
)";
    eShaderContainer c = CompileContainer(source, "PSMain", "ps_5_0");
    ASSERT_EQ(c.reflection.samplers.size(), 2u);
    std::map<std::string, eSamplerPair> pairs;
    for (auto& p : c.reflection.samplers)
        pairs[p.name] = p;
    ASSERT_TRUE(pairs.count("g_Diffuse_g_Linear"));
    EXPECT_EQ(pairs["g_Diffuse_g_Linear"].textureReg, 3u);
    EXPECT_EQ(pairs["g_Diffuse_g_Linear"].samplerReg, 1u);
    ASSERT_TRUE(pairs.count("g_Mask_load"));
    EXPECT_EQ(pairs["g_Mask_load"].samplerReg, kNoSampler);
    for (auto& [name, p] : pairs)
    {
        EXPECT_GE(p.unit, STAGE_PIXEL * kUnitsPerStage);
        EXPECT_LT(p.unit, (STAGE_PIXEL + 1) * kUnitsPerStage);
    }
    EXPECT_EQ(c.reflection.BindPoint("g_Diffuse"), 3);
    EXPECT_EQ(c.reflection.BindPoint("g_Missing"), -1);
}

TEST(HlslCompiler, UnorderedAccessRegistersStayWithinTheEightSlots)
{
    // Contexts bind u0..u7; a shader from a mod naming another register is a compile error.
    struct eCase
    {
        const char* reg;
        bool ok;
    };
    for (const eCase& c : {eCase{"u0", true}, eCase{"u7", true}, eCase{"u8", false}, eCase{"u31", false}})
    {
        std::string source = std::string("RWTexture2D<float> g_Out : register(") + c.reg + R"();
[numthreads(1, 1, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) { g_Out[id.xy] = 1.0f; }
)";
        auto out = CompileHlsl("test.hlsl", "CSMain", "cs_5_0", source.c_str(), source.size(), {}, nullptr);
        EXPECT_EQ(out.ok, c.ok) << c.reg << ": " << out.messages;
        if (!c.ok)
        {
            EXPECT_NE(out.messages.find("u0..u7"), std::string::npos) << out.messages;
        }
    }
}

TEST(HlslCompiler, ProfilesChooseTheStage)
{
    struct eCase
    {
        const char* profile;
        eStage stage;
    };
    const eCase cases[] = {{"vs_5_0", STAGE_VERTEX},   {"vs_4_0", STAGE_VERTEX}, {"ps_4_1", STAGE_PIXEL},
                           {"hs_5_0", STAGE_HULL},     {"ds_5_0", STAGE_DOMAIN}, {"gs_5_0", STAGE_GEOMETRY},
                           {"cs_5_0", STAGE_COMPUTE},  {"hs_unknown", STAGE_COUNT}, {"cs_4_0", STAGE_COUNT},
                           {"vs_unknown", STAGE_COUNT}, {"", STAGE_COUNT}};
    for (const eCase& c : cases)
        EXPECT_EQ(StageOfProfile(c.profile), c.stage) << c.profile;
}

// Preprocessing reads a source as compiling does (profile check, defines, includes and their depth
// limit) and stops before the compiler proper.
TEST(HlslCompiler, PreprocessingExpandsIncludesAndDefinesWithoutCompiling)
{
    const std::string source = "#include \"a.hlsli\"\nnot even HLSL COLOUR FUZZ\n";
    eMapIncludes includes;
    includes.files["a.hlsli"] = "#define COLOUR float4(1, 0, 0, 1)\n";
    auto out = PreprocessHlsl("test.hlsl", "ps_5_0", source.data(), source.size(), {{"FUZZ", "7"}}, &includes);
    ASSERT_TRUE(out.ok) << out.messages;
    // The preprocessor spaces tokens its own way: look for the expansions, not the layout.
    EXPECT_NE(out.text.find("not even HLSL float4(1, 0, 0, 1)"), std::string::npos) << out.text;
    EXPECT_NE(out.text.find('7'), std::string::npos) << out.text;
    EXPECT_EQ(out.text.find("COLOUR"), std::string::npos) << out.text;
    EXPECT_EQ(out.text.find("FUZZ"), std::string::npos) << out.text;
    EXPECT_EQ(includes.open, 0);

    struct eCase
    {
        const char* profile;
        std::map<std::string, std::string> files;
        const char* message;
    };
    const eCase failures[] = {
        {"xs_5_0", {{"a.hlsli", ""}}, "xs_5_0"},
        {"ps_5_0", {}, "a.hlsli"},
        {"ps_5_0", {{"a.hlsli", "#include \"a.hlsli\"\n"}}, "nested too deeply"},
        // Found by fuzzing: within the depth limit, a file including itself twice expanded 2^32 times.
        {"ps_5_0", {{"a.hlsli", "#include \"a.hlsli\"\n#include \"a.hlsli\"\n"}}, "too many #include files"},
        {"ps_5_0", {{"a.hlsli", "#if\n"}}, "error"},
    };
    for (const eCase& c : failures)
    {
        includes.files = c.files;
        out = PreprocessHlsl("test.hlsl", c.profile, source.data(), source.size(), {}, &includes);
        EXPECT_FALSE(out.ok) << c.message;
        EXPECT_NE(out.messages.find(c.message), std::string::npos) << out.messages;
        EXPECT_EQ(includes.open, 0) << c.message;
    }
}

TEST(HlslCompiler, ContainerRoundTripsAndRefusesDamagedBytes)
{
    eShaderContainer c = CompileContainer(kPackedCbuffer, "VSMain", "vs_5_0");
    std::vector<uint8_t> bytes = c.Serialize();
    auto again = eShaderContainer::Parse(bytes.data(), bytes.size());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Serialize(), bytes);
    for (size_t cut : {size_t(0), size_t(3), size_t(4), bytes.size() / 2, bytes.size() - 1})
        EXPECT_FALSE(eShaderContainer::Parse(bytes.data(), cut)) << cut;
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(eShaderContainer::Parse(longer.data(), longer.size()));
    std::vector<uint8_t> huge = bytes;
    huge[8] = 0xFF, huge[9] = 0xFF, huge[10] = 0xFF, huge[11] = 0x7F;  // SPIR-V word count
    EXPECT_FALSE(eShaderContainer::Parse(huge.data(), huge.size()));
}

TEST(HlslCompiler, ContainerRefusesTextureUnitsOutsideItsStage)
{
    // The device indexes its per-unit tables by these numbers, so a cache file must not name others.
    struct eCase
    {
        uint32_t unit;
        bool accepted;
    };
    const eCase cases[] = {{STAGE_PIXEL * kUnitsPerStage, true},
                           {STAGE_PIXEL * kUnitsPerStage + kUnitsPerStage - 1, true},
                           {STAGE_PIXEL * kUnitsPerStage + kUnitsPerStage, false},
                           {0, false},
                           {0xFFFFFFFFu, false}};
    for (const eCase& c : cases)
    {
        eShaderContainer container;
        container.stage = STAGE_PIXEL;
        container.reflection.samplers.push_back({"tex_smp", 0, 0, c.unit});
        std::vector<uint8_t> bytes = container.Serialize();
        EXPECT_EQ(eShaderContainer::Parse(bytes.data(), bytes.size()).has_value(), c.accepted) << c.unit;
    }
}

// The compile record of the devices.
class CompileShader : public testing::TestWithParam<const char*>
{
protected:
    void SetUp() override { device = RenderTest::Device(GetParam()); }
    const eCompileData* Compile(const char* source, const char* entry, const char* profile, const eDefines& defines = {},
                                eIncludeHandler* includes = nullptr)
    {
        return device->CompileShader("shader/test.hlsl", entry, profile, source, std::strlen(source), defines, includes);
    }
    eHwDevice* device = nullptr;
};

TEST_P(CompileShader, ShaderVersionIsAlwaysDefined)
{
    const char* source = R"(
#if !defined(SHADER_VERSION)
#error no version
#endif
#define dx10 10
#if SHADER_VERSION != 10
#error wrong version
#endif
#if EXTRA != 3
#error wrong extra
#endif
float4 PSMain() : SV_Target { return 1; }
)";
    const eCompileData* data = Compile(source, "PSMain", "ps_5_0", {{"EXTRA", "3"}});
    EXPECT_NE(data->code, nullptr) << (data->errorText ? data->errorText : "");
    EXPECT_EQ(data->errorText, nullptr);
    device->FreeCompileData(data);
    data = Compile(source, "PSMain", "ps_5_0");
    EXPECT_EQ(data->code, nullptr);
    EXPECT_EQ(data->size, 0u);
    ASSERT_NE(data->errorText, nullptr);
    EXPECT_NE(std::string(data->errorText).find("wrong extra"), std::string::npos) << data->errorText;
    device->FreeCompileData(data);
}

TEST_P(CompileShader, WarningsGiveCodeWithoutText)
{
    const char* source = R"(
float4 PSMain(float2 uv : TEXCOORD0) : SV_Target { float unused; int i = 3.7; return float4(uv, i, 1); }
)";
    const eCompileData* data = Compile(source, "PSMain", "ps_5_0");
    EXPECT_NE(data->code, nullptr);
    EXPECT_GT(data->size, 0u);
    EXPECT_EQ(data->errorText, nullptr);
    device->FreeCompileData(data);
}

TEST_P(CompileShader, IncludesComeFromTheCallersHandlerOnly)
{
    const char* source = R"(
#include "common.hlsli"
float4 PSMain() : SV_Target { return COMMON_COLOUR; }
)";
    eMapIncludes includes;
    includes.files["common.hlsli"] = "#define COMMON_COLOUR float4(1, 0, 0, 1)\n";
    const eCompileData* data = Compile(source, "PSMain", "ps_5_0", {}, &includes);
    EXPECT_NE(data->code, nullptr) << (data->errorText ? data->errorText : "");
    EXPECT_EQ(includes.open, 0) << "every Open is closed";
    device->FreeCompileData(data);

    data = Compile(source, "PSMain", "ps_5_0");
    EXPECT_EQ(data->code, nullptr);
    ASSERT_NE(data->errorText, nullptr);
    EXPECT_NE(std::string(data->errorText).find("common.hlsli"), std::string::npos) << data->errorText;
    device->FreeCompileData(data);
}

TEST_P(CompileShader, IncludeLoopsFailInsteadOfExpandingWithoutEnd)
{
    // Sources and their includes come from mods.
    const char* source = R"(
#include "a.hlsli"
float4 PSMain() : SV_Target { return 1; }
)";
    const std::map<std::string, std::string> loops[] = {
        {{"a.hlsli", "#include \"a.hlsli\"\n"}},
        {{"a.hlsli", "#include \"b.hlsli\"\n"}, {"b.hlsli", "#include \"a.hlsli\"\n"}},
    };
    for (const auto& files : loops)
    {
        eMapIncludes includes;
        includes.files = files;
        const eCompileData* data = Compile(source, "PSMain", "ps_5_0", {}, &includes);
        EXPECT_EQ(data->code, nullptr) << files.size();
        ASSERT_NE(data->errorText, nullptr) << files.size();
        EXPECT_NE(std::string(data->errorText).find("nested too deeply"), std::string::npos) << data->errorText;
        EXPECT_EQ(includes.open, 0) << "every Open is closed";
        device->FreeCompileData(data);
    }
}

TEST_P(CompileShader, UnknownProfilesFailWithAMessage)
{
    const char* source = "float4 Main() : SV_Target { return 1; }";
    for (const char* profile : {"hs_unknown", "ds_unknown", "cs_unknown", "xs_5_0"})
    {
        const eCompileData* data = Compile(source, "Main", profile);
        EXPECT_EQ(data->code, nullptr) << profile;
        ASSERT_NE(data->errorText, nullptr) << profile;
        EXPECT_NE(std::string(data->errorText).find(profile), std::string::npos);
        device->FreeCompileData(data);
    }
    EXPECT_STREQ(device->GetProfileVertex(), "vs_5_0");
    EXPECT_STREQ(device->GetProfileHull(), "hs_5_0");
    EXPECT_STREQ(device->GetProfileDomain(), "ds_5_0");
    EXPECT_STREQ(device->GetProfileGeometry(), "gs_5_0");
    EXPECT_STREQ(device->GetProfilePixel(), "ps_5_0");
    EXPECT_STREQ(device->GetProfileCompute(), "cs_5_0");
}

// The "cmdline/dx" switch limits the feature levels a device may take; profiles and capabilities follow
// the level it got, and the stages that need 11.0 cannot compile below it.
TEST(FeatureLevels, TheDxSwitchChoosesLevelProfilesAndCapabilities)
{
    struct eCase
    {
        const char* text;  // null: no switch
        const char* name;
        int32_t index;
        const char* vertex;
        const char* hull;
        bool tenOne;
    };
    const eCase cases[] = {
        {nullptr, "null", 2, "vs_5_0", "hs_5_0", true}, {"11", "null", 2, "vs_5_0", "hs_5_0", true},
        {"x", "null", 2, "vs_5_0", "hs_5_0", true},     {"10", "dx10.1", 1, "vs_4_1", "hs_unknown", true},
        {"10.1", "dx10.1", 1, "vs_4_1", "hs_unknown", true}, {"10.0", "dx10.0", 0, "vs_4_0", "hs_unknown", false},
    };
    eRegistryNode& root = eRegistry::Root();
    for (const eCase& c : cases)
    {
        if (eRegistryNode* line = root.Find("cmdline"))
            line->RemoveChildren("dx");
        if (c.text)
            root.CreatePath("cmdline/dx", false)->SetValue(c.text);
        std::unique_ptr<eHwDevice> device = CreateRenderDevice("null", -1, 0);
        ASSERT_NE(device, nullptr);
        device->Init({});
        eAdapterInfo caps;
        device->GetCaps(caps);
        const char* label = c.text ? c.text : "(none)";
        EXPECT_EQ(device->GetFeatureLevelName(), c.name) << label;
        EXPECT_EQ(caps.featureLevelName, c.name) << label;
        EXPECT_EQ(caps.featureLevelIndex, c.index) << label;
        EXPECT_EQ(caps.flags[4], c.tenOne) << label;
        EXPECT_EQ(caps.flags[7], c.tenOne) << label;
        EXPECT_TRUE(caps.flags[8]) << label;
        EXPECT_STREQ(device->GetProfileVertex(), c.vertex) << label;
        EXPECT_STREQ(device->GetProfileHull(), c.hull) << label;
        EXPECT_EQ(std::string(device->GetProfileDomain()).substr(3), std::string(c.hull).substr(3)) << label;
        EXPECT_EQ(std::string(device->GetProfileCompute()).substr(3), std::string(c.hull).substr(3)) << label;
    }
    root.Find("cmdline")->RemoveChildren("dx");
    const std::string ten = "10", eleven = "11";
    EXPECT_EQ(RequestedFeatureLevels(&ten), (std::vector<uint32_t>{0xA100, 0xA000}));
    EXPECT_EQ(RequestedFeatureLevels(&eleven), (std::vector<uint32_t>{0xB000, 0xA100, 0xA000}));

    // On the GL device below 11.0 a hull shader cannot be compiled with the profile it is given.
    root.CreatePath("cmdline/dx", false)->SetValue("10.1");
    std::unique_ptr<eHwDevice> gl = CreateRenderDevice("gl45", -1, 0);
    ASSERT_NE(gl, nullptr);
    gl->Init({64, 64});
    root.Find("cmdline")->RemoveChildren("dx");
    EXPECT_EQ(gl->GetFeatureLevelName(), "dx10.1");
    const char* source = "float4 Main() : SV_Target { return 1; }";
    const eCompileData* pixel = gl->CompileShader("t", "Main", gl->GetProfilePixel(), source, strlen(source), {}, nullptr);
    EXPECT_NE(pixel->code, nullptr) << "ps_4_1 compiles";
    gl->FreeCompileData(pixel);
    const eCompileData* hull = gl->CompileShader("t", "Main", gl->GetProfileHull(), source, strlen(source), {}, nullptr);
    EXPECT_EQ(hull->code, nullptr);
    ASSERT_NE(hull->errorText, nullptr);
    EXPECT_NE(std::string(hull->errorText).find("hs_unknown"), std::string::npos);
    gl->FreeCompileData(hull);
}

TEST_P(CompileShader, SixStagesCompileAndCreate)
{
    const char* source = R"(
struct VSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
struct HSConst { float edge[3] : SV_TessFactor; float inside : SV_InsideTessFactor; };
VSOut VSMain(float3 pos : POSITION) { VSOut o; o.pos = float4(pos, 1); o.uv = pos.xy; return o; }
HSConst PatchConstants(InputPatch<VSOut, 3> patch) { HSConst c; c.edge[0] = c.edge[1] = c.edge[2] = 2; c.inside = 2; return c; }
[domain("tri")] [partitioning("integer")] [outputtopology("triangle_cw")] [outputcontrolpoints(3)]
[patchconstantfunc("PatchConstants")]
VSOut HSMain(InputPatch<VSOut, 3> patch, uint id : SV_OutputControlPointID) { return patch[id]; }
[domain("tri")]
VSOut DSMain(HSConst c, float3 bary : SV_DomainLocation, const OutputPatch<VSOut, 3> patch)
{
    VSOut o;
    o.pos = patch[0].pos * bary.x + patch[1].pos * bary.y + patch[2].pos * bary.z;
    o.uv = patch[0].uv * bary.x + patch[1].uv * bary.y + patch[2].uv * bary.z;
    return o;
}
[maxvertexcount(3)]
void GSMain(triangle VSOut input[3], inout TriangleStream<VSOut> stream) { for (int i = 0; i < 3; ++i) stream.Append(input[i]); }
float4 PSMain(VSOut i) : SV_Target { return float4(i.uv, 0, 1); }
RWTexture2D<float> g_Out : register(u0);
[numthreads(8, 4, 1)] void CSMain(uint3 id : SV_DispatchThreadID) { g_Out[id.xy] = id.x; }
)";
    struct eCase
    {
        const char* entry;
        const char* profile;
    };
    const eCase cases[] = {{"VSMain", "vs_5_0"}, {"HSMain", "hs_5_0"}, {"DSMain", "ds_5_0"},
                           {"GSMain", "gs_5_0"}, {"PSMain", "ps_5_0"}, {"CSMain", "cs_5_0"}};
    for (const eCase& c : cases)
    {
        auto code = RenderTest::CompileOrFail(device, source, c.entry, c.profile);
        ASSERT_FALSE(code.empty()) << c.entry;
        eHwResource* shader = nullptr;
        switch (StageOfProfile(c.profile))
        {
        case STAGE_VERTEX: shader = device->CreateShaderVertex(code.data(), code.size()); break;
        case STAGE_HULL: shader = device->CreateShaderHull(code.data(), code.size()); break;
        case STAGE_DOMAIN: shader = device->CreateShaderDomain(code.data(), code.size()); break;
        case STAGE_GEOMETRY: shader = device->CreateShaderGeometry(code.data(), code.size()); break;
        case STAGE_PIXEL: shader = device->CreateShaderPixel(code.data(), code.size()); break;
        default: shader = device->CreateShaderCompute(code.data(), code.size()); break;
        }
        ASSERT_NE(shader, nullptr) << c.entry;
        static const uint32_t kTypes[] = {HWRES_SHADER_VERTEX, HWRES_SHADER_HULL, HWRES_SHADER_DOMAIN,
                                          HWRES_SHADER_GEOMETRY, HWRES_SHADER_PIXEL, HWRES_SHADER_COMPUTE};
        EXPECT_EQ(shader->GetType(), kTypes[StageOfProfile(c.profile)]);
        EXPECT_EQ(shader->GetSize(), 0u);
        shader->Release();
    }
}

TEST_P(CompileShader, ByteCodeOfAnotherStageIsFatal)
{
    auto code = RenderTest::CompileOrFail(device, RenderTest::kColourShader, "PSMain", "ps_5_0");
    EXPECT_EXIT(device->CreateShaderVertex(code.data(), code.size()), testing::ExitedWithCode(2),
                "Failed to create vertex shader");
}

INSTANTIATE_TEST_SUITE_P(Devices, CompileShader, testing::Values("null", "gl45"));

// spirv-val over the SPIR-V of every stage: what GL consumes must be valid OpenGL 4.5 SPIR-V.
TEST(HlslCompiler, SpirvPassesTheValidator)
{
    if (std::system("command -v spirv-val >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "spirv-val is not installed";
    KvTest::eTempTree tree;
    const char* sources[][3] = {{kPackedCbuffer, "VSMain", "vs_5_0"},
                                {RenderTest::kColourShader, "PSMain", "ps_5_0"},
                                {RenderTest::kColourShader, "VSMain", "vs_5_0"}};
    int index = 0;
    for (auto& s : sources)
    {
        eShaderContainer c = CompileContainer(s[0], s[1], s[2]);
        std::string path = (std::filesystem::path(tree.Root()) / ("shader" + std::to_string(index++) + ".spv")).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.spirv.data()), std::streamsize(c.spirv.size() * 4));
        std::string command = "spirv-val --target-env opengl4.5 " + path + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << s[1];
    }
}

// Every shipped shader, entry point and define set compiles, links to GLSL the device accepts, and
// leaves valid SPIR-V. New shaders add their rows here; includes are read below the shader folder.
TEST(ShippedShaders, EveryEntryAndDefineSetCompiles)
{
    struct eCase
    {
        const char* file;
        const char* entry;
        const char* profile;
        eDefines defines;
    };
    const eCase cases[] = {
        {"first_frame.hlsl", "VSMain", "vs_5_0", {}},
        {"first_frame.hlsl", "PSMain", "ps_5_0", {}},
        {"first_frame.hlsl", "PSMain", "ps_5_0", {{"UNLIT", "1"}}},
        // The interface shaders: one entry each here, every entry in the GUI's own shader test.
        {"gui.hlsl", "TextPS", "ps_5_0", {}},
        {"postprocess/copy.hlsl", "CopyWithAlphaMaskPS", "ps_5_0", {}},
        {"postprocess/gauss_blur.hlsl", "VS", "vs_5_0", {}},
        {"postprocess/gauss_blur.hlsl", "PS_Horiz", "ps_5_0", {}},
        {"postprocess/gauss_blur.hlsl", "PS_Vert", "ps_5_0", {}},
        // The material shaders: the smallest variant and every macro, the exclusive ones in turn.
        {"vs.hlsl", "VS", "vs_5_0", {{"VTEXCOORDS", "0"}, {"TEXCOORDS", "0"}}},
        {"vs.hlsl", "VS", "vs_5_0", {{"SKIN", ""}, {"VSKIN", ""}, {"VNORMAL", ""}, {"VTANGENT", ""}, {"VCOLOR", ""},
                                     {"WIND_GLOBAL", ""}, {"VTEXCOORDS", "3"}, {"TEXCOORDS", "2"}, {"USE_VCOLOR", ""},
                                     {"BOUNDARY_HAZE", ""}, {"ALTITUDE_HAZE", ""}, {"UV_FROM_POSITION", ""}, {"HAZE", ""},
                                     {"BUMP", ""}, {"LIGHT", ""}, {"REAL_REFLECTION", ""}, {"FOGMAP", ""},
                                     {"TEX_BLEND", ""}, {"INSTANCED", ""}, {"GLOBAL_NORMALMAP", ""}, {"GROUND_DECAL", ""},
                                     {"FADEAWAY", ""}, {"SHADOW", ""}, {"SM_SLICES", "3"}}},
        {"vs.hlsl", "VS", "vs_5_0", {{"VNORMAL", ""}, {"WIND", ""}, {"VTEXCOORDS", "2"}, {"TEXCOORDS", "1"},
                                     {"FOG_OF_WAR", ""}}},
        {"ps.hlsl", "PS", "ps_5_0", {{"TEXCOORDS", "0"}}},
        {"ps.hlsl", "PS", "ps_5_0", {{"USE_VCOLOR", ""}, {"TFACTOR", ""}, {"TEXCOORDS", "2"}, {"HAZE", ""},
                                     {"PARALLEL_LIGHT", ""}, {"LIGHT", ""}, {"DIFFUSE", ""}, {"BUMP", ""},
                                     {"UNSWIZZLED_NM", ""}, {"SPEC", ""}, {"PARALLAX", ""}, {"FULL_SPECULAR", ""},
                                     {"ADDITIVE_BLEND", ""}, {"FOGMAP", ""}, {"NEED_ALPHA", ""}, {"REAL_REFLECTION", ""},
                                     {"WATER", ""}, {"WATER_OPTICS", ""}, {"ENVMAP", ""}, {"TEXMUL", ""}, {"TEXMORPH", ""},
                                     {"TEX_BLEND", ""}, {"MASK", ""}, {"LAYER1", ""}, {"RIM_LIGHT", ""}, {"FADEAWAY", ""},
                                     {"DXT1_TRANSPARENCY", ""}, {"SHOW_OVERDRAW", ""}, {"SOFT_INTERSECT", ""},
                                     {"FAKE_TRANSLUCENCY", ""}, {"HEAT_MASK", ""}, {"OUTLINE_MASK", ""},
                                     {"GLOBAL_NORMALMAP", ""}, {"GLOBAL_DIFFUSEMAP", ""}, {"INSTANCED", ""},
                                     {"CLIP_BY_UV", ""}, {"LIGHTMAP", ""}, {"ALPHA_TEST", ""}, {"SHADOW", ""},
                                     {"SM_SLICES", "3"}, {"SHADOW_HIGH", ""}, {"USING_TEX_ARRAY", ""}}},
        {"ps.hlsl", "PS", "ps_5_0", {{"TEXCOORDS", "1"}, {"DIFFUSE", ""}, {"FOG_OF_WAR", ""}, {"ALPHA_TEST_EQUAL", ""}}},
        {"ps.hlsl", "PS", "ps_5_0", {{"TEXCOORDS", "1"}, {"DIFFUSE", ""}, {"ALPHA_TEST_DITHER", ""}}},
        {"ps.hlsl", "PS", "ps_5_0", {{"TEXCOORDS", "1"}, {"DIFFUSE", ""}, {"ALPHA_TEST_PREMULTIPLIED", ""}}},
    };
    // Include names are relative to the shader folder, whatever folder the including file is in.
    struct eShippedIncludes : eIncludeHandler
    {
        bool Open(const char* name, const void** data, uint64_t* size) override
        {
            std::ifstream in(KvTest::GameData() / "resource/shader" / name, std::ios::binary);
            if (!in)
                return false;
            auto* text = new std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            *data = text->data();
            *size = text->size();
            texts.emplace_back(text);
            return true;
        }
        void Close(const void*) override {}
        std::vector<std::unique_ptr<std::string>> texts;
    } includes;
    const std::filesystem::path folder = KvTest::GameData() / "resource/shader";
    eHwDevice* device = RenderTest::Device("gl45");
    for (const eCase& c : cases)
    {
        std::ifstream in(folder / c.file, std::ios::binary);
        std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(source.empty()) << c.file;
        const eCompileData* result =
            device->CompileShader(c.file, c.entry, c.profile, source.c_str(), source.size(), c.defines, &includes);
        ASSERT_NE(result, nullptr);
        ASSERT_EQ(result->errorText, nullptr) << c.file << " " << c.entry << ": " << result->errorText;
        std::vector<uint8_t> code(static_cast<const uint8_t*>(result->code), static_cast<const uint8_t*>(result->code) + result->size);
        device->FreeCompileData(result);
        ASSERT_FALSE(code.empty()) << c.file << " " << c.entry;
        eHwResource* shader = StageOfProfile(c.profile) == STAGE_VERTEX
                                  ? static_cast<eHwResource*>(device->CreateShaderVertex(code.data(), code.size()))
                                  : static_cast<eHwResource*>(device->CreateShaderPixel(code.data(), code.size()));
        EXPECT_NE(shader, nullptr);
        shader->Release();
        if (std::system("command -v spirv-val >/dev/null 2>&1") == 0)
        {
            auto container = eShaderContainer::Parse(code.data(), code.size());
            ASSERT_TRUE(container);
            KvTest::eTempTree tree;
            std::string path = (tree.Root() / "shader.spv").string();
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(container->spirv.data()),
                       std::streamsize(container->spirv.size() * 4));
            EXPECT_EQ(std::system(("spirv-val --target-env opengl4.5 " + path + " 2>&1").c_str()), 0)
                << c.file << " " << c.entry;
        }
    }
    // Every file in the folder that is compiled on its own has rows above (included files have none).
    for (auto& entry : std::filesystem::recursive_directory_iterator(folder))
    {
        if (entry.path().extension() != ".hlsl" || entry.path().filename() == "common.hlsl")  // .hlsli: included
            continue;
        const std::string name = std::filesystem::relative(entry.path(), folder).generic_string();
        bool listed = false;
        for (const eCase& c : cases)
            listed = listed || name == c.file;
        EXPECT_TRUE(listed) << name << " is not compiled by this test";
    }
}
