// The texture manager: quality presets by prefix, texture maps, and common textures packed once
// and then taken from their cache below the user folder while the list and images stay the same.
#include "texture_fixture.h"

#include "base/event_router.h"
#include "support/fatal_trap.h"
#include "zel/render/bitmap.h"
#include "zel/render/bitmap_loading.h"
#include "zel/render/bitmap_manager.h"
#include "zel/render/device/image_codecs.h"
#include "zel/render/surface.h"

#include <filesystem>

namespace KvBitmapManagerTest
{
    using KvTextureTest::Tga;

    class TextureManager : public KvTextureTest::eTextureFixture
    {
    };

    TEST_F(TextureManager, PresetRulesMatchByPrefixInFileOrder)
    {
        Game("texture/texturequality", R"({texturequality
            {Low {default 3}}
            {middle {"/texture/interface/" 0} {"/texture/" 2} {default 1} {memory}}
            {turned {"/texture/" 2} {"/texture/interface/" 0} {default 1}}})");
        Begin();
        Bitmap::eManager& manager = Bitmap::Manager();
        manager.LoadQualityPresets();
        ASSERT_EQ(manager.PresetCount(), 3);
        EXPECT_EQ(manager.Preset(0).name, "low");
        EXPECT_EQ(manager.CurrentPreset(), &manager.Preset(2));
        manager.SelectQualityPreset("middle");
        struct Case
        {
            const char* name;
            int32_t skip;
        };
        const Case middle[] = {{"/TEXTURE/Interface/a.dds", 0}, {"/texture/units/b.dds", 2}, {"/set/c.dds", 1}};
        for (const Case& c : middle)
            EXPECT_EQ(manager.MipSkipFor(eResourceName(c.name)), c.skip) << c.name;
        manager.SelectQualityPreset("turned");
        EXPECT_EQ(manager.MipSkipFor(eResourceName("/texture/interface/a.dds")), 2);

