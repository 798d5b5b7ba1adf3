#include <gtest/gtest.h>

#include "core/debug_print.h"
#include "base/version.h"
#include "data/patch.h"
#include "io/fatal_trap.h"
#include "io/io_init.h"
#include "io/mount.h"
#include "io/repository.h"
#include "io/zip_fixture.h"
#include "support/temp_tree.h"

namespace PatchTests
{
    using KvZipFixture::eEntrySpec;
    using KvZipFixture::ReadResource;

    // Descriptors that are wrong in each way a descriptor can be, with what the report says.
    struct eBadDescriptor
    {
        const char* what;
        std::string blocks;
        std::string descriptorName;
        const char* message;
    };
    const eBadDescriptor kBadDescriptors[] = {
        {"wrong number", "{id 2}", "p.patch", "Wrong patch 1 version"},
        {"no descriptor", "", "", "Wrong patch 1"},
        {"remap of a missing file", R"({id 1} {remap "none.set" "x.set"})", "p.patch", "File is not found - resource/none.set"},
        {"unknown block with a value", "{id 1} {future 5}", "p.patch", "Block terminator expected!"},
        {"id without a number", R"({id "one"})", "p.patch", "Integer expected!"},
        {"not a patch", "", "p.patch", "File signature mismatch"},
    };

