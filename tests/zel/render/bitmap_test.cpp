// Bitmaps: names, flags and keywords of bitmap files, writing them back, frames by weight, atlases
// and per-frame surfaces, references, and the files a mod may bring that must not end the game.
#include "texture_fixture.h"

#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "io/repository.h"
#include "io/stream.h"
#include "support/fatal_trap.h"
#include "zel/render/bitmap.h"
#include "zel/render/bitmap_loading.h"
#include "zel/render/surface.h"

#include <cstring>
#include <thread>
#include <vector>

namespace KvBitmapTest
{
    using KvTest::FatalMessage;
    using KvTextureTest::Tga;

    class Bitmaps : public KvTextureTest::eTextureFixture
    {
    };

    eBitmap* Read(const std::string& name)
    {
        return static_cast<eBitmap*>(GetResource(eResourceName(name)));
    }

    TEST(BitmapNames, FolderNameAndBaseNamesComeFromTheResourceName)
    {
        eBitmap bitmap(eResourceName("/texture/units/tank#winter_x.ebm"), false);
        EXPECT_EQ(bitmap.Folder().Path(), "/texture/units/");
        EXPECT_EQ(bitmap.Name().Path(), "/texture/units/tank#winter_x");
        EXPECT_EQ(bitmap.BaseName().Path(), "/texture/units/tank");
        EXPECT_EQ(bitmap.ModificationBaseName().Path(), "/texture/units/tank");
        EXPECT_EQ(StripTextureSuffix(eResourceName("/a/tank_xy")).Path(), "/a/tank");
        EXPECT_EQ(StripTextureSuffix(eResourceName("/a/tank_xyz")).Path(), "/a/tank_xyz");
    }

    TEST(BitmapNames, SurfaceFormatCodeFollowsTheFlags)
    {
        eBitmap bitmap(eResourceName("/texture/a.ebm"), false);
        EXPECT_EQ(bitmap.Flags(), eBitmap::Filtering | eBitmap::AlphaChannel);
        EXPECT_EQ(bitmap.SurfaceFormatCode(), 2u);
        bitmap.SetFlags(bitmap.Flags() | eBitmap::Mipmap);
        EXPECT_EQ(bitmap.SurfaceFormatCode(), 18u);
        bitmap.SetFlags(bitmap.Flags() | eBitmap::Cursor);
        EXPECT_EQ(bitmap.SurfaceFormatCode(), 8u);
    }

