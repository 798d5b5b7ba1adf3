#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/file.h"
#include "support/temp_tree.h"

// Every open denies writing to others, as the engine's file streams expect.
TEST(PlatformFile, SharingRules)
{
    KvTest::eTempTree tree;
    std::string path = tree.Write("shared.bin", "data").string();
    struct Case
    {
        uint32_t first;
        uint32_t second;
        int result;
    };
    const Case cases[] = {
        {Platform::eFile::Read, Platform::eFile::Read, 0},
        {Platform::eFile::Read, Platform::eFile::Write, EBUSY},
        {Platform::eFile::Write, Platform::eFile::Read, EBUSY},
        {Platform::eFile::Write, Platform::eFile::Write, EBUSY},
    };
    for (const Case& c : cases)
    {
        Platform::eFile a, b;
        ASSERT_EQ(a.Open(path, c.first), 0);
        EXPECT_EQ(b.Open(path, c.second | (c.second == Platform::eFile::Write ? uint32_t(Platform::eFile::Truncate) : 0u)), c.result);
        a.Close();
        b.Close();
        EXPECT_EQ(Platform::FileSize(path), 4) << "a refused open must not empty the file";
        Platform::eFile again;
        EXPECT_EQ(again.Open(path, Platform::eFile::Write), 0) << "closing releases the file";
    }
}

TEST(PlatformFile, ReadWriteAndQueries)
{
    KvTest::eTempTree tree;
    std::string path = tree.Root().string() + "/rw.bin";
    EXPECT_EQ(Platform::FileSize(path), -1);
    EXPECT_EQ(Platform::FileTime(path), 0);
    Platform::eFile f;
    ASSERT_EQ(f.Open(path, Platform::eFile::Write | Platform::eFile::Truncate), 0);
    EXPECT_EQ(f.WriteAt(2, "ab", 2), 0);
    EXPECT_EQ(f.Length(), 4);
    char out[8] = {};
    int error = 0;
    EXPECT_EQ(f.ReadAt(0, out, 8, &error), 4);
    EXPECT_EQ(std::string(out, 4), std::string("\0\0ab", 4));
    EXPECT_EQ(f.SetLength(1), 0);
    f.Close();
    EXPECT_EQ(Platform::FileSize(path), 1);
    EXPECT_GT(Platform::FileTime(path), 0);

    std::string moved = tree.Root().string() + "/moved.bin";
    tree.Write("moved.bin", "old target");
    EXPECT_EQ(Platform::MoveFile(path, moved), 0);
    EXPECT_EQ(Platform::FileSize(moved), 1);
    EXPECT_EQ(Platform::DeleteFile(moved), 0);
    EXPECT_EQ(Platform::DeleteFile(moved), 0);   // already gone: silent
    Platform::eFile folder;
    EXPECT_EQ(folder.Open(tree.Root().string(), Platform::eFile::Read), EISDIR);
}
