// What the "gl45" device draws and reads back: every engine format, depth rendered then sampled,
// multisampling, compute writes seen by later samples, occlusion counts, stage linkage by semantic,
// command lists recorded on another thread, the depth, blend and sampler states, maps, declared
// constants, cubes, arrays and volumes, all six stages, and the device's own start and end.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <thread>

#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include "render_fixture.h"
#include "zel/render/device/device_common.h"
#include "zel/render/device/gl_device.h"
#include "zel/render/device/image_codecs.h"

using namespace Render;

namespace GlPipelineFixture
{
    // Draws a full-target quad with a pixel shader; the vertex shader makes the positions from the id.
    const char* const kQuadShader = R"(
struct VSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
VSOut VSQuad(uint id : SV_VertexID)
{
    VSOut o;
    float2 uv = float2((id << 1) & 2, id & 2);
    o.uv = uv;
    o.pos = float4(uv * float2(2, -2) + float2(-1, 1), 0.25, 1);
    return o;
}
Texture2D g_Source : register(t0);
SamplerState g_Point : register(s0);
VSOut VSHalf(uint id : SV_VertexID)
{
    VSOut o = VSQuad(id);
    o.pos.xy = o.uv * float2(1, -1) + float2(-1, 1);
    return o;
}
float4 PSCopy(VSOut i) : SV_Target { return g_Source.Sample(g_Point, i.uv); }
float4 PSDepthAsColour(VSOut i) : SV_Target { return float4(g_Source.Sample(g_Point, i.uv).r, 0, 0, 1); }
float4 PSWhite(VSOut i) : SV_Target { return float4(1, 1, 1, 1); }
)";

    class GlPipeline : public testing::Test
    {
    protected:
        void SetUp() override
        {
            device = RenderTest::Device("gl45");
            ASSERT_NE(device, nullptr);
            context = device->GetImmediateContext();
            vs = RenderTest::Vertex(device, kQuadShader, "VSQuad");
            eHwSamplerDesc sd;
            sd.addressU = sd.addressV = sd.addressW = 1;
            point = device->CreateStateSampler(sd);
            eHwRasterizerDesc rd;
            noCull = device->CreateStateRasterizer(rd);
            eHwDepthStencilDesc dd;
            dd.depthFunction = 4;
            dd.depthWrite = true;
            depthWrite = device->CreateStateDepthStencil(dd);
            dd.depthFunction = 0;
            dd.depthWrite = false;
            depthOff = device->CreateStateDepthStencil(dd);
        }
        void TearDown() override
        {
            context->ExecuteCommandList(nullptr);  // forget every binding
            for (eReferenced* r : std::initializer_list<eReferenced*>{vs, point, noCull, depthWrite, depthOff})
                if (r)
                    r->Release();
        }

        void DrawQuad(eHwSurface* colour, eHwSurface* depth, eHwShaderPixel* ps, uint32_t width, uint32_t height,
                      eHwStateDepthStencil* depthState)
        {
            context->SetRenderTarget(0, colour);
            context->SetDepthStencil(depth);
            context->SetViewport({0, 0, int32_t(width), int32_t(height), 0, 1});
            context->SetShaderVertex(vs);
            context->SetShaderPixel(ps);
            context->SetVertexFormat(nullptr);
            context->SetSampler(0, point);
            context->SetStateRasterizer(noCull);
            context->SetStateDepthStencil(depthState);
            context->Draw(HWPRIM_TRIANGLELIST, 0, 1);
        }

        // Draws the quad with `texture` at pixel slot 0 and reads the target back.
        std::vector<uint8_t> DrawSampling(eHwResource* texture, eHwSurface* colour, eHwShaderPixel* ps, uint32_t width,
                                          uint32_t height, uint32_t& pitch)
        {
            context->SetTexture(0, texture, HWTEXSTAGE_PIXEL);
            DrawQuad(colour, nullptr, ps, width, height, depthOff);
            context->SetTexture(0, nullptr, HWTEXSTAGE_PIXEL);
            return RenderTest::ReadPixels(device, colour, pitch);
        }

        eHwDevice* device = nullptr;
        eHwDeviceContext* context = nullptr;
        eHwShaderVertex* vs = nullptr;
        eHwStateSampler* point = nullptr;
        eHwStateRasterizer* noCull = nullptr;
        eHwStateDepthStencil* depthWrite = nullptr;
        eHwStateDepthStencil* depthOff = nullptr;
    };
}
using GlPipelineFixture::kQuadShader;
using GlPipelineFixture::GlPipeline;

TEST_F(GlPipeline, EveryFormatUploadsAndReadsBack)
{
    for (uint32_t format = 0; format < HWFMT_COUNT; ++format)
    {
        bool makeable = format != HWFMT_UNKNOWN && format != HWFMT_DXT2 && format != HWFMT_DXT4;
        uint32_t pitch = FormatRowPitch(format, 8);
        uint32_t rows = FormatRowCount(format, 8);
        std::vector<uint8_t> bytes(size_t(pitch) * rows);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t((i * 37 + format) & 0xFF);
        // Float formats get normal numbers (NaN payloads need not survive).
        if (format == HWFMT_A16B16G16R16F)
            for (size_t i = 0; i < bytes.size(); i += 2)
            {
                uint16_t half = uint16_t(0x3C00 + i);
                std::memcpy(&bytes[i], &half, 2);
            }
        if (format == HWFMT_R32F || format == HWFMT_R32T || format == HWFMT_D32F)
            for (size_t i = 0; i < bytes.size(); i += 4)
            {
                float v = float((i / 4) % 9) * 0.125f;  // depth formats keep 0..1
                std::memcpy(&bytes[i], &v, 4);
            }
        if (format == HWFMT_D24S8 || format == HWFMT_R24G8T || format == HWFMT_R24X8)
            for (size_t i = 0; i < bytes.size(); i += 4)
                bytes[i + 0] = bytes[i + 1] = bytes[i + 2] = uint8_t(i), bytes[i + 3] = 0;
        eHwSubresourceData data{pitch, bytes.data()};
        eHwTexture* t = nullptr;
        bool made = device->CreateTextureEx(8, 8, 1, 1, &data, 0, format, 1, &t, true, 3, false);
        ASSERT_EQ(made, makeable) << FormatName(format);
        if (!made)
            continue;
        eHwSurfaceDesc desc;
        t->GetLevelDesc(0, desc);
        EXPECT_EQ(desc.format, format == HWFMT_X8R8G8B8 ? uint32_t(HWFMT_A8B8G8R8) : format);
        eHwMappedSurface mapped;
        ASSERT_TRUE(context->ReadBack(t, mapped)) << FormatName(format);
        EXPECT_EQ(mapped.rowPitch, pitch) << FormatName(format);
        EXPECT_EQ(std::memcmp(mapped.data, bytes.data(), bytes.size()), 0) << FormatName(format);
        context->FreeReadBack(mapped);
        t->Release();
    }
    EXPECT_EQ(Gl::DebugErrorCount(device), 0u);
}

TEST_F(GlPipeline, TypelessDepthRenderedThenSampled)
{
    eHwTexture* depthTexture = nullptr;
    ASSERT_TRUE(device->CreateTexture(16, 16, 1, HWFLAG_DEPTH_STENCIL, HWFMT_R24G8T, 1, &depthTexture, false, false));
    eHwSurface* depthSurface = depthTexture->GetSurface(0, 0);
    eHwSurface* colour = nullptr;
    device->CreateRenderTarget(16, 16, HWFMT_A16B16G16R16F, 0, false, &colour);
    auto* white = RenderTest::Pixel(device, kQuadShader, "PSWhite");
    auto* depthAsColour = RenderTest::Pixel(device, kQuadShader, "PSDepthAsColour");
    context->SetRenderTarget(0, colour);
    context->SetDepthStencil(depthSurface);
    const float black[4] = {0, 0, 0, 0};
    context->Clear(7, black, 1.0f, 0);
    DrawQuad(colour, depthSurface, white, 16, 16, depthWrite);  // the quad sits at depth 0.25
    context->SetDepthStencil(nullptr);
    uint32_t pitch = 0;
    auto px = DrawSampling(depthTexture, colour, depthAsColour, 16, 16, pitch);
    ASSERT_EQ(pitch, 16u * 8);
    uint16_t red = 0;
    std::memcpy(&red, &px[8 * pitch + 8 * 8], 2);
    EXPECT_EQ(red, 0x3400) << "depth 0.25 as a half float";
    for (eReferenced* r : std::initializer_list<eReferenced*>{depthTexture, depthSurface, colour, white, depthAsColour})
        r->Release();
}

