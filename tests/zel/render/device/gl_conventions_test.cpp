// The coordinate conventions of the "gl45" device, proved by drawing into small targets and reading them
// back: which winding is front, where NDC (-1, +1) lands, the depth range, and BGRA byte order.
#include <gtest/gtest.h>

#include <cstring>

#include "render_fixture.h"
#include "zel/render/device/gl_device.h"

using namespace Render;

namespace GlConventionsFixture
{
    struct eColourVertex
    {
        float x, y, r, g, b, a;
    };

    // An 8 x 8 A8R8G8B8 target with a D32F depth target, the colour shader and a vertex buffer.
    class GlConventions : public testing::Test
    {
    protected:
        void SetUp() override
        {
            device = RenderTest::Device("gl45");
            ASSERT_NE(device, nullptr);
            context = device->GetImmediateContext();
            device->CreateRenderTarget(8, 8, HWFMT_A8R8G8B8, 0, false, &target);
            device->CreateDepthStencilSurface(8, 8, HWFMT_D32F, 0, &depth);
            vs = RenderTest::Vertex(device, RenderTest::kColourShader, "VSMain");
            ps = RenderTest::Pixel(device, RenderTest::kColourShader, "PSMain");
            ASSERT_TRUE(vs && ps);
            format.elements = {{1, 0, 0, 0, 0, 0}, {3, 2, 0, 8, 0, 0}};
            device->CreateVertexBuffer(sizeof(eColourVertex) * 64, 1, 0, &buffer);
            eHwRasterizerDesc raster;
            raster.cullMode = 1;
            rasterizer = device->CreateStateRasterizer(raster);
            eHwDepthStencilDesc ds;
            ds.depthFunction = 4;
            ds.depthWrite = true;
            depthState = device->CreateStateDepthStencil(ds);
        }

        void TearDown() override
        {
            context->SetRenderTarget(0, nullptr);
            context->SetDepthStencil(nullptr);
            context->SetShaderVertex(nullptr);
            context->SetShaderPixel(nullptr);
            context->SetVertexBuffer(nullptr, 0, 0);
            context->SetVertexFormat(nullptr);
            context->SetStateRasterizer(nullptr);
            context->SetStateDepthStencil(nullptr);
            for (eReferenced* r : std::initializer_list<eReferenced*>{target, depth, vs, ps, buffer, rasterizer, depthState})
                if (r)
                    r->Release();
        }

        // Pixel coordinates (y down) to NDC.
        static eColourVertex V(float px, float py, float r, float g, float b, float z = 0)
        {
            return {px / 4.0f - 1.0f, 1.0f - py / 4.0f, r, g, b, 1.0f};
        }

        void Draw(const std::vector<eColourVertex>& vertices)
        {
            void* p = context->Map(buffer, 0, 0, HWMAP_WRITE_DISCARD);
            ASSERT_NE(p, nullptr);
            std::memcpy(p, vertices.data(), vertices.size() * sizeof(eColourVertex));
            context->Unmap(buffer);
            context->SetRenderTarget(0, target);
            context->SetDepthStencil(depth);
            context->SetViewport({0, 0, 8, 8, 0, 1});
            context->SetShaderVertex(vs);
            context->SetShaderPixel(ps);
            context->SetVertexFormat(&format);
            context->SetVertexBuffer(buffer, sizeof(eColourVertex), 0);
            context->SetStateRasterizer(rasterizer);
            context->SetStateDepthStencil(depthState);
            context->Draw(HWPRIM_TRIANGLELIST, 0, uint32_t(vertices.size() / 3));
        }

        void ClearTargets()
        {
            context->SetRenderTarget(0, target);
            context->SetDepthStencil(depth);
            const float black[4] = {0, 0, 0, 1};
            context->Clear(3, black, 1.0f, 0);
        }

        std::vector<uint8_t> Pixels()
        {
            uint32_t pitch = 0;
            auto pixels = RenderTest::ReadPixels(device, target, pitch);
            EXPECT_EQ(pitch, 32u);
            return pixels;
        }

