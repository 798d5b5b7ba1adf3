#include <gtest/gtest.h>

#include <thread>

#include "core/debug_print.h"
#include "io/fatal_trap.h"
#include "io/zip_file.h"
#include "io/zip_fixture.h"
#include "support/temp_tree.h"

namespace ZipFileTests
{
    using IO::Zip::eZipEntry;
    using IO::Zip::eZipFile;
    using KvZipFixture::eEntrySpec;

    std::shared_ptr<eZipFile> ArchiveAt(const std::filesystem::path& path, uint32_t flags = 0)
    {
        return eZipFile::Create(eResourceName(path.string()), flags);
    }

    std::vector<std::string> ListNames(IO::Zip::eZipFileReader& reader, bool skipFolders)
    {
        std::vector<std::string> names;
        reader.ForEachEntry([&](const eZipEntry* e) { names.push_back(e->name.Path()); }, skipFolders);
        return names;
    }

    TEST(ZipFile, ListsEntriesInArchiveOrderWithNormalisedNamesSizesAndTimes)
    {
        KvTest::eTempTree tree;
        auto path = tree.Root() / "a.zip";
        KvZipFixture::WriteZip(path, {{"Maps/A.SET", "alpha"}, {"data/", ""}, {"b.txt", std::string(1000, 'b')}});
        auto reader = ArchiveAt(path)->CreateReader();
        EXPECT_EQ(reader->EntryCount(), 3u);
        EXPECT_EQ(ListNames(*reader, false), (std::vector<std::string>{"maps/a.set", "data/", "b.txt"}));
        EXPECT_EQ(ListNames(*reader, true), (std::vector<std::string>{"maps/a.set", "b.txt"}));

        eZipEntry entry;
        ASSERT_TRUE(reader->FindEntry("b.txt", entry));
        EXPECT_EQ(entry.size, 1000u);
        EXPECT_EQ(entry.crc, KvZipFixture::CrcOf(std::string(1000, 'b')));
        // The DOS time is taken as written: 2024-06-15 12:30:00.
        EXPECT_EQ(entry.time, 1718454600);
        std::string data(entry.size, '\0');
        EXPECT_TRUE(reader->ReadEntryData(entry, data.data(), entry.size));
        EXPECT_EQ(data, std::string(1000, 'b'));
    }

    TEST(ZipFile, FindEntryIgnoresAsciiCaseOnlyAndTakesTheFirstOfEqualNames)
    {
        KvTest::eTempTree tree;
        auto path = tree.Root() / "case.zip";
        KvZipFixture::WriteZip(path, {{"maps/a.set", "first"}, {"MAPS/A.SET", "second"}});
        auto archive = ArchiveAt(path);
        auto reader = archive->CreateReader();
        auto found = reader->FindEntry("Maps/A.SET");
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->storedName, "maps/a.set");
        EXPECT_EQ(reader->FindEntry("maps\\a.set"), nullptr);