TEST_F(GlPipeline, FourSamplesResolveAndEightAreRefused)
{
    eHwSurface* msaa = nullptr;
    eHwSurface* resolved = nullptr;
    device->CreateRenderTarget(16, 16, HWFMT_A8R8G8B8, 2, false, &msaa);
    device->CreateRenderTarget(16, 16, HWFMT_A8R8G8B8, 0, false, &resolved);
    eHwSurfaceDesc desc;
    msaa->GetDesc(desc);
    EXPECT_EQ(desc.multisampleKind, 2u);
    auto* white = RenderTest::Pixel(device, kQuadShader, "PSWhite");
    context->SetRenderTarget(0, msaa);
    const float blue[4] = {0, 0, 1, 1};
    context->Clear(1, blue, 1, 0);
    // A triangle over the upper-left half: the diagonal's pixels get partial coverage.
    auto* half = RenderTest::Vertex(device, kQuadShader, "VSHalf");
    std::swap(vs, half);
    DrawQuad(msaa, nullptr, white, 16, 16, depthOff);
    std::swap(vs, half);
    half->Release();
    context->SetRenderTarget(0, nullptr);
    EXPECT_TRUE(context->CopySurface(msaa, resolved));
    uint32_t pitch = 0;
    auto px = RenderTest::ReadPixels(device, resolved, pitch);
    EXPECT_EQ(px[2 * pitch + 2 * 4 + 2], 255);  // inside: white
    EXPECT_EQ(px[14 * pitch + 14 * 4 + 2], 0);   // outside: blue
    int partial = 0;
    for (int i = 0; i < 16; ++i)
    {
        uint8_t r = px[size_t(i) * pitch + size_t(15 - i) * 4 + 2];
        partial += r > 0 && r < 255;
    }
    EXPECT_GT(partial, 0) << "edge pixels blend their samples";
    // Into CPU memory: the same resolved pixels.
    eHwTexture* staging = nullptr;
    ASSERT_TRUE(device->CreateTexture(16, 16, 1, 1, HWFMT_A8R8G8B8, 2, &staging, false, false));
    eHwSurface* stagingSurface = staging->GetSurface(0, 0);
    EXPECT_TRUE(context->CopySurface(msaa, stagingSurface));
    eHwMappedSurface mapped;
    ASSERT_TRUE(context->MapSurface(stagingSurface, mapped, nullptr, HWMAP_READ));
    EXPECT_EQ(std::memcmp(mapped.data, px.data(), px.size()), 0);
    context->Unmap(stagingSurface);
    stagingSurface->Release();
    staging->Release();
    EXPECT_FALSE(device->CheckMultisample(0, 3, nullptr, false));
    eHwTexture* refused = nullptr;
    EXPECT_FALSE(device->CreateTextureEx(16, 16, 1, 1, nullptr, 0, HWFMT_DXT1, 1, &refused, true, 3, true))
        << "no unordered access on block-compressed formats";
    msaa->Release();
    resolved->Release();
    white->Release();
}

TEST_F(GlPipeline, ComputeWriteIsSeenByALaterSample)
{
    const char* source = R"(
RWTexture2D<float> g_Out : register(u0);
[numthreads(4, 4, 1)]
void CSFill(uint3 id : SV_DispatchThreadID) { g_Out[id.xy] = (id.x + id.y * 8) / 64.0; }
)";
    auto* cs = RenderTest::Compute(device, source, "CSFill");
    ASSERT_NE(cs, nullptr);
    eHwTexture* uav = nullptr;
    ASSERT_TRUE(device->CreateTexture(8, 8, 1, 0, HWFMT_R32F, 1, &uav, false, true));
    context->SetShaderCompute(cs);
    context->SetUnorderedAccess(0, uav);
    context->Dispatch(2, 2);
    context->SetUnorderedAccess(0, nullptr);
    context->SetShaderCompute(nullptr);
    eHwSurface* colour = nullptr;
    device->CreateRenderTarget(8, 8, HWFMT_R32F, 0, false, &colour);
    auto* copy = RenderTest::Pixel(device, kQuadShader, "PSCopy");
    uint32_t pitch = 0;
    auto px = DrawSampling(uav, colour, copy, 8, 8, pitch);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            float v = 0;
            std::memcpy(&v, &px[size_t(y) * pitch + size_t(x) * 4], 4);
            EXPECT_FLOAT_EQ(v, (x + y * 8) / 64.0f) << x << "," << y;
        }
    for (eReferenced* r : std::initializer_list<eReferenced*>{cs, uav, colour, copy})
        r->Release();
}

TEST_F(GlPipeline, OcclusionQueryCountsTheQuadsPixels)
{
    eHwSurface* colour = nullptr;
    device->CreateRenderTarget(16, 8, HWFMT_A8R8G8B8, 0, false, &colour);
    auto* white = RenderTest::Pixel(device, kQuadShader, "PSWhite");
    eHwQuery* query = device->CreateQuery(HWQUERY_OCCLUSION);
    query->Issue(context, false);
    DrawQuad(colour, nullptr, white, 16, 8, depthOff);  // the triangle covers the whole target
    query->Issue(context, true);
    uint64_t samples = 0;
    EXPECT_EQ(query->GetData(context, &samples, sizeof samples, true), 1u)
        << "without a flush the query has not even run";
    uint32_t status = 1;
    for (int i = 0; i < 1000 && status == 1; ++i)
        status = query->GetData(context, &samples, sizeof samples, false);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(samples, 128u);
    eHwQuery* event = device->CreateQuery(HWQUERY_EVENT);
    event->Issue(context, true);
    uint32_t done = 0;
    for (int i = 0; i < 1000 && event->GetData(context, &done, 4, false) == 1; ++i)
    {
    }
    EXPECT_EQ(done, 1u);
    for (eReferenced* r : std::initializer_list<eReferenced*>{colour, white, query, event})
        r->Release();
}

TEST_F(GlPipeline, StagesLinkBySemanticAcrossDifferentlyOrderedStructs)
{
    const char* source = R"(
struct VSOut { float4 pos : SV_Position; float4 a : TEXCOORD1; float4 b : COLOR0; float4 c : TEXCOORD0; };
struct PSIn { float4 pos : SV_Position; float4 c : TEXCOORD0; float4 a : TEXCOORD1; float4 b : COLOR0; };
VSOut VSMain(uint id : SV_VertexID)
{
    VSOut o;
    float2 uv = float2((id << 1) & 2, id & 2);
    o.pos = float4(uv * float2(2, -2) + float2(-1, 1), 0.5, 1);
    o.a = float4(0, 1, 0, 0);
    o.b = float4(0, 0, 1, 0);
    o.c = float4(1, 0, 0, 1);
    return o;
}
float4 PSMain(PSIn i) : SV_Target { return i.c + i.a * 0.5 + i.b * 0.25; }
)";
    auto* lvs = RenderTest::Vertex(device, source, "VSMain");
    auto* lps = RenderTest::Pixel(device, source, "PSMain");
    eHwSurface* colour = nullptr;
    device->CreateRenderTarget(4, 4, HWFMT_A8R8G8B8, 0, false, &colour);
    context->SetRenderTarget(0, colour);
    context->SetViewport({0, 0, 4, 4, 0, 1});
    context->SetShaderVertex(lvs);
    context->SetShaderPixel(lps);
    context->SetStateRasterizer(noCull);
    context->SetStateDepthStencil(depthOff);
    context->Draw(HWPRIM_TRIANGLELIST, 0, 1);
    uint32_t pitch = 0;
    auto px = RenderTest::ReadPixels(device, colour, pitch);
    // BGRA: blue 0.25, green 0.5, red 1.
    EXPECT_NEAR(px[0], 64, 1);
    EXPECT_NEAR(px[1], 128, 1);
    EXPECT_EQ(px[2], 255);
    for (eReferenced* r : std::initializer_list<eReferenced*>{lvs, lps, colour})
        r->Release();
}

TEST_F(GlPipeline, CommandListRecordedOnAnotherThreadDrawsWhenExecuted)
{
    eHwSurface* colour = nullptr;
    device->CreateRenderTarget(8, 8, HWFMT_A8R8G8B8, 0, false, &colour);
    auto* white = RenderTest::Pixel(device, kQuadShader, "PSWhite");
    context->SetRenderTarget(0, colour);
    const float black[4] = {0, 0, 0, 1};
    context->Clear(1, black, 1, 0);
    eHwCommandList* list = nullptr;
    std::thread worker([&] {
        eHwDeviceContext* deferred = device->CreateDeferredContext();
        EXPECT_FALSE(deferred->IsImmediate());
        deferred->SetRenderTarget(0, colour);
        deferred->SetViewport({0, 0, 8, 8, 0, 1});
        deferred->SetShaderVertex(vs);
        deferred->SetShaderPixel(white);
        deferred->SetStateRasterizer(noCull);
        deferred->SetStateDepthStencil(depthOff);
        deferred->Draw(HWPRIM_TRIANGLELIST, 0, 1);
        list = deferred->FinishCommandList();
        deferred->Release();
    });
    worker.join();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(context->FinishCommandList(), nullptr) << "the immediate context gives no list";
    uint32_t pitch = 0;
    auto before = RenderTest::ReadPixels(device, colour, pitch);
    EXPECT_EQ(before[1 * pitch + 1 * 4], 0) << "nothing drawn before the list runs";
    context->ExecuteCommandList(list);
    list->Release();
    auto after = RenderTest::ReadPixels(device, colour, pitch);
    EXPECT_EQ(after[1 * pitch + 1 * 4], 255);
    colour->Release();
    white->Release();
}

