// The device half of the interface on both devices: type codes, descriptions, creation rules, maps,
// queries, surfaces, display modes, the registry, DDS and image encoding.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "base/crash_dump.h"
#include "render_fixture.h"
#include "text/hash.h"
#include "zel/render/device/device_common.h"
#include "zel/render/device/adapters.h"
#include "zel/render/device/gl_device.h"
#include "zel/render/device/image_codecs.h"

using namespace Render;

namespace HwDeviceFixture
{
    class HwDevice : public testing::TestWithParam<const char*>
    {
    protected:
        void SetUp() override
        {
            device = RenderTest::Device(GetParam());
            ASSERT_NE(device, nullptr);
            context = device->GetImmediateContext();
        }
        eHwDevice* device = nullptr;
        eHwDeviceContext* context = nullptr;
    };
}
using HwDeviceFixture::HwDevice;

TEST(RenderDeviceRegistry, NamesAreFoundWithoutRegardToCase)
{
    EXPECT_EQ(CreateRenderDevice("dx11", -1, 0), nullptr);
    EXPECT_EQ(CreateRenderDevice("", -1, 0), nullptr);
    std::unique_ptr<eHwDevice> device = CreateRenderDevice("NULL", -1, 0);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetDescription(), "[TRV] ZEL Null Renderer");
    EXPECT_EQ(device->GetSurface(2), nullptr) << "no back buffer before Init";
    eHwDevice* saved = RenderDevice;
    RenderDevice = device.get();
    device.reset();
    EXPECT_EQ(RenderDevice, nullptr) << "the global device is gone with it";
    RenderDevice = saved;
}

TEST_P(HwDevice, EachThreadDrawsWithItsBoundContextOrTheImmediateOne)
{
    eHwDevice* saved = RenderDevice;
    RenderDevice = nullptr;
    EXPECT_EQ(CurrentDeviceContext(), nullptr) << "no device, no context";
    RenderDevice = device;
    EXPECT_EQ(CurrentDeviceContext(), context);
    eHwDeviceContext* deferred = device->CreateDeferredContext();
    eHwDeviceContext* seenByWorker = nullptr;
    std::thread worker([&] {
        BindDeviceContextToThread(deferred);
        seenByWorker = CurrentDeviceContext();
    });
    worker.join();
    EXPECT_EQ(seenByWorker, deferred);
    EXPECT_EQ(CurrentDeviceContext(), context) << "a binding belongs to its own thread";
    BindDeviceContextToThread(deferred);
    EXPECT_EQ(CurrentDeviceContext(), deferred);
    BindDeviceContextToThread(nullptr);
    EXPECT_EQ(CurrentDeviceContext(), context);
    deferred->Release();
    RenderDevice = saved;
}

TEST_P(HwDevice, ResourceTypeCodesAndSizes)
{
    eHwTexture* plain = nullptr;
    eHwTexture* cube = nullptr;
    eHwTexture* volume = nullptr;
    eHwTexture* array = nullptr;
    ASSERT_TRUE(device->CreateTextureEx(8, 8, 1, 1, nullptr, 0, HWFMT_A8R8G8B8, 1, &plain, false, 3, false));
    ASSERT_TRUE(device->CreateTextureEx(8, 8, 1, 6, nullptr, 0, HWFMT_A8R8G8B8, 1, &cube, false, 4, false));
    ASSERT_TRUE(device->CreateTextureEx(8, 8, 1, 4, nullptr, 0, HWFMT_A8R8G8B8, 1, &volume, false, 5, false));
    ASSERT_TRUE(device->CreateTextureArray(8, 8, 1, 3, 0, HWFMT_A8R8G8B8, 1, &array, false, false));
    eHwBufferVertex* vb = nullptr;
    eHwBufferIndex* ib = nullptr;
    device->CreateVertexBuffer(112, 0, 1, &vb);
    device->CreateIndexBuffer(64, 0, 0, 1, &ib);
    eHwSurface* surface = plain->GetSurface(0, 0);
    auto* list = device->CreateDeferredContext();
    auto* commands = list->FinishCommandList();
    auto* chain = static_cast<eHwResource*>(device->GetSurface(1));
    eHwQuery* query = device->CreateQuery(HWQUERY_OCCLUSION);
    struct eCase
    {
        eHwResource* object;
        uint32_t type;
        uint64_t size;
    };
    const eCase cases[] = {{surface, 1, 0}, {plain, 3, 0}, {cube, 4, 0}, {volume, 5, 0}, {ib, 6, 64}, {vb, 7, 112},
                           {commands, 18, 0}, {chain, 14, 0}, {query, 16, 0}};
    for (const eCase& c : cases)
    {
        ASSERT_NE(c.object, nullptr) << c.type;
        EXPECT_EQ(c.object->GetType(), c.type);
        EXPECT_EQ(c.object->GetSize(), c.size) << c.type;
    }
    EXPECT_EQ(plain->GetDepth(), 1u);
    EXPECT_EQ(array->GetDepth(), 1u) << "whatever the array size";
    EXPECT_EQ(cube->GetDepth(), 6u);
    EXPECT_EQ(cube->GetSurface(0, 0), nullptr);
    EXPECT_EQ(volume->GetSurface(0, 0), nullptr);
    device->ReleaseSurface(1, chain);
    for (eReferenced* r : std::initializer_list<eReferenced*>{plain, cube, volume, array, vb, ib, surface, list,
                                                              commands, query})
        r->Release();
}

