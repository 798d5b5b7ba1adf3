#include "base/file_queries.h"

#include "support/forked_child.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

TEST(FileQueries, NameChecksTable)
{
    struct Case
    {
        std::string name;
        bool file;
        bool path;
    };
    const Case cases[] = {
        {"map_01.scn", true, true},
        {"a/b", false, true},
        {"a\\b", false, true},
        {"what?", false, false},
        {"a<b", false, false},
        {"c:", false, false},
        {"x|y", false, false},
        {"star*", false, false},
        {"quote\"", false, false},
        {"", false, false},
        {".", false, false},
        {"..", false, false},
        {"../etc/passwd", false, false},
        {"a/../b", false, false},
        {"a/./b", false, false},
        {"/etc/passwd", false, false},
        {"\\server", false, false},
        {"a//b", false, false},
        {"a/", false, false},
        {"tab\tname", false, false},
        {"bell\x07", false, false},
        {"del\x7f", false, false},
        {std::string("nul\0x", 5), false, false},
        {"...", true, true},
        {"a..b", true, true},
        {".hidden", true, true},
        {"\xc3\xa9t\xc3\xa9", true, true},
        {"campaign/save 1.sav", false, true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Core::IsValidFileName(c.name), c.file) << "file name [" << c.name << "]";
        EXPECT_EQ(Core::IsValidPathName(c.name), c.path) << "path name [" << c.name << "]";
    }
}

TEST(FileQueries, SizesExistenceAndTimes)
{
    KvTest::eTempTree tree;
    std::string file = tree.Write("data/file.bin", "12345").string();
    std::string empty = tree.Write("data/empty.bin", "").string();
    std::string folder = (tree.Root() / "data").string();
    std::string missing = (tree.Root() / "missing.bin").string();

    EXPECT_EQ(Core::FileSize(file), 5);
    EXPECT_EQ(Core::FileSize(empty), 0);
    EXPECT_EQ(Core::FileSize(missing), -1);
    EXPECT_EQ(Core::FileSize(folder), -1);

    EXPECT_TRUE(Core::FileExists(file));
    EXPECT_TRUE(Core::FileExists(folder));
    EXPECT_FALSE(Core::FileExists(missing));
    EXPECT_TRUE(Core::FileExists(std::u16string(u"/") ));
    EXPECT_TRUE(Core::DirectoryExists(folder));
    EXPECT_FALSE(Core::DirectoryExists(file));

    // 2020-01-02 03:04:05.5 UTC
    const uint64_t stamp = Core::ToFileTime(1577934245500000000ll);
    EXPECT_EQ(stamp, 132224078455000000ull);
    EXPECT_TRUE(Core::SetFileWriteTime(file, &stamp));
    EXPECT_TRUE(Core::SetFileAccessTime(file, &stamp));
    uint64_t read = 0;
    EXPECT_TRUE(Core::GetFileWriteTime(file, &read));
    EXPECT_EQ(read, stamp);
    EXPECT_TRUE(Core::GetFileAccessTime(file, &read));
    EXPECT_EQ(read, stamp);

    EXPECT_FALSE(Core::GetFileWriteTime(file, nullptr));
    EXPECT_FALSE(Core::SetFileWriteTime(file, nullptr));
    EXPECT_FALSE(Core::GetFileWriteTime(missing, &read));
    EXPECT_FALSE(Core::SetFileWriteTime(missing, &stamp));
    EXPECT_FALSE(Core::SetFileCreationTime(file, &stamp));
    chmod(file.c_str(), 0444);
    if (geteuid() != 0)
    {
        EXPECT_FALSE(Core::SetFileWriteTime(file, &stamp)) << "a file that cannot be opened for writing";
    }
}

TEST(FileQueries, ANamedPipeIsNeverOpened)
{
    KvTest::eTempTree tree;
    const std::string pipe = (tree.Root() / "pipe").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    struct Case
    {
        const char* what;
        std::function<bool()> refused;
    };
    const uint64_t stamp = Core::ToFileTime(1577934245500000000ll);
    const Case cases[] = {
        {"size", [&] { return Core::FileSize(pipe) == -1; }},
        {"write time", [&] { uint64_t t = 0; return !Core::GetFileWriteTime(pipe, &t); }},
        {"access time", [&] { uint64_t t = 0; return !Core::GetFileAccessTime(pipe, &t); }},
        {"creation time", [&] { uint64_t t = 0; return !Core::GetFileCreationTime(pipe, &t); }},
        {"set write time", [&] { return !Core::SetFileWriteTime(pipe, &stamp); }},
        {"set access time", [&] { return !Core::SetFileAccessTime(pipe, &stamp); }},
    };
    for (const Case& c : cases)
    {
        // In a child with a time limit: opening a pipe nobody writes to waits for ever.
        KvBaseTest::eForkedResult result = KvBaseTest::RunForked([&c] { _exit(c.refused() ? 0 : 1); }, 10);
        EXPECT_FALSE(result.killed) << c.what << " waited on the pipe";
        EXPECT_EQ(result.exitCode, 0) << c.what;
    }
    EXPECT_TRUE(Core::FileExists(pipe));
    EXPECT_FALSE(Core::DirectoryExists(pipe));
}