TEST_F(GlPipeline, PerInstanceElementsStepOncePerInstance)
{
    // Stream 0: a one-pixel-wide vertical quad per vertex data; stream 1: a per-instance x offset and
    // colour, where the colour arrives through usage 8 (a texture coordinate the builder numbers 7).
    const char* source = R"(
struct VSIn { float2 pos : POSITION; float offset : TEXCOORD0; float4 colour : TEXCOORD7; };
struct VSOut { float4 pos : SV_Position; float4 colour : COLOR0; };
VSOut VSMain(VSIn i) { VSOut o; o.pos = float4(i.pos.x + i.offset, i.pos.y, 0.5, 1); o.colour = i.colour; return o; }
float4 PSMain(VSOut i) : SV_Target { return i.colour; }
)";
    auto* ivs = RenderTest::Vertex(device, source, "VSMain");
    auto* ips = RenderTest::Pixel(device, source, "PSMain");
    const float quad[] = {-1, 1, -0.75f, 1, -0.75f, -1, -1, -1};  // the leftmost column of an 8-wide target
    const float instances[] = {0.0f, 1, 0, 0, 1, 0.5f, 0, 1, 0, 1, 1.0f, 0, 0, 1, 1};
    const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    eHwBufferVertex* vb0 = nullptr;
    eHwBufferVertex* vb1 = nullptr;
    eHwBufferIndex* ib = nullptr;
    device->CreateVertexBuffer(sizeof quad, 0, 1, &vb0);
    device->CreateVertexBuffer(sizeof instances, 0, 1, &vb1);
    device->CreateIndexBuffer(sizeof indices, 0, 0, 1, &ib);
    context->UpdateBuffer(quad, vb0, 0, 0);
    context->UpdateBuffer(instances, vb1, 0, 0);
    context->UpdateBuffer(indices, ib, 0, 0);
    eHwVertexFormat format;
    format.elements = {{1, 0, 0, 0, 0, 0}, {0, 3, 1, 0, 0, 1}, {3, 8, 1, 4, 7, 1}};
    eHwSurface* colour = nullptr;
    device->CreateRenderTarget(8, 2, HWFMT_A8R8G8B8, 0, false, &colour);
    context->SetRenderTarget(0, colour);
    const float black[4] = {0, 0, 0, 1};
    context->Clear(1, black, 1, 0);
    context->SetViewport({0, 0, 8, 2, 0, 1});
    context->SetShaderVertex(ivs);
    context->SetShaderPixel(ips);
    context->SetVertexFormat(&format);
    context->SetVertexBuffer(vb0, 8, 0);
    context->SetVertexBuffer(vb1, 20, 1);
    context->SetIndexBuffer(ib, 0);
    context->SetStateRasterizer(noCull);
    context->SetStateDepthStencil(depthOff);
    context->DrawIndexedInstanced(HWPRIM_TRIANGLELIST, 3, 0, 0, 4, 0, 2);
    uint32_t pitch = 0;
    auto px = RenderTest::ReadPixels(device, colour, pitch);
    // Columns 0, 2 and 4: red, green, blue (BGRA bytes).
    EXPECT_EQ(px[0 * 4 + 2], 255);
    EXPECT_EQ(px[2 * 4 + 1], 255);
    EXPECT_EQ(px[4 * 4 + 0], 255);
    EXPECT_EQ(px[1 * 4 + 0] | px[1 * 4 + 1] | px[1 * 4 + 2], 0);
    context->ExecuteCommandList(nullptr);
    for (eReferenced* r : std::initializer_list<eReferenced*>{ivs, ips, vb0, vb1, ib, colour})
        r->Release();
}

TEST_F(GlPipeline, UnorderedAccessClearsAndRegionCopies)
{
    eHwTexture* uav = nullptr;
    ASSERT_TRUE(device->CreateTexture(4, 4, 1, 0, HWFMT_A8R8G8B8, 1, &uav, false, true));
    const float value[4] = {1.0f, 0.5f, 0.25f, 1.0f};  // red, green, blue, alpha
    context->ClearUnorderedAccess(uav, false, value);
    uint32_t pitch = 0;
    auto px = RenderTest::ReadPixels(device, uav, pitch);
    // Engine format 1 reads back in BGRA order: every component lands in its own channel.
    EXPECT_EQ(px[0], 63);
    EXPECT_EQ(px[1], 127);
    EXPECT_EQ(px[2], 255);
    EXPECT_EQ(px[3], 255);

    eHwSurface* source = uav->GetSurface(0, 0);
    eHwSurface* destination = nullptr;
    device->CreateRenderTarget(8, 8, HWFMT_A8R8G8B8, 0, false, &destination);
    context->SetRenderTarget(0, destination);
    const float black[4] = {0, 0, 0, 0};
    context->Clear(1, black, 1, 0);
    context->SetRenderTarget(0, nullptr);
    const eHwRect rect{1, 1, 3, 3};
    const eHwPoint at{5, 6};
    context->CopySurfaceRegion(source, &rect, destination, &at);
    px = RenderTest::ReadPixels(device, destination, pitch);
    EXPECT_EQ(px[6 * pitch + 5 * 4 + 2], 255);
    EXPECT_EQ(px[7 * pitch + 6 * 4 + 2], 255);
    EXPECT_EQ(px[5 * pitch + 5 * 4 + 2], 0);
    EXPECT_EQ(px[6 * pitch + 4 * 4 + 2], 0);

    // Staging texture: a copy, then a map at a point.
    eHwTexture* staging = nullptr;
    ASSERT_TRUE(device->CreateTexture(8, 8, 1, 1, HWFMT_A8R8G8B8, 2, &staging, false, false));
    context->CopyResource(destination, staging);
    eHwMappedSurface mapped;
    const eHwPoint point{5, 6};
    ASSERT_TRUE(context->MapSurface(staging, mapped, &point, HWMAP_READ));
    EXPECT_EQ(mapped.rowPitch, 32u);
    EXPECT_EQ(static_cast<uint8_t*>(mapped.data)[2], 255);
    context->Unmap(staging);
    for (eReferenced* r : std::initializer_list<eReferenced*>{uav, source, destination, staging})
        r->Release();
}

TEST_F(GlPipeline, ResetRebuildsTheBackBufferOnlyWhenSomethingChanged)
{
    // The surfaces are kept until the end, so that a rebuilt buffer cannot reuse the old one's memory.
    std::vector<eHwSurface*> kept;
    auto backBufferCore = [&] {
        auto* s = static_cast<eHwSurface*>(device->GetSurface(2));
        kept.push_back(s);
        return TextureCoreOf(s);
    };
    eHwDeviceSettings settings;
    settings.width = settings.height = 64;
    device->Reset(settings);
    eTextureCore* before = backBufferCore();
    testing::internal::CaptureStderr();
    device->Reset(settings);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("eDx11Device::Reset"), std::string::npos)
        << "nothing traced either";
    EXPECT_EQ(backBufferCore(), before) << "identical windowed settings change nothing";
    settings.windowed = false;
    testing::internal::CaptureStderr();
    device->Reset(settings);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("eDx11Device::Reset: 64 x 64"), std::string::npos);
    eTextureCore* fullScreen = backBufferCore();
    EXPECT_NE(fullScreen, before);
    device->Reset(settings);
    EXPECT_NE(backBufferCore(), fullScreen) << "full screen always rebuilds";
    settings.windowed = true;
    device->Reset(settings);
    for (auto* s : kept)
        device->ReleaseSurface(2, s);
}

TEST_F(GlPipeline, ForgettingTheStateAlsoUnbindsWhatTheDeviceHeld)
{
    // A geometry shader that emits nothing hides every draw while it is bound.
    const char* source = R"(
struct VSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
[maxvertexcount(3)]
void GSNothing(triangle VSOut input[3], inout TriangleStream<VSOut> stream) {}
)";
    auto code = RenderTest::CompileOrFail(device, source, "GSNothing", "gs_5_0");
    ASSERT_FALSE(code.empty());
    eHwShaderGeometry* gs = device->CreateShaderGeometry(code.data(), code.size());
    auto* white = RenderTest::Pixel(device, kQuadShader, "PSWhite");
    eHwSurface* colour = nullptr;
    device->CreateRenderTarget(4, 4, HWFMT_A8R8G8B8, 0, false, &colour);
    context->SetRenderTarget(0, colour);
    const float black[4] = {0, 0, 0, 1};
    context->Clear(1, black, 1, 0);
    context->SetShaderGeometry(gs);
    DrawQuad(colour, nullptr, white, 4, 4, depthOff);
    uint32_t pitch = 0;
    EXPECT_EQ(RenderTest::ReadPixels(device, colour, pitch)[0], 0) << "the geometry shader hides the quad";
    context->ExecuteCommandList(nullptr);  // forget: no geometry shader recorded any more
    DrawQuad(colour, nullptr, white, 4, 4, depthOff);
    EXPECT_EQ(RenderTest::ReadPixels(device, colour, pitch)[0], 255);
    gs->Release();
    white->Release();
    colour->Release();
}

TEST_F(GlPipeline, DepthStateAndDepthBiasAsTheDescriptionsSay)
{
    eHwSurface* colour = nullptr;
    eHwSurface* depth = nullptr;
    device->CreateRenderTarget(4, 4, HWFMT_A8R8G8B8, 0, false, &colour);
    device->CreateDepthStencilSurface(4, 4, HWFMT_D24S8, 0, &depth);
    auto* white = RenderTest::Pixel(device, kQuadShader, "PSWhite");
    // States are bound without a reference: each stays alive to the end, so no new one takes its address.
    std::vector<eHwStateRasterizer*> states;
    auto depthAfter = [&](eHwStateDepthStencil* state, float bias) {
        eHwRasterizerDesc rd;
        rd.depthBias = bias;
        eHwStateRasterizer* raster = device->CreateStateRasterizer(rd);
        states.push_back(raster);
        context->SetRenderTarget(0, colour);
        context->SetDepthStencil(depth);
        const float black[4] = {0, 0, 0, 1};
        context->Clear(3, black, 1.0f, 0);
        context->SetStateRasterizer(raster);
        context->SetShaderVertex(vs);
        context->SetShaderPixel(white);
        context->SetStateDepthStencil(state);
        context->SetViewport({0, 0, 4, 4, 0, 1});
        context->Draw(HWPRIM_TRIANGLELIST, 0, 1);
        uint32_t pitch = 0;
        auto px = RenderTest::ReadPixels(device, depth, pitch);
        uint32_t packed = 0;
        std::memcpy(&packed, &px[pitch + 4], 4);
        return packed >> 8;  // 24 bits of depth above 8 of stencil
    };
    eHwDepthStencilDesc noTest;
    noTest.depthFunction = 0;
    noTest.depthWrite = true;  // without a test nothing is written either
    eHwStateDepthStencil* off = device->CreateStateDepthStencil(noTest);
    EXPECT_EQ(depthAfter(off, 0), 0xFFFFFFu);
    uint32_t plain = depthAfter(depthWrite, 0);
    EXPECT_NEAR(double(plain), 0.25 * 0xFFFFFF, 1.0);
    uint32_t one = depthAfter(depthWrite, 100.0f);
    uint32_t truncated = depthAfter(depthWrite, 100.9f);
    EXPECT_GT(one, plain);
    EXPECT_EQ(truncated, one) << "the bias is an integer: 1.9 counts as 1";
    context->SetStateRasterizer(nullptr);
    context->Draw(HWPRIM_TRIANGLELIST, 0, 0);
    for (auto* r : states)
        r->Release();
    off->Release();
    white->Release();
    colour->Release();
    depth->Release();
}