TEST_P(HwDevice, LevelDescriptionsFollowTheMipChain)
{
    eHwTexture* t = nullptr;
    ASSERT_TRUE(device->CreateTexture(100, 60, 0, 0, HWFMT_A8R8G8B8, 1, &t, false, false));
    EXPECT_EQ(t->GetLevelCount(), 7u);
    struct eCase
    {
        uint32_t level, width, height;
    };
    for (eCase c : {eCase{0, 100, 60}, eCase{3, 12, 7}, eCase{6, 1, 1}, eCase{10, 1, 1}})
    {
        eHwSurfaceDesc d;
        t->GetLevelDesc(c.level, d);
        EXPECT_EQ(d.width, c.width) << c.level;
        EXPECT_EQ(d.height, c.height) << c.level;
        EXPECT_EQ(d.size, c.width * c.height * 4) << c.level;
        EXPECT_EQ(d.resourceType, 3u);
    }
    eHwSurface* s = t->GetSurface(2, 0);
    eHwSurfaceDesc d;
    s->GetDesc(d);
    EXPECT_EQ(d.width, 25u);
    EXPECT_EQ(d.height, 15u);
    EXPECT_EQ(d.resourceType, 1u);
    s->Release();
    t->Release();

    ASSERT_TRUE(device->CreateTexture(256, 256, 0, 0, HWFMT_DXT1, 1, &t, false, false));
    EXPECT_EQ(t->GetLevelCount(), 9u);
    t->Release();

    // The CPU usage is 2 whenever the usage kind and a CPU bit made the texture dynamic or staging;
    // the target flags follow the bindings.
    struct eUsageCase
    {
        uint32_t usage, flags, cpuUsage, targetFlags;
    };
    for (const eUsageCase& c : {eUsageCase{0, 1, 2, 0}, eUsageCase{0, 2, 2, 0}, eUsageCase{2, 1, 2, 0},
                                eUsageCase{0, 0, 0, 0}, eUsageCase{1, 1, 0, 0}, eUsageCase{2, 0, 0, 0},
                                eUsageCase{1, HWFLAG_RENDER_TARGET, 0, 0x100}, eUsageCase{1, 0x300, 0, 0x200}})
    {
        uint32_t format = c.flags & HWFLAG_DEPTH_STENCIL ? HWFMT_D24S8 : HWFMT_A8R8G8B8;
        ASSERT_TRUE(device->CreateTexture(8, 8, 1, c.flags, format, c.usage, &t, false, false));
        eHwSurfaceDesc d;
        t->GetLevelDesc(0, d);
        EXPECT_EQ(d.cpuUsage, c.cpuUsage) << c.usage << "/" << c.flags;
        EXPECT_EQ(d.targetFlags, c.targetFlags) << c.usage << "/" << c.flags;
        t->Release();
    }
}

TEST_P(HwDevice, FormatsTwoAndThreeAreTheSameNativeFormat)
{
    for (uint32_t format : {HWFMT_X8R8G8B8, HWFMT_A8B8G8R8})
    {
        eHwTexture* t = nullptr;
        ASSERT_TRUE(device->CreateTexture(4, 4, 1, HWFLAG_RENDER_TARGET, format, 1, &t, false, false));
        eHwSurfaceDesc d;
        t->GetLevelDesc(0, d);
        EXPECT_EQ(d.format, uint32_t(HWFMT_A8B8G8R8));
        EXPECT_EQ(d.targetFlags, uint32_t(HWFLAG_RENDER_TARGET));
        t->Release();
    }
}