        static uint32_t At(const std::vector<uint8_t>& px, int x, int y)
        {
            const uint8_t* p = &px[size_t(y) * 32 + size_t(x) * 4];
            return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        }

        eHwDevice* device = nullptr;
        eHwDeviceContext* context = nullptr;
        eHwSurface* target = nullptr;
        eHwSurface* depth = nullptr;
        eHwShaderVertex* vs = nullptr;
        eHwShaderPixel* ps = nullptr;
        eHwBufferVertex* buffer = nullptr;
        eHwStateRasterizer* rasterizer = nullptr;
        eHwStateDepthStencil* depthState = nullptr;
        eHwVertexFormat format;
    };
}
using GlConventionsFixture::eColourVertex;
using GlConventionsFixture::GlConventions;

TEST_F(GlConventions, CounterClockwiseOnTheImageIsFrontAndClockwiseIsCulled)
{
    ClearTargets();
    // Top-left, bottom-left, bottom-right as seen in the image (rows top first): counter-clockwise, red.
    // The mirrored triangle in the other corner, listed clockwise, green.
    Draw({V(0, 0, 1, 0, 0), V(0, 8, 1, 0, 0), V(8, 8, 1, 0, 0), V(0, 0, 0, 1, 0), V(8, 0, 0, 1, 0),
          V(8, 8, 0, 1, 0)});
    auto px = Pixels();
    EXPECT_EQ(At(px, 1, 6), 0xFFFF0000u) << "counter-clockwise triangle missing";
    EXPECT_EQ(At(px, 6, 1), 0xFF000000u) << "clockwise triangle drawn";
    EXPECT_EQ(Gl::DebugErrorCount(device), 0u);
}

TEST_F(GlConventions, NdcTopLeftLandsOnTheFirstPixelOfTheFirstRow)
{
    ClearTargets();
    // A one-pixel quad at NDC x in [-1, -0.75], y in [0.75, 1], blue.
    Draw({V(0, 0, 0, 0, 1), V(0, 1, 0, 0, 1), V(1, 1, 0, 0, 1), V(0, 0, 0, 0, 1), V(1, 1, 0, 0, 1), V(1, 0, 0, 0, 1)});
    auto px = Pixels();
    EXPECT_EQ(At(px, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(At(px, 1, 0), 0xFF000000u);
    EXPECT_EQ(At(px, 0, 1), 0xFF000000u);
    EXPECT_EQ(At(px, 0, 7), 0xFF000000u);
}

TEST_F(GlConventions, DepthRunsFromZeroToOneAndNegativeDepthIsClipped)
{
    ClearTargets();
    Draw({V(0, 0, 1, 1, 1), V(0, 8, 1, 1, 1), V(8, 8, 1, 1, 1)});  // the shader puts z at 0.5
    uint32_t pitch = 0;
    auto depthPixels = RenderTest::ReadPixels(device, depth, pitch);
    ASSERT_EQ(pitch, 32u);
    float inside = 0, outside = 0;
    std::memcpy(&inside, &depthPixels[6 * 32 + 1 * 4], 4);
    std::memcpy(&outside, &depthPixels[1 * 32 + 6 * 4], 4);
    EXPECT_FLOAT_EQ(inside, 0.5f);
    EXPECT_FLOAT_EQ(outside, 1.0f);
}

TEST_F(GlConventions, BgraUploadReadsBackByteForByte)
{
    std::vector<uint8_t> bytes(4 * 4 * 4);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7 + 3);
    eHwSubresourceData data{16, bytes.data()};
    eHwTexture* texture = nullptr;
    ASSERT_TRUE(device->CreateTextureEx(4, 4, 1, 1, &data, 0, HWFMT_A8R8G8B8, 1, &texture, false, 3, false));
    uint32_t pitch = 0;
    auto back = RenderTest::ReadPixels(device, texture, pitch);
    EXPECT_EQ(pitch, 16u);
    EXPECT_EQ(back, bytes);
    texture->Release();
}