    TEST_F(Bitmaps, KeywordsSetFlagsAxesAndFrames)
    {
        struct Case
        {
            const char* what;
            const char* body;
            uint32_t flags;
            int32_t frameAxisX;
            const char* fatal;
        };
        const Case cases[] = {
            {"axis after two frames", R"({Frame "a.tga"} {Frame "b.tga"} {Axis 4 5} {Frame "c.tga"})", 0x5, 4, ""},
            {"blend with animation", R"({Frame "a.tga"} {Blend Alpha Loop})", 0x5 | 0x30 | 0x400, 0, ""},
            {"cursor on", R"({Frame "a.tga"} {Cursor 1})", 0x5 | 0x40 | 0x8 | 0x80, 0, ""},
            {"cursor off", R"({Frame "a.tga"} {TextureAnimation 1} {Cursor 0})", 0x5, 0, ""},
            {"mipmap only warns", R"({Frame "a.tga"} {Mipmap 1})", 0x5, 0, ""},
            {"no compression without a value", R"({Frame "a.tga"} {NoCompression})", 0x5 | 0x80, 0, ""},
            {"frame axis block", R"({Frame "a.tga" 3 {Axis 7 8}})", 0x5, 7, ""},
        };
        int index = 0;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            std::string name = "texture/k" + std::to_string(index++) + ".ebm";
            Game(name, std::string("{bitmap ") + c.body + "}");
        }
        Begin();
        index = 0;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            eBitmap* bitmap = nullptr;
            std::string fatal = FatalMessage([&] { bitmap = Read("/texture/k" + std::to_string(index) + ".ebm"); });
            ++index;
            EXPECT_EQ(fatal, c.fatal);
            if (!bitmap)
                continue;
            EXPECT_EQ(bitmap->Flags(), c.flags);
            EXPECT_EQ(bitmap->Frames().back().axis[0], c.frameAxisX);
            bitmap->Release();
        }
        eBitmap* axes = Read("/texture/k0.ebm");
        EXPECT_EQ(axes->Frames()[0].axis[1], 5);
        EXPECT_EQ(axes->Frames()[0].file.Path(), "a.tga");
        axes->Release();
    }

    TEST_F(Bitmaps, AWrittenFileReadsBackTheSame)
    {
        Game("texture/w.ebm", R"({bitmap {Axis 3 4} {Frame "a.tga" 10 {Axis 1 2}} {Frame "b.tga"} {NoCompression 1}
                                  {Blend Shadow} {Animation Play PingPong}})");
        Begin();
        eBitmap* bitmap = Read("/texture/w.ebm");
        IO::eMemoryStream out;
        {
            eSDLWriter writer(out);
            writer.WriteToken(TOKEN_BLOCK_START).WriteWord("bitmap");
            bitmap->Write(writer, nullptr);
            writer.WriteToken(TOKEN_BLOCK_END).NewLine();
            writer.Close();
        }
        Mod("texture/w2.ebm", out.Content());
        eBitmap* again = Read("/texture/w2.ebm");
        EXPECT_EQ(again->Flags(), bitmap->Flags());
        EXPECT_TRUE(again->Flags() & eBitmap::NoCompression);
        ASSERT_EQ(again->FrameCount(), 2);
        EXPECT_EQ(again->Frames()[0].weight, 10);
        EXPECT_EQ(again->Frames()[0].axis[0], 1);
        EXPECT_EQ(again->Frames()[1].axis[0], 3);
        EXPECT_EQ(again->TotalWeight(), 10);
        again->Release();
        bitmap->Release();
    }

    TEST(BitmapFrames, FrameAtFindsTheFrameOfAFractionOfTheWeight)
    {
        eBitmap bitmap(eResourceName("/texture/a.ebm"), false);
        BitmapFrame none, ten;
        ten.weight = 10;
        bitmap.AddFrame(none);
        bitmap.AddFrame(ten);
        EXPECT_EQ(bitmap.FrameAt(0.0f), 0);
        EXPECT_EQ(bitmap.FrameAt(0.5f), 1);
        EXPECT_EQ(bitmap.FrameAt(1.0f), 1);
    }

    TEST(AtlasPacking, RequestsLandWhereTheBestAreaFitPutsThem)
    {
        struct Case
        {
            const char* what;
            std::vector<std::pair<int32_t, int32_t>> sizes;
            bool powerOfTwo;
            bool fits;
            int32_t width, height;
            std::vector<Render::eHwRect> rects;  // by request index
        };
        const Case cases[] = {
            {"three frames", {{100, 60}, {60, 60}, {30, 10}}, false, true, 100, 120,
             {{0, 0, 100, 60}, {0, 60, 60, 120}, {60, 60, 90, 70}}},
            {"three frames, power of two", {{30, 10}, {60, 60}, {100, 60}}, true, true, 128, 128,
             {{60, 60, 90, 70}, {0, 60, 60, 120}, {0, 0, 100, 60}}},
            {"one frame of any size", {{5000, 7}}, false, true, 5000, 7, {{0, 0, 5000, 7}}},
            {"two frames, one too wide", {{4097, 4}, {4, 4}}, false, false, 0, 0, {}},
            {"tight size rounds to four", {{5, 5}, {3, 2}}, false, true, 8, 8, {}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            std::vector<AtlasPacker::Request> requests;
            for (size_t i = 0; i < c.sizes.size(); ++i)
                requests.push_back({int32_t(i), {0, 0, c.sizes[i].first, c.sizes[i].second}});
            int32_t size[2] = {};
            AtlasPacker packer(4096, 4096);
            ASSERT_EQ(packer.Pack(requests, size, c.powerOfTwo), c.fits);
            if (!c.fits)
                continue;
            EXPECT_EQ(size[0], c.width);
            EXPECT_EQ(size[1], c.height);
            for (const AtlasPacker::Request& r : requests)
                if (!c.rects.empty())
                {
                    const Render::eHwRect& want = c.rects[size_t(r.index)];
                    EXPECT_EQ(r.rect.left, want.left);
                    EXPECT_EQ(r.rect.top, want.top);
                    EXPECT_EQ(r.rect.right, want.right);
                    EXPECT_EQ(r.rect.bottom, want.bottom);
                }
        }
    }

    TEST_F(Bitmaps, FramesArePackedIntoOneAtlas)
    {
        Game("texture/atlas/a.tga", Tga(100, 60, 0xFF0000FF));
        Game("texture/atlas/b.tga", Tga(60, 60, 0x8000FF00));
        Game("texture/atlas/c.tga", Tga(30, 10, 0xFFFF0000));
        Game("texture/atlas/packed.ebm", R"({bitmap {Frame "a.tga"} {Frame "b.tga"} {Frame "c.tga"}})");
        Begin();
        eBitmap* bitmap = Read("/texture/atlas/packed.ebm");
        bitmap->Load(17, true);
        ASSERT_NE(bitmap->Atlas(), nullptr);
        EXPECT_EQ(bitmap->Atlas()->Width(), 100);
        EXPECT_EQ(bitmap->Atlas()->Height(), 120);
        EXPECT_EQ(bitmap->Frames()[2].rect.left, 60);
        EXPECT_EQ(bitmap->Frames()[2].rect.top, 60);
        EXPECT_TRUE(bitmap->Atlas()->SurfaceFlags() & eSurface::FLAG_ALPHA_CONTENT);
        EXPECT_EQ(bitmap->LoadKind(), 17u);
        EXPECT_TRUE(bitmap->Images().empty());

        // A reload refreshes the same surface object in place.
        eSurface* before = bitmap->Atlas();
        bitmap->Reload();
        EXPECT_EQ(bitmap->Atlas(), before);
        EXPECT_EQ(before->Width(), 100);
        bitmap->Release();
    }

    TEST_F(Bitmaps, TextureAnimationGivesEachFrameItsSurface)
    {
        Game("texture/anim/a.tga", Tga(8, 4, 0xFF000000));
        Game("texture/anim/b.tga", Tga(4, 4, 0xFF000000));
        Game("texture/anim/c.dds", KvTextureTest::Dds(16, 16, 0xFF000000));
        Game("texture/anim/anim.ebm", R"({bitmap {TextureAnimation 1} {Frame "a.tga"} {Frame "b.tga"} {Frame "c.dds"}})");
        Begin();
        eBitmap* bitmap = Read("/texture/anim/anim.ebm");
        bitmap->Load(17, true);
        EXPECT_EQ(bitmap->Atlas(), nullptr);
        ASSERT_TRUE(bitmap->HasFrameSurfaces());
        const int32_t widths[] = {8, 4, 16};
        for (int32_t i = 0; i < 3; ++i)
        {
            ASSERT_NE(bitmap->FrameSurface(i), nullptr);
            EXPECT_EQ(bitmap->FrameSurface(i)->Width(), widths[i]);
            EXPECT_EQ(bitmap->Frames()[size_t(i)].rect.right, widths[i]);
        }
        bitmap->Release();
    }

    TEST_F(Bitmaps, AReferenceSharesTheFramesAndSurfacesOfItsTarget)
    {
        Game("texture/units/tank.tga", Tga(4, 4, 0xFF000000));
        Game("texture/units/alias.ebm", R"({reference "tank"})");
        Begin();
        eBitmap* alias = Read("/texture/units/alias.ebm");
        ASSERT_NE(alias->Referenced(), nullptr);
        EXPECT_EQ(alias->Referenced()->Name().Path(), "/texture/units/tank");
        alias->Load(17, true);
        EXPECT_NE(alias->Atlas(), nullptr);
        EXPECT_EQ(alias->Atlas(), alias->Referenced()->Atlas());
        alias->Release();
    }

    TEST_F(Bitmaps, ThreadsLoadingOneBitmapMakeOneAtlas)
    {
        Game("texture/shared.tga", Tga(16, 16, 0xFF000000));
        Begin();
        eBitmap* bitmap = GetBitmap(eResourceName("/texture/shared"));
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([bitmap] { bitmap->Load(17, true); });
        for (std::thread& t : threads)
            t.join();
        ASSERT_NE(bitmap->Atlas(), nullptr);
        EXPECT_EQ(bitmap->Atlas()->RefCount(), 1);
        bitmap->Release();
    }

    TEST_F(Bitmaps, ShippedMalformedFilesAreFatal)
    {
        struct Case
        {
            const char* what;
            const char* text;
            const char* fatal;
        };
        const Case cases[] = {
            {"no block", "bitmap", "Not SDL file!"},
            {"other signature", "{picture}", "File signature mismatch \\(read 'picture' instead of 'reference'\\)"},
            {"blend without a mode", R"({bitmap {Frame "a.tga"} {Blend Play}})", "unexpected token"},
            {"unknown frame block", R"({bitmap {Frame "a.tga" {Blend None}}})", "unexpected token"},
            {"animation with a stray word", R"({bitmap {Frame "a.tga"} {Animation Play Alpha}})", "unexpected token"},
        };
        int index = 0;
        for (const Case& c : cases)
            Game("texture/bad" + std::to_string(index++) + ".ebm", c.text);
        Begin();
        index = 0;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            std::string name = "/texture/bad" + std::to_string(index++) + ".ebm";
            EXPECT_DEATH(Read(name)->Release(), c.fatal);
        }
    }

    TEST_F(Bitmaps, AModsBrokenBitmapDrawsAsTheChecker)
    {
        Begin();
        const char* broken[] = {
            "{bitmap {Frame",
            "{bitmap {Blend Play}}",
            "{picture}",
            "{bitmap {Frame \"a.tga\" 99999999999999}}",
            "\xEF\xBB\xBF{bitmap {Axis 1}}",
            "{bitmap {Frame \"a\x01.tga\"}}",
            "{bitmap {Frame \"$\xD6\x87.tga\"}}",
        };
        KvRenderTest::eConsoleCapture console;
        int index = 0;
        for (const char* text : broken)
        {
            SCOPED_TRACE(text);
            std::string name = "texture/mod/broken" + std::to_string(index++) + ".ebm";
            Mod(name, text);
            eBitmap* bitmap = nullptr;
            EXPECT_EQ(FatalMessage([&] { bitmap = Read("/" + name); }), "");
            ASSERT_NE(bitmap, nullptr);
            EXPECT_TRUE(bitmap->Flags() & eBitmap::Missing);
            ASSERT_EQ(bitmap->FrameCount(), 1);
            EXPECT_EQ(bitmap->Frames()[0].file.Path(), "/texture/common/checker.dds");
            bitmap->Load(17, true);
            EXPECT_NE(bitmap->Atlas(), nullptr);
            bitmap->Release();
        }
    }

    TEST_F(Bitmaps, ReferenceChainsStopWithAnErrorNamingTheFile)
    {
        Begin();
        Mod("texture/loop/a.ebm", R"({reference "b"})");
        Mod("texture/loop/b.ebm", R"({reference "a"})");
        KvRenderTest::eConsoleCapture console;
        eBitmap* bitmap = nullptr;
        EXPECT_EQ(FatalMessage([&] { bitmap = Read("/texture/loop/a.ebm"); }), "");
        ASSERT_NE(bitmap, nullptr);
        EXPECT_TRUE(console.Has("reference chain too long"));
        EXPECT_TRUE(console.Has("/texture/loop/"));
        bitmap->Release();
    }

    TEST_F(Bitmaps, ManyFramesAreRefused)
    {
        std::string text = "{bitmap";
        for (int i = 0; i < 2000; ++i)
            text += " {Frame \"a.tga\"}";
        text += "}";
        Begin();
        Mod("texture/many.ebm", text);
        KvRenderTest::eConsoleCapture console;
        eBitmap* bitmap = Read("/texture/many.ebm");
        EXPECT_EQ(bitmap->FrameCount(), 1);
        EXPECT_TRUE(console.Has("Too many frames"));
        bitmap->Release();
    }
    TEST_F(Bitmaps, AModsAtlasTooBigDrawsAsTheChecker)
    {
        Begin();
        Mod("texture/wide/a.tga", Tga(4097, 1, 0xFF000000));
        Mod("texture/wide/b.tga", Tga(2, 2, 0xFF000000));
        Mod("texture/wide/wide.ebm", R"({bitmap {Frame "a.tga"} {Frame "b.tga"}})");
        KvRenderTest::eConsoleCapture console;
        eBitmap* bitmap = Read("/texture/wide/wide.ebm");
        bitmap->Load(17, true);
        EXPECT_TRUE(console.Has("is too big to fit in ([0 0],[4097 1]), ([0 0],[2 2])"));
        EXPECT_TRUE(bitmap->Flags() & eBitmap::Missing);
        ASSERT_NE(bitmap->Atlas(), nullptr);
        EXPECT_EQ(bitmap->Atlas()->Width(), 8);
        bitmap->Release();
    }

    TEST_F(Bitmaps, ANormalMapCheckReportsAnUncompressedAtlasOnce)
    {
        Game("texture/bump_nm.tga", Tga(4, 4, 0xFF8080FF));
        Begin();
        eBitmap* bitmap = GetBitmap(eResourceName("/texture/bump_nm"));
        bitmap->SetFlags(bitmap->Flags() | eBitmap::NormalMapCheck);
        KvRenderTest::eConsoleCapture console;
        bitmap->Load(17, true);
        EXPECT_TRUE(console.Has("Uncompressed normal map /texture/bump_nm"));
        EXPECT_FALSE(bitmap->Flags() & eBitmap::NormalMapCheck);
        bitmap->Release();
    }

    TEST_F(Bitmaps, AtlasPixelsReachTheDevice)
    {
        Game("texture/gl/a.tga", Tga(4, 4, 0xFF0000FF));
        Game("texture/gl/b.tga", Tga(2, 2, 0xFF00FF00));
        Game("texture/gl/ab.ebm", R"({bitmap {Frame "a.tga"} {Frame "b.tga"}})");
        Begin("gl45");
        eBitmap* bitmap = Read("/texture/gl/ab.ebm");
        bitmap->Load(17, true);
        eSurface* atlas = bitmap->Atlas();
        ASSERT_NE(atlas, nullptr);
        atlas->Upload();
        atlas->TextureB()->AddRef();
        eSurface* copy = eSurface::FromHwTexture(atlas->TextureB(), atlas->Width(), atlas->Height());
        copy->Readback();
        const Render::eHwRect& b = bitmap->Frames()[1].rect;
        const uint8_t* pixels = copy->BeginAccess(0);
        uint32_t first = 0, second = 0;
        std::memcpy(&first, pixels, 4);
        std::memcpy(&second, pixels + copy->LockPitch() * b.top + 4 * b.left, 4);
        copy->Unlock();
        EXPECT_EQ(first, 0xFF0000FFu);
        EXPECT_EQ(second, 0xFF00FF00u);
        copy->Release();
        bitmap->Release();
    }
}