namespace
{
    const char* const kStateShader = R"(
struct VSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
Texture2D g_Two : register(t0);
SamplerState g_Sampler : register(s0);
Texture2D g_Depth : register(t1);
SamplerComparisonState g_Compare : register(s1);
float4 PSBlendSource(VSOut i) : SV_Target { return float4(0.5, 0.25, 1.0, 0.75); }
// The left pixel samples just before the texture, the right one well past its end.
float4 PSAddress(VSOut i) : SV_Target
{
    float u = i.pos.x < 1 ? -0.25 : 1.75;
    return g_Two.SampleLevel(g_Sampler, float2(u, 0.5), 0);
}
float4 PSBetweenTexels(VSOut i) : SV_Target { return g_Two.SampleLevel(g_Sampler, float2(0.5, 0.5), 0); }
float4 PSCompare(VSOut i) : SV_Target
{
    return float4(g_Depth.SampleCmpLevelZero(g_Compare, float2(0.5, 0.5), 0.25), 0, 0, 1);
}
)";

    uint8_t Unorm(float v)
    {
        return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    }
}

// Blending with the source (0.5, 0.25, 1, 0.75) over the cleared target (0.25, 0.5, 0.5, 0.5).
TEST_F(GlPipeline, BlendOperationsFactorsAndWriteMaskAsTheDescriptionsSay)
{
    eHwSurface* colour = nullptr;
    device->CreateRenderTarget(4, 4, HWFMT_A8R8G8B8, 0, false, &colour);
    auto* source = RenderTest::Pixel(device, kStateShader, "PSBlendSource");
    const float d[4] = {0.25f, 0.5f, 0.5f, 0.5f};
    struct eCase
    {
        const char* what;
        eHwBlendDesc desc;
        uint32_t mask;
        float expected[4];
    };
    const eCase cases[] = {
        {"off", {0, 1, 1}, 0xF, {0.5f, 0.25f, 1.0f, 0.75f}},
        {"add", {1, 1, 1}, 0xF, {0.75f, 0.75f, 1.0f, 1.0f}},
        {"subtract", {2, 1, 1}, 0xF, {0.25f, 0.0f, 0.5f, 0.25f}},
        {"minimum", {3, 1, 1}, 0xF, {0.25f, 0.25f, 0.5f, 0.5f}},
        {"maximum", {4, 1, 1}, 0xF, {0.5f, 0.5f, 1.0f, 0.75f}},
        {"reverse subtract", {5, 1, 1}, 0xF, {0.0f, 0.25f, 0.0f, 0.0f}},
        {"unknown operation adds", {9, 1, 1}, 0xF, {0.75f, 0.75f, 1.0f, 1.0f}},
        {"source alpha, inverse source alpha", {1, 6, 7}, 0xF, {0.4375f, 0.3125f, 0.875f, 0.6875f}},
        {"source colour is source alpha for alpha", {1, 2, 0}, 0xF, {0.25f, 0.0625f, 1.0f, 0.5625f}},
        {"destination colour, inverse destination colour", {1, 4, 5}, 0xF, {0.3125f, 0.375f, 0.75f, 0.625f}},
        {"unknown factor is zero", {1, 12, 1}, 0xF, {0.25f, 0.5f, 0.5f, 0.5f}},
        {"red only", {0, 1, 0}, 0x1, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"red and alpha; high bits ignored", {0, 1, 0}, 0xF9, {0.5f, 0.5f, 0.5f, 0.75f}},
    };
    // States are bound without a reference: all stay alive to the end, so no new one takes an old address.
    std::vector<eHwStateBlend*> states;
    for (const eCase& c : cases)
    {
        eHwStateBlend* blend = device->CreateStateBlend(c.desc, c.mask);
        states.push_back(blend);
        context->SetRenderTarget(0, colour);
        context->SetDepthStencil(nullptr);
        context->Clear(1, d, 1.0f, 0);
        context->SetStateBlend(blend);
        DrawQuad(colour, nullptr, source, 4, 4, depthOff);
        uint32_t pitch = 0;
        auto px = RenderTest::ReadPixels(device, colour, pitch);
        const uint8_t got[4] = {px[2], px[1], px[0], px[3]};  // BGRA in memory
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(got[i], Unorm(c.expected[i]), 1) << c.what << ", channel " << i;
    }
    context->SetStateBlend(nullptr);
    context->Draw(HWPRIM_TRIANGLELIST, 0, 0);
    for (auto* b : states)
        b->Release();
    source->Release();
    colour->Release();
}

// A two-texel texture, red then green: address modes past both ends, filters between the texels, and
// comparison samplers against a depth of 0.5.
TEST_F(GlPipeline, SamplerAddressModesFiltersAndComparisons)
{
    eHwTexture* two = nullptr;
    const uint8_t texels[8] = {0, 0, 255, 255, 0, 255, 0, 255};
    eHwSubresourceData data{8, texels};
    ASSERT_TRUE(device->CreateTextureEx(2, 1, 1, 1, &data, 0, HWFMT_A8R8G8B8, 1, &two, false, 3, false));
    eHwSurface* colour = nullptr;
    device->CreateRenderTarget(2, 1, HWFMT_A8R8G8B8, 0, false, &colour);
    auto* address = RenderTest::Pixel(device, kStateShader, "PSAddress");
    auto* between = RenderTest::Pixel(device, kStateShader, "PSBetweenTexels");
    auto* compare = RenderTest::Pixel(device, kStateShader, "PSCompare");
    std::vector<eHwStateSampler*> samplers;
    auto draw = [&](eHwShaderPixel* ps, eHwStateSampler* sampler, uint32_t slot) {
        DrawQuad(colour, nullptr, ps, 2, 1, depthOff);
        context->SetSampler(slot, sampler);
        context->Draw(HWPRIM_TRIANGLELIST, 0, 1);
        uint32_t pitch = 0;
        return RenderTest::ReadPixels(device, colour, pitch);
    };
    auto sampler = [&](uint32_t filter, uint32_t addressMode, uint32_t comparison) {
        eHwSamplerDesc sd;
        sd.filter = filter;
        sd.addressU = sd.addressV = sd.addressW = addressMode;
        sd.comparison = comparison;
        sd.maxAnisotropy = 4;
        samplers.push_back(device->CreateStateSampler(sd));
        return samplers.back();
    };
    context->SetTexture(0, two, HWTEXSTAGE_PIXEL);

    struct eAddressCase
    {
        uint32_t mode;
        bool leftRed, rightRed;
    };
    for (const eAddressCase& c : {eAddressCase{0, false, false}, eAddressCase{1, true, false},
                                  eAddressCase{7, true, false}, eAddressCase{2, true, true}})
    {
        auto px = draw(address, sampler(0, c.mode, 1), 0);
        EXPECT_EQ(px[2] == 255, c.leftRed) << "address mode " << c.mode;
        EXPECT_EQ(px[6] == 255, c.rightRed) << "address mode " << c.mode;
        EXPECT_EQ(px[2] + px[1], 255) << "point sampling takes one texel whole, mode " << c.mode;
    }
    struct eFilterCase
    {
        uint32_t filter;
        bool blended;
    };
    for (const eFilterCase& c : {eFilterCase{0, false}, eFilterCase{1, false}, eFilterCase{2, true},
                                 eFilterCase{3, true}, eFilterCase{4, true}, eFilterCase{9, false}})
    {
        auto px = draw(between, sampler(c.filter, 1, 1), 0);
        if (c.blended)
        {
            EXPECT_NEAR(px[2], 128, 2) << "filter " << c.filter;
            EXPECT_NEAR(px[1], 128, 2) << "filter " << c.filter;
        }
        else
            EXPECT_TRUE((px[2] == 255 && px[1] == 0) || (px[2] == 0 && px[1] == 255)) << "filter " << c.filter;
    }
    context->SetTexture(0, nullptr, HWTEXSTAGE_PIXEL);

    eHwTexture* depth = nullptr;
    ASSERT_TRUE(device->CreateTexture(2, 1, 1, HWFLAG_DEPTH_STENCIL, HWFMT_R32T, 1, &depth, false, false));
    eHwSurface* depthSurface = depth->GetSurface(0, 0);
    context->SetRenderTarget(0, nullptr);
    context->SetDepthStencil(depthSurface);
    const float none[4] = {};
    context->Clear(2, none, 0.5f, 0);
    context->SetDepthStencil(nullptr);
    context->SetTexture(1, depth, HWTEXSTAGE_PIXEL);
    struct eCompareCase
    {
        uint32_t filter, comparison;
        bool passes;  // 0.25 against the stored 0.5
    };
    for (const eCompareCase& c : {eCompareCase{0, 3, true}, eCompareCase{4, 3, true}, eCompareCase{3, 3, true}, eCompareCase{2, 3, true}, eCompareCase{0, 5, false},
                                  eCompareCase{0, 7, false}, eCompareCase{0, 8, true}, eCompareCase{0, 0, true},
                                  eCompareCase{2, 6, false}})
    {
        auto px = draw(compare, sampler(c.filter, 1, c.comparison), 1);
        EXPECT_EQ(px[2], c.passes ? 255 : 0) << "filter " << c.filter << ", comparison " << c.comparison;
    }
    context->SetTexture(1, nullptr, HWTEXSTAGE_PIXEL);
    context->Draw(HWPRIM_TRIANGLELIST, 0, 0);
    for (auto* s : samplers)
        s->Release();
    for (eReferenced* r : std::initializer_list<eReferenced*>{two, colour, address, between, compare, depth, depthSurface})
        r->Release();
}

