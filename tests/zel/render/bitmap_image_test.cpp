// Images: codecs by extension, the checker for whatever cannot be read, pixel conversion when
// writing, captured rasters, and decoders that stay inside the bytes they are given.
#include "texture_fixture.h"

#include "io/stream.h"
#include "support/fatal_trap.h"
#include "zel/render/bitmap.h"
#include "zel/render/bitmap_image.h"
#include "zel/render/surface.h"

#include <cstring>

namespace KvBitmapImageTest
{
    using KvTest::FatalMessage;
    using KvTextureTest::Tga;

    class Images : public KvTextureTest::eTextureFixture
    {
    };

    std::unique_ptr<Bitmap::eImage> FromBytes(const std::string& extension, const std::string& bytes)
    {
        auto stream = std::make_unique<IO::eMemoryStream>();
        stream->Write(bytes.data(), uint32_t(bytes.size()));
        stream->Seek(0);
        return Bitmap::eImage::CreateFromStream(extension, std::move(stream), true);
    }

    TEST_F(Images, CodecsAreFoundByExtensionWithoutRegardToCase)
    {
        Begin();
        EXPECT_NE(Bitmap::eImage::CreateImageByType(".DDS"), nullptr);
        EXPECT_NE(Bitmap::eImage::CreateImageByType(".Tga"), nullptr);
        EXPECT_EQ(FatalMessage([] { Bitmap::eImage::CreateImageByType(".gif"); }), "Unknown image type - .gif");
    }

    TEST_F(Images, UnreadableImagesFallBackToTheChecker)
    {
        Game("texture/broken.tga", "not an image");
        Game("texture/shipped.gif", "GIF89a");
        Begin();
        Mod("texture/mod.gif", "GIF89a");
        KvRenderTest::eConsoleCapture console;
        for (const char* name : {"/texture/missing.tga", "/texture/broken.tga", "/texture/mod.gif"})
        {
            SCOPED_TRACE(name);
            auto image = Bitmap::eImage::CreateFromResource(eResourceName(name), false);
            EXPECT_EQ(image->Name().Path(), "/texture/common/checker.dds");
            EXPECT_TRUE(image->IsValid());
            EXPECT_TRUE(console.Has(std::string("Unable to create image from resource ") + name + ". Using checker"));
        }
        // Our own files with a type no codec reads are a fault of the program.
        EXPECT_EQ(FatalMessage([] { Bitmap::eImage::CreateFromResource(eResourceName("/texture/shipped.gif"), false); }),
                  "Unknown image type - .gif");
        // An image opened for writing never turns into the checker.
        auto written = Bitmap::eImage::CreateFromResource(eResourceName("@/shots/new.tga"), true);
        EXPECT_EQ(written->Name().Path(), "@/shots/new.tga");
    }

    TEST(PixelFormats, ConvertPixelMovesChannelsBetweenLayouts)
    {
        ImagePixelFormat plain = PixelFormatOf(nullptr);
        EXPECT_EQ(plain.flags, 0);
        EXPECT_EQ(plain.ConvertPixel(0x12345678), 0x12345678u);
        ImagePixelFormat opaque = plain;
        opaque.SetOpaque();
        EXPECT_EQ(opaque.ConvertPixel(0x12345678), 0xFF345678u);
    }

    TEST_F(Images, ConvertPixelFollowsTheSourceSurface)
    {
        Begin();
        eSurface* bgra = eReferenced::New<eSurface>(2, 2, 0u, 1u);
        ImagePixelFormat format = PixelFormatOf(bgra);
        EXPECT_EQ(format.shifts[0], 16);
        EXPECT_EQ(format.shifts[3], 24);
        EXPECT_EQ(format.widths[2], 8);
        EXPECT_EQ(format.ConvertPixel(0x11223344), 0x11223344u);
        ImagePixelFormat rgb;
        rgb.SetMasks(0xFF, 0xFF00, 0xFF0000, 0);
        format.SetMasks(rgb);
        EXPECT_EQ(format.ConvertPixel(0x11223344), 0x00443322u);
        bgra->Release();

        // A 32-bit single-channel surface comes down to its top 8 bits, not its low ones.
        Render::eHwTexture* texture = nullptr;
        ASSERT_TRUE(Device()->CreateTexture(2, 2, 1, 0, Render::HWFMT_R32F, Render::HWUSAGE_DEFAULT, &texture, false, false));
        eSurface* wide = eSurface::FromHwTexture(texture, 2, 2);
        ImagePixelFormat down = PixelFormatOf(wide);
        down.SetMasks(0xFF, 0, 0, 0);
        EXPECT_EQ(down.ConvertPixel(0xAB000000), 0xABu);
        EXPECT_EQ(down.ConvertPixel(0x000000FF), 0u);
        wide->Release();
    }