        std::vector<uint8_t> bytes{1, 2, 3};
        EXPECT_TRUE(archive->ReadEntry(eResourceName("MAPS/A.SET"), bytes));
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "first");
        std::vector<uint8_t> untouched{7};
        EXPECT_FALSE(archive->ReadEntry(eResourceName("missing"), untouched));
        EXPECT_EQ(untouched, std::vector<uint8_t>{7});
    }

    TEST(ZipFile, EmptyArchiveHasNoEntries)
    {
        KvTest::eTempTree tree;
        auto path = tree.Root() / "empty.zip";
        KvZipFixture::WriteZip(path, {});
        auto reader = ArchiveAt(path)->CreateReader();
        EXPECT_EQ(reader->EntryCount(), 0u);
        EXPECT_TRUE(ListNames(*reader, false).empty());
        EXPECT_TRUE(reader->Index().empty());
    }

    TEST(ZipFile, EntryWithoutCrcIsWarnedAboutOnEachWalkButPassed)
    {
        KvTest::eTempTree tree;
        auto path = tree.Root() / "nocrc.zip";
        KvZipFixture::WriteZip(path, {{"data/", "", true, 0}, {"x.bin", "0123456789", true, 0}});
        auto reader = ArchiveAt(path)->CreateReader();
        Debug::eOutputCapture capture;
        EXPECT_EQ(ListNames(*reader, false), (std::vector<std::string>{"data/", "x.bin"}));
        EXPECT_EQ(ListNames(*reader, true), (std::vector<std::string>{"x.bin"}));
        std::string text = capture.Text();
        size_t first = text.find("no crc for file in package");
        ASSERT_NE(first, std::string::npos) << text;
        EXPECT_NE(text.find("for file x.bin. performance may be slowed", first), std::string::npos);
        EXPECT_NE(text.find("no crc for file in package", first + 1), std::string::npos) << "one warning per walk";
        EXPECT_EQ(text.find("for file data/"), std::string::npos) << "folders are not warned about";

        // Without a recorded CRC there is nothing to check against, so the data is delivered.
        eZipEntry entry;
        ASSERT_TRUE(reader->FindEntry("x.bin", entry));
        std::string data(entry.size, '\0');
        EXPECT_TRUE(reader->ReadEntryData(entry, data.data(), entry.size));
        EXPECT_EQ(data, "0123456789");
    }

    TEST(ZipFile, DamagedEntriesAreNeverDeliveredAsGood)
    {
        struct Case
        {
            const char* what;
            eEntrySpec spec;
            bool deflateDamage;
        };
        const std::string content = KvZipFixture::Filler(4000, 3);
        const Case cases[] = {
            {"wrong CRC recorded", {"e.bin", content, true, KvZipFixture::CrcOf(content) ^ 1u}, false},
            {"recorded size longer than the data", {"e.bin", content, true, KvZipFixture::CrcOf(content), 5000}, false},
            {"recorded size shorter than the data", {"e.bin", content, true, KvZipFixture::CrcOf(content), 3000}, false},
            {"deflated bytes damaged", {"e.bin", content}, true},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            KvTest::eTempTree tree;
            auto path = tree.Root() / "bad.zip";
            KvZipFixture::WriteZip(path, {c.spec, {"good.bin", "fine"}});
            if (c.deflateDamage)
            {
                // The middle of the first entry's compressed data.
                std::string bytes = KvZipFixture::ReadFile(path);
                size_t start = 30 + c.spec.name.size();
                bytes[start + 40] ^= 0x5A;
                bytes[start + 41] ^= 0x33;
                KvZipFixture::WriteFile(path, bytes);
            }
            auto archive = ArchiveAt(path);
            auto reader = archive->CreateReader();
            eZipEntry entry;
            ASSERT_TRUE(reader->FindEntry("e.bin", entry));
            std::vector<char> data(entry.size);
            EXPECT_FALSE(reader->ReadEntryData(entry, data.data(), entry.size));
            std::vector<uint8_t> bytes{7, 7};
            EXPECT_FALSE(archive->ReadEntry(eResourceName("e.bin"), bytes));
            EXPECT_EQ(bytes, (std::vector<uint8_t>{7, 7})) << "no half-read bytes are handed out";
            // The archive stays usable for its other entries.
            ASSERT_TRUE(reader->FindEntry("good.bin", entry));
            std::string good(entry.size, '\0');
            EXPECT_TRUE(reader->ReadEntryData(entry, good.data(), entry.size));
            EXPECT_EQ(good, "fine");
        }
    }

    TEST(ZipFile, ImpossibleSizesAreRefusedBeforeAnythingIsAllocated)
    {
        // Found by fuzzing: a stored entry whose directory record claims 3.75 GB both compressed and
        // uncompressed, or an entry of a method nothing decompresses, passed the size check, and
        // ReadEntry made the buffer before any check.
        struct Case
        {
            const char* what;
            eEntrySpec spec;
            uint32_t compressed;
            uint32_t uncompressed;
            uint16_t method = 0;   // recorded in place of the real one (0: left alone)
        };
        const std::string content = KvZipFixture::Filler(4000, 5);
        const Case cases[] = {
            {"stored, both sizes forged", {"e.bin", "ten bytes!", true, KvZipFixture::CrcOf("ten bytes!")}, 0xF0000000u, 0xF0000000u},
            {"deflated, compressed size past the file", {"e.bin", content}, 0x00400000u, 0x40000000u},
            {"a method nothing decompresses", {"e.bin", "ten bytes!", true, KvZipFixture::CrcOf("ten bytes!")}, 10u, 0x80000000u, 99},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            KvTest::eTempTree tree;
            auto path = tree.Root() / "forged.zip";
            KvZipFixture::WriteZip(path, {c.spec, {"good.bin", "fine"}});
            std::string bytes = KvZipFixture::ReadFile(path);
            size_t record = bytes.find("PK\x01\x02");
            ASSERT_NE(record, std::string::npos);
            for (int i = 0; i < 4; ++i)
            {
                bytes[record + 20 + i] = static_cast<char>(c.compressed >> (8 * i));
                bytes[record + 24 + i] = static_cast<char>(c.uncompressed >> (8 * i));
            }
            if (c.method != 0)
            {
                bytes[record + 10] = static_cast<char>(c.method & 0xFF);
                bytes[record + 11] = static_cast<char>(c.method >> 8);
            }
            KvZipFixture::WriteFile(path, bytes);

            auto archive = ArchiveAt(path);
            auto reader = archive->CreateReader();
            eZipEntry entry;
            ASSERT_TRUE(reader->FindEntry("e.bin", entry));
            EXPECT_EQ(entry.size, c.uncompressed);
            EXPECT_EQ(entry.archiveSize, bytes.size());
            EXPECT_FALSE(IO::Zip::IsPlausibleSize(entry));
            std::vector<uint8_t> out{7};
            EXPECT_FALSE(archive->ReadEntry(eResourceName("e.bin"), out));
            EXPECT_EQ(out, std::vector<uint8_t>{7});
            std::vector<uint8_t> good;
            EXPECT_TRUE(archive->ReadEntry(eResourceName("good.bin"), good));
        }
    }

    TEST(ZipFile, OutsideArchivesReadWithinTheirBudgetAndOwnPackagesHaveNone)
    {
        KvTest::eTempTree tree;
        KvZipFixture::WriteZip(tree.Root() / "a.zip", {{"one", "12345678"}, {"two", "abcdefgh"}});
        eResourceName path((tree.Root() / "a.zip").string());
        auto outside = IO::Zip::eZipFile::Create(path, 0);
        outside->SetBudget(10);
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(outside->ReadEntry(eResourceName("one"), bytes));
        Debug::eOutputCapture capture;
        std::vector<uint8_t> refused;
        EXPECT_FALSE(outside->ReadEntry(eResourceName("two"), refused));
        EXPECT_TRUE(refused.empty());
        EXPECT_NE(capture.Text().find("entry of 8 bytes refused"), std::string::npos);

        auto own = IO::Zip::eZipFile::Create(path, IO::Zip::eZipFile::ZIP_FATAL);
        own->SetBudget(0);
        EXPECT_TRUE(own->ReadEntry(eResourceName("two"), bytes));
    }

    TEST(ZipFile, AReadIntoABufferOfAnotherSizeFails)
    {
        KvTest::eTempTree tree;
        auto path = tree.Root() / "a.zip";
        KvZipFixture::WriteZip(path, {{"a", "abcdef"}});
        auto reader = ArchiveAt(path)->CreateReader();
        eZipEntry entry;
        ASSERT_TRUE(reader->FindEntry("a", entry));
        char small[3];
        EXPECT_FALSE(reader->ReadEntryData(entry, small, sizeof small));
        std::string whole(entry.size, '\0');
        EXPECT_TRUE(reader->ReadEntryData(entry, whole.data(), entry.size));
    }

    TEST(ZipFile, NamesThatCouldLeaveTheirFolderAreSkippedWithAWarning)
    {
        struct Case
        {
            std::string name;
            bool kept;
        };
        const Case cases[] = {
            {"ok/file.set", true},
            {"ok/..hidden/file", true},
            {"../escape.set", false},
            {"a/../../escape.set", false},
            {"a\\..\\escape.set", false},
            {"/etc/passwd", false},
            {"\\root.set", false},
            {"c:/windows/x", false},
            {"a:b", false},
            {"tab\there.set", false},
            {"line\nbreak.set", false},
            {"bell\x07.set", false},
            {"del\x7f.set", false},
            {std::string(1100, 'n'), false},
        };
        KvTest::eTempTree tree;
        auto path = tree.Root() / "names.zip";
        std::vector<eEntrySpec> specs;
        for (const Case& c : cases)
            specs.push_back({c.name, "x"});
        KvZipFixture::WriteZip(path, specs);
        // A NUL inside a stored name: patch the stored bytes of one name in place.
        {
            std::string bytes = KvZipFixture::ReadFile(path);
            size_t at = 0;
            while ((at = bytes.find("ok/file.set", at)) != std::string::npos)
            {
                bytes[at + 2] = '\0';   // "ok\0file.set" in the local and the central record
                at += 1;
            }
            auto nulPath = tree.Root() / "nul.zip";
            KvZipFixture::WriteFile(nulPath, bytes);
            Debug::eOutputCapture capture;
            auto reader = ArchiveAt(nulPath)->CreateReader();
            for (const std::string& name : ListNames(*reader, false))
                EXPECT_NE(name, "ok") << "a name cut at a NUL byte is not listed";
            EXPECT_NE(capture.Text().find("Unsafe entry name"), std::string::npos);
        }

        Debug::eOutputCapture capture;
        auto reader = ArchiveAt(path)->CreateReader();
        std::vector<std::string> listed = ListNames(*reader, false);
        for (const Case& c : cases)
        {
            std::string normalised = eResourceName::Normalized(c.name).Path();
            bool found = std::find(listed.begin(), listed.end(), normalised) != listed.end();
            EXPECT_EQ(found, c.kept) << c.name.substr(0, 40);
            if (!c.kept)
            {
                EXPECT_EQ(reader->FindEntry(c.name), nullptr) << c.name.substr(0, 40);
            }
        }
        EXPECT_NE(capture.Text().find("Unsafe entry name in package"), std::string::npos);
    }

    TEST(ZipFile, OpenFailureIsAWarningOrFatalByFlag)
    {
        KvTest::eTempTree tree;
        auto missing = tree.Root() / "missing.zip";
        {
            Debug::eOutputCapture capture;
            auto reader = ArchiveAt(missing)->CreateReader();
            EXPECT_EQ(reader->EntryCount(), 0u);
            EXPECT_EQ(reader->Handle(), nullptr);
            EXPECT_TRUE(ListNames(*reader, false).empty());
            EXPECT_NE(capture.Text().find("Can not open file to read " + missing.string()), std::string::npos);
            EXPECT_NE(capture.Text().find("CS=00000000 L=0"), std::string::npos);
        }
        std::string message = KvDataTest::FatalMessage([&] { ArchiveAt(missing, eZipFile::ZIP_FATAL)->CreateReader(); });
        EXPECT_NE(message.find("Can not open file to read"), std::string::npos) << message;

        // Not a zip archive: the message carries the file's CRC and length.
        auto junk = tree.Root() / "junk.zip";
        KvZipFixture::WriteFile(junk, "not an archive");
        message = KvDataTest::FatalMessage([&] { ArchiveAt(junk, eZipFile::ZIP_FATAL)->CreateReader(); });
        char expected[64];
        std::snprintf(expected, sizeof expected, "CS=%08X L=14", KvZipFixture::CrcOf("not an archive"));
        EXPECT_NE(message.find(expected), std::string::npos) << message;
    }

    // Little-endian bytes of a value, for archives built by hand.
    std::string Le(uint64_t value, int bytes)
    {
        std::string out;
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        return out;
    }

    TEST(ZipFile, ABrokenCentralDirectoryIsFatalForPackagesAndEmptiesOtherArchives)
    {
        KvTest::eTempTree tree;
        // Two entries whose end record claims three: the third record read is the end record.
        auto overcounted = tree.Root() / "overcounted.zip";
        KvZipFixture::WriteZip(overcounted, {{"a", "1"}, {"b", "2"}});
        std::string bytes = KvZipFixture::ReadFile(overcounted);
        size_t end = bytes.rfind("PK\x05\x06");
        ASSERT_NE(end, std::string::npos);
        bytes.replace(end + 8, 4, Le(3, 2) + Le(3, 2));
        KvZipFixture::WriteFile(overcounted, bytes);
        // An empty zip64 archive claiming four billion entries, which must not size the index.
        auto huge = tree.Root() / "huge.zip";
        std::string zip64End = "PK\x06\x06" + Le(44, 8) + Le(45, 2) + Le(45, 2) + Le(0, 4) + Le(0, 4) +
                               Le(0xFFFFFFFFull, 8) + Le(0xFFFFFFFFull, 8) + Le(0, 8) + Le(0, 8);
        std::string locator = "PK\x06\x07" + Le(0, 4) + Le(4, 8) + Le(1, 4);   // the record follows 4 bytes of data
        std::string end32 = "PK\x05\x06" + Le(0, 2) + Le(0, 2) + Le(0xFFFF, 2) + Le(0xFFFF, 2) + Le(0xFFFFFFFFull, 4) +
                            Le(0xFFFFFFFFull, 4) + Le(0, 2);
        KvZipFixture::WriteFile(huge, "data" + zip64End + locator + end32);

        for (const auto& path : {overcounted, huge})
        {
            SCOPED_TRACE(path.filename().string());
            {
                Debug::eOutputCapture capture;
                auto reader = ArchiveAt(path)->CreateReader();
                EXPECT_GT(reader->EntryCount(), 2u);
                EXPECT_TRUE(ListNames(*reader, false).empty());
                EXPECT_NE(capture.Text().find("Corrupted entry found in " + path.string()), std::string::npos) << capture.Text();
            }
            std::string message = KvDataTest::FatalMessage([&] { ListNames(*ArchiveAt(path, eZipFile::ZIP_FATAL)->CreateReader(), false); });
            EXPECT_NE(message.find("Corrupted entry found in " + path.string()), std::string::npos) << message;
        }
    }

    TEST(ZipFile, IndexCacheKeepsAnUnchangedPackageAndRelistsAChangedOne)
    {
        KvTest::eTempTree tree;
        auto path = tree.Root() / "pack.pak";
        KvZipFixture::WriteZip(path, {{"a.set", "1"}});
        const uint32_t flags = eZipFile::ZIP_INDEXED;
        auto first = ArchiveAt(path, flags)->CreateReader();
        EXPECT_EQ(ListNames(*first, true), std::vector<std::string>{"a.set"});

        std::vector<IO::Zip::eZipIndexRecord> cached;
        auto probe = ArchiveAt(path, flags)->CreateReader();
        EXPECT_TRUE(IO::Zip::eZipFileIndexer::Instance().Lookup(*probe, cached));
        EXPECT_EQ(cached.size(), 1u);

        KvZipFixture::WriteZip(path, {{"a.set", "1"}, {"b.set", "22"}});
        auto second = ArchiveAt(path, flags)->CreateReader();
        EXPECT_EQ(ListNames(*second, true), (std::vector<std::string>{"a.set", "b.set"}));

        // Rewritten at once with the same size (two entries swapped): listed again, not taken
        // from the cache.
        KvZipFixture::WriteZip(path, {{"b.set", "22"}, {"a.set", "1"}});
        auto third = ArchiveAt(path, flags)->CreateReader();
        EXPECT_EQ(ListNames(*third, true), (std::vector<std::string>{"b.set", "a.set"}));
        eZipEntry entry;
        ASSERT_TRUE(third->FindEntry("a.set", entry));
        char one = 0;
        EXPECT_TRUE(third->ReadEntryData(entry, &one, 1));
        EXPECT_EQ(one, '1');

        // Archives opened for writing never use the cache.
        auto writing = ArchiveAt(path, flags | eZipFile::ZIP_WRITE)->CreateReader();
        EXPECT_EQ(ListNames(*writing, true).size(), 2u);
    }

    TEST(ZipFile, MultiThreadReaderGivesEachThreadItsOwnHandle)
    {
        KvTest::eTempTree tree;
        auto path = tree.Root() / "mt.pak";
        std::vector<eEntrySpec> specs;
        for (int i = 0; i < 40; ++i)
            specs.push_back({"f" + std::to_string(i), KvZipFixture::Filler(3000 + i * 17, i)});
        KvZipFixture::WriteZip(path, specs);
        auto reader = ArchiveAt(path, eZipFile::ZIP_MULTI_THREAD)->CreateReader();
        auto* mt = dynamic_cast<IO::Zip::eZipFileReader_MT*>(reader.get());
        ASSERT_NE(mt, nullptr);
        EXPECT_EQ(mt->HandleCount(), 1u);   // the opening thread's

        std::atomic<int> bad{0};
        auto work = [&](int seed)
        {
            for (int round = 0; round < 20; ++round)
            {
                int i = (seed * 7 + round * 3) % 40;
                eZipEntry entry;
                if (!reader->FindEntry("f" + std::to_string(i), entry))
                {
                    ++bad;
                    continue;
                }
                std::string data(entry.size, '\0');
                if (!reader->ReadEntryData(entry, data.data(), entry.size) || data != specs[i].content)
                    ++bad;
            }
        };
        std::thread a(work, 1), b(work, 2);
        a.join();
        b.join();
        EXPECT_EQ(bad.load(), 0);
        EXPECT_EQ(mt->HandleCount(), 3u);
        std::thread c(work, 3);
        c.join();
        EXPECT_EQ(mt->HandleCount(), 4u);
    }

    TEST(ZipFile, DosDatesConvertAsWrittenAndInvalidOnesGiveZero)
    {
        struct Case
        {
            uint32_t dosDate;
            int64_t expected;
        };
        const Case cases[] = {
            {(0u << 25 | 1u << 21 | 1u << 16) << 0 | 0, 315532800},                 // 1980-01-01 00:00:00
            {((44u << 9 | 6u << 5 | 15u) << 16) | (12u << 11 | 30u << 5 | 0u), 1718454600},
            {((44u << 9 | 2u << 5 | 29u) << 16) | (23u << 11 | 59u << 5 | 29u), 1709251198},   // leap day 23:59:58
            {0, 0},
            {((44u << 9 | 13u << 5 | 1u) << 16), 0},   // month 13
            {((44u << 9 | 1u << 5 | 0u) << 16), 0},    // day 0
        };
        for (const Case& c : cases)
            EXPECT_EQ(IO::Zip::DosDateToTime(c.dosDate), c.expected) << std::hex << c.dosDate;
    }

    TEST(ZipFile, EntryUrlNamesArchiveAndEntry)
    {
        auto archive = eZipFile::Create(eResourceName("/data/game/x.pak"), 0);
        eZipEntry entry;
        entry.name = eResourceName("set/a.set");
        EXPECT_EQ(archive->EntryUrl(entry), "zip://.//data/game/x.pak!/set/a.set");
    }
}