// Block-compressed surfaces are decompressed on the way into an image file.
TEST_F(GlPipeline, CompressedSurfaceSavesAsDecodedPixels)
{
    // One DXT1 block: colour 0 pure red (565), colour 1 black, every index 0.
    const uint8_t block[8] = {0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0};
    eHwSubresourceData data{8, block};
    eHwTexture* t = nullptr;
    ASSERT_TRUE(device->CreateTextureEx(4, 4, 1, 1, &data, 0, HWFMT_DXT1, 1, &t, false, 3, false));
    eHwSurface* surface = t->GetSurface(0, 0);
    void* bytes = nullptr;
    uint64_t size = 0;
    ASSERT_TRUE(context->SaveSurfaceToImage(&bytes, &size, surface, 0, 3, 0));
    auto image = Image::Decode(bytes, size_t(size));
    std::free(bytes);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 4u);
    ASSERT_EQ(image->height, 4u);
    for (size_t i = 0; i < 16; ++i)
    {
        const uint8_t* p = &image->pixels[i * 4];  // BGRA
        EXPECT_EQ(p[0], 0) << i;
        EXPECT_EQ(p[1], 0) << i;
        EXPECT_EQ(p[2], 255) << i;
        EXPECT_EQ(p[3], 255) << i;
    }
    surface->Release();
    t->Release();
}

// Updates of a volume write every depth slice of their box; pixel x of a 4 x 1 target samples slice x.
// Pixel x of a 4 x 1 target shows depth slice x of a four-slice volume.
const char* const kVolumeSliceShader = R"(
struct VSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
Texture3D g_Volume : register(t0);
SamplerState g_Sampler : register(s0);
float4 PSSlice(VSOut i) : SV_Target
{
    return g_Volume.SampleLevel(g_Sampler, float3(0.5, 0.5, (floor(i.pos.x) + 0.5) / 4), 0);
}
)";

TEST_F(GlPipeline, VolumeUpdatesWriteEveryDepthSliceOfTheBox)
{
    const char* const source = kVolumeSliceShader;
    std::vector<uint8_t> zeros(4 * 4 * 4 * 4, 0);
    auto dds = RenderTest::VolumeDds(4, 4, 4, zeros);
    eHwTexture* volume = device->CreateTextureFromMemory(dds.data(), dds.size());
    ASSERT_NE(volume, nullptr);
    ASSERT_EQ(volume->GetDepth(), 4u);
    eHwSurface* colour = nullptr;
    device->CreateRenderTarget(4, 1, HWFMT_A8R8G8B8, 0, false, &colour);
    auto* ps = RenderTest::Pixel(device, source, "PSSlice");
    auto slicesSeen = [&] {
        uint32_t pitch = 0;
        auto px = DrawSampling(volume, colour, ps, 4, 1, pitch);
        return std::vector<uint8_t>{px[0], px[4], px[8], px[12]};
    };
    // The whole volume, slices of 10, 20, 30 and 40, with a padded depth pitch.
    const uint32_t slicePitch = 4 * 16 + 32;
    std::vector<uint8_t> whole(slicePitch * 4, 0xEE);
    for (uint32_t z = 0; z < 4; ++z)
        std::fill_n(whole.begin() + z * slicePitch, 64, uint8_t(10 * (z + 1)));
    eHwUpdateRegion region;
    region.rowPitch = 16;
    region.depthPitch = slicePitch;
    context->UpdateSurface(whole.data(), volume, region);
    EXPECT_EQ(slicesSeen(), (std::vector<uint8_t>{10, 20, 30, 40}));
    // A box over slices 1 and 2 leaves 0 and 3 alone.
    std::vector<uint8_t> middle(2 * 64);
    std::fill_n(middle.begin(), 64, uint8_t(77));
    std::fill_n(middle.begin() + 64, 64, uint8_t(88));
    eHwBox box{0, 0, 1, 4, 4, 3};
    region.box = &box;
    region.depthPitch = 0;  // rows × row pitch
    context->UpdateSurface(middle.data(), volume, region);
    EXPECT_EQ(slicesSeen(), (std::vector<uint8_t>{10, 77, 88, 40}));
    // An empty or inverted box writes nothing (and reads nothing).
    eHwBox inverted{4, 0, 0, 0, 4, 4};
    region.box = &inverted;
    context->UpdateSurface(middle.data(), volume, region);
    EXPECT_EQ(slicesSeen(), (std::vector<uint8_t>{10, 77, 88, 40}));
    EXPECT_EQ(Gl::DebugErrorCount(device), 0u);
    for (eReferenced* r : std::initializer_list<eReferenced*>{volume, colour, ps})
        r->Release();
}

// A volume made from a description has the asked depth, takes its initial data as one block of slices
// per level, and samples as a three-dimensional texture.
TEST_F(GlPipeline, VolumeFromADescriptionHasTheAskedDepth)
{
    std::vector<uint8_t> slices;
    for (uint8_t z = 0; z < 4; ++z)
        slices.insert(slices.end(), 4 * 4 * 4, uint8_t(10 * (z + 1)));
    eHwSubresourceData data{16, slices.data()};
    eHwTexture* volume = nullptr;
    ASSERT_TRUE(device->CreateTextureEx(4, 4, 1, 4, &data, 0, HWFMT_A8R8G8B8, HWUSAGE_DEFAULT, &volume, false,
                                        HWRES_TEXTURE_VOLUME, false));
    EXPECT_EQ(volume->GetType(), uint32_t(HWRES_TEXTURE_VOLUME));
    EXPECT_EQ(volume->GetDepth(), 4u);
    GLint depth = 0, target = 0;
    Gl::RunOnDeviceThread(device, [&] {
        GLuint name = Gl::TextureName(volume);
        glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_DEPTH, &depth);
        glGetTextureParameteriv(name, GL_TEXTURE_TARGET, &target);
    });
    EXPECT_EQ(depth, 4);
    EXPECT_EQ(target, GL_TEXTURE_3D);
    eHwSurface* colour = nullptr;
    device->CreateRenderTarget(4, 1, HWFMT_A8R8G8B8, 0, false, &colour);
    auto* ps = RenderTest::Pixel(device, kVolumeSliceShader, "PSSlice");
    uint32_t pitch = 0;
    auto px = DrawSampling(volume, colour, ps, 4, 1, pitch);
    EXPECT_EQ((std::vector<uint8_t>{px[0], px[4], px[8], px[12]}), (std::vector<uint8_t>{10, 20, 30, 40}));
    EXPECT_EQ(Gl::DebugErrorCount(device), 0u);
    for (eReferenced* r : std::initializer_list<eReferenced*>{volume, colour, ps})
        r->Release();
}

// Back and depth buffers the device cannot make end the program with the buffer's own message.
TEST(GlDeviceInit, BuffersTheDeviceCannotMakeAreFatalWithTheirName)
{
    struct eCase
    {
        uint32_t multisampleKind, colourFormat, depthFormat;
        const char* message;
    };
    const eCase cases[] = {{3, HWFMT_A8R8G8B8, HWFMT_R24G8T, "Failed to create back buffer"},
                           {0, HWFMT_DXT2, HWFMT_R24G8T, "Failed to create back buffer"},
                           {0, HWFMT_A8R8G8B8, HWFMT_UNKNOWN, "Failed to create depth buffer"}};
    for (const eCase& c : cases)
    {
        eHwDeviceSettings settings;
        settings.width = settings.height = 16;
        settings.multisampleKind = c.multisampleKind;
        settings.backBufferFormat = c.colourFormat;
        settings.depthBufferFormat = c.depthFormat;
        // The Direct3D error code ends the process at once (exit code 2), without the fatal-error hook.
        EXPECT_EXIT(CreateRenderDevice("gl45", -1, 0)->Init(settings), testing::ExitedWithCode(2), c.message);
    }
}

// The back buffer exists from Init to Done; after Done the same device can be initialised again.
TEST(GlDeviceInit, BackBufferOnlyBetweenInitAndDone)
{
    std::unique_ptr<eHwDevice> owned = CreateRenderDevice("gl45", -1, 0);
    eHwDevice* device = owned.get();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetSurface(2), nullptr);
    EXPECT_EQ(device->GetImmediateContext(), nullptr);
    eHwDeviceSettings settings;
    settings.width = settings.height = 16;
    for (int round = 0; round < 2; ++round)
    {
        device->Init(settings);
        auto* colour = static_cast<eHwSurface*>(device->GetSurface(2));
        ASSERT_NE(colour, nullptr) << round;
        ASSERT_NE(device->GetImmediateContext(), nullptr);
        const float red[4] = {1, 0, 0, 1};
        device->GetImmediateContext()->SetRenderTarget(0, colour);
        device->GetImmediateContext()->Clear(1, red, 1, 0);
        uint32_t pitch = 0;
        EXPECT_EQ(RenderTest::ReadPixels(device, colour, pitch)[2], 255) << round;
        device->ReleaseSurface(2, colour);
        device->Done();
        EXPECT_EQ(device->GetSurface(2), nullptr) << round;
        EXPECT_EQ(device->GetSurface(3), nullptr) << round;
        EXPECT_EQ(device->GetImmediateContext(), nullptr) << round;
    }
}