        KvRenderTest::eConsoleCapture console;
        manager.SelectQualityPreset("ultra");
        EXPECT_TRUE(console.Has("Texture quality preset 'ultra' not found. Using top available quality."));
        EXPECT_EQ(manager.CurrentPreset(), &manager.Preset(2));
        manager.ClearQualityPresets();
        manager.SelectQualityPreset("low");
        EXPECT_EQ(manager.CurrentPreset(), nullptr);
        EXPECT_EQ(manager.MipSkipFor(eResourceName("/texture/a.dds")), 0);
    }

    TEST_F(TextureManager, APresetDropsLevelsOfDdsTexturesUnlessTheLoadKeepsThem)
    {
        std::vector<std::vector<uint8_t>> levels;
        for (uint32_t side : {16u, 8u, 4u})
            levels.emplace_back(size_t(side) * side * 4, 0x40);
        std::vector<uint8_t> dds = Render::Image::WriteDds(Render::HWFMT_A8R8G8B8, 16, 16, 3, 1, false, levels);
        Game("texture/texturequality", R"({texturequality {only {default 1} {"/texture/flat" 5}}})");
        Game("texture/q.dds", std::string(dds.begin(), dds.end()));
        Game("texture/flat.dds", KvTextureTest::Dds(16, 16, 0xFF000000));
        Begin();
        Bitmap::Manager().LoadQualityPresets();
        struct Case
        {
            const char* name;
            uint32_t kind;
            int32_t width;
        };
        // Kind 17 asks for every level; kind 1 takes the preset, and a single level is never dropped.
        const Case cases[] = {{"/texture/q", 17, 16}, {"/texture/q", 1, 8}, {"/texture/flat", 1, 16}};
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            eBitmap* bitmap = GetBitmap(eResourceName(c.name));
            bitmap->ReleaseSurfaces();
            bitmap->Load(c.kind, true);
            ASSERT_NE(bitmap->Atlas(), nullptr);
            EXPECT_EQ(bitmap->Atlas()->Width(), c.width);
            bitmap->ReleaseSurfaces();
            bitmap->Release();
        }
    }

    TEST_F(TextureManager, KeysWithoutAnEntryUseTheDefaultSet)
    {
        Game("texture/texturemap", R"({texturemap {default "winter"} {map "desert_map" "Desert"} {map "desert_map" "sand"}})");
        Begin();
        Bitmap::eManager& manager = Bitmap::Manager();
        manager.LoadTextureMap();
        EXPECT_EQ(manager.TextureSetFor("desert_map").Path(), "sand");
        EXPECT_EQ(manager.TextureSetFor("other").Path(), "winter");
        // Neither set has its ".etf": nothing is built.
        manager.SelectTextureMap("other");
        EXPECT_TRUE(manager.CommonTextures().empty());
    }

    TEST_F(TextureManager, MalformedMapsAndPresetsOfShippedDataAreFatal)
    {
        Game("texture/texturemap", R"({texturemap {defaults "x"}})");
        Game("texture/texturequality", R"({texturequality {low {fast 1}}})");
        Begin();
        EXPECT_DEATH(Bitmap::Manager().LoadTextureMap(), "unexpected token");
        EXPECT_DEATH(Bitmap::Manager().LoadQualityPresets(), "unexpected token");
    }

    struct eAnnouncements : eEventable
    {
        std::vector<bool> seen;
        eAnnouncements() { Subscribe(Events::Scene::cmLoadCommonTextures::kId, true); }
        void OnEvent(eEvent& event) override
        {
            if (auto* typed = EventAs<Events::Scene::cmLoadCommonTextures>(event))
                seen.push_back(typed->Get<0>());
        }
    };

    TEST_F(TextureManager, CommonTexturesPackOnceAndReuseTheirCache)
    {
        Game("texture/texturemap", R"({texturemap {default "default"}})");
        Game("texture/default.etf", R"({textures {icons alpha_channel "/interface/a" "/interface/b" "/interface/none"}})");
        Game("interface/a.tga", Tga(16, 8, 0xFF0000FF));
        Game("interface/b.ebm", R"({bitmap {Frame "a.tga"} {Frame "c.tga"}})");
        Game("interface/c.tga", Tga(8, 8, 0xFF00FF00));
        Begin();
        Bitmap::eManager& manager = Bitmap::Manager();
        manager.LoadTextureMap();
        eAnnouncements announcements;
        manager.SelectTextureMap("");
        EXPECT_EQ(announcements.seen, (std::vector<bool>{false, true}));
        ASSERT_EQ(manager.CommonTextures().size(), 1u);
        EXPECT_TRUE(manager.CommonTextures()[0].name.IsText("icons"));
        eSurface* packed = manager.CommonTextures()[0].surface;
        EXPECT_EQ(packed->Width(), 16);
        EXPECT_EQ(packed->SurfaceFlags() & 0xF, 2u);

        eBitmap* a = GetBitmap(eResourceName("/interface/a"));
        eBitmap* b = GetBitmap(eResourceName("/interface/b"));
        EXPECT_EQ(a->Atlas(), packed);
        EXPECT_TRUE(b->Flags() & eBitmap::InCommonTexture);
        // The image both bitmaps use is packed once.
        EXPECT_EQ(a->Frames()[0].rect.left, b->Frames()[0].rect.left);
        EXPECT_EQ(a->Frames()[0].rect.right - a->Frames()[0].rect.left, 16);
        Render::eHwRect first = b->Frames()[1].rect;
        a->Release();
        b->Release();

        std::filesystem::path cache = Tree().User() / "texture";
        ASSERT_TRUE(std::filesystem::exists(cache / "icons.ctm"));
        ASSERT_TRUE(std::filesystem::exists(cache / "icons.tga"));
        std::string map = Tree().Read("user/texture/icons.ctm");
        EXPECT_NE(map.find("checksum"), std::string::npos);
        EXPECT_NE(map.find("/interface/c.tga"), std::string::npos);

        // A second build takes the cache: same rectangles, and the cache files are not written again.
        manager.ReleaseCommonTextures();
        auto written = std::filesystem::last_write_time(cache / "icons.ctm");
        std::filesystem::last_write_time(cache / "icons.ctm", written - std::chrono::hours(1));
        written = std::filesystem::last_write_time(cache / "icons.ctm");
        manager.SelectTextureMap("");
        EXPECT_EQ(std::filesystem::last_write_time(cache / "icons.ctm"), written);
        eBitmap* again = GetBitmap(eResourceName("/interface/b"));
        EXPECT_EQ(again->Frames()[1].rect.left, first.left);
        EXPECT_EQ(again->Frames()[1].rect.top, first.top);
        again->Release();

        // A changed image changes the checksum: the layout is built again.
        manager.ReleaseCommonTextures();
        Mod("interface/c.tga", Tga(8, 4, 0xFF00FF00));
        manager.SelectTextureMap("");
        EXPECT_NE(std::filesystem::last_write_time(cache / "icons.ctm"), written);
        manager.ReleaseCommonTextures();
    }

    TEST_F(TextureManager, ABitmapListedTwiceInOneCommonTextureIsFatal)
    {
        Game("texture/twice.etf", R"({textures {icons "/interface/a" "/interface/a"}})");
        Game("interface/a.tga", Tga(4, 4, 0xFF000000));
        Begin();
        EXPECT_DEATH(Bitmap::Manager().LoadCommonTextures(eResourceName("/texture/twice.etf")),
                     "Duplicate bitmap in common texture icons.inc");
    }

    TEST_F(TextureManager, TheShippedFilesLoad)
    {
        Begin();
        IO::Repository::MountFolder(eResourceName(KvTest::GameData().string() + "/resource/"), "resource/");
        ForgetTextureMisses();
        Bitmap::eManager& manager = Bitmap::Manager();
        manager.LoadQualityPresets();
        EXPECT_GE(manager.PresetCount(), 1);
        manager.LoadTextureMap();
        manager.SelectTextureMap("");
        ASSERT_EQ(manager.CommonTextures().size(), 1u);
        eBitmap* checker = GetBitmap(eResourceName("/texture/common/checker"));
        checker->Load(1, true);
        ASSERT_NE(checker->Atlas(), nullptr);
        EXPECT_EQ(checker->Atlas()->Width(), 8);
        checker->Release();
        eBitmap* dummy = GetBitmap(eResourceName("#/texture/common/grey"));
        EXPECT_FALSE(dummy->Flags() & eBitmap::Missing);
        dummy->Release();
    }
}
