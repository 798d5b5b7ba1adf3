// Surfaces: creation by type and flags, CPU access and the one-way flow of pixels, fills and blits
// that stay inside both surfaces whatever rectangle they are given.
#include "renderer_fixture.h"

#include "support/fatal_trap.h"
#include "zel/render/device/hw_device.h"
#include "zel/render/surface.h"

#include <cstring>
#include <string>
#include <vector>

namespace KvSurfaceTest
{
    using KvTest::FatalMessage;

    class Surfaces : public KvRenderTest::eRendererFixture
    {
    };

    uint32_t Pixel(eSurface& s, int32_t x, int32_t y)
    {
        const uint8_t* base = s.BeginAccess(0);
        uint32_t v = 0;
        std::memcpy(&v, base + int64_t(s.LockPitch()) * y + int64_t(s.BytesPerPixel()) * x, 4);
        s.Unlock();
        return v;
    }

    int32_t CountPixels(eSurface& s, uint32_t value)
    {
        int32_t n = 0;
        for (int32_t y = 0; y < s.Height(); ++y)
            for (int32_t x = 0; x < s.Width(); ++x)
                n += Pixel(s, x, y) == value;
        return n;
    }

    TEST_F(Surfaces, CreationFollowsTypeAndFlags)
    {
        struct Case
        {
            const char* what;
            int32_t width, height;
            uint32_t kind, flags;
            const char* fatal;
            int32_t storageWidth, storageHeight;
            uint32_t formatCode;
        };
        const Case cases[] = {
            {"zero width", 0, 5, 0, 1, "Invalid surface size", 0, 0, 0},
            {"negative width", -1, 5, 0, 1, "Invalid surface size", 0, 0, 0},
            {"type 6", 4, 4, 6, 1, "Invalid surface type", 0, 0, 0},
            {"rounded image", 100, 3, 0, 0x208, "", 128, 4, 8},
            {"unrounded image takes code 4", 100, 3, 0, 0x008, "", 100, 3, 4},
            {"rounded beyond 4096", 5000, 3, 0, 0x208, "Texture or surface size is too big", 0, 0, 0},
            {"code 3 of a dynamic texture", 4, 4, 2, 3, "Unsupported surface format", 0, 0, 0},
            {"managed with a CPU copy", 4, 4, 0x21, 1, "", 4, 4, 1},
            {"render target keeps code 4", 4, 4, 4, 1, "", 4, 4, 4},
            {"depth", 4, 4, 5, 2, "", 4, 4, 2},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            eSurface* made = nullptr;
            std::string fatal = FatalMessage([&] { made = eReferenced::New<eSurface>(c.width, c.height, c.kind, c.flags); });
            EXPECT_EQ(fatal, c.fatal);
            if (!made)
                continue;
            EXPECT_EQ(made->StorageWidth(), c.storageWidth);
            EXPECT_EQ(made->StorageHeight(), c.storageHeight);
            EXPECT_EQ(made->SurfaceFlags() & 0xF, c.formatCode);
            made->Release();
        }
    }

    TEST(SurfaceSize, RoundsUpToPowersOfTwoUpTo4096)
    {
        const std::pair<int32_t, int32_t> cases[] = {{1, 2}, {3, 4}, {4, 4}, {100, 128}, {4096, 4096}};
        for (auto [n, rounded] : cases)
            EXPECT_EQ(eSurface::RoundUpToPowerOfTwo(n), rounded) << n;
        EXPECT_EQ(FatalMessage([] { eSurface::RoundUpToPowerOfTwo(4097); }), "Texture or surface size is too big");
    }

    TEST_F(Surfaces, PixelsFlowFromTheCpuCopyToTheBoundResourceOnce)
    {
        eSurface* editable = eReferenced::New<eSurface>(4, 4, 0x21u, 1u);
        ASSERT_TRUE(editable->HasCpuCopy());
        ASSERT_NE(editable->BeginAccess(1), nullptr);
        editable->Unlock();
        EXPECT_TRUE(editable->CpuDirty());
        EXPECT_TRUE(editable->Changed());
        editable->Upload();
        EXPECT_FALSE(editable->Changed());
        EXPECT_FALSE(editable->CpuDirty());
        editable->Upload();
        EXPECT_FALSE(editable->Changed());
        editable->Release();

        // Without a resource B there is nothing to change.
        eSurface* system = eReferenced::New<eSurface>(4, 4, 3u, 1u);
        eSurfaceLock lock;
        lock.Open(*system, 1);
        EXPECT_NE(lock.base, nullptr);
        EXPECT_EQ(lock.end - lock.base, lock.pitch * 4);
        lock.Close();
        EXPECT_TRUE(system->CpuDirty());
        EXPECT_FALSE(system->Changed());
        system->Release();

        eSurface* dynamic = eReferenced::New<eSurface>(4, 4, 2u, 1u);
        EXPECT_EQ(dynamic->BeginAccess(1), nullptr);
        EXPECT_EQ(dynamic->LockCount(), 0);
        dynamic->Release();
    }

    TEST_F(Surfaces, NestedAccessesNeedAsManyUnlocks)
    {
        eSurface* s = eReferenced::New<eSurface>(4, 4, 0u, 1u);
        uint8_t* first = s->BeginAccess(0);
        EXPECT_EQ(s->BeginAccess(1), first);
        s->Unlock();
        EXPECT_EQ(s->LockPointer(), first);
        s->Unlock();
        EXPECT_EQ(s->LockPointer(), nullptr);
        EXPECT_EQ(s->LockCount(), 0);
        s->Release();
    }

