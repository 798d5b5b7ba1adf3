#include <gtest/gtest.h>

#include "core/debug_print.h"
#include "io/fatal_trap.h"
#include "io/io_init.h"
#include "io/mount.h"
#include "io/repository.h"
#include "io/zip_fixture.h"
#include "support/temp_tree.h"

namespace MountTests
{
    using KvZipFixture::ReadResource;

    class Mount : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            base = tree.Base().string() + "/";
            IO::SetRoots(base, tree.User().string() + "/");
            IO::Repository::Clear();
            IO::SetLocalizationMode(0);
        }
        void TearDown() override
        {
            IO::Repository::Clear();
            IO::SetLocalizationMode(0);
        }
        bool Has(const char* name) { return IO::Repository::Exists(eResourceName(name)); }

        KvTest::eTempTree tree;
        std::string base;
    };

    TEST_F(Mount, WorkFilesAndVersionControlFoldersAreNeverRegistered)
    {
        struct Case
        {
            const char* file;
            const char* name;
            bool registered;
        };
        const Case cases[] = {
            {"resource/a.set", "/a.set", true},
            {"resource/m/model.ply", "/m/model.ply", true},
            {"resource/m/model.mtl", "/m/model.mtl", true},
            {"resource/notes.txt", "/notes.txt", false},
            {"resource/x.temp", "/x.temp", false},
            {"resource/x.scc", "/x.scc", false},
            {"resource/x.s_tmp", "/x.s_tmp", false},
            {"resource/x.s_msg", "/x.s_msg", false},
            {"resource/x.org", "/x.org", false},
            {"resource/x.s_bcp", "/x.s_bcp", false},
            {"resource/x.msg", "/x.msg", false},
            {"resource/UPPER.TXT", "/upper.txt", false},
            {"resource/.gitignore", "/.gitignore", false},
            {"resource/.git/config", "/.git/config", false},
            {"resource/deep/.svn/entries.set", "/deep/.svn/entries.set", false},
            {"resource/deep/ok.set", "/deep/ok.set", true},
        };
        for (const Case& c : cases)
            tree.Write(std::string("base/") + c.file, "data");
        tree.Write("base/localizations/default/localization.info", "{}");
        IO::Repository::Mount(eResourceName(base), -1, false);
        for (const Case& c : cases)
            EXPECT_EQ(Has(c.name), c.registered) << c.file;
        EXPECT_TRUE(IO::Repository::IsIgnoredExtension(".TXT"));
        EXPECT_FALSE(IO::Repository::IsIgnoredExtension(".ply"));
    }

    TEST_F(Mount, LogsTheMountAndRegistersLocalizations)
    {
        tree.Write("base/resource/a.set", "a");
        tree.Write("base/localizations/default/interface/text/x.lng", "x");
        Debug::eOutputCapture capture;
        EXPECT_EQ(IO::Repository::Mount(eResourceName(base), -1, false), 0);
        EXPECT_NE(capture.Text().find("Mounting main resources from folder " + base), std::string::npos);
        EXPECT_EQ(IO::LocalizationMode(), 3);
        EXPECT_TRUE(Has("//localizations/default/interface/text/x.lng"));
    }

    TEST_F(Mount, ABaseFolderWithoutLocalizationsIsFatalAModFolderIsNot)
    {
        tree.Write("base/resource/a.set", "a");
        std::string message = KvDataTest::FatalMessage([&] { IO::Repository::Mount(eResourceName(base), -1, false); });
        EXPECT_EQ(message, "Failed to mount localization");

        IO::SetLocalizationMode(3);
        tree.Write("mod/resource/b.set", "b");
        Debug::eOutputCapture capture;
        message = KvDataTest::FatalMessage(
            [&] { IO::Repository::Mount(eResourceName(tree.Root().string() + "/mod/"), -1, true); });
        EXPECT_EQ(message, "");
        EXPECT_NE(capture.Text().find("Mounting mod resources from folder"), std::string::npos);
        EXPECT_EQ(IO::LocalizationMode(), 3) << "a mod does not change the mode";
        EXPECT_EQ(ReadResource("/b.set"), "b");
    }

    TEST_F(Mount, AModsPackagesRegisterEntriesOnlyWithinTheirBudget)
    {
        // 40 entries of 2 MiB of zeros in a package of some 80 KB: its budget of 64 MiB holds 32 of
        // them. The same package in the game's own folder registers all.
        const std::string zeros(2u << 20, '\0');
        std::vector<KvZipFixture::eEntrySpec> specs;
        for (int i = 0; i < 40; ++i)
            specs.push_back({"m" + std::to_string(100 + i) + ".ply", zeros});
        KvZipFixture::WriteZip(tree.Root() / "mod" / "resource" / "big.pak", specs);
        IO::SetLocalizationMode(3);
        Debug::eOutputCapture capture;
        IO::Repository::Mount(eResourceName(tree.Root().string() + "/mod/"), -1, true);
        int registered = 0;
        for (const auto& spec : specs)
            registered += Has(("/" + spec.name).c_str()) ? 1 : 0;
        EXPECT_EQ(registered, 32);
        EXPECT_NE(capture.Text().find("entry of 2097152 bytes refused"), std::string::npos);

        IO::Repository::Clear();
        std::filesystem::create_directories(tree.Base() / "resource");
        std::filesystem::copy_file(tree.Root() / "mod" / "resource" / "big.pak", tree.Base() / "resource" / "big.pak");
        IO::Repository::AddPath(eResourceName(base + "resource/"), "resource/");
        EXPECT_TRUE(Has("/m139.ply"));
    }

    TEST_F(Mount, LinksBackIntoTheWalkedTreeAreNotFollowedAgain)
    {
        tree.Write("base/resource/a.set", "a");
        tree.Write("base/resource/shared/s.set", "s");
        std::filesystem::create_directory_symlink(tree.Base() / "resource", tree.Base() / "resource" / "sub_loop");
        std::filesystem::create_directory_symlink(tree.Base() / "resource" / "shared", tree.Base() / "resource" / "alias");
        Debug::eOutputCapture capture;
        IO::Repository::AddPath(eResourceName(base + "resource/"), "resource/");
        EXPECT_TRUE(Has("/a.set"));
        EXPECT_FALSE(Has("/sub_loop/a.set"));
        EXPECT_NE(capture.Text().find("leads back into itself"), std::string::npos);
        // A link to a folder that is not being walked is an ordinary folder.
        EXPECT_EQ(ReadResource("/alias/s.set"), "s");
        EXPECT_EQ(ReadResource("/shared/s.set"), "s");
    }

    TEST_F(Mount, PackagesInTheResourceTreeMountUnderTheirFolder)
    {
        KvZipFixture::WriteZip(tree.Base() / "resource" / "sub" / "a.pak", {{"set/x.set", "packed"}});
        tree.Write("base/resource/loose.set", "loose");
        tree.Write("base/localizations/default/localization.info", "{}");
        IO::Repository::Mount(eResourceName(base), -1, false);
        EXPECT_EQ(ReadResource("/sub/set/x.set"), "packed");
        EXPECT_FALSE(Has("/sub/a.pak"));
        EXPECT_EQ(ReadResource("/loose.set"), "loose");
    }

    TEST_F(Mount, SameNamedFilesInOneFolderResolveBySortedListing)
    {
        // "a.pak" sorts before "z.set": the loose file in the package's folder wins over the
        // package entry of the same key; "0.pak" loses to the later "a.pak".
        KvZipFixture::WriteZip(tree.Base() / "resource" / "0.pak", {{"z.set", "zero"}, {"y.set", "zero"}});
        KvZipFixture::WriteZip(tree.Base() / "resource" / "a.pak", {{"z.set", "packed"}, {"y.set", "packed"}});
        tree.Write("base/resource/z.set", "loose");
        tree.Write("base/localizations/default/localization.info", "{}");
        IO::Repository::Mount(eResourceName(base), -1, false);
        EXPECT_EQ(ReadResource("/z.set"), "loose");
        EXPECT_EQ(ReadResource("/y.set"), "packed");
    }

    TEST_F(Mount, AddPathRegistersAFileUnderExactlyItsKeyAndAFolderBelowIt)
    {
        auto file = tree.Write("loose/one.def", "one");
        tree.Write("loose/sub/two.def", "two");
        IO::Repository::AddPath(eResourceName(file.string()), "resource/exact/name.def");
        EXPECT_EQ(ReadResource("/exact/name.def"), "one");
        EXPECT_FALSE(Has("/exact/name.def/one.def"));
        IO::Repository::AddPath(eResourceName(tree.Root().string() + "/loose/"), "resource/folder/");
        EXPECT_EQ(ReadResource("/folder/sub/two.def"), "two");
        size_t before = IO::Repository::Count();
        IO::Repository::AddPath(eResourceName(tree.Root().string() + "/missing/"), "resource/missing/");
        EXPECT_EQ(IO::Repository::Count(), before);
    }

    TEST_F(Mount, LanguageOverlayLaysTheChosenLanguageOverTheDefault)
    {
        tree.Write("base/resource/interface/text/a.lng", "resource a");
        tree.Write("base/resource/interface/text/c.lng", "resource c");
        tree.Write("base/localizations/default/interface/text/a.lng", "default a");
        tree.Write("base/localizations/default/interface/text/b.lng", "default b");
        tree.Write("base/localizations/german/interface/text/a.lng", "german a");
        IO::Repository::Mount(eResourceName(base), -1, false);
        Debug::eOutputCapture capture;
        IO::Repository::MountLocalization("default");
        IO::Repository::MountLocalization("German");
        EXPECT_NE(capture.Text().find("Mount localization 'German' to repository"), std::string::npos);
        IO::Repository::UnmountLocalizations();
        EXPECT_EQ(ReadResource("/interface/text/a.lng"), "german a");
        EXPECT_EQ(ReadResource("/interface/text/b.lng"), "default b");
        EXPECT_EQ(ReadResource("/interface/text/c.lng"), "resource c");
        EXPECT_FALSE(Has("//localizations/default/interface/text/a.lng"));
    }

    TEST_F(Mount, LocalizationOperationsDoNothingOutsideMode3)
    {
        tree.Write("base/localizations/default/interface/text/a.lng", "default a");
        IO::Repository::AddPath(eResourceName(base + "localizations/"), "localizations/");
        IO::SetLocalizationMode(0);
        IO::Repository::MountLocalization("default");
        EXPECT_FALSE(Has("/interface/text/a.lng"));
        IO::Repository::UnmountLocalizations();
        EXPECT_TRUE(Has("//localizations/default/interface/text/a.lng"));
    }
}