// Writes through maps reach the draws recorded after them and never the draws recorded before: a
// discarding map replaces what the next draw reads, a map without overwrite fills a part not yet in use.
TEST_F(GlPipeline, MappedVertexWritesReachOnlyTheDrawsAfterThem)
{
    auto* colourVs = RenderTest::Vertex(device, RenderTest::kColourShader, "VSMain");
    auto* colourPs = RenderTest::Pixel(device, RenderTest::kColourShader, "PSMain");
    eHwVertexFormat format;
    format.elements = {{1, 0, 0, 0, 0, 0}, {6, 2, 0, 8, 0, 0}};  // float2 position, packed BGRA colour
    eHwBufferVertex* vb = nullptr;
    device->CreateVertexBuffer(6 * 12, 1, 0, &vb);  // dynamic, CPU-writable
    eHwSurface* targets[4] = {};
    for (auto*& t : targets)
        device->CreateRenderTarget(4, 4, HWFMT_A8R8G8B8, 0, false, &t);
    // One triangle over the whole target, in one colour (BGRA bytes).
    auto write = [](void* at, const uint8_t (&bgra)[4]) {
        const float positions[3][2] = {{-1, -1}, {-1, 3}, {3, -1}};
        auto* p = static_cast<uint8_t*>(at);
        for (int v = 0; v < 3; ++v, p += 12)
        {
            std::memcpy(p, positions[v], 8);
            std::memcpy(p + 8, bgra, 4);
        }
    };
    auto draw = [&](eHwSurface* target, uint32_t startVertex) {
        context->SetRenderTarget(0, target);
        context->SetDepthStencil(nullptr);
        context->SetViewport({0, 0, 4, 4, 0, 1});
        context->SetShaderVertex(colourVs);
        context->SetShaderPixel(colourPs);
        context->SetVertexFormat(&format);
        context->SetVertexBuffer(vb, 12, 0);
        context->SetStateRasterizer(noCull);
        context->SetStateDepthStencil(depthOff);
        context->Draw(HWPRIM_TRIANGLELIST, startVertex, 1);
    };
    const uint8_t red[4] = {0, 0, 255, 255}, green[4] = {0, 255, 0, 255}, blue[4] = {255, 0, 0, 255};
    write(context->Map(vb, 0, 0, HWMAP_WRITE_DISCARD), red);
    context->Unmap(vb);
    draw(targets[0], 0);
    write(context->Map(vb, 0, 0, HWMAP_WRITE_DISCARD), green);
    context->Unmap(vb);
    draw(targets[1], 0);
    void* second = context->Map(vb, 36, 0, HWMAP_WRITE_NO_OVERWRITE);
    ASSERT_NE(second, nullptr);
    write(second, blue);
    context->Unmap(vb);
    draw(targets[2], 3);
    draw(targets[3], 0);
    const uint8_t* expected[4] = {red, green, blue, green};
    for (int i = 0; i < 4; ++i)
    {
        uint32_t pitch = 0;
        auto px = RenderTest::ReadPixels(device, targets[i], pitch);
        EXPECT_EQ(std::memcmp(&px[pitch + 4], expected[i], 4), 0)
            << "draw " << i << ": " << int(px[pitch + 4]) << " " << int(px[pitch + 5]) << " " << int(px[pitch + 6]);
    }
    context->SetVertexFormat(nullptr);
    context->ExecuteCommandList(nullptr);
    for (auto* t : targets)
        t->Release();
    for (eReferenced* r : std::initializer_list<eReferenced*>{vb, colourVs, colourPs})
        r->Release();
}

// Deferred contexts on different threads may map the same dynamic buffer with discard at the same time:
// each list draws what its own context wrote, whichever unmapped first.
TEST_F(GlPipeline, DeferredContextsMapOneDynamicBufferEachForItself)
{
    auto* colourVs = RenderTest::Vertex(device, RenderTest::kColourShader, "VSMain");
    auto* colourPs = RenderTest::Pixel(device, RenderTest::kColourShader, "PSMain");
    eHwVertexFormat format;
    format.elements = {{1, 0, 0, 0, 0, 0}, {6, 2, 0, 8, 0, 0}};
    eHwBufferVertex* vb = nullptr;
    device->CreateVertexBuffer(3 * 12, 1, 0, &vb);
    eHwSurface* targets[2] = {};
    eHwDeviceContext* deferred[2] = {device->CreateDeferredContext(), device->CreateDeferredContext()};
    for (auto*& t : targets)
        device->CreateRenderTarget(4, 4, HWFMT_A8R8G8B8, 0, false, &t);
    const uint8_t colours[2][4] = {{0, 0, 255, 255}, {0, 255, 0, 255}};
    void* mapped[2] = {deferred[0]->Map(vb, 0, 0, HWMAP_WRITE_DISCARD), deferred[1]->Map(vb, 0, 0, HWMAP_WRITE_DISCARD)};
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_NE(mapped[i], nullptr);
        const float positions[3][2] = {{-1, -1}, {-1, 3}, {3, -1}};
        auto* p = static_cast<uint8_t*>(mapped[i]);
        for (int v = 0; v < 3; ++v, p += 12)
        {
            std::memcpy(p, positions[v], 8);
            std::memcpy(p + 8, colours[i], 4);
        }
    }
    deferred[1]->Unmap(vb);
    deferred[0]->Unmap(vb);
    eHwCommandList* lists[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        eHwDeviceContext* c = deferred[i];
        c->SetRenderTarget(0, targets[i]);
        c->SetDepthStencil(nullptr);
        c->SetViewport({0, 0, 4, 4, 0, 1});
        c->SetShaderVertex(colourVs);
        c->SetShaderPixel(colourPs);
        c->SetVertexFormat(&format);
        c->SetVertexBuffer(vb, 12, 0);
        c->SetStateRasterizer(noCull);
        c->SetStateDepthStencil(depthOff);
        c->Draw(HWPRIM_TRIANGLELIST, 0, 1);
        lists[i] = c->FinishCommandList();
        ASSERT_NE(lists[i], nullptr);
    }
    EXPECT_EQ(deferred[0]->Map(vb, 0, 0, HWMAP_WRITE_NO_OVERWRITE), nullptr) << "a new list begins with a discard";
    for (auto* list : lists)
        context->ExecuteCommandList(list);
    for (int i = 0; i < 2; ++i)
    {
        uint32_t pitch = 0;
        auto px = RenderTest::ReadPixels(device, targets[i], pitch);
        EXPECT_EQ(std::memcmp(&px[pitch + 4], colours[i], 4), 0)
            << "list " << i << ": " << int(px[pitch + 4]) << " " << int(px[pitch + 5]) << " " << int(px[pitch + 6]);
    }
    for (eReferenced* r : std::initializer_list<eReferenced*>{lists[0], lists[1], deferred[0], deferred[1], targets[0],
                                                               targets[1], vb, colourVs, colourPs})
        r->Release();
}

