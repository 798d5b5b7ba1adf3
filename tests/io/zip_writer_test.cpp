#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <minizip/unzip.h>

#include "io/stream.h"
#include "io/zip_file.h"
#include "io/zip_fixture.h"
#include "io/zip_writer.h"
#include "support/temp_tree.h"

namespace ZipWriterTests
{
    using IO::Zip::eZipFile;
    using IO::Zip::eZipFileWriter;

    struct eListed
    {
        std::string name;
        std::string content;
        int method = 0;
        int level = 0;   // from the general-purpose flag bits (2 = maximum)
        uint32_t dosDate = 0;
    };

    // The archive as minizip reads it, independent of the engine's reader.
    std::vector<eListed> ListArchive(const std::filesystem::path& path, std::string* comment = nullptr)
    {
        std::vector<eListed> out;
        unzFile zip = unzOpen64(path.string().c_str());
        if (zip == nullptr)
            return out;
        if (comment)
        {
            char buffer[256] = {};
            int n = unzGetGlobalComment(zip, buffer, sizeof buffer);
            *comment = n > 0 ? std::string(buffer, n) : std::string();
        }
        for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip))
        {
            unz_file_info64 info{};
            char name[512];
            unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
            eListed e;
            e.name = name;
            e.method = static_cast<int>(info.compression_method);
            e.level = static_cast<int>((info.flag >> 1) & 3);
            e.dosDate = static_cast<uint32_t>(info.dosDate);
            e.content.resize(info.uncompressed_size);
            unzOpenCurrentFile(zip);
            unzReadCurrentFile(zip, e.content.data(), static_cast<unsigned>(e.content.size()));
            EXPECT_EQ(unzCloseCurrentFile(zip), UNZ_OK) << name;
            out.push_back(e);
        }
        unzClose(zip);
        return out;
    }

    std::shared_ptr<eZipFile> ArchiveAt(const std::filesystem::path& path, uint32_t flags = eZipFile::ZIP_WRITE)
    {
        return eZipFile::Create(eResourceName(path.string()), flags);
    }

    TEST(ZipWriter, WritesEntriesWithMethodLevelAndCurrentTime)
    {
        KvTest::eTempTree tree;
        auto path = tree.Root() / "save.zip";
        auto writer = ArchiveAt(path)->CreateWriter();
        ASSERT_NE(writer, nullptr);
        writer->SetCompressionMethod(8);
        writer->SetCompressionLevel(9);
        std::string big = KvZipFixture::Filler(20000, 1);
        std::time_t before = std::time(nullptr);
        EXPECT_TRUE(writer->BeginEntry("scene.bin"));
        EXPECT_TRUE(writer->Write(big.data(), static_cast<uint32_t>(big.size())));
        EXPECT_TRUE(writer->EndEntry());
        IO::eMemoryStream memory;
        memory.Write("from a stream", 13);
        EXPECT_TRUE(writer->BeginEntry("info.txt"));
        EXPECT_TRUE(writer->Write(memory));
        EXPECT_TRUE(writer->Close());

        auto listed = ListArchive(path);
        ASSERT_EQ(listed.size(), 2u);
        EXPECT_EQ(listed[0].name, "scene.bin");
        EXPECT_EQ(listed[0].content, big);
        EXPECT_EQ(listed[0].method, 8);
        EXPECT_EQ(listed[0].level, 1) << "deflate level 9 sets the maximum-compression flag";
        EXPECT_EQ(listed[1].content, "from a stream");
        std::tm local{};
        localtime_r(&before, &local);
        uint32_t hour = (listed[0].dosDate >> 11) & 31;
        uint32_t day = (listed[0].dosDate >> 16) & 31;
        EXPECT_EQ(day, static_cast<uint32_t>(local.tm_mday));
        EXPECT_TRUE(hour == static_cast<uint32_t>(local.tm_hour) || hour == static_cast<uint32_t>((local.tm_hour + 1) % 24));
        EXPECT_FALSE(std::filesystem::exists(path.string() + ".temp"));
    }

    TEST(ZipWriter, EntryOrderRulesAndWritesOutsideAnEntry)
    {
        KvTest::eTempTree tree;
        auto path = tree.Root() / "order.zip";
        auto writer = ArchiveAt(path)->CreateWriter();
        ASSERT_NE(writer, nullptr);
        EXPECT_FALSE(writer->Write("lost", 4)) << "no entry is open";
        writer->BeginEntry("a");
        writer->Write("first", 5);
        writer->BeginEntry("b");   // closes "a" with what it holds
        writer->Write("second", 6);
        // Destroying the writer closes the open entry and the archive.
        writer.reset();
        auto listed = ListArchive(path);
        ASSERT_EQ(listed.size(), 2u);
        EXPECT_EQ(listed[0].content, "first");
        EXPECT_EQ(listed[1].content, "second");
    }

    TEST(ZipWriter, NothingIsWrittenAfterClose)
    {
        KvTest::eTempTree tree;
        auto path = tree.Root() / "closed.zip";
        auto writer = ArchiveAt(path)->CreateWriter();
        writer->BeginEntry("a");
        writer->Write("x", 1);
        EXPECT_TRUE(writer->Close());
        std::string closed = KvZipFixture::ReadFile(path);
        eZipFileWriter::eEntryInfo info;
        info.name = "late";
        EXPECT_EQ(writer->BeginEntry(info), -102);
        EXPECT_FALSE(writer->Write("y", 1));
        EXPECT_TRUE(writer->Close()) << "a second Close gives the first one's result";
        EXPECT_EQ(KvZipFixture::ReadFile(path), closed);
    }

    TEST(ZipWriter, ReplacesAnExistingFileOnlyAtClose)
    {
        KvTest::eTempTree tree;
        auto path = tree.Root() / "replace.zip";
        KvZipFixture::WriteZip(path, {{"old", "old data"}});
        std::string old = KvZipFixture::ReadFile(path);
        auto writer = ArchiveAt(path)->CreateWriter();
        writer->BeginEntry("new");
        writer->Write("new data", 8);
        writer->EndEntry();
        // Until Close the target is the previous archive, whole.
        EXPECT_EQ(KvZipFixture::ReadFile(path), old);
        EXPECT_TRUE(std::filesystem::exists(path.string() + ".temp"));
        EXPECT_TRUE(writer->Close());
        auto listed = ListArchive(path);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].name, "new");
    }

    TEST(ZipWriter, AddingToAnArchiveKeepsItsEntriesAndComment)
    {
        KvTest::eTempTree tree;
        auto path = tree.Root() / "add.zip";
        KvZipFixture::WriteZip(path, {{"first", "1"}}, "the comment");
        auto writer = ArchiveAt(path, eZipFile::ZIP_ADD_IN_ZIP)->CreateWriter();
        ASSERT_NE(writer, nullptr);
        EXPECT_EQ(writer->GlobalComment(), "the comment");
        writer->BeginEntry("second");
        writer->Write("2", 1);
        EXPECT_TRUE(writer->Close());
        std::string comment;
        auto listed = ListArchive(path, &comment);
        ASSERT_EQ(listed.size(), 2u);
        EXPECT_EQ(listed[0].name, "first");
        EXPECT_EQ(listed[1].name, "second");
        EXPECT_EQ(comment, "the comment");
    }

    TEST(ZipWriter, TestWriteProbesWithoutTouchingTheTarget)
    {
        KvTest::eTempTree tree;
        auto path = tree.Root() / "probe.zip";
        KvZipFixture::WriteZip(path, {{"keep", "k"}});
        std::string before = KvZipFixture::ReadFile(path);
        eZipFileWriter writer(ArchiveAt(path));
        EXPECT_TRUE(writer.TestWrite());
        EXPECT_EQ(KvZipFixture::ReadFile(path), before);
        eZipFileWriter nowhere(ArchiveAt(tree.Root() / "no" / "such" / "folder.zip"));
        EXPECT_FALSE(nowhere.TestWrite());
    }

    TEST(ZipWriter, AnArchiveThatCannotBeOpenedGivesNoWriter)
    {
        KvTest::eTempTree tree;
        auto path = tree.Root() / "blocked.zip";
        KvZipFixture::WriteZip(path, {{"old", "intact"}});
        std::string old = KvZipFixture::ReadFile(path);
        // The temporary name is taken by a folder, so nothing can be written.
        std::filesystem::create_directories(path.string() + ".temp");
        EXPECT_EQ(ArchiveAt(path)->CreateWriter(), nullptr);
        EXPECT_EQ(KvZipFixture::ReadFile(path), old);
    }

    // Runs a save in a child process; the parent sees what it left on disk.
    int RunChildSave(const std::function<void()>& body)
    {
        pid_t pid = fork();
        if (pid == 0)
        {
            body();
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }

    TEST(ZipWriter, AnInterruptedSaveLeavesTheOldArchiveIntact)
    {
        KvTest::eTempTree tree;
        auto path = tree.Root() / "interrupted.zip";
        KvZipFixture::WriteZip(path, {{"old", "the previous save"}});
        std::string old = KvZipFixture::ReadFile(path);
        RunChildSave(
            [&]
            {
                auto writer = ArchiveAt(path)->CreateWriter();
                writer->BeginEntry("new");
                std::string big = KvZipFixture::Filler(200000, 9);
                writer->Write(big.data(), static_cast<uint32_t>(big.size()));
                _exit(3);   // the process ends in the middle of the save
            });
        EXPECT_EQ(KvZipFixture::ReadFile(path), old);
        auto listed = ListArchive(path);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].content, "the previous save");
        // The next save starts over the leftover temporary file and succeeds.
        auto writer = ArchiveAt(path)->CreateWriter();
        ASSERT_NE(writer, nullptr);
        writer->BeginEntry("next");
        writer->Write("ok", 2);
        EXPECT_TRUE(writer->Close());
        EXPECT_EQ(ListArchive(path).at(0).name, "next");
    }

    TEST(ZipWriter, AFailedWriteReachesTheCallerAndKeepsTheTarget)
    {
        KvTest::eTempTree tree;
        auto path = tree.Root() / "full.zip";
        KvZipFixture::WriteZip(path, {{"old", "the previous save"}});
        std::string old = KvZipFixture::ReadFile(path);
        int status = RunChildSave(
            [&]
            {
                // The disk "fills up" after 64 KiB.
                std::signal(SIGXFSZ, SIG_IGN);
                rlimit limit{65536, 65536};
                setrlimit(RLIMIT_FSIZE, &limit);
                auto writer = ArchiveAt(path)->CreateWriter();
                if (!writer)
                    _exit(10);
                writer->SetCompressionLevel(0);
                writer->BeginEntry("big");
                std::string big = KvZipFixture::Filler(400000, 4);
                writer->Write(big.data(), static_cast<uint32_t>(big.size()));
                writer->EndEntry();
                bool saved = writer->Close();
                _exit(saved ? 11 : 12);
            });
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 12) << "Close reports the failed save";
        EXPECT_EQ(KvZipFixture::ReadFile(path), old);
        EXPECT_FALSE(std::filesystem::exists(path.string() + ".temp"));
    }

    TEST(ZipWriter, PacksDatesAsDosDates)
    {
        eZipFileWriter::eDate date{58, 30, 12, 15, 5, 2024};
        uint32_t packed = eZipFileWriter::PackDosDate(date);
        EXPECT_EQ(packed >> 16, 15u + 32u * 6u + 512u * 44u);
        EXPECT_EQ(packed & 0xFFFF, 29u + 32u * 30u + 2048u * 12u);
        EXPECT_EQ(IO::Zip::DosDateToTime(packed), 1718454658);
    }
}

#include "io/file_stream.h"

namespace ZipWriterTests
{
    TEST(ZipWriter, WritesAFileStreamFromItsPositionToItsEnd)
    {
        KvTest::eTempTree tree;
        auto source = tree.Write("source.bin", "header|" + KvZipFixture::Filler(70000, 6));
        IO::eFileStream in(eResourceName(source.string()), IO_READ);
        char skip[7];
        in.Read(skip, sizeof skip);
        auto path = tree.Root() / "stream.zip";
        auto writer = ArchiveAt(path)->CreateWriter();
        writer->BeginEntry("body");
        EXPECT_TRUE(writer->Write(in));
        EXPECT_TRUE(writer->Close());
        auto listed = ListArchive(path);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].content, KvZipFixture::Filler(70000, 6));
    }
}