TEST_P(HwDevice, QuietCreationRefusesBadBlockSizesAndUnknownFormats)
{
    eHwTexture* t = reinterpret_cast<eHwTexture*>(1);
    EXPECT_FALSE(device->CreateTexture(30, 30, 1, 0, HWFMT_DXT5, 1, &t, true, false));
    EXPECT_EQ(t, nullptr);
    EXPECT_FALSE(device->CreateTexture(32, 32, 1, 0, HWFMT_DXT2, 1, &t, true, false));
    EXPECT_FALSE(device->CreateTexture(32, 32, 1, 0, HWFMT_DXT4, 1, &t, true, false));
    EXPECT_FALSE(device->CreateTexture(32, 32, 1, 0, 99, 1, &t, true, false));
    EXPECT_FALSE(device->CreateTexture(20000, 32, 1, 0, HWFMT_A8R8G8B8, 1, &t, true, false));
    EXPECT_EXIT(device->CreateTexture(32, 32, 1, 0, HWFMT_DXT2, 1, &t, false, false), testing::ExitedWithCode(2),
                "CreateTexture FAILED!");
}

TEST_P(HwDevice, CubeArraysAndMultisampleKinds)
{
    eHwTexture* t = nullptr;
    ASSERT_TRUE(device->CreateTextureEx(16, 16, 1, 12, nullptr, 0, HWFMT_A8R8G8B8, 1, &t, false, 4, false));
    EXPECT_EQ(t->GetType(), 4u);
    t->Release();
    // Faces come six to a cube: other counts are refused, never rounded up to faces the data lacks.
    std::vector<uint8_t> face(16 * 16 * 4, 7);
    std::vector<eHwSubresourceData> eight(8, eHwSubresourceData{16 * 4, face.data()});
    for (uint32_t count : {1u, 8u})
    {
        EXPECT_FALSE(device->CreateTextureEx(16, 16, 1, count, eight.data(), 0, HWFMT_A8R8G8B8, 1, &t, true, 4, false))
            << count;
        EXPECT_EQ(t, nullptr);
    }
    uint32_t quality = 77;
    EXPECT_FALSE(device->CheckMultisample(0, 5, &quality, false));
    EXPECT_EQ(quality, 77u) << "kind 5 writes nothing";
    EXPECT_TRUE(device->CheckMultisample(0, 0, &quality, false));
    EXPECT_TRUE(device->CheckMultisample(0, 2, &quality, false));
    EXPECT_EQ(quality, 1u);
    EXPECT_FALSE(device->CheckMultisample(0, 3, &quality, false)) << "8 samples are more than the device renders";
    eHwSurface* s = nullptr;
    EXPECT_EXIT(device->CreateRenderTarget(16, 16, HWFMT_A8R8G8B8, 3, false, &s), testing::ExitedWithCode(2),
                "CreateRenderTarget FAILED!");
}

TEST_P(HwDevice, BufferUsageDecidesWhatMapsAllow)
{
    struct eCase
    {
        uint32_t usage, flags, mode;
        bool mapped;
    };
    const eCase cases[] = {
        {0, 1, HWMAP_WRITE_DISCARD, true},  {0, 1, HWMAP_WRITE_NO_OVERWRITE, true}, {0, 1, HWMAP_READ, false},
        {0, 0, HWMAP_WRITE_DISCARD, false}, {1, 0, HWMAP_WRITE, false},             {2, 1, HWMAP_READ, true},
        {2, 1, HWMAP_WRITE_DISCARD, false}, {2, 0, HWMAP_READ, false},
    };
    for (const eCase& c : cases)
    {
        eHwBufferVertex* b = nullptr;
        device->CreateVertexBuffer(64, c.flags, c.usage, &b);
        void* p = context->Map(b, 16, 0, c.mode);
        EXPECT_EQ(p != nullptr, c.mapped) << c.usage << "/" << c.flags << "/" << c.mode;
        if (p)
            context->Unmap(b);
        b->Release();
    }
}

TEST_P(HwDevice, DynamicTexturesMapForWritingAndUnmapUploads)
{
    struct eCase
    {
        uint32_t usage, flags, mode;
        bool mapped;
    };
    const eCase cases[] = {
        {0, 1, HWMAP_WRITE_DISCARD, true}, {0, 1, HWMAP_WRITE_NO_OVERWRITE, true}, {0, 1, HWMAP_READ, false},
        {0, 0, HWMAP_WRITE_DISCARD, false}, {1, 1, HWMAP_WRITE_DISCARD, false},
    };
    for (const eCase& c : cases)
    {
        eHwTexture* t = nullptr;
        ASSERT_TRUE(device->CreateTexture(4, 2, 1, c.flags, HWFMT_A8R8G8B8, c.usage, &t, false, false));
        eHwMappedSurface m;
        bool mapped = context->MapSurface(t, m, nullptr, c.mode);
        EXPECT_EQ(mapped, c.mapped) << c.usage << "/" << c.flags << "/" << c.mode;
        if (mapped)
        {
            ASSERT_NE(m.data, nullptr);
            EXPECT_EQ(m.rowPitch, 16u);
            for (uint32_t i = 0; i < 4 * 2 * 4; ++i)
                static_cast<uint8_t*>(m.data)[(i / 16) * m.rowPitch + i % 16] = uint8_t(i + 1);
            context->Unmap(t);
            if (std::string(GetParam()) == "gl45")
            {
                uint32_t pitch = 0;
                auto px = RenderTest::ReadPixels(device, t, pitch);
                EXPECT_EQ(px[0], 1);
                EXPECT_EQ(px[size_t(pitch) + 3 * 4 + 3], 32) << "the last byte of the second row";
            }
        }
        t->Release();
    }
}

