#include <gtest/gtest.h>

#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

#include <minizip/unzip.h>

#include "core/debug_print.h"
#include "io/data_file.h"
#include "io/package.h"
#include "io/fatal_trap.h"
#include "io/repository.h"
#include "io/zip_file.h"
#include "io/zip_fixture.h"
#include "support/temp_tree.h"

namespace DataFileTests
{
    using KvZipFixture::ReadResource;

    std::string Content(const std::shared_ptr<IO::eStream>& s)
    {
        if (!s)
            return "<null>";
        return std::string(reinterpret_cast<const char*>(s->BufferStart()), static_cast<size_t>(s->Length()));
    }

    class DataFile : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            IO::SetRoots(tree.Base().string() + "/", tree.User().string() + "/");
            IO::Repository::Clear();
        }
        void TearDown() override { IO::Repository::Clear(); }

        eResourceName PathOf(const char* file) { return eResourceName((tree.Root() / file).string()); }

        KvTest::eTempTree tree;
    };

    TEST_F(DataFile, SaveWritesNonEmptyEntriesInNameOrderDeflatedAtLevel9)
    {
        std::unique_ptr<IO::eDataFile> save(OpenWritableDataFile(PathOf("save.zip")));
        ASSERT_TRUE(save->IsWritable());
        save->CreateEntry(eResourceName("c"))->Write("ccccc", 5);
        save->CreateEntry(eResourceName("b"));
        save->CreateEntry(eResourceName("a"))->Write("aaaaaaaaaa", 10);
        save->CreateEntry(eResourceName("gone"))->Write("x", 1);
        save->RemoveEntry(eResourceName("gone"));
        EXPECT_TRUE(save->Close());

        unzFile zip = unzOpen64((tree.Root() / "save.zip").string().c_str());
        ASSERT_NE(zip, nullptr);
        std::vector<std::string> names;
        for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip))
        {
            unz_file_info64 info{};
            char name[64];
            unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
            names.push_back(name);
            EXPECT_EQ(info.compression_method, 8u);
            EXPECT_EQ((info.flag >> 1) & 3, 1u) << "level 9";
        }
        unzClose(zip);
        EXPECT_EQ(names, (std::vector<std::string>{"a", "c"}));

        std::unique_ptr<IO::eDataFile> load(OpenReadableDataFile(PathOf("save.zip"), false));
        EXPECT_EQ(Content(load->OpenEntry(eResourceName("a"))), "aaaaaaaaaa");
        EXPECT_EQ(Content(load->OpenEntry(eResourceName("c"))), "ccccc");
        EXPECT_EQ(load->OpenEntry(eResourceName("b")), nullptr);
        EXPECT_TRUE(load->Close());
    }

    TEST_F(DataFile, LazyLoadingDecompressesOnlyWhatIsOpened)
    {
        KvZipFixture::WriteZip(tree.Root() / "lazy.zip", {{"One", "1"}, {"two", "22"}, {"ONE", "dup"}});
        struct eCounting : IO::eReadableDataFile
        {
            using eReadableDataFile::eReadableDataFile;
            int loaded = 0;
            void OnEntryLoaded(IO::eStream&) override { ++loaded; }
        };
        eCounting file(IO::Zip::eZipFile::Create(PathOf("lazy.zip"), 0), true);
        file.Load();
        std::vector<eResourceName> names;
        file.ListEntries(names);
        ASSERT_EQ(names.size(), 2u) << "names equal but for case give one entry";
        EXPECT_EQ(Content(file.OpenEntry(eResourceName("one"))), "1") << "the first in archive order";
        EXPECT_EQ(file.loaded, 1);
        auto again = file.OpenEntry(eResourceName("one"));
        EXPECT_EQ(file.loaded, 1);
        EXPECT_EQ(file.OpenEntry(eResourceName("missing")), nullptr);
        again.reset();
        file.Close();
    }

    TEST_F(DataFile, EntriesOpenByTheNamesTheyAreListedUnder)
    {
        // Archives made elsewhere may store '\\' separators and capitals; the entry is listed
        // under its normalised name and must open by it whether loaded at once or on first use.
        KvZipFixture::WriteZip(tree.Root() / "names.zip", {{"Maps\\Village\\M1.MI", "mission"}, {"plain.txt", "p"}});
        for (bool lazy : {false, true})
        {
            SCOPED_TRACE(lazy ? "lazy" : "eager");
            std::unique_ptr<IO::eDataFile> file(OpenReadableDataFile(PathOf("names.zip"), lazy));
            std::vector<eResourceName> names;
            file->ListEntries(names);
            ASSERT_EQ(names.size(), 2u);
            EXPECT_EQ(names[0].Path(), "maps/village/m1.mi");
            EXPECT_EQ(Content(file->OpenEntry(names[0])), "mission");
            EXPECT_EQ(Content(file->OpenEntry(eResourceName("plain.txt"))), "p");
            file->Close();
        }
    }

    TEST_F(DataFile, DamagedEntriesAreReportedAndSkipped)
    {
        std::string content = KvZipFixture::Filler(3000, 5);
        KvZipFixture::WriteZip(tree.Root() / "bad.zip",
                               {{"good", "fine"}, {"bad", content, true, KvZipFixture::CrcOf(content) ^ 1u},
                                {"short", content, true, KvZipFixture::CrcOf(content), 4000}});
        for (bool lazy : {false, true})
        {
            SCOPED_TRACE(lazy ? "lazy" : "eager");
            Debug::eOutputCapture capture;
            std::unique_ptr<IO::eDataFile> file(OpenReadableDataFile(PathOf("bad.zip"), lazy));
            EXPECT_EQ(file->OpenEntry(eResourceName("bad")), nullptr);
            EXPECT_EQ(file->OpenEntry(eResourceName("short")), nullptr);
            EXPECT_EQ(Content(file->OpenEntry(eResourceName("good"))), "fine");
            EXPECT_NE(capture.Text().find("Damaged entry bad in"), std::string::npos);
            EXPECT_NE(capture.Text().find("Damaged entry short in"), std::string::npos);
            file->Close();
        }
    }

    // A damaged entry opened again and again is inflated each time, but what it took from the
    // budget is given back when it fails: the good entries still fit.
    TEST_F(DataFile, FailedReadsGiveTheirBudgetBack)
    {
        std::string content = KvZipFixture::Filler(3000, 5);
        KvZipFixture::WriteZip(tree.Root() / "bad.zip",
                               {{"good", content}, {"bad", content, true, KvZipFixture::CrcOf(content) ^ 1u}});
        Debug::eOutputCapture capture;
        std::unique_ptr<IO::eDataFile> file(OpenReadableDataFile(PathOf("bad.zip"), true));
        file->Archive()->SetBudget(2 * content.size());
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(file->OpenEntry(eResourceName("bad")), nullptr);
        EXPECT_EQ(Content(file->OpenEntry(eResourceName("good"))), content);
        file->Close();
    }

    // Points the central record of `to` at the local entry of `from` (names of equal length), as a
    // forged archive does to make many entries out of one compressed bomb.
    void AliasCentralRecord(const std::filesystem::path& path, const std::string& from, const std::string& to)
    {
        std::string bytes = KvZipFixture::ReadFile(path);
        auto recordOf = [&bytes](const std::string& name)
        {
            for (size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4))
                if (bytes.compare(at + 46, name.size(), name) == 0)
                    return at;
            throw std::runtime_error("no central record for " + name);
        };
        size_t source = recordOf(from);
        size_t target = recordOf(to);
        bytes.replace(target + 16, 12, bytes, source + 16, 12);   // CRC, compressed and plain size
        bytes.replace(target + 42, 4, bytes, source + 42, 4);     // where the local entry starts
        KvZipFixture::WriteFile(path, bytes);
    }

    TEST_F(DataFile, EntriesSharingCompressedBytesAreLoadedOnce)
    {
        std::string content = KvZipFixture::Filler(60000, 3);
        KvZipFixture::WriteZip(tree.Root() / "alias.zip", {{"aa.bin", content}, {"bb.bin", "tiny"}, {"cc.txt", "own bytes"}});
        AliasCentralRecord(tree.Root() / "alias.zip", "aa.bin", "bb.bin");
        for (bool lazy : {false, true})
        {
            SCOPED_TRACE(lazy ? "lazy" : "eager");
            Debug::eOutputCapture capture;
            std::unique_ptr<IO::eDataFile> file(OpenReadableDataFile(PathOf("alias.zip"), lazy));
            // Whichever of the two is loaded first keeps the bytes; the other is refused.
            std::string first = Content(file->OpenEntry(eResourceName("bb.bin")));
            std::string second = Content(file->OpenEntry(eResourceName("aa.bin")));
            EXPECT_EQ(lazy ? first : second, content);
            EXPECT_EQ(lazy ? second : first, "<null>");
            EXPECT_EQ(Content(file->OpenEntry(eResourceName("cc.txt"))), "own bytes");
            EXPECT_NE(capture.Text().find("overlap other entries"), std::string::npos);
            file->Close();
        }
    }

    TEST_F(DataFile, AnArchiveUnpacksOnlyWithinItsBudget)
    {
        // 40 entries of 2 MiB of zeros, each plausible on its own, in an archive of some 80 KB:
        // its budget is 64 MiB, so 32 entries are read and the others refused.
        const std::string zeros(2u << 20, '\0');
        std::vector<KvZipFixture::eEntrySpec> specs;
        for (int i = 0; i < 40; ++i)
            specs.push_back({"e" + std::to_string(100 + i), zeros});
        KvZipFixture::WriteZip(tree.Root() / "bomb.zip", specs);
        ASSERT_EQ(IO::Zip::InflateBudgetFor(std::filesystem::file_size(tree.Root() / "bomb.zip")), 64ull << 20);
        for (bool lazy : {false, true})
        {
            SCOPED_TRACE(lazy ? "lazy" : "eager");
            Debug::eOutputCapture capture;
            std::unique_ptr<IO::eDataFile> file(OpenReadableDataFile(PathOf("bomb.zip"), lazy));
            int read = 0;
            for (const auto& spec : specs)
                if (auto entry = file->OpenEntry(eResourceName(spec.name)))
                    read += entry->Length() == static_cast<int64_t>(zeros.size()) ? 1 : 100;
            EXPECT_EQ(read, 32);
            EXPECT_EQ(file->OpenEntry(eResourceName("e139")), nullptr);
            EXPECT_NE(capture.Text().find("would unpack to more than its budget allows; entry of 2097152 bytes refused"),
                      std::string::npos);
            file->Close();
        }
        // The budget grows with the archive, between its floor and its ceiling.
        EXPECT_EQ(IO::Zip::InflateBudgetFor(0), 64ull << 20);
        EXPECT_EQ(IO::Zip::InflateBudgetFor(10ull << 20), 640ull << 20);
        EXPECT_EQ(IO::Zip::InflateBudgetFor(100ull << 20), 1ull << 30);
    }

    TEST_F(DataFile, AnUnreadableArchiveGivesNoEntries)
    {
        KvZipFixture::WriteFile(tree.Root() / "junk.zip", "junk");
        std::unique_ptr<IO::eDataFile> file(OpenReadableDataFile(PathOf("junk.zip"), false));
        std::vector<eResourceName> names;
        file->ListEntries(names);
        EXPECT_TRUE(names.empty());
        file->Close();
    }

    TEST_F(DataFile, MountedReadableEntriesReadThroughTheRepositoryAndRefuseWrites)
    {
        KvZipFixture::WriteZip(tree.Root() / "r.zip", {{"scene.bin", "scene"}, {"info/a.txt", "info"}});
        std::unique_ptr<IO::eDataFile> file(OpenReadableDataFile(PathOf("r.zip"), false));
        file->Mount(eResourceName("//saves/x/"));
        EXPECT_EQ(file->MountPath().Path(), "//saves/x/");
        EXPECT_EQ(ReadResource("//saves/x/scene.bin"), "scene");
        EXPECT_EQ(ReadResource("//saves/x/info/a.txt"), "info");
        EXPECT_EQ(IO::Repository::GetStorage(eResourceName("//saves/x/scene.bin"))->Describe(), "data-rw");
        // Cache trimming never drops data-file entries.
        IO::Repository::TrimCache();
        EXPECT_TRUE(IO::Repository::Exists(eResourceName("//saves/x/scene.bin")));

        std::string message = KvDataTest::FatalMessage(
            [] { IO::Repository::Open(eResourceName("//saves/x/scene.bin"), IO_WRITE); });
        EXPECT_EQ(message, "must be writable");
        EXPECT_EQ(KvDataTest::FatalMessage([&] { file->Mount(eResourceName("//saves/y/")); }), "mount error");
        file->Close();
        EXPECT_FALSE(IO::Repository::Exists(eResourceName("//saves/x/scene.bin")));
        EXPECT_TRUE(file->Close()) << "closing twice is harmless";
    }

    // A stream opened through the repository on a mounted entry stays readable after the data file
    // is closed (its entries freed) and after the entry is written anew. The entry is large enough
    // that its freed buffer goes back to the system, so a stream still pointing at it would fault.
    TEST_F(DataFile, RepositoryStreamsOutliveTheDataFileAndLaterWrites)
    {
        const std::string big(40u << 20, 'k');
        KvZipFixture::WriteZip(tree.Root() / "big.zip", {{"scene.bin", big}});
        auto readAll = [](IO::eStream& s) {
            std::string bytes(static_cast<size_t>(s.Length()), '\0');
            s.Seek(0);
            s.Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
            return bytes;
        };
        for (bool lazy : {false, true})
        {
            SCOPED_TRACE(lazy ? "lazy" : "eager");
            std::unique_ptr<IO::eDataFile> file(OpenReadableDataFile(PathOf("big.zip"), lazy));
            file->Mount(eResourceName("//saves/big/"));
            std::unique_ptr<IO::eStream> open(IO::Repository::Open(eResourceName("//saves/big/scene.bin"), IO_READ));
            std::shared_ptr<IO::eStream> entry = file->OpenEntry(eResourceName("scene.bin"));
            ASSERT_NE(open, nullptr);
            ASSERT_NE(entry, nullptr);
            file->Close();
            EXPECT_TRUE(readAll(*open) == big);
            EXPECT_TRUE(readAll(*entry) == big);
        }

        std::unique_ptr<IO::eDataFile> save(OpenWritableDataFile(PathOf("w.zip")));
        save->CreateEntry(eResourceName("scene.bin"))->Write(big.data(), static_cast<uint32_t>(big.size()));
        save->Mount(eResourceName("//saves/w/"));
        std::unique_ptr<IO::eStream> before(IO::Repository::Open(eResourceName("//saves/w/scene.bin"), IO_READ));
        ASSERT_NE(before, nullptr);
        {
            std::unique_ptr<IO::eStream> out(IO::Repository::Open(eResourceName("//saves/w/scene.bin"), IO_WRITE));
            out->Write("new", 3);
        }
        std::unique_ptr<IO::eStream> after(IO::Repository::Open(eResourceName("//saves/w/scene.bin"), IO_READ));
        save->RemoveEntry(eResourceName("scene.bin"));
        EXPECT_TRUE(save->Close());
        EXPECT_TRUE(readAll(*before) == big) << "a stream reads the entry as it was opened";
        EXPECT_EQ(readAll(*after), "new");
    }

    TEST_F(DataFile, MountNamesMustBeFolders)
    {
        std::unique_ptr<IO::eDataFile> file(OpenWritableDataFile(PathOf("w.zip")));
        EXPECT_EQ(KvDataTest::FatalMessage([&] { file->Mount(eResourceName("//saves/x")); }), "mount error");
        EXPECT_EQ(KvDataTest::FatalMessage([&] { file->Mount(eResourceName()); }), "mount error");
        file->Close();
    }

    TEST_F(DataFile, WritesThroughAMountedWritableFileLandWhenTheStreamCloses)
    {
        std::unique_ptr<IO::eDataFile> save(OpenWritableDataFile(PathOf("w.zip")));
        save->CreateEntry(eResourceName("scene.bin"))->Write("old", 3);
        save->Mount(eResourceName("//saves/w/"));
        {
            std::unique_ptr<IO::eStream> out(IO::Repository::Open(eResourceName("//saves/w/scene.bin"), IO_WRITE));
            ASSERT_NE(out, nullptr);
            out->Write("new content", 11);
            EXPECT_EQ(Content(save->OpenEntry(eResourceName("scene.bin"))), "old") << "not before the stream closes";
        }
        EXPECT_EQ(Content(save->OpenEntry(eResourceName("scene.bin"))), "new content");
        EXPECT_EQ(ReadResource("//saves/w/scene.bin"), "new content");

        // A write stream that outlives the data file's entries is dropped.
        std::unique_ptr<IO::eStream> late(IO::Repository::Open(eResourceName("//saves/w/scene.bin"), IO_WRITE));
        late->Write("too late", 8);
        EXPECT_TRUE(save->Close());
        late.reset();

        std::unique_ptr<IO::eDataFile> load(OpenReadableDataFile(PathOf("w.zip"), false));
        EXPECT_EQ(Content(load->OpenEntry(eResourceName("scene.bin"))), "new content");
        load->Close();
    }

    TEST_F(DataFile, CopyEntriesCarriesTheFilteredEntries)
    {
        KvZipFixture::WriteZip(tree.Root() / "prev.zip", {{"keep.bin", "k"}, {"drop.bin", "d"}, {"keep2.bin", "k2"}});
        std::unique_ptr<IO::eDataFile> previous(OpenReadableDataFile(PathOf("prev.zip"), false));
        std::unique_ptr<IO::eDataFile> next(OpenWritableDataFile(PathOf("next.zip")));
        dynamic_cast<IO::eReadableDataFile&>(*previous)
            .CopyEntriesTo(*next, [](const eResourceName& n) { return n.StartsWith("keep"); });
        std::vector<eResourceName> names;
        next->ListEntries(names);
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(Content(next->OpenEntry(eResourceName("keep2.bin"))), "k2");
        previous->Close();
        next->Close();
    }

    TEST_F(DataFile, AFailedSaveKeepsThePreviousArchiveAndTellsTheCaller)
    {
        KvZipFixture::WriteZip(tree.Root() / "s.zip", {{"old", "previous"}});
        std::string before = KvZipFixture::ReadFile(tree.Root() / "s.zip");
        std::filesystem::create_directories(tree.Root() / "s.zip.temp");   // blocks the temporary file
        std::unique_ptr<IO::eDataFile> save(OpenWritableDataFile(PathOf("s.zip")));
        save->CreateEntry(eResourceName("new"))->Write("n", 1);
        Debug::eOutputCapture capture;
        EXPECT_FALSE(save->Close());
        EXPECT_NE(capture.Text().find("Failed to save file " + (tree.Root() / "s.zip").string() + " to disk: not writable"),
                  std::string::npos)
            << capture.Text();
        EXPECT_EQ(KvZipFixture::ReadFile(tree.Root() / "s.zip"), before);
    }

    // Leaves the process room to run, but not for a buffer of the sizes the forged entries claim.
    void LimitAddressSpace(uint64_t headroom)
    {
        std::ifstream statm("/proc/self/statm");
        uint64_t pages = 0;
        statm >> pages;
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)) + headroom;
        ::setrlimit(RLIMIT_AS, &limit);
    }

    TEST(DataFileDeath, ForgedEntrySizesAreRefusedBeforeAnythingIsAllocated)
    {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit leaves";
#endif
        KvTest::eTempTree tree;
        IO::SetRoots(tree.Base().string() + "/", tree.User().string() + "/");
        // A stored entry claiming 3.75 GB for ten bytes, and deflated data that could expand to its
        // claimed 1.5 GB but is more than any save or download holds.
        const std::vector<KvZipFixture::eEntrySpec> entries = {
            {"good", "fine"},
            {"stored", "ten bytes!", true, 0, 0xF0000000ll},
            {"bomb", KvZipFixture::Filler(2 << 20, 9), true, 0, 1536ll << 20, 8},
        };
        KvZipFixture::WriteZip(tree.Root() / "forged.zip", entries);
        KvZipFixture::WriteZip(tree.Base() / "resource" / "forged.pak", entries);
        EXPECT_EXIT(
            {
                Debug::eOutputCapture quiet;
                LimitAddressSpace(256u << 20);
                std::unique_ptr<IO::eDataFile> file(OpenReadableDataFile(eResourceName((tree.Root() / "forged.zip").string()), false));
                std::vector<eResourceName> names;
                file->ListEntries(names);
                bool ok = names.size() == 1 && Content(file->OpenEntry(eResourceName("good"))) == "fine";
                file->Close();
                // A base package's forged entry is damage like any other.
                IO::Repository::MountPackage(eResourceName((tree.Base() / "resource" / "forged.pak").string()), "resource/forged.pak");
                std::string message = KvTest::FatalMessage([] { IO::Repository::Open(eResourceName("/stored"), IO_READ); });
                ok = ok && message.find("Failed to read file from pak stored") != std::string::npos;
                std::exit(ok ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }

    TEST(DataFileDeath, DestroyingAnUnclosedDataFileIsFatal)
    {
        KvTest::eTempTree tree;
        EXPECT_DEATH(
            {
                OpenWritableDataFile(eResourceName((tree.Root() / "x.zip").string())).reset();
            },
            "missed Close\\(\\) call");
    }
}