// Declared constants reach the shaders: a pixel-set buffer at slot 1 also feeds the vertex stage, the
// pixel bool set packs four values per register, and RebindConstants puts a declared buffer back after
// a direct binding replaced it.
TEST_F(GlPipeline, DeclaredConstantsReachTheShadersAndRebindRestoresThem)
{
    const char* const source = R"(
struct VSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
cbuffer Shared : register(b1) { float4 g_Offset; };
cbuffer Bools : register(b2) { uint4 g_Bools[2]; };
cbuffer Colour : register(b3) { float4 g_Colour; };
cbuffer Pick : register(b4) { float4 g_Pick; int g_Which; };
cbuffer FloatMatrix : register(b5) { float4x4 g_FloatOnly; };
cbuffer MixedMatrix : register(b6) { float4x4 g_Mixed; int g_Seven; };
VSOut VSShifted(uint id : SV_VertexID)
{
    VSOut o;
    float2 uv = float2((id << 1) & 2, id & 2);
    o.uv = uv;
    o.pos = float4(uv * float2(2, -2) + float2(-1 + g_Offset.x, 1), 0.25, 1);
    return o;
}
float4 PSColour(VSOut i) : SV_Target { return g_Colour; }
float4 PSBool(VSOut i) : SV_Target { return g_Bools[1].x != 0 ? float4(1, 0, 0, 1) : float4(0, 0, 1, 1); }
float4 PSPick(VSOut i) : SV_Target { return g_Which == 7 ? g_Pick : float4(0, 0, 0, 1); }
float4 PSRowFloat(VSOut i) : SV_Target { return g_FloatOnly[0]; }
float4 PSRowMixed(VSOut i) : SV_Target { return g_Seven == 7 ? g_Mixed[0] : float4(0, 0, 0, 1); }
)";
    auto* shifted = RenderTest::Vertex(device, source, "VSShifted");
    auto* colourPs = RenderTest::Pixel(device, source, "PSColour");
    auto* boolPs = RenderTest::Pixel(device, source, "PSBool");
    auto* pickPs = RenderTest::Pixel(device, source, "PSPick");
    auto* rowFloatPs = RenderTest::Pixel(device, source, "PSRowFloat");
    auto* rowMixedPs = RenderTest::Pixel(device, source, "PSRowMixed");
    eHwSurface* target = nullptr;
    device->CreateRenderTarget(4, 4, HWFMT_A8R8G8B8, 0, false, &target);
    device->DeclareConstantsPixel({1, 1});
    device->DeclareConstantsPixelBool({2, 5});
    device->DeclareConstantsPixel({3, 1});
    device->DeclareConstantsPixel({4, 2});
    device->DeclareConstantsPixel({5, 4});
    device->DeclareConstantsPixel({6, 5});
    auto drawn = [&](eHwShaderVertex* vertex, eHwShaderPixel* pixel) {
        context->SetRenderTarget(0, target);
        context->SetDepthStencil(nullptr);
        const float black[4] = {0, 0, 0, 1};
        context->Clear(1, black, 1, 0);
        context->SetViewport({0, 0, 4, 4, 0, 1});
        context->SetShaderVertex(vertex);
        context->SetShaderPixel(pixel);
        context->SetVertexFormat(nullptr);
        context->SetStateRasterizer(noCull);
        context->SetStateDepthStencil(depthOff);
        context->Draw(HWPRIM_TRIANGLELIST, 0, 1);
        uint32_t pitch = 0;
        auto px = RenderTest::ReadPixels(device, target, pitch);
        return std::array<uint8_t, 3>{px[pitch + 6], px[pitch + 5], px[pitch + 4]};  // red, green, blue
    };
    using eRgb = std::array<uint8_t, 3>;
    const float green[4] = {0, 1, 0, 1};
    context->SetConstantsPixel({3, 0}, green, 1);
    EXPECT_EQ(drawn(shifted, colourPs), (eRgb{0, 255, 0}));
    const float away[4] = {2, 0, 0, 0};
    context->SetConstantsPixel({1, 0}, away, 1);
    EXPECT_EQ(drawn(shifted, colourPs), (eRgb{0, 0, 0})) << "slot 1 of the pixel set moved the quad off";
    const float home[4] = {0, 0, 0, 0};
    context->SetConstantsPixel({1, 0}, home, 1);

    EXPECT_EQ(drawn(shifted, boolPs), (eRgb{0, 0, 255}));
    context->SetConstantPixelBool({2, 4}, true);  // the first value of the second register
    EXPECT_EQ(drawn(shifted, boolPs), (eRgb{255, 0, 0}));
    context->SetConstantPixelBool({2, 4}, false);

    // A cbuffer mixing floats and integers: the integer is read from its register's bits.
    float pick[8] = {1, 1, 0, 1, 0, 0, 0, 0};
    const int32_t seven = 7;
    std::memcpy(&pick[4], &seven, 4);
    context->SetConstantsPixel({4, 0}, pick, 2);
    EXPECT_EQ(drawn(shifted, pickPs), (eRgb{255, 255, 0}));

    // Matrices keep the register layout in both kinds of block: register i holds column i, so row 0 is
    // the first component of each register (yellow here; red would mean rows and columns swapped).
    float matrix[20] = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(&matrix[16], &seven, 4);
    context->SetConstantsPixel({5, 0}, matrix, 4);
    context->SetConstantsPixel({6, 0}, matrix, 5);
    EXPECT_EQ(drawn(shifted, rowFloatPs), (eRgb{255, 255, 0}));
    EXPECT_EQ(drawn(shifted, rowMixedPs), (eRgb{255, 255, 0}));

    eHwConstantBuffer* other = device->CreateConstantBuffer(16);
    const float blue[4] = {0, 0, 1, 1};
    context->UpdateBuffer(blue, other, 0, 0);
    context->BindConstantBufferPixel(3, other);
    EXPECT_EQ(drawn(shifted, colourPs), (eRgb{0, 0, 255})) << "a direct binding replaces the declared buffer";
    context->RebindConstants(HWCONST_PIXEL, {3, 2});
    EXPECT_EQ(drawn(shifted, colourPs), (eRgb{0, 0, 255})) << "another register count is another handle";
    context->RebindConstants(HWCONST_PIXEL, {3, 1});
    EXPECT_EQ(drawn(shifted, colourPs), (eRgb{0, 255, 0}));

    context->ExecuteCommandList(nullptr);
    device->RemoveConstantsPixel({1, 0});
    device->RemoveConstantsPixelBool({2, 0});
    device->RemoveConstantsPixel({3, 0});
    device->RemoveConstantsPixel({4, 0});
    device->RemoveConstantsPixel({5, 0});
    device->RemoveConstantsPixel({6, 0});
    for (eReferenced* r :
         std::initializer_list<eReferenced*>{other, target, shifted, colourPs, boolPs, pickPs, rowFloatPs, rowMixedPs})
        r->Release();
}

// Cube faces, array slices and cube-array cubes are sampled where the interface's data order put them:
// pixel x of a 6 x 1 target looks at face, slice or cube x.
TEST_F(GlPipeline, CubesAndArraysSampleTheirFacesAndSlices)
{
    const char* const source = R"(
struct VSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
TextureCube g_Cube : register(t0);
Texture2DArray g_Array : register(t1);
TextureCubeArray g_Cubes : register(t2);
SamplerState g_Sampler : register(s0);
static const float3 kFaces[6] = { float3(1, 0, 0), float3(-1, 0, 0), float3(0, 1, 0),
                                  float3(0, -1, 0), float3(0, 0, 1), float3(0, 0, -1) };
float4 PSCube(VSOut i) : SV_Target { return g_Cube.SampleLevel(g_Sampler, kFaces[int(i.pos.x)], 0); }
float4 PSArray(VSOut i) : SV_Target { return g_Array.SampleLevel(g_Sampler, float3(0.5, 0.5, floor(i.pos.x)), 0); }
float4 PSCubes(VSOut i) : SV_Target
{
    int x = int(i.pos.x);
    return g_Cubes.SampleLevel(g_Sampler, float4(kFaces[x % 6], float(x / 3)), 0);
}
)";
    // Subresource k (slice by slice, one level each) is a 1 x 1 texel of red = 10 * (k + 1).
    auto make = [&](uint32_t slices, uint32_t kind) {
        static uint8_t texels[12][4];
        std::vector<eHwSubresourceData> data;
        for (uint32_t k = 0; k < slices; ++k)
        {
            texels[k][0] = 0, texels[k][1] = 0, texels[k][2] = uint8_t(10 * (k + 1)), texels[k][3] = 255;
            data.push_back({4, texels[k]});
        }
        eHwTexture* t = nullptr;
        EXPECT_TRUE(device->CreateTextureEx(1, 1, 1, slices, data.data(), 0, HWFMT_A8R8G8B8, 1, &t, false, kind, false));
        return t;
    };
    eHwTexture* cube = make(6, HWRES_TEXTURE_CUBE);
    eHwTexture* array = make(6, HWRES_TEXTURE_PLAIN);
    eHwTexture* cubes = make(12, HWRES_TEXTURE_CUBE);
    ASSERT_TRUE(cube && array && cubes);
    eHwSurface* colour = nullptr;
    device->CreateRenderTarget(6, 1, HWFMT_A8R8G8B8, 0, false, &colour);
    auto reds = [&](const char* entry) {
        auto* ps = RenderTest::Pixel(device, source, entry);
        context->SetTexture(0, cube, HWTEXSTAGE_PIXEL);
        context->SetTexture(1, array, HWTEXSTAGE_PIXEL);
        context->SetTexture(2, cubes, HWTEXSTAGE_PIXEL);
        DrawQuad(colour, nullptr, ps, 6, 1, depthOff);
        uint32_t pitch = 0;
        auto px = RenderTest::ReadPixels(device, colour, pitch);
        ps->Release();
        std::vector<int> out;
        for (int x = 0; x < 6; ++x)
            out.push_back(px[x * 4 + 2]);
        return out;
    };
    EXPECT_EQ(reds("PSCube"), (std::vector<int>{10, 20, 30, 40, 50, 60}));
    EXPECT_EQ(reds("PSArray"), (std::vector<int>{10, 20, 30, 40, 50, 60}));
    // Pixels 0-2 look at cube 0 (faces +X, -X, +Y), pixels 3-5 at cube 1 (faces -Y, +Z, -Z).
    EXPECT_EQ(reds("PSCubes"), (std::vector<int>{10, 20, 30, 100, 110, 120}));
    for (uint32_t slot = 0; slot < 3; ++slot)
        context->SetTexture(slot, nullptr, HWTEXSTAGE_PIXEL);
    context->Draw(HWPRIM_TRIANGLELIST, 0, 0);
    for (eReferenced* r : std::initializer_list<eReferenced*>{cube, array, cubes, colour})
        r->Release();
}

