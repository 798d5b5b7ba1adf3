// Texture names: aliases and folder shorthands, the order in which files of a texture win, numbered
// frames, bitmaps built from images, and the stand-in every missing texture gets.
#include "texture_fixture.h"

#include "io/repository.h"
#include "support/fatal_trap.h"
#include "zel/render/bitmap.h"
#include "zel/render/bitmap_loading.h"
#include "zel/render/surface.h"

#include <thread>

namespace KvBitmapLoadingTest
{
    using KvTextureTest::Tga;

    class TextureNames : public KvTextureTest::eTextureFixture
    {
    };

    TEST_F(TextureNames, AliasesAndFolderShorthandsExpand)
    {
        Game("set/textures.set", R"({textures {"texture" {"common" {add "/texture/common/dummy.dds" "grey"}
                                                                  {add "$/deep.dds" "deep"} {remove}}}})");
        Begin();
        LoadTextureAliases();
        struct Case
        {
            const char* name;
            const char* folder;  // pushed when not null
            const char* expanded;
        };
        const Case cases[] = {
            {"$/dummy.dds", "/texture/common/", "/texture/common/dummy.dds"},
            {"$/dummy.dds", nullptr, "dummy.dds"},
            {"$", "/texture/", "/texture/"},
            {"#/texture/common/grey", nullptr, "/texture/common/dummy.dds"},
            {"#/TEXTURE/Common/Grey", nullptr, "/texture/common/dummy.dds"},
            {"#/texture/common/deep", "/texture/fx/", "/texture/fx/deep.dds"},
            {"#/texture/common/nothing", nullptr, "#/texture/common/nothing"},
            {"/texture/plain", "/texture/fx/", "/texture/plain"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            if (c.folder)
                PushTextureFolder(eResourceName(c.folder));
            eResourceName name(c.name);
            ExpandTextureName(name);
            EXPECT_EQ(name.Path(), c.expanded);
            if (c.folder)
                PopTextureFolder();
        }
    }

    TEST(TextureFiles, NumberedFramesCountOnlyUnderInterfaceAndMap)
    {
        struct Case
        {
            const char* title;
            const char* entry;
            bool matches;
        };
        const Case cases[] = {
            {"tank", "/texture/tank.dds", true},
            {"tank", "/texture/tank_01.dds", false},
            {"tank", "/interface/icons/tank_01.dds", true},
            {"tank", "/interface/icons/tank01.dds", true},
            {"tank", "/map/marks/tank07.tga", true},
            {"tank", "/interface/icons/tank_1.dds", false},
            {"tank", "/interface/icons/tankab.dds", false},
            {"tank", "/interface/icons/tank_123.dds", false},
            {"tank", "/texture/tankette.dds", false},
            {"tank", "/interface/icons/tank/abcd01.dds", false},
        };
        for (const Case& c : cases)
            EXPECT_EQ(MatchesTextureFile(c.title, eResourceName(c.entry)), c.matches) << c.entry;
    }

    TEST_F(TextureNames, FilesWinInAFixedOrder)
    {
        struct Case
        {
            const char* folder;
            std::vector<const char*> files;
            const char* resolved;
            bool image;
        };
        const Case cases[] = {
            {"a", {"tank.ebm", "tank.dds"}, "/texture/a/tank.ebm", false},
            {"b", {"tank.ebm", "tank.tex"}, "/texture/b/tank.tex", false},
            {"c", {"tank.tga", "tank.dds"}, "/texture/c/tank.tga", true},
            {"d", {"tank.dds", "tank.tga", "tank.bmp", "tank.jpg", "tank.png"}, "/texture/d/tank.png", true},
            {"e", {"tank.bmp", "tank.jpg"}, "/texture/e/tank.jpg", true},
            {"f", {"tank.tga", "tank.bmp"}, "/texture/f/tank.bmp", true},
            {"g", {"tankette.dds"}, "", false},
        };
        for (const Case& c : cases)
            for (const char* file : c.files)
                Game(std::string("texture/") + c.folder + "/" + file, "x");
        Begin();
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.folder);
            eResourceName resolved;
            bool image = true;
            bool found = ResolveTextureFile(eResourceName(std::string("/texture/") + c.folder + "/tank"), &resolved, &image);
            EXPECT_EQ(found, *c.resolved != 0);
            if (found)
            {
                EXPECT_EQ(resolved.Path(), c.resolved);
            }
            EXPECT_EQ(image, c.image);
        }
        // A name given with its extension resolves to the same file.
        eResourceName resolved;
        ASSERT_TRUE(ResolveTextureFile(eResourceName("/texture/c/tank.tga"), &resolved));
        EXPECT_EQ(resolved.Path(), "/texture/c/tank.tga");
    }

    TEST_F(TextureNames, AnImageBecomesOneRegisteredBitmap)
    {
        Game("texture/tank.tga", Tga(4, 4, 0xFF000000));
        Game("texture/tank.dds", KvTextureTest::Dds(4, 4, 0xFF000000));
        Begin();
        eBitmap* first = GetBitmap(eResourceName("/texture/tank"));
        EXPECT_EQ(first->Name().Path(), "/texture/tank");
        ASSERT_EQ(first->FrameCount(), 1);
        EXPECT_EQ(first->Frames()[0].file.Path(), "/texture/tank.tga");
        EXPECT_FALSE(first->Flags() & eBitmap::TextureAnimation);
        EXPECT_TRUE(IO::Repository::Exists(eResourceName("/texture/tank.ebm")));
        eBitmap* second = GetBitmap(eResourceName("/texture/tank"));
        EXPECT_EQ(second, first);
        second->Release();
        first->Release();
    }

    TEST_F(TextureNames, NumberedImagesBecomeFramesWithASurfaceEach)
    {
        Game("interface/icons/icon.tga", Tga(4, 4, 0xFF000000));
        Game("interface/icons/icon_01.tga", Tga(4, 4, 0xFF000000));
        Game("interface/icons/icon_02.tga", Tga(4, 4, 0xFF000000));
        Game("interface/icons/icon_x.tga", Tga(4, 4, 0xFF000000));
        Begin();
        eBitmap* bitmap = GetBitmap(eResourceName("/interface/icons/icon"));
        ASSERT_EQ(bitmap->FrameCount(), 3);
        EXPECT_EQ(bitmap->Frames()[1].file.Path(), "/interface/icons/icon_01.tga");
        EXPECT_TRUE(bitmap->Flags() & eBitmap::TextureAnimation);
        bitmap->Load(17, true);
        EXPECT_TRUE(bitmap->HasFrameSurfaces());
        bitmap->Release();
    }

    TEST_F(TextureNames, AMissingTextureGetsAFreshStandInSharingTheChecker)
    {
        Begin();
        eBitmap* first = GetBitmap(eResourceName("/texture/nowhere"));
        eBitmap* second = GetBitmap(eResourceName("/texture/nowhere"));
        EXPECT_NE(first, second);
        EXPECT_EQ(first->Name().Path(), "/texture/nowhere");
        EXPECT_TRUE(first->Flags() & eBitmap::Missing);
        ASSERT_NE(first->Atlas(), nullptr);
        EXPECT_EQ(first->Atlas(), second->Atlas());
        EXPECT_EQ(first->Atlas()->Width(), 8);
        // The checker is registered once and found again.
        EXPECT_TRUE(IO::Repository::Exists(eResourceName("/texture/common/checker.ebm")));
        first->Release();
        second->Release();
        EXPECT_FALSE(BitmapFileExists(eResourceName("")));
        EXPECT_FALSE(BitmapFileExists(eResourceName("/texture/../../etc/passwd")));
    }

    TEST_F(TextureNames, AMissIsRememberedUntilTheRepositoryChanges)
    {
        Begin();
        EXPECT_FALSE(BitmapFileExists(eResourceName("/texture/later")));
        EXPECT_FALSE(BitmapFileExists(eResourceName("/texture/later")));
        Mod("texture/later.tga", Tga(2, 2, 0xFF000000));
        EXPECT_TRUE(BitmapFileExists(eResourceName("/texture/later")));
    }

    TEST_F(TextureNames, FolderStacksBelongToTheirThreads)
    {
        Begin();
        PushTextureFolder(eResourceName("/texture/main/"));
        std::string other;
        std::thread worker([&] {
            eResourceName name("$/x.dds");
            ExpandTextureName(name);
            other = name.Path();
        });
        worker.join();
        eResourceName mine("$/x.dds");
        ExpandTextureName(mine);
        PopTextureFolder();
        EXPECT_EQ(other, "x.dds");
        EXPECT_EQ(mine.Path(), "/texture/main/x.dds");
    }

    TEST_F(TextureNames, TheShippedAliasesLoad)
    {
        Begin();
        IO::Repository::MountFolder(eResourceName(KvTest::GameData().string() + "/resource/set/"), "resource/set/");
        LoadTextureAliases();
        auto target = FindTextureAlias(eResourceName("/texture/common/grey"));
        ASSERT_TRUE(target.has_value());
        EXPECT_EQ(target->Path(), "/texture/common/dummy");
    }
}