TEST_P(HwDevice, StagingCopyReadsWhatWasWritten)
{
    eHwBufferVertex* gpu = nullptr;
    eHwBufferVertex* staging = nullptr;
    device->CreateVertexBuffer(64, 0, 1, &gpu);
    device->CreateVertexBuffer(64, 1, 2, &staging);
    uint8_t bytes[64];
    for (int i = 0; i < 64; ++i)
        bytes[i] = uint8_t(i + 1);
    context->UpdateBuffer(bytes, gpu, 0, 0);  // offset and size 0: the whole buffer
    const uint8_t ignored[16] = {};
    context->UpdateBuffer(ignored, gpu, 16, 0);  // an empty box: nothing
    context->CopyResource(gpu, staging);
    auto* p = static_cast<const uint8_t*>(context->Map(staging, 0, 0, HWMAP_READ));
    ASSERT_NE(p, nullptr);
    if (std::string(GetParam()) == "gl45")
    {
        EXPECT_EQ(std::memcmp(p, bytes, 64), 0);
    }
    context->Unmap(staging);
    gpu->Release();
    staging->Release();
}

TEST_P(HwDevice, QueryNeverIssuedFails)
{
    for (uint32_t kind : {HWQUERY_EVENT, HWQUERY_OCCLUSION, HWQUERY_TIMESTAMP})
    {
        eHwQuery* q = device->CreateQuery(kind);
        uint64_t data = 0;
        EXPECT_EQ(q->GetData(context, &data, sizeof data, false), 2u) << kind;
        q->Release();
    }
    eHwQuery* q = device->CreateQuery(4);
    EXPECT_EQ(q->GetDataSize(), 16u) << "kind 4 is a disjoint query like kind 3";
    q->Release();
}

TEST_P(HwDevice, DisplayModesAndCapabilities)
{
    std::vector<eHwDisplayMode> modes{{1, 1, 1}};
    device->EnumDisplayModes(HWFMT_A8R8G8B8, 1360, 768, modes);
    ASSERT_FALSE(modes.empty());
    for (auto& m : modes)
    {
        EXPECT_GE(m.width, 1360u);
        EXPECT_GE(m.height, 768u);
        EXPECT_EQ(m.refreshRate, 0.0f);
    }
    eHwDisplayMode desktop;
    device->GetDesktopMode(desktop);
    EXPECT_GE(desktop.width, 1360u);
    eAdapterInfo caps;
    device->GetCaps(caps);
    EXPECT_EQ(caps.firstValue, 6);
    EXPECT_EQ(caps.secondValue, 16);
    EXPECT_EQ(caps.shaderFamily, "dx10");
    EXPECT_EQ(caps.featureLevelIndex, 2);
    EXPECT_TRUE(caps.flags[8]) << "floating-point targets";
    EXPECT_NE(device->GetFeatureLevelName(), "dx11.0") << "the HBAO+ path is not offered";
    EXPECT_FALSE(device->GetAdapterName().empty());
    bool lost = true;
    EXPECT_TRUE(device->IsReady(&lost));
    EXPECT_FALSE(lost);
}

TEST_P(HwDevice, BackBufferSurfacesAndResets)
{
    auto* colour = static_cast<eHwSurface*>(device->GetSurface(2));
    auto* depth = static_cast<eHwSurface*>(device->GetSurface(3));
    ASSERT_TRUE(colour && depth);
    EXPECT_EQ(device->GetSurface(7), nullptr);
    EXPECT_EQ(device->GetSurface(0), nullptr) << "no native device is handed out";
    eHwSurfaceDesc d;
    colour->GetDesc(d);
    EXPECT_EQ(d.width, 64u);
    EXPECT_EQ(d.format, uint32_t(HWFMT_A8R8G8B8));
    device->ReleaseSurface(2, colour);
    device->ReleaseSurface(3, depth);
    eHwDeviceSettings s;
    s.width = 32;
    s.height = 48;
    device->Reset(s);
    colour = static_cast<eHwSurface*>(device->GetSurface(2));
    colour->GetDesc(d);
    EXPECT_EQ(d.height, 48u);
    device->ReleaseSurface(2, colour);
    s.width = s.height = 64;
    device->Reset(s);
    device->Present(0);

    // Identical windowed settings keep the immediate context's record; full screen rebuilds the buffers,
    // and releasing the back buffer makes the context forget.
    auto* recorder = static_cast<eRecordingContext*>(context);
    context->Draw(HWPRIM_TRIANGLELIST, 0, 0);
    device->Reset(s);
    recorder->ResetStats();
    context->Draw(HWPRIM_TRIANGLELIST, 0, 0);
    EXPECT_EQ(recorder->Stats().topologyCalls, 0u);
    s.windowed = false;
    device->Reset(s);
    recorder->ResetStats();
    context->Draw(HWPRIM_TRIANGLELIST, 0, 0);
    EXPECT_EQ(recorder->Stats().topologyCalls, 1u);
    s.windowed = true;
    device->Reset(s);
}

