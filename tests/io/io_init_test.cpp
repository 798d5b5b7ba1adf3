#include <gtest/gtest.h>

#include "core/debug_print.h"
#include "base/version.h"
#include "io/fatal_trap.h"
#include "io/io_init.h"
#include "io/mount.h"
#include "io/repository.h"
#include "io/zip_fixture.h"
#include "support/temp_tree.h"

namespace IoInitTests
{
    TEST(IoInit, TheShippedTreeMountsCleanly)
    {
        KvTest::eTempTree tree;
        std::string gamedata = KvTest::GameData().string() + "/";
        IO::SetRoots(gamedata, tree.User().string() + "/");
        IO::Repository::Clear();
        Debug::eOutputCapture capture;
        std::string message = KvDataTest::FatalMessage([] { IO::Init(); });
        EXPECT_EQ(message, "");
        std::string text = capture.Text();
        for (const char* line : {"IO::ModuleDirectory = ", "IO::CurrentDirectory = ", "IO::UserDirectory = "})
            EXPECT_NE(text.find(line), std::string::npos) << line;
        EXPECT_NE(text.find("IO::BaseDirectory = " + gamedata), std::string::npos);
        EXPECT_NE(text.find("Mounting main resources from folder " + gamedata), std::string::npos);
        EXPECT_EQ(IO::LocalizationMode(), 3);
        EXPECT_TRUE(IO::Repository::Exists(eResourceName("//localizations/default/localization.info")));
        EXPECT_EQ(IO::PatchCount(), 0);
        IO::Done();
        EXPECT_EQ(IO::Repository::Count(), 0u);
    }

    TEST(IoInit, RemountDropsTheResourceTreeAndMountsAgain)
    {
        KvTest::eTempTree tree;
        std::string base = tree.Base().string() + "/";
        IO::SetRoots(base, tree.User().string() + "/");
        IO::Repository::Clear();
        tree.Write("base/resource/a.set", "a");
        tree.Write("base/localizations/default/localization.info", "{}");
        IO::Init();
        // Something registered below "resource/" from elsewhere (a mod) goes with the remount;
        // other prefixes stay.
        auto modFile = tree.Write("mod/resource/m.set", "mod");
        IO::Repository::AddPath(eResourceName(modFile.string()), "resource/m.set");
        auto other = tree.Write("other/x.bin", "x");
        IO::Repository::AddPath(eResourceName(other.string()), "other/x.bin");
        IO::Remount();
        EXPECT_FALSE(IO::Repository::Exists(eResourceName("/m.set")));
        EXPECT_TRUE(IO::Repository::Exists(eResourceName("/a.set")));
        EXPECT_TRUE(IO::Repository::Exists(eResourceName("//other/x.bin")));
        IO::Done();
    }
}