    TEST_F(Surfaces, FillsStayInsideTheSurfaceAndTheRectangle)
    {
        struct Case
        {
            const char* what;
            Render::eHwRect rect;
            uint32_t value;
            int32_t filled;
        };
        const Case cases[] = {
            {"inside", {2, 2, 5, 4}, 0xFF00FF00, 6},
            {"clipped on every side", {-3, -3, 100, 100}, 0xFF00FF00, 64},
            {"clearing", {0, 0, 8, 2}, 0, 16},
            {"empty", {5, 5, 5, 9}, 0xFF00FF00, 0},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            eSurface* s = eReferenced::New<eSurface>(8, 8, 0u, 1u);
            s->Fill({0, 0, 8, 8}, 0x12345678);
            s->Fill(c.rect, c.value);
            EXPECT_EQ(CountPixels(*s, c.value), c.filled);
            EXPECT_EQ(s->LockCount(), 0);
            s->Release();
        }
    }

    TEST_F(Surfaces, BlitsStepByThePitchAndClipToBothSurfaces)
    {
        // A power-of-two image surface's rows are longer than its width.
        eSurface* destination = eReferenced::New<eSurface>(100, 3, 0u, 0x208u);
        ASSERT_EQ(destination->CpuPitch(), 128 * 4);
        destination->Fill({0, 0, 100, 3}, 0xFF000000);
        eSurface* source = eReferenced::New<eSurface>(3, 3, 0u, 0x208u);
        source->Fill({0, 0, 3, 3}, 0xFFFFFFFF);
        source->Fill({0, 0, 1, 3}, 0xFF0000FF);

        source->Blit(*destination, {0, 0, 3, 3}, {98, 1});
        EXPECT_EQ(Pixel(*destination, 98, 1), 0xFF0000FFu);
        EXPECT_EQ(Pixel(*destination, 99, 2), 0xFFFFFFFFu);
        EXPECT_EQ(Pixel(*destination, 98, 0), 0xFF000000u);
        EXPECT_EQ(CountPixels(*destination, 0xFFFFFFFF) + CountPixels(*destination, 0xFF0000FF), 4);

        // A point left of and above the destination drops the rows and columns outside it.
        source->Blit(*destination, {0, 0, 3, 3}, {-1, -1});
        EXPECT_EQ(Pixel(*destination, 0, 0), 0xFFFFFFFFu);
        EXPECT_EQ(Pixel(*destination, 2, 0), 0xFF000000u);

        // A source whose pixels live only on the device is refused, not read through a null pointer.
        eSurface* gpuOnly = eReferenced::New<eSurface>(3, 3, 2u, 1u);
        destination->Fill({0, 0, 100, 3}, 0xFF000000);
        gpuOnly->Blit(*destination, {0, 0, 3, 3}, {0, 0});
        EXPECT_EQ(CountPixels(*destination, 0xFF000000), 300);
        gpuOnly->Release();
        source->Release();
        destination->Release();
    }

    TEST_F(Surfaces, ConvertToTheOwnTypeSharesTheSurface)
    {
        eSurface* s = eReferenced::New<eSurface>(4, 4, 0u, 1u);
        eSurface* same = s->Convert(0);
        EXPECT_EQ(same, s);
        EXPECT_EQ(s->RefCount(), 2);
        same->Release();
        eSurface* other = s->Convert(3);
        EXPECT_NE(other, s);
        EXPECT_EQ(other->Type(), 3);
        other->Release();
        s->Release();
    }

    TEST_F(Surfaces, WrappingNothingIsFatal)
    {
        EXPECT_EQ(FatalMessage([] { eSurface::FromHwSurface(nullptr, 0); }),
                  "eSurface::FromHwSurface: _surface can't be nullptr");
        EXPECT_EQ(FatalMessage([] { eSurface::FromHwTexture(nullptr, 1, 1); }),
                  "eSurface::FromHwTexture: _texture can't be nullptr");
    }

    TEST_F(Surfaces, WrappedTexturesTakeTheirTypeAndMasks)
    {
        Render::eHwTexture* texture = nullptr;
        ASSERT_TRUE(Device()->CreateTexture(8, 8, 1, Render::HWFLAG_RENDER_TARGET, Render::HWFMT_A8R8G8B8,
                                            Render::HWUSAGE_DEFAULT, &texture, false, false));
        eSurface* s = eSurface::FromHwTexture(texture, 6, 5);
        EXPECT_EQ(s->Type(), eSurface::TYPE_TARGET);
        EXPECT_EQ(s->Width(), 6);
        EXPECT_EQ(s->SurfaceFlags() & 0xF, 1u);
        EXPECT_EQ(s->Masks()[0], 0x00FF0000u);
        EXPECT_EQ(s->Shifts()[3], 24);
        Render::eHwTextureDesc desc;
        s->Describe(desc);
        EXPECT_EQ(desc.width, 6);
        EXPECT_EQ(desc.pool, 0);
        EXPECT_EQ(desc.usage & 0x100, 0x100);
        s->Release();
    }

    TEST_F(Surfaces, UploadedPixelsReadBackOnTheDevice)
    {
        Stop();
        Start("gl45");
        eSurface* s = eReferenced::New<eSurface>(4, 4, 0x21u, 1u);
        s->Fill({0, 0, 4, 4}, 0xFF336699);
        s->Fill({1, 1, 2, 2}, 0xFF00FF00);
        s->Upload();
        s->TextureB()->AddRef();
        eSurface* bound = eSurface::FromHwTexture(s->TextureB(), 4, 4);
        bound->Readback();
        ASSERT_TRUE(bound->HasCpuCopy());
        EXPECT_EQ(Pixel(*bound, 0, 0), 0xFF336699u);
        EXPECT_EQ(Pixel(*bound, 1, 1), 0xFF00FF00u);
        bound->Release();
        s->Release();
    }
}
