#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "core/debug_print.h"
#include "io/data_tree.h"
#include "io/fatal_trap.h"
#include "io/file_stream.h"
#include "text/hash.h"

namespace
{
    std::string ReadFile(IO::eFileStream& s)
    {
        std::string text(static_cast<size_t>(s.Length()), '\0');
        s.Read(text.data(), static_cast<uint32_t>(text.size()));
        return text;
    }
}

TEST(FileStream, TemporaryFileReplacesTheTargetOnlyAtClose)
{
    KvTest::eTempTree tree;
    auto target = tree.Write("base/x.set", "old");
    {
        IO::eFileStream s(eResourceName(target.string()), IO_WRITE | IO_TRUNCATE | IO_TEMP | IO_FATAL);
        s.WriteStdString("new content");
        s.Flush();
        EXPECT_TRUE(std::filesystem::exists(target.string() + ".temp"));
        EXPECT_EQ(tree.Read("base/x.set"), "old");
        EXPECT_TRUE(s.Close());
        EXPECT_TRUE(s.Close());   // closing twice is harmless
    }
    EXPECT_EQ(tree.Read("base/x.set"), "\x0bnew content");
    EXPECT_FALSE(std::filesystem::exists(target.string() + ".temp"));
}

TEST(FileStream, WindowsOfReadOnlyStreams)
{
    KvTest::eTempTree tree;
    std::string big(1 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 255);
    auto small = tree.Write("small.bin", std::string(100, 's'));
    auto large = tree.Write("large.bin", big);
    IO::eFileStream a(eResourceName(small.string()), IO_READ);
    EXPECT_EQ(a.BufferSize(), 100u);
    IO::eFileStream b(eResourceName(large.string()), IO_READ);
    EXPECT_EQ(b.BufferSize(), 16384u);
    EXPECT_EQ(ReadFile(b), big);
    EXPECT_FALSE(b.Failed());
    b.Seek(500000);
    EXPECT_EQ(b.ReadValue<uint8_t>(), static_cast<uint8_t>(big[500000]));
}

TEST(FileStream, DirectReadsTakeTheRestFromThePosition)
{
    // After the window has served some bytes, a direct read takes the rest of the file and the
    // window path then finds the end; a stream with unwritten changes refuses until they are written.
    KvTest::eTempTree tree;
    std::string big(100000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 13 + i / 251);
    auto path = tree.Write("direct.bin", big);
    IO::eFileStream s(eResourceName(path.string()), IO_READ);
    char head[300];
    s.Read(head, sizeof head);
    EXPECT_EQ(std::string(head, sizeof head), big.substr(0, sizeof head));
    std::string rest(big.size(), '\0');
    ASSERT_EQ(s.ReadDirect(rest.data(), static_cast<int64_t>(rest.size())), static_cast<int64_t>(big.size() - sizeof head));
    rest.resize(big.size() - sizeof head);
    EXPECT_EQ(rest, big.substr(sizeof head));
    EXPECT_EQ(s.Position(), static_cast<int64_t>(big.size()));
    EXPECT_EQ(s.ReadDirect(rest.data(), 10), 0);
    EXPECT_EQ(s.ReadSome(rest.data(), 10), -1);
    s.Seek(99990);
    EXPECT_EQ(s.ReadValue<uint8_t>(), static_cast<uint8_t>(big[99990]));
    EXPECT_FALSE(s.Failed());

    IO::eFileStream written(eResourceName(tree.Root().string() + "/w.bin"), IO_WRITE | IO_READ | IO_TRUNCATE);
    written.WriteStdString("unflushed");
    char byte = 0;
    EXPECT_EQ(written.ReadDirect(&byte, 1), -1);
    written.Seek(0);   // flushes
    EXPECT_EQ(written.ReadDirect(&byte, 1), 1);
    EXPECT_EQ(byte, 9);
}

TEST(FileStream, LinesAcrossWindowBoundaries)
{
    KvTest::eTempTree tree;
    auto file = tree.Write("lines.txt", "1234567\nabcdefgh\r\nxyz");
    IO::eFileStream s(eResourceName(file.string()), IO_READ, 8);   // the first line feed ends the window
    std::vector<std::string> lines;
    std::string line;
    while (s.ReadLine(line))
        lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"1234567", "abcdefgh", "xyz"}));
}

TEST(FileStream, FoldersAreCreatedForWrites)
{
    KvTest::eTempTree tree;
    std::string path = tree.Root().string() + "/a/b/c/file.txt";
    IO::eFileStream s(eResourceName(path), IO_WRITE | IO_TRUNCATE | IO_FATAL);
    s.WriteValue<uint32_t>(1);
    EXPECT_TRUE(s.Close());
    EXPECT_EQ(std::filesystem::file_size(path), 4u);
}