TEST_P(HwDevice, ImagesEncodeInTheAskedContainer)
{
    eHwSurface* target = nullptr;
    device->CreateRenderTarget(5, 3, HWFMT_A8R8G8B8, 0, false, &target);
    const float colour[4] = {1, 0.5f, 0, 1};
    context->SetRenderTarget(0, target);
    context->Clear(1, colour, 1, 0);
    struct eCase
    {
        uint32_t container, flags;
        const char* magic;
    };
    const eCase cases[] = {{0, 0, "BM"}, {2, 0, "BM"}, {3, 0, "\x89PNG"}, {1, 0, "\xFF\xD8"}, {0, 1, "BM"}};
    for (const eCase& c : cases)
    {
        void* data = nullptr;
        uint64_t size = 0;
        ASSERT_TRUE(context->SaveSurfaceToImage(&data, &size, target, 0, c.container, c.flags)) << c.container;
        ASSERT_GT(size, 4u);
        EXPECT_EQ(std::memcmp(data, c.magic, std::strlen(c.magic)), 0) << c.container;
        if (c.container == 0)
        {
            EXPECT_EQ(static_cast<uint8_t*>(data)[28], c.flags & 1 ? 24 : 32);
        }
        auto image = Image::Decode(data, size_t(size));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, 5u);
        EXPECT_EQ(image->height, 3u);
        if (std::string(GetParam()) == "gl45" && c.container != 1)
        {
            EXPECT_EQ(image->pixels[2], 255) << "red in BGRA order";
        }
        std::free(data);
    }
    context->SetRenderTarget(0, nullptr);
    target->Release();
}

TEST_P(HwDevice, DdsHeadersAndTextures)
{
    std::vector<uint8_t> level0(16 * 16 * 4, 0x40), level1(8 * 8 * 4, 0x80);
    auto dds = Image::WriteDds(HWFMT_A8R8G8B8, 16, 16, 2, 1, false, {level0, level1});
    eHwImageInfo info;
    ASSERT_TRUE(device->GetImageInfo(dds.data(), dds.size(), info));
    EXPECT_EQ(info.format, uint32_t(HWFMT_A8R8G8B8));
    EXPECT_EQ(info.width, 16u);
    EXPECT_EQ(info.levelCount, 2u);
    EXPECT_EQ(info.resourceType, 3u);
    eHwTexture* t = device->CreateTextureFromMemory(dds.data(), dds.size());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetLevelCount(), 2u);
    t->Release();

    std::vector<std::vector<uint8_t>> faces(6, std::vector<uint8_t>(4 * 4 * 4, 1));
    auto cube = Image::WriteDds(HWFMT_A8R8G8B8, 4, 4, 1, 6, true, faces);
    ASSERT_TRUE(device->GetImageInfo(cube.data(), cube.size(), info));
    EXPECT_EQ(info.resourceType, 4u);
    t = device->CreateTextureFromMemory(cube.data(), cube.size());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetType(), 4u);
    t->Release();

    // A one-dimensional image is read but leaves the type as it was, and makes no texture.
    std::vector<uint8_t> line = dds;
    line[132] = 2;  // extension: one-dimensional resource
    info.resourceType = 77;
    ASSERT_TRUE(device->GetImageInfo(line.data(), line.size(), info));
    EXPECT_EQ(info.resourceType, 77u);
    EXPECT_EQ(device->CreateTextureFromMemory(line.data(), line.size()), nullptr);

    // Damaged data: short, wrong magic, a header promising more than there is.
    std::vector<uint8_t> truncated(dds.begin(), dds.end() - 1);
    EXPECT_EQ(device->CreateTextureFromMemory(truncated.data(), truncated.size()), nullptr);
    EXPECT_FALSE(device->GetImageInfo(dds.data(), 100, info));
    std::vector<uint8_t> wrong = dds;
    wrong[0] = 'X';
    EXPECT_FALSE(device->GetImageInfo(wrong.data(), wrong.size(), info));
}