// The tessellation and geometry stages draw: a patch of three control points tessellated once, and a
// point the geometry stage turns into a triangle, each covering the whole target.
TEST_F(GlPipeline, TessellationAndGeometryStagesDraw)
{
    const char* const source = R"(
struct ControlPoint { float4 pos : TEXCOORD0; };
ControlPoint VSCorner(uint id : SV_VertexID)
{
    ControlPoint o;
    float2 p = id == 0 ? float2(-1, -1) : id == 1 ? float2(-1, 3) : float2(3, -1);
    o.pos = float4(p, 0.25, 1);
    return o;
}
struct PatchConstants { float edges[3] : SV_TessFactor; float inside : SV_InsideTessFactor; };
PatchConstants HSConstants(InputPatch<ControlPoint, 3> patch)
{
    PatchConstants c;
    c.edges[0] = c.edges[1] = c.edges[2] = 1;
    c.inside = 1;
    return c;
}
[domain("tri")]
[partitioning("integer")]
[outputtopology("triangle_cw")]
[outputcontrolpoints(3)]
[patchconstantfunc("HSConstants")]
ControlPoint HSMain(InputPatch<ControlPoint, 3> patch, uint i : SV_OutputControlPointID) { return patch[i]; }
struct Shaded { float4 pos : SV_Position; float4 col : COLOR0; };
[domain("tri")]
Shaded DSMain(PatchConstants c, float3 at : SV_DomainLocation, const OutputPatch<ControlPoint, 3> patch)
{
    Shaded o;
    o.pos = patch[0].pos * at.x + patch[1].pos * at.y + patch[2].pos * at.z;
    o.col = float4(1, 0, 0, 1);
    return o;
}
[maxvertexcount(3)]
void GSTriangle(point ControlPoint input[1], inout TriangleStream<Shaded> stream)
{
    Shaded o;
    o.col = float4(0, 1, 0, 1);
    o.pos = float4(-1, -1, 0.25, 1); stream.Append(o);
    o.pos = float4(-1, 3, 0.25, 1);  stream.Append(o);
    o.pos = float4(3, -1, 0.25, 1);  stream.Append(o);
}
float4 PSColour(Shaded i) : SV_Target { return i.col; }
)";
    auto compile = [&](const char* entry, const char* profile) {
        auto code = RenderTest::CompileOrFail(device, source, entry, profile);
        return code;
    };
    auto vsCode = compile("VSCorner", "vs_5_0");
    auto hsCode = compile("HSMain", device->GetProfileHull());
    auto dsCode = compile("DSMain", device->GetProfileDomain());
    auto gsCode = compile("GSTriangle", device->GetProfileGeometry());
    ASSERT_FALSE(vsCode.empty() || hsCode.empty() || dsCode.empty() || gsCode.empty());
    eHwShaderVertex* corner = device->CreateShaderVertex(vsCode.data(), vsCode.size());
    eHwShaderHull* hull = device->CreateShaderHull(hsCode.data(), hsCode.size());
    eHwShaderDomain* domain = device->CreateShaderDomain(dsCode.data(), dsCode.size());
    eHwShaderGeometry* geometry = device->CreateShaderGeometry(gsCode.data(), gsCode.size());
    auto* ps = RenderTest::Pixel(device, source, "PSColour");
    eHwSurface* colour = nullptr;
    device->CreateRenderTarget(4, 4, HWFMT_A8R8G8B8, 0, false, &colour);
    eHwBufferIndex* ib = nullptr;
    device->CreateIndexBuffer(6, 0, 0, 1, &ib);
    const uint16_t indices[3] = {0, 1, 2};
    context->UpdateBuffer(indices, ib, 0, 0);
    auto centre = [&] {
        uint32_t pitch = 0;
        auto px = RenderTest::ReadPixels(device, colour, pitch);
        return std::array<uint8_t, 3>{px[2 * pitch + 8 + 2], px[2 * pitch + 8 + 1], px[2 * pitch + 8]};
    };
    using eRgb = std::array<uint8_t, 3>;
    auto begin = [&] {
        context->SetRenderTarget(0, colour);
        context->SetDepthStencil(nullptr);
        const float black[4] = {0, 0, 0, 1};
        context->Clear(1, black, 1, 0);
        context->SetViewport({0, 0, 4, 4, 0, 1});
        context->SetVertexFormat(nullptr);
        context->SetShaderVertex(corner);
        context->SetShaderPixel(ps);
        context->SetStateRasterizer(noCull);
        context->SetStateDepthStencil(depthOff);
    };

    begin();
    context->SetShaderHull(hull);
    context->SetShaderDomain(domain);
    context->SetIndexBuffer(ib, 0);
    context->Draw(HWPRIM_PATCHLIST3, 0, 1);
    EXPECT_EQ(centre(), (eRgb{0, 0, 0})) << "patches drawn without indices draw nothing";
    context->DrawIndexed(HWPRIM_PATCHLIST3, 0, 3, 0, 1);
    EXPECT_EQ(centre(), (eRgb{255, 0, 0})) << "the tessellated patch";
    context->SetShaderHull(nullptr);
    context->SetShaderDomain(nullptr);

    begin();
    context->SetShaderGeometry(geometry);
    context->Draw(HWPRIM_POINTLIST, 0, 1);
    EXPECT_EQ(centre(), (eRgb{0, 255, 0})) << "the geometry stage's triangle";
    context->SetShaderGeometry(nullptr);
    context->Draw(HWPRIM_TRIANGLELIST, 0, 0);

    EXPECT_EQ(Gl::DebugErrorCount(device), 0u);
    for (eReferenced* r : std::initializer_list<eReferenced*>{corner, hull, domain, geometry, ps, colour, ib})
        r->Release();
}

// Resources are created and released on loading threads while the render thread draws with them.
TEST_F(GlPipeline, ResourcesCreatedOnOtherThreadsDrawAtOnce)
{
    eHwSurface* colour = nullptr;
    device->CreateRenderTarget(4, 4, HWFMT_A8R8G8B8, 0, false, &colour);
    auto* copy = RenderTest::Pixel(device, kQuadShader, "PSCopy");
    constexpr int kThreads = 3, kEach = 20;
    std::vector<eHwTexture*> made(kThreads * kEach, nullptr);
    std::vector<std::thread> loaders;
    for (int t = 0; t < kThreads; ++t)
        loaders.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
            {
                int n = t * kEach + i;
                std::vector<uint8_t> texels(4 * 4 * 4);
                for (size_t b = 0; b < texels.size(); b += 4)
                    texels[b] = 0, texels[b + 1] = uint8_t(n), texels[b + 2] = uint8_t(255 - n), texels[b + 3] = 255;
                eHwSubresourceData data{16, texels.data()};
                eHwTexture* texture = nullptr;
                device->CreateTextureEx(4, 4, 1, 1, &data, 0, HWFMT_A8R8G8B8, 1, &texture, false, 3, false);
                // A scratch texture made and dropped on this thread as well.
                eHwTexture* scratch = nullptr;
                device->CreateTexture(8, 8, 1, 0, HWFMT_R32F, 1, &scratch, false, false);
                scratch->Release();
                made[size_t(n)] = texture;
            }
        });
    for (auto& l : loaders)
        l.join();
    for (size_t n = 0; n < made.size(); ++n)
    {
        ASSERT_NE(made[n], nullptr);
        context->SetTexture(0, made[n], HWTEXSTAGE_PIXEL);
        DrawQuad(colour, nullptr, copy, 4, 4, depthOff);
        uint32_t pitch = 0;
        auto px = RenderTest::ReadPixels(device, colour, pitch);
        EXPECT_EQ(px[1], uint8_t(n)) << n;
        EXPECT_EQ(px[2], uint8_t(255 - n)) << n;
    }
    context->SetTexture(0, nullptr, HWTEXSTAGE_PIXEL);
    context->Draw(HWPRIM_TRIANGLELIST, 0, 0);
    // Released on other threads than the one that drew with them.
    std::thread releaser([&] {
        for (auto* t : made)
            t->Release();
    });
    releaser.join();
    EXPECT_EQ(Gl::DebugErrorCount(device), 0u);
    copy->Release();
    colour->Release();
}

// A texture with the multisample flag takes the device's sample count; shaders read its samples.
TEST(GlDeviceInit, MultisampledTexturesFollowTheDeviceSetting)
{
    std::unique_ptr<eHwDevice> owned = CreateRenderDevice("gl45", -1, 0);
    eHwDevice* device = owned.get();
    ASSERT_NE(device, nullptr);
    eHwDeviceSettings settings;
    settings.width = settings.height = 16;
    settings.multisampleKind = 2;  // four samples
    device->Init(settings);
    eHwDeviceContext* context = device->GetImmediateContext();
    eHwTexture* msaa = nullptr;
    ASSERT_TRUE(device->CreateTexture(4, 4, 1, HWFLAG_RENDER_TARGET | HWFLAG_MULTISAMPLED, HWFMT_A8R8G8B8, 1, &msaa,
                                      false, false));
    eHwSurfaceDesc d;
    msaa->GetLevelDesc(0, d);
    EXPECT_EQ(d.multisampleKind, 2u);
    EXPECT_EQ(d.targetFlags, 0x100u);
    eHwSurface* msaaSurface = msaa->GetSurface(0, 0);
    eHwSurface* plain = nullptr;
    device->CreateRenderTarget(4, 4, HWFMT_A8R8G8B8, 0, false, &plain);
    const char* const source = R"(
struct VSOut { float4 pos : SV_Position; };
VSOut VSQuad(uint id : SV_VertexID)
{
    VSOut o;
    float2 uv = float2((id << 1) & 2, id & 2);
    o.pos = float4(uv * float2(2, -2) + float2(-1, 1), 0.5, 1);
    return o;
}
Texture2DMS<float4> g_Samples : register(t0);
float4 PSLastSample(VSOut i) : SV_Target { return g_Samples.Load(int2(i.pos.xy), 3); }
)";
    auto* vs = RenderTest::Vertex(device, source, "VSQuad");
    auto* ps = RenderTest::Pixel(device, source, "PSLastSample");
    eHwRasterizerDesc rd;
    eHwStateRasterizer* noCull = device->CreateStateRasterizer(rd);
    eHwDepthStencilDesc dd;
    eHwStateDepthStencil* depthOff = device->CreateStateDepthStencil(dd);
    context->SetRenderTarget(0, msaaSurface);
    const float teal[4] = {0, 0.5f, 0.5f, 1};
    context->Clear(1, teal, 1, 0);
    context->SetRenderTarget(0, plain);
    context->SetTexture(0, msaa, HWTEXSTAGE_PIXEL);
    context->SetViewport({0, 0, 4, 4, 0, 1});
    context->SetShaderVertex(vs);
    context->SetShaderPixel(ps);
    context->SetStateRasterizer(noCull);
    context->SetStateDepthStencil(depthOff);
    context->Draw(HWPRIM_TRIANGLELIST, 0, 1);
    uint32_t pitch = 0;
    auto px = RenderTest::ReadPixels(device, plain, pitch);
    EXPECT_EQ(px[0], 128);
    EXPECT_EQ(px[1], 128);
    EXPECT_EQ(px[2], 0);
    EXPECT_EQ(Gl::DebugErrorCount(device), 0u);
    context->ExecuteCommandList(nullptr);
    for (eReferenced* r : std::initializer_list<eReferenced*>{msaa, msaaSurface, plain, vs, ps, noCull, depthOff})
        r->Release();
}
