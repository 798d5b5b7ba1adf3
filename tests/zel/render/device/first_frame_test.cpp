// The first frame: a lit, textured cube drawn through the interface into a 256 x 256 target and compared
// with a stored image. The stored image records the GL_RENDERER it was made with; on another renderer the
// comparison is skipped (rasterisers differ in the last bits). KOLVARN_UPDATE_GOLDENS=1 rewrites it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "render_fixture.h"
#include "support/temp_tree.h"
#include "zel/render/device/first_frame.h"
#include "zel/render/device/gl_device.h"
#include "zel/render/device/image_codecs.h"

using namespace Render;

namespace
{
    const std::string kGoldenDir = std::string(KOLVARN_SOURCE_DIR) + "/tests/zel/render/device/golden/";

    std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string ShaderSource()
    {
        return ReadFile((KvTest::GameData() / "resource/shader/first_frame.hlsl").string());
    }

    std::vector<uint8_t> Frame(eHwDevice* device, eFirstFrame& scene)
    {
        uint32_t pitch = 0;
        auto px = RenderTest::ReadPixels(device, scene.Target(), pitch);
        EXPECT_EQ(pitch, 256u * 4);
        return px;
    }

    // Share of pixels whose channels all lie within the tolerance, and the PSNR over all channels.
    void Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance, double& within,
                 double& psnr)
    {
        size_t good = 0;
        double squared = 0;
        for (size_t i = 0; i < a.size(); i += 4)
        {
            bool ok = true;
            for (size_t c = 0; c < 3; ++c)
            {
                int d = int(a[i + c]) - int(b[i + c]);
                squared += double(d * d);
                ok = ok && std::abs(d) <= tolerance;
            }
            good += ok;
        }
        within = double(good) / double(a.size() / 4);
        double mse = squared / double(a.size() / 4 * 3);
        psnr = mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
    }
}

TEST(FirstFrame, MatchesTheStoredImage)
{
    eHwDevice* device = RenderTest::Device("gl45");
    eFirstFrame scene(device, ShaderSource());
    ASSERT_TRUE(scene.ok) << scene.error;
    scene.Draw(device->GetImmediateContext(), 0.7f);
    auto frame = Frame(device, scene);
    EXPECT_EQ(Gl::DebugErrorCount(device), 0u);

    // The background and a lit face both show: a clear that covered everything would pass a weaker test.
    EXPECT_EQ(frame[0], uint8_t(0.15f * 255 + 0.5f)) << "top-left pixel is the clear colour";
    size_t lit = 0;
    for (size_t i = 0; i < frame.size(); i += 4)
        lit += frame[i + 2] > 100;
    EXPECT_GT(lit, 256u * 256 / 10);

    std::string renderer = Gl::RendererOf(device);
    if (std::getenv("KOLVARN_UPDATE_GOLDENS"))
    {
        Image::eBgraImage image{256, 256, frame};
        std::string error;
        auto png = Image::Encode(image, Image::CONTAINER_PNG, true, error);
        std::ofstream(kGoldenDir + "first_frame.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        std::ofstream(kGoldenDir + "first_frame.renderer") << renderer << "\n";
    }
    std::string recorded = ReadFile(kGoldenDir + "first_frame.renderer");
    while (!recorded.empty() && (recorded.back() == '\n' || recorded.back() == '\r'))
        recorded.pop_back();
    if (recorded != renderer)
        GTEST_SKIP() << "the stored image was made on \"" << recorded << "\", this is \"" << renderer << "\"";
    std::string png = ReadFile(kGoldenDir + "first_frame.png");
    auto golden = Image::Decode(png.data(), png.size());
    ASSERT_TRUE(golden);
    ASSERT_EQ(golden->pixels.size(), frame.size());
    double within = 0, psnr = 0;
    Compare(frame, golden->pixels, 8, within, psnr);
    EXPECT_GE(within, 0.995);
    EXPECT_GE(psnr, 35.0);
}

TEST(FirstFrame, CommandListGivesTheSameImageAsTheImmediateContext)
{
    eHwDevice* device = RenderTest::Device("gl45");
    eFirstFrame scene(device, ShaderSource());
    ASSERT_TRUE(scene.ok) << scene.error;
    scene.Draw(device->GetImmediateContext(), 1.3f, 9);
    auto immediate = Frame(device, scene);

    eHwCommandList* list = nullptr;
    std::thread worker([&] {
        eHwDeviceContext* deferred = device->CreateDeferredContext();
        scene.Draw(deferred, 1.3f, 9);
        list = deferred->FinishCommandList();
        deferred->Release();
    });
    worker.join();
    const float black[4] = {0, 0, 0, 0};
    auto* context = device->GetImmediateContext();
    context->SetRenderTarget(0, scene.Target());
    context->Clear(1, black, 1, 0);
    context->ExecuteCommandList(list);
    list->Release();
    auto replayed = Frame(device, scene);
    EXPECT_EQ(replayed, immediate);

    // The PNG encoder keeps the pixels exactly.
    void* data = nullptr;
    uint64_t size = 0;
    ASSERT_TRUE(context->SaveSurfaceToImage(&data, &size, scene.Target(), 0, 3, 0));
    auto decoded = Image::Decode(data, size_t(size));
    std::free(data);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixels, immediate);
}

TEST(FirstFrame, DrawsWithoutADisplayOnTheNullDevice)
{
    eHwDevice* device = RenderTest::Device("null");
    eFirstFrame scene(device, ShaderSource());
    ASSERT_TRUE(scene.ok) << scene.error;
    auto* context = static_cast<eHwDeviceContext*>(device->GetImmediateContext());
    scene.Draw(context, 0.0f, 4);
    uint32_t pitch = 0;
    auto px = RenderTest::ReadPixels(device, scene.Target(), pitch);
    EXPECT_EQ(px.size(), 256u * 256 * 4);
}