TEST_P(HwDevice, DdsCountsThatDoNotFitTheImageAreRefused)
{
    // DDS files come from mods. Each case patches one header field of a well-formed image whose data
    // is all there, so only the count itself can make the reader refuse it.
    std::vector<std::vector<uint8_t>> faces(6, std::vector<uint8_t>(4 * 4 * 4, 1));
    const auto cube = Image::WriteDds(HWFMT_A8R8G8B8, 4, 4, 1, 6, true, faces);
    std::vector<uint8_t> chain;
    for (uint32_t size : {4u, 2u, 1u, 1u, 1u})
        chain.insert(chain.end(), size_t(size) * size * 4, 2);
    struct eCase
    {
        const char* what;
        size_t offset;
        uint32_t value;
    };
    const eCase cases[] = {
        {"cube count whose six faces wrap to two slices", 140, 0x2AAAAAABu},
        {"cube count beyond the slice limit", 140, 342},
        {"more levels than a 4 x 4 chain has", 28, 5},
    };
    for (const eCase& c : cases)
    {
        std::vector<uint8_t> dds = c.offset == 28 ? Image::WriteDds(HWFMT_A8R8G8B8, 4, 4, 3, 1, false, {chain}) : cube;
        std::memcpy(&dds[c.offset], &c.value, 4);
        eHwImageInfo info;
        EXPECT_FALSE(device->GetImageInfo(dds.data(), dds.size(), info)) << c.what;
        eHwTexture* t = device->CreateTextureFromMemory(dds.data(), dds.size());
        EXPECT_EQ(t, nullptr) << c.what;
        if (t)
            t->Release();
    }
}

TEST_P(HwDevice, DdsIntoASmallerRectangleIsResizedFirst)
{
    std::vector<uint8_t> image(128 * 128 * 4);
    for (size_t i = 0; i < image.size(); i += 4)
        image[i] = 200, image[i + 1] = 100, image[i + 2] = 50, image[i + 3] = 255;
    auto dds = Image::WriteDds(HWFMT_A8R8G8B8, 128, 128, 1, 1, false, {image});
    eHwTexture* t = nullptr;
    ASSERT_TRUE(device->CreateTexture(128, 128, 1, 0, HWFMT_A8R8G8B8, 1, &t, false, false));
    eHwSurface* s = t->GetSurface(0, 0);
    EXPECT_TRUE(context->UpdateTextureFromDDS(dds.data(), dds.size(), s, {64, 0, 128, 64}, 4));
    EXPECT_FALSE(context->UpdateTextureFromDDS(dds.data(), 50, s, {0, 0, 64, 64}, 4));
    // Rectangles that are empty, inverted or reach past the surface, and images of another pixel size,
    // are refused before anything is read or resized.
    eHwTexture* wide = nullptr;
    ASSERT_TRUE(device->CreateTexture(128, 128, 1, 0, HWFMT_A16B16G16R16F, 1, &wide, false, false));
    eHwSurface* wideSurface = wide->GetSurface(0, 0);
    struct eRefusal
    {
        eHwSurface* surface;
        eHwRect rect;
    };
    for (const eRefusal& r : {eRefusal{s, {64, 0, 64, 64}}, eRefusal{s, {64, 64, 0, 0}}, eRefusal{s, {-1, 0, 63, 64}},
                              eRefusal{s, {0, 0, 129, 128}}, eRefusal{s, {0, 0, 100000, 100000}},
                              eRefusal{wideSurface, {0, 0, 128, 128}}})
        EXPECT_FALSE(context->UpdateTextureFromDDS(dds.data(), dds.size(), r.surface, r.rect, 4))
            << r.rect.left << " " << r.rect.top << " " << r.rect.right << " " << r.rect.bottom;
    wideSurface->Release();
    wide->Release();
    if (std::string(GetParam()) == "gl45")
    {
        uint32_t pitch = 0;
        auto px = RenderTest::ReadPixels(device, t, pitch);
        EXPECT_EQ(px[size_t(10) * pitch + 100 * 4], 200);
        EXPECT_EQ(px[size_t(10) * pitch + 10 * 4], 0) << "outside the rectangle";
        EXPECT_EQ(px[size_t(100) * pitch + 100 * 4], 0) << "outside the rectangle";
    }
    s->Release();
    t->Release();
}

TEST(ImageResize, FiltersOnTwoByTwo)
{
    const uint8_t pixels[] = {0, 100, 200, 50};  // 2 x 2, one channel
    struct eCase
    {
        uint32_t filter;
        uint8_t expected;
    };
    for (eCase c : {eCase{0, 0}, eCase{1, 0}, eCase{2, 88}, eCase{3, 88}, eCase{4, 88}})
    {
        auto out = Image::Resize(pixels, 2, 2, 2, 1, 1, 1, c.filter);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_NEAR(out[0], c.expected, 1) << c.filter;
    }
}

