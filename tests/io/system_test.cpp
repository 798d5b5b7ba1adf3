#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/debug_print.h"
#include "io/resource_name.h"
#include "io/system.h"
#include "io/zip_fixture.h"
#include "support/temp_tree.h"

namespace
{
    eResourceName SystemPath(const KvTest::eTempTree& tree, const std::string& relative)
    {
        return eResourceName(tree.Root().string() + "/" + relative);
    }
}

TEST(IoSystem, FolderOperations)
{
    KvTest::eTempTree tree;
    tree.Write("src/a.txt", "a");
    tree.Write("src/Sub/b.txt", "b");
    tree.Write("dst/stale.txt", "s");
    tree.Write("dst/a.txt", "old");

    IO::System::CopyFolder(SystemPath(tree, "src"), SystemPath(tree, "dst"), false);
    EXPECT_EQ(tree.Read("dst/a.txt"), "a");
    EXPECT_EQ(tree.Read("dst/Sub/b.txt"), "b");
    EXPECT_TRUE(std::filesystem::exists(tree.Root() / "dst/stale.txt"));
    IO::System::CopyFolder(SystemPath(tree, "src"), SystemPath(tree, "dst"), true);
    EXPECT_FALSE(std::filesystem::exists(tree.Root() / "dst/stale.txt"));

    std::vector<std::string> names;
    for (const auto& item : IO::System::ListFolder(SystemPath(tree, "dst")))
        names.push_back(item.name + (item.isFolder ? "/" : ""));
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "sub/"}));   // normalised names, sorted

    std::filesystem::create_directories(tree.Root() / "empty/x/y");
    IO::System::RemoveEmptyFolders(SystemPath(tree, "empty"));
    EXPECT_TRUE(std::filesystem::exists(tree.Root() / "empty"));
    EXPECT_FALSE(std::filesystem::exists(tree.Root() / "empty/x"));

    IO::System::DeleteFolder(SystemPath(tree, "dst"), false, true);   // not empty: stays
    EXPECT_TRUE(std::filesystem::exists(tree.Root() / "dst/a.txt"));
    IO::System::DeleteFolder(SystemPath(tree, "dst"), true, true);
    EXPECT_FALSE(std::filesystem::exists(tree.Root() / "dst"));

    EXPECT_TRUE(IO::System::CreatePath(SystemPath(tree, "p/q/r/")));
    EXPECT_FALSE(IO::System::CreatePath(SystemPath(tree, "src/a.txt/x")));
}

TEST(IoSystem, FilesAndTheirQueries)
{
    KvTest::eTempTree tree;
    tree.Write("f.bin", "12345");
    tree.Write("empty.bin", "");
    EXPECT_EQ(IO::System::FileSize(SystemPath(tree, "f.bin")), 5);
    EXPECT_EQ(IO::System::FileSize(SystemPath(tree, "none")), -1);
    EXPECT_EQ(IO::System::FileTime(SystemPath(tree, "none")), 0);
    EXPECT_TRUE(IO::System::CanAccess(SystemPath(tree, "f.bin"), 4));
    auto whole = IO::System::ReadWholeFile(SystemPath(tree, "f.bin"));
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(std::string(whole->begin(), whole->end()), "12345");
    auto empty = IO::System::ReadWholeFile(SystemPath(tree, "empty.bin"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(IO::System::ReadWholeFile(SystemPath(tree, "none")), nullptr);

    Debug::eOutputCapture capture;
    IO::System::DeleteFile(SystemPath(tree, "none"));   // missing: silent
    EXPECT_EQ(capture.Text(), "");
    int error = 0;
    EXPECT_FALSE(IO::System::MoveFile(SystemPath(tree, "none"), SystemPath(tree, "x"), &error));
    EXPECT_EQ(error, 2);
    EXPECT_NE(capture.Text().find("Failed to move file '"), std::string::npos);
}

TEST(IoSystem, TemporaryFiles)
{
    eResourceName folder;
    ASSERT_TRUE(IO::System::GetTempFolder(folder));
    EXPECT_TRUE(folder.EndsWith("/.pek_temp/"));
    eResourceName a, b;
    ASSERT_TRUE(IO::System::CreateTempFile(a, "PEK", 0x12345));
    ASSERT_TRUE(IO::System::CreateTempFile(b, "PEK", 0x12345));
    EXPECT_EQ(a, b);   // same prefix and number: the same file, made anew
    EXPECT_TRUE(a.StartsWith(folder.Path() + "pek"));
    EXPECT_TRUE(std::filesystem::exists(a.Path()));

    // The exclusive form never reuses a name.
    eResourceName c, d;
    ASSERT_TRUE(IO::System::CreateTempFile(c, "PEK", 0x0123456789abcdefull, ".HTML"));
    ASSERT_TRUE(IO::System::CreateTempFile(d, "PEK", 0x0123456789abcdefull, ".HTML"));
    EXPECT_EQ(c.Path(), folder.Path() + "pek0123456789abcdef.html");
    EXPECT_EQ(d.Path(), folder.Path() + "pek0123456789abcdef-1.html");

    // Cleaning takes this process's files only: the folder is shared with other running instances.
    // A link put in place of one of ours goes without touching its target.
    KvTest::eTempTree tree;
    auto outside = tree.Write("keep.txt", "keep");
    std::filesystem::remove(d.Path());
    std::filesystem::create_symlink(outside, d.Path());
    std::string others = folder.Path() + "pek-of-another-instance.html";
    KvZipFixture::WriteFile(others, "theirs");
    IO::System::CleanTempFolder();
    EXPECT_FALSE(std::filesystem::exists(a.Path()));
    EXPECT_FALSE(std::filesystem::exists(c.Path()));
    EXPECT_FALSE(std::filesystem::is_symlink(d.Path()));
    EXPECT_EQ(tree.Read("keep.txt"), "keep");
    EXPECT_EQ(KvZipFixture::ReadFile(others), "theirs");
    std::filesystem::remove(others);
}

TEST(IoSystem, FolderStacksArePerThread)
{
    IO::System::PushFolder("/somewhere/");
    std::string seen = "unset";
    std::thread other([&] { seen = IO::System::CurrentFolder(); });
    other.join();
    EXPECT_EQ(seen, "");
    EXPECT_EQ(IO::System::CurrentFolder(), "/somewhere/");
    IO::System::PopFolder();
}