    TEST_F(Images, TgaRoundTripsAndReportsAlpha)
    {
        Begin();
        auto image = FromBytes(".tga", Tga(3, 2, 0x80102030));
        ASSERT_TRUE(image->IsValid());
        int32_t size[2] = {};
        image->GetSize(size);
        EXPECT_EQ(size[0], 3);
        eSurface* surface = eReferenced::New<eSurface>(3, 2, 0u, 1u);
        image->Load(*surface, nullptr, 0);
        EXPECT_TRUE(image->AlphaMark());
        IO::eMemoryStream out;
        eBitmap::SaveImageToStream(*surface, ".tga", out, nullptr);
        out.Write("!", 1);  // still open for the caller
        std::string bytes = out.Content();
        EXPECT_EQ(bytes.substr(0, bytes.size() - 1), Tga(3, 2, 0x80102030));
        surface->Release();

        auto opaque = FromBytes(".tga", Tga(1, 1, 0x00102030));
        eSurface* one = eReferenced::New<eSurface>(1, 1, 0u, 1u);
        opaque->Load(*one, nullptr, 0);
        EXPECT_FALSE(opaque->AlphaMark());
        one->Release();
    }

    TEST_F(Images, MalformedTgaFilesAreRefused)
    {
        Begin();
        std::string good = Tga(4, 4, 0xFF000000);
        std::string huge = good;
        huge[12] = huge[13] = huge[14] = huge[15] = char(0xFF);
        std::string rle = good.substr(0, 18);
        rle[2] = 10;
        rle += std::string("\xFF\x01\x02\x03\x04", 5);  // a run of 128 pixels for an image of 16
        std::string paletted = good;
        paletted[1] = 1;
        struct Case
        {
            const char* what;
            std::string bytes;
        };
        const Case cases[] = {
            {"empty", ""},
            {"short header", good.substr(0, 10)},
            {"truncated pixels", good.substr(0, good.size() - 1)},
            {"huge size", huge},
            {"run past the end", rle},
            {"colour map", paletted},
            {"identifier past the end", std::string(1, char(200)) + good.substr(1, 17)},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            EXPECT_FALSE(FromBytes(".tga", c.bytes)->IsValid());
        }
    }

    TEST_F(Images, StandardImagesRoundTripThroughTheDeviceLayer)
    {
        Begin();
        eSurface* surface = eReferenced::New<eSurface>(5, 3, 0u, 1u);
        surface->Fill({0, 0, 5, 3}, 0xFF204080);
        surface->Fill({1, 1, 2, 2}, 0xFFFFFFFF);
        for (const char* extension : {".png", ".bmp"})
        {
            SCOPED_TRACE(extension);
            IO::eMemoryStream out;
            eBitmap::SaveImageToStream(*surface, extension, out, nullptr);
            auto image = FromBytes(extension, out.Content());
            ASSERT_TRUE(image->IsValid());
            eSurface* back = eReferenced::New<eSurface>(5, 3, 0u, 1u);
            image->Load(*back, nullptr, 0);
            const uint8_t* p = back->BeginAccess(0);
            uint32_t centre = 0, corner = 0;
            std::memcpy(&centre, p + back->LockPitch() + 4, 4);
            std::memcpy(&corner, p, 4);
            back->Unlock();
            EXPECT_EQ(centre, 0xFFFFFFFFu);
            EXPECT_EQ(corner, 0xFF204080u);
            back->Release();
        }
        surface->Release();
    }

    TEST_F(Images, CapturedRastersAreStoredOnlyAt32Bits)
    {
        Begin();
        Bitmap::eRasterImage raster;
        raster.width = 2;
        raster.height = 2;
        raster.bottomUp = true;
        raster.pixels = {1, 2, 3, 4, 1, 2, 3, 4, 9, 9, 9, 9, 9, 9, 9, 9};
        IO::eMemoryStream out;
        auto image = Bitmap::eImage::CreateOnBorrowedStream(".tga", out);
        ImagePixelFormat format;
        EXPECT_TRUE(image->StoreFromDC(raster, {0, 0, 2, 2}, format));
        std::string bytes = out.Content();
        ASSERT_EQ(bytes.size(), 18u + 16u);
        EXPECT_EQ(uint8_t(bytes[18]), 9);  // the bottom-up raster's last row is the top one
        raster.bitsPerPixel = 24;
        EXPECT_EQ(FatalMessage([&] { image->StoreFromDC(raster, {0, 0, 2, 2}, format); }),
                  "Only 32-bit BMP storage is supported!");
    }
}