// A PNG whose header claims width x height pixels, followed by a few bytes of image data.
static std::vector<uint8_t> ForgedPng(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto put32 = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(uint8_t(v >> shift));
    };
    auto chunk = [&](const char* type, std::vector<uint8_t> body) {
        put32(uint32_t(body.size()));
        size_t start = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), body.begin(), body.end());
        put32(Crc32(out.data() + start, uint32_t(out.size() - start), 0));
    };
    std::vector<uint8_t> header;
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(uint8_t(v >> shift));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
    chunk("IHDR", header);
    chunk("IDAT", {0x78, 0x9C, 0x63, 0x60, 0, 0, 0, 1});
    chunk("IEND", {});
    return out;
}

// A 65-byte PNG claiming 32,000 x 32,000 pixels is refused from its header, as BMP and JPEG are past
// 16,384: under an address-space limit far below the 4 GB of pixels it claims, decoding returns.
TEST(ImageDecode, PngClaimingAHugeSizeIsRefusedBeforeAllocating)
{
    auto huge = ForgedPng(32000, 32000);
    EXPECT_EQ(huge.size(), 65u);
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit leaves";
#endif
    EXPECT_EXIT(
        {
            std::ifstream statm("/proc/self/statm");
            uint64_t pages = 0;
            statm >> pages;
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = pages * uint64_t(sysconf(_SC_PAGESIZE)) + (512u << 20);
            setrlimit(RLIMIT_AS, &limit);
            std::exit(Image::Decode(huge.data(), huge.size()) ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Devices, HwDevice, testing::Values("null", "gl45"));

TEST_P(HwDevice, WindowSizeIsAtLeastOneHundredSquare)
{
    const uint32_t small[2] = {50, 40};
    device->OnWindowSize(small);
    auto* colour = static_cast<eHwSurface*>(device->GetSurface(2));
    ASSERT_NE(colour, nullptr);
    eHwSurfaceDesc d;
    colour->GetDesc(d);
    EXPECT_EQ(d.width, 100u);
    EXPECT_EQ(d.height, 100u);
    device->ReleaseSurface(2, colour);
    eHwDeviceSettings back;  // a window size below 100 cannot restore the 64 x 64 of the other tests
    back.width = back.height = 64;
    device->Reset(back);
}

TEST(GlErrorText, NamesEveryErrorAndResetStatus)
{
    struct eCase
    {
        uint32_t code;
        const char* name;
    };
    const eCase cases[] = {{0, "GL_NO_ERROR"},           {0x500, "GL_INVALID_ENUM"},
                           {0x501, "GL_INVALID_VALUE"},     {0x502, "GL_INVALID_OPERATION"},
                           {0x505, "GL_OUT_OF_MEMORY"},     {0x506, "GL_INVALID_FRAMEBUFFER_OPERATION"},
                           {0x0507, "GL_CONTEXT_LOST"},     {0x8253, "GL_GUILTY_CONTEXT_RESET"},
                           {0x8254, "GL_INNOCENT_CONTEXT_RESET"}, {0x1234, "GL_UNKNOWN_ERROR"}};
    for (const eCase& c : cases)
        EXPECT_STREQ(Gl::ErrorText(c.code), c.name);
}

// The error report keeps one line per error: known names gain what they mean, driver messages (shader
// logs span lines) are joined and trimmed.
TEST(GlErrorText, ReportTextIsOneLineWithTheMeaning)
{
    EXPECT_EQ(ResultText("GL_OUT_OF_MEMORY", true),
              "GL_OUT_OF_MEMORY (There is not enough memory left to execute the command.)");
    EXPECT_EQ(ResultText("GL_OUT_OF_MEMORY", false), "GL_OUT_OF_MEMORY");
    EXPECT_EQ(ResultText("  0:3(1): error: syntax\nerror\r\n", true), "0:3(1): error: syntax error");
    EXPECT_EQ(ResultText("\n", true), "");

    // Each report also goes to the history the crash report carries.
    ReportDxError("Test report", "zel/render/dx11/dx11_device", 7, "GL_OUT_OF_MEMORY");
    std::string history;
    Debug::Dump::eDebugDump::Instance().WriteDebugMessages(history, false, 0);
    EXPECT_NE(history.find("Test report\nGL_OUT_OF_MEMORY (There is not enough memory"), std::string::npos) << history;
    EXPECT_NE(history.find("dx11_device:7"), std::string::npos) << history;
}

// A requested adapter that is not in the list (there is one: the EGL renderer) is ignored with a line,
// and adapter 0 is selected.
TEST(Adapters, ARequestedAdapterWithoutOutputsIsIgnored)
{
    struct eCase
    {
        int32_t index;
        bool requested, ignored;
    };
    for (const eCase& c : {eCase{-1, false, false}, eCase{0, true, false}, eCase{1, true, true}})
    {
        testing::internal::CaptureStderr();
        std::unique_ptr<eHwDevice> device = CreateRenderDevice("gl45", c.index, 0);
        std::string lines = testing::internal::GetCapturedStderr();
        ASSERT_NE(device, nullptr);
        device.reset();
        EXPECT_EQ(lines.find("DX: Requesting adapter #" + std::to_string(c.index)) != std::string::npos,
                  c.requested)
            << lines;
        EXPECT_EQ(lines.find("DX: Ignoring adapter with no outputs.") != std::string::npos, c.ignored) << lines;
        EXPECT_NE(lines.find("DX: Selected adapter #0 ["), std::string::npos) << lines;
    }
}

TEST(Adapters, TheRendererIsAnAdapterWithAnOutput)
{
    const auto& adapters = GetAdapters(true);
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_FALSE(adapters[0].outputs.empty());
    EXPECT_EQ(&GetDefaultAdapter(), &adapters[0]);
    EXPECT_EQ(FindAdapter(adapters[0].name), &adapters[0]);
    EXPECT_EQ(FindAdapter(u"no such adapter"), nullptr);
    std::string name(adapters[0].name.begin(), adapters[0].name.end());
    EXPECT_EQ(name, Gl::RendererOf(RenderTest::Device("gl45")));
}

TEST_P(HwDevice, DdsVolumesAreThreeDimensional)
{
    // Four 4 x 4 slices, each filled with its own value.
    std::vector<uint8_t> slices;
    for (uint8_t z = 0; z < 4; ++z)
        slices.insert(slices.end(), 4 * 4 * 4, uint8_t(10 + z));
    auto dds = RenderTest::VolumeDds(4, 4, 4, slices);
    eHwImageInfo info;
    ASSERT_TRUE(device->GetImageInfo(dds.data(), dds.size(), info));
    EXPECT_EQ(info.resourceType, 5u);
    eHwTexture* t = device->CreateTextureFromMemory(dds.data(), dds.size());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetType(), 5u);
    EXPECT_EQ(t->GetDepth(), 4u);
    eHwSurfaceDesc d;
    t->GetLevelDesc(0, d);
    EXPECT_EQ(d.size, 4u * 4 * 4 * 4);
    if (std::string(GetParam()) == "gl45")
    {
        uint32_t pitch = 0;
        auto px = RenderTest::ReadPixels(device, t, pitch);
        EXPECT_EQ(px[0], 10) << "the first slice";
    }
    t->Release();
    std::vector<uint8_t> shortData(dds.begin(), dds.end() - 16);
    EXPECT_EQ(device->CreateTextureFromMemory(shortData.data(), shortData.size()), nullptr);
}

// The volume kind makes a three-dimensional texture: the array size is its depth, the full chain
// halves the depth too, and what the native interface cannot make as a volume is refused.
TEST_P(HwDevice, VolumeKindHasTheAskedDepth)
{
    eHwTexture* t = nullptr;
    ASSERT_TRUE(device->CreateTextureEx(8, 8, 0, 16, nullptr, 0, HWFMT_A8R8G8B8, HWUSAGE_DEFAULT, &t, true,
                                        HWRES_TEXTURE_VOLUME, false));
    EXPECT_EQ(t->GetType(), uint32_t(HWRES_TEXTURE_VOLUME));
    EXPECT_EQ(t->GetDepth(), 16u);
    EXPECT_EQ(t->GetLevelCount(), 5u) << "16, 8, 4, 2, 1 deep";
    eHwSurfaceDesc d;
    t->GetLevelDesc(0, d);
    EXPECT_EQ(d.size, 8u * 8 * 4 * 16);
    t->Release();
    struct eCase
    {
        const char* name;
        uint32_t size, depth, format, flags;
    };
    const eCase refused[] = {{"deeper than 2048", 4, 4096, HWFMT_A8R8G8B8, 0},
                             {"wider than 2048", 4096, 4, HWFMT_A8R8G8B8, 0},
                             {"depth format", 4, 4, HWFMT_D32F, HWFLAG_DEPTH_STENCIL}};
    for (const eCase& c : refused)
    {
        eHwTexture* out = nullptr;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(device->CreateTextureEx(c.size, c.size, 1, c.depth, nullptr, c.flags, c.format, HWUSAGE_DEFAULT,
                                             &out, true, HWRES_TEXTURE_VOLUME, false))
            << c.name;
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, nullptr) << c.name;
    }
}