    class Patch : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            base = tree.Base().string() + "/";
            IO::SetRoots(base, tree.User().string() + "/");
            IO::Repository::Clear();
            tree.Write("base/localizations/default/localization.info", "{}");
        }
        void TearDown() override { IO::Repository::Clear(); }

        // Patch n with its files and a descriptor holding the given blocks.
        void WritePatch(int n, std::vector<eEntrySpec> files, const std::string& blocks,
                        const std::string& descriptorName = "patch.patch")
        {
            if (!descriptorName.empty())
                files.push_back({descriptorName, "{patch " + blocks + "}"});
            KvZipFixture::WriteZip(tree.Base() / (std::to_string(n) + ".pat"), files);
        }

        void WriteBadPatch(const eBadDescriptor& c)
        {
            if (std::string(c.what) == "not a patch")
                KvZipFixture::WriteZip(tree.Base() / "1.pat", {{"a.set", "x"}, {c.descriptorName, "{notpatch {id 1}}"}});
            else
                WritePatch(1, {{"a.set", "x"}}, c.blocks, c.descriptorName);
        }

        int Apply(int limit = -1) { return IO::Repository::ApplyPatches(eResourceName(base), "resource/", limit); }

        KvTest::eTempTree tree;
        std::string base;
    };

    TEST_F(Patch, PrecedenceDeletesAndRemapsFollowThePatchOrder)
    {
        struct Case
        {
            const char* what;
            std::vector<std::vector<eEntrySpec>> files;   // per patch
            std::vector<std::string> blocks;              // per patch
            int limit;
            int applied;
            std::vector<std::pair<const char*, const char*>> expected;   // name -> content ("<missing>")
        };
        const Case cases[] = {
            {"patch 1 overrides the base folder",
             {{{"a.set", "patched"}}}, {"{id 1}"}, -1, 1,
             {{"/a.set", "patched"}, {"/b.set", "base b"}}},
            {"patch 2 overrides patch 1",
             {{{"a.set", "one"}}, {{"a.set", "two"}}}, {"{id 1}", "{id 2}"}, -1, 2,
             {{"/a.set", "two"}}},
            {"the limit stops early",
             {{{"a.set", "one"}}, {{"a.set", "two"}}, {{"a.set", "three"}}}, {"{id 1}", "{id 2}", "{id 3}"}, 1, 1,
             {{"/a.set", "one"}}},
            {"delete of a file, a missing file is silent",
             {{}}, {R"({id 1} {delete "A.SET"} {delete "nothing/here.set"})"}, -1, 1,
             {{"/a.set", "<missing>"}, {"/b.set", "base b"}}},
            {"delete of a folder takes entries of earlier patches too",
             {{{"dir/new.set", "from 1"}}, {}}, {"{id 1}", R"({id 2} {delete "dir/"})"}, -1, 2,
             {{"/dir/new.set", "<missing>"}, {"/dir/old.set", "<missing>"}, {"/b.set", "base b"}}},
            {"remap moves an entry",
             {{}}, {R"({remap "b.set" "moved/B2.set"} {id 1})"}, -1, 1,
             {{"/b.set", "<missing>"}, {"/moved/b2.set", "base b"}}},
            {"remap of a file the same patch brought",
             {{{"n.set", "new"}}}, {R"({id 1} {remap "n.set" "a.set"})"}, -1, 1,
             {{"/a.set", "new"}, {"/n.set", "<missing>"}}},
            {"unknown blocks without values are skipped",
             {{{"a.set", "patched"}}}, {"{id 1} {comment} {future}"}, -1, 1,
             {{"/a.set", "patched"}}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            IO::Repository::Clear();
            for (int n = 1; n <= 3; ++n)
                std::filesystem::remove(tree.Base() / (std::to_string(n) + ".pat"));
            tree.Write("base/resource/a.set", "base a");
            tree.Write("base/resource/b.set", "base b");
            tree.Write("base/resource/dir/old.set", "old");
            for (size_t i = 0; i < c.files.size(); ++i)
                WritePatch(static_cast<int>(i + 1), c.files[i], c.blocks[i]);
            IO::Repository::AddPath(eResourceName(base + "resource/"), "resource/");
            EXPECT_EQ(Apply(c.limit), c.applied);
            for (const auto& [name, content] : c.expected)
                EXPECT_EQ(ReadResource(name), content) << name;
            EXPECT_FALSE(IO::Repository::Exists(eResourceName("/patch.patch"))) << "descriptors are unregistered";
        }
    }

    TEST_F(Patch, AGapEndsTheSequence)
    {
        tree.Write("base/resource/a.set", "base");
        WritePatch(1, {{"a.set", "one"}}, "{id 1}");
        WritePatch(3, {{"a.set", "three"}}, "{id 3}");
        IO::Repository::AddPath(eResourceName(base + "resource/"), "resource/");
        EXPECT_EQ(Apply(), 1);
        EXPECT_EQ(ReadResource("/a.set"), "one");
        IO::Repository::Clear();
        std::filesystem::remove(tree.Base() / "1.pat");
        EXPECT_EQ(Apply(), 0);
    }

    TEST_F(Patch, DescriptorErrorsEndTheProcess)
    {
        for (const eBadDescriptor& c : kBadDescriptors)
        {
            SCOPED_TRACE(c.what);
            IO::Repository::Clear();
            WriteBadPatch(c);
            std::string message = KvDataTest::FatalMessage([&] { Apply(); });
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
        }
    }

    TEST_F(Patch, AnOutsideFoldersBadDescriptorIsReportedAndTheNextPatchApplies)
    {
        for (const eBadDescriptor& c : kBadDescriptors)
        {
            SCOPED_TRACE(c.what);
            IO::Repository::Clear();
            WriteBadPatch(c);
            WritePatch(2, {{"b.set", "two"}}, R"({id 2} {delete "c.set"})", "q.patch");
            tree.Write("base/resource/c.set", "base");
            IO::Repository::AddPath(eResourceName(base + "resource/"), "resource/");
            Debug::eOutputCapture capture;
            int found = -1;
            std::string fatal = KvDataTest::FatalMessage(
                [&] { found = IO::Repository::ApplyPatches(eResourceName(base), "resource/", -1, true); });
            EXPECT_EQ(fatal, "");
            EXPECT_EQ(found, 2);
            EXPECT_NE(capture.Text().find(c.message), std::string::npos) << capture.Text();
            EXPECT_EQ(ReadResource("/b.set"), "two");
            EXPECT_FALSE(IO::Repository::Exists(eResourceName("/c.set"))) << "the next patch's descriptor applied";
            EXPECT_FALSE(IO::Repository::Exists(eResourceName("/p.patch")));
        }
    }

    TEST_F(Patch, MountAppliesPatchesBetweenResourcesAndLocalizationsAndSetsTheVersion)
    {
        tree.Write("base/resource/a.set", "base");
        tree.Write("base/localizations/default/interface/text/a.lng", "loc");
        WritePatch(1, {{"a.set", "one"}}, "{id 1}");
        WritePatch(2, {{"b.set", "two"}}, "{id 2}");
        IO::SetRoots(base, tree.User().string() + "/");
        IO::Repository::SetPatchStep(&IO::Repository::ApplyPatches);   // as engine start installs it
        IO::Init();
        EXPECT_EQ(IO::PatchCount(), 2);
        EXPECT_EQ(Core::VersionString(), std::string(Core::kVersion) + ".2");
        EXPECT_EQ(ReadResource("/a.set"), "one");
        EXPECT_EQ(ReadResource("/b.set"), "two");

        std::filesystem::remove(tree.Base() / "2.pat");
        IO::Remount();
        EXPECT_EQ(IO::PatchCount(), 1);
        EXPECT_EQ(Core::VersionString(), std::string(Core::kVersion) + ".1");
        EXPECT_EQ(ReadResource("/b.set"), "<missing>");
        EXPECT_EQ(ReadResource("//localizations/default/interface/text/a.lng"), "loc");
        IO::Done();
        EXPECT_EQ(IO::Repository::Count(), 0u);
        Core::SetBuildNumber(0);
    }
}