TEST(FileStream, FailedOpens)
{
    KvTest::eTempTree tree;
    std::string missing = tree.Root().string() + "/missing.bin";
    {
        IO::eFileStream s(eResourceName(missing), IO_READ);
        EXPECT_TRUE(s.Failed());
        EXPECT_EQ(s.Length(), 0);
        uint8_t byte = 7;
        EXPECT_EQ(s.ReadSome(&byte, 1), -1);
        s.Read(&byte, 1);
        EXPECT_EQ(byte, 0);
        EXPECT_FALSE(s.Close());
    }
    EXPECT_EQ(KvDataTest::FatalMessage([&] { IO::eFileStream s(eResourceName(missing), IO_READ | IO_FATAL); }),
              "Failed to open file " + missing + " (code 2)");
    {
        Debug::eOutputCapture capture;
        IO::eFileStream s(eResourceName(missing), IO_READ | IO_FATAL | IO_QUIET);
        EXPECT_NE(capture.Text().find("Failed to open file " + missing + " (code 2)"), std::string::npos);
    }
    // A folder where the file's folder should be: nothing is written anywhere.
    tree.Write("blocker", "file");
    std::string blocked = tree.Root().string() + "/blocker/x.set";
    IO::eFileStream s(eResourceName(blocked), IO_WRITE | IO_TRUNCATE | IO_TEMP);
    EXPECT_TRUE(s.Failed());
    EXPECT_FALSE(s.Close());
    EXPECT_EQ(tree.Read("blocker"), "file");
}

// A write that fails never replaces the good target.
TEST(FileStream, FailedWritesKeepTheTarget)
{
    KvTest::eTempTree tree;
    auto target = tree.Write("base/save.sav", "good");
    struct rlimit before;
    getrlimit(RLIMIT_FSIZE, &before);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool closed;
    std::string output;
    {
        Debug::eOutputCapture capture;
        IO::eFileStream s(eResourceName(target.string()), IO_WRITE | IO_TRUNCATE | IO_TEMP | IO_FATAL | IO_QUIET);
        std::string chunk(50000, 'x');
        s.Write(chunk.data(), static_cast<uint32_t>(chunk.size()));
        closed = s.Close();
        output = capture.Text();
    }
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(closed);
    EXPECT_NE(output.find("Failed to save file " + target.string() + " (code 27)"), std::string::npos) << output;
    EXPECT_EQ(tree.Read("base/save.sav"), "good");
    EXPECT_FALSE(std::filesystem::exists(target.string() + ".temp"));
}

TEST(FileStream, DiskFullStopsWritingWithoutEndingTheProgram)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    Debug::eOutputCapture capture;
    IO::eFileStream s(eResourceName("/dev/full"), IO_WRITE | IO_FATAL, 16);
    std::string chunk(64, 'x');
    s.Write(chunk.data(), static_cast<uint32_t>(chunk.size()));
    EXPECT_EQ(s.Flags() & IO_WRITE, 0);
    EXPECT_FALSE(s.Close());
    EXPECT_NE(capture.Text().find("File /dev/full write failed! (code 28)"), std::string::npos) << capture.Text();
}

TEST(FileStream, ReplacingFailsAfterFiveTries)
{
    KvTest::eTempTree tree;
    tree.Write("base/occupied/inside.txt", "x");   // the target is a folder that is not empty
    std::string target = tree.Root().string() + "/base/occupied";
    Debug::eOutputCapture capture;
    IO::eFileStream s(eResourceName(target), IO_WRITE | IO_TRUNCATE | IO_TEMP | IO_FATAL | IO_QUIET);
    s.WriteValue<uint32_t>(5);
    EXPECT_FALSE(s.Close());
    std::string text = capture.Text();
    size_t moves = 0;
    for (size_t at = text.find("Failed to move file"); at != std::string::npos; at = text.find("Failed to move file", at + 1))
        ++moves;
    EXPECT_EQ(moves, 5u);
    EXPECT_NE(text.find("Failed to save file " + target), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(target + ".temp"));   // kept for the user
}

TEST(FileStorage, ChecksumIsCachedUntilAWrite)
{
    KvTest::eTempTree tree;
    auto file = tree.Write("c.bin", "checksum me");
    IO::eFileStorage storage(eResourceName(file.string()), 11);
    uint32_t expected = Crc32("checksum me", 11, 0);
    EXPECT_EQ(storage.Crc(), expected);
    tree.Write("c.bin", "changed....");
    EXPECT_EQ(storage.Crc(), expected);   // cached
    storage.OpenStream(IO_WRITE);
    EXPECT_EQ(storage.Crc(), Crc32("changed....", 11, 0));
    EXPECT_EQ(storage.Describe(), "file:" + file.string() + " 11 bytes");
}
