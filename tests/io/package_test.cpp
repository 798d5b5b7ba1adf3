#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "core/debug_print.h"
#include "io/fatal_trap.h"
#include "io/io_init.h"
#include "io/package.h"
#include "io/system.h"

#include <sys/stat.h>
#include <unistd.h>
#include "io/repository.h"
#include "io/zip_fixture.h"
#include "support/temp_tree.h"

namespace PackageTests
{
    using KvZipFixture::ReadResource;

    class Package : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            IO::SetRoots(tree.Base().string() + "/", tree.User().string() + "/");
            IO::Repository::Clear();
        }
        void TearDown() override { IO::Repository::Clear(); }

        std::shared_ptr<IO::eZipStorage> StorageOf(const char* name)
        {
            return std::dynamic_pointer_cast<IO::eZipStorage>(IO::Repository::GetStorage(eResourceName(name)));
        }

        KvTest::eTempTree tree;
    };

    TEST_F(Package, EntriesAreKeyedUnderThePackagesFolder)
    {
        auto pak = tree.Base() / "resource" / "pack.pak";
        KvZipFixture::WriteZip(pak, {{"Set/X.set", "{x}"}, {"models/", ""}, {"models/a.ply", "mesh"}});
        Debug::eOutputCapture capture;
        IO::Repository::MountPackage(eResourceName(pak.string()), "resource/pack.pak");
        EXPECT_NE(capture.Text().find("Mounting ZIP: " + pak.string() + " (3 entries)"), std::string::npos);
        EXPECT_NE(capture.Text().find("Mount package " + pak.string() + " with 3 entries"), std::string::npos);
        EXPECT_EQ(IO::Repository::Count(), 2u) << "folders are not registered";
        EXPECT_EQ(ReadResource("/set/x.set"), "{x}");
        EXPECT_EQ(ReadResource("/models/a.ply"), "mesh");
        EXPECT_FALSE(IO::Repository::Exists(eResourceName("/pack.pak/set/x.set")));

        std::shared_ptr<IO::eZipStorage> storage = StorageOf("/set/x.set");
        ASSERT_NE(storage, nullptr);
        EXPECT_EQ(storage->Path(), (tree.Base() / "resource").string() + "/set/x.set");
        EXPECT_EQ(storage->size, 3);
        EXPECT_EQ(storage->time, 1718454600);
        EXPECT_EQ(storage->Describe(), "zip:./" + pak.string() + "!/set/x.set 3 bytes prefeth=yes abstract_path=" +
                                           storage->Path() + " crc=" + std::to_string(KvZipFixture::CrcOf("{x}")));
    }

    TEST_F(Package, PrefetchRulesMatchTheTextKindsAndTheChecker)
    {
        struct Case
        {
            const char* name;
            bool prefetched;
        };
        const Case cases[] = {
            {"a.reg", true},      {"a.def", true},     {"a.inc", true},      {"a.set", true},
            {"a.ext", true},      {"a.tpl", true},     {"a.info", true},     {"a.presets", true},
            {"a.pattern", true},  {"a.ammo", true},    {"a.fsm", true},      {"a.xml", true},
            {"UPPER/B.SET", true}, {"deep/x/checker.dds", true}, {"other.dds", false}, {"a.ply", false},
            {"a.txt", false},     {"set", false},      {"a.set.bak", false},
        };
        for (const Case& c : cases)
        {
            IO::Zip::eZipEntry entry;
            entry.name = eResourceName::Normalized(c.name);
            EXPECT_EQ(IO::Repository::DefaultPrefetchRules(entry, 10), c.prefetched) << c.name;
        }
    }

    TEST_F(Package, APrefetchedEntryIsDecompressedOnceAndSharedByIndependentStreams)
    {
        auto pak = tree.Base() / "resource" / "p.pak";
        KvZipFixture::WriteZip(pak, {{"a.set", "settings text"}, {"b.ply", "large model"}});
        IO::Repository::MountPackage(eResourceName(pak.string()), "resource/p.pak");
        Debug::eOutputCapture capture;
        std::unique_ptr<IO::eStream> one(IO::Repository::Open(eResourceName("/a.set"), IO_READ));
        std::unique_ptr<IO::eStream> two(IO::Repository::Open(eResourceName("/a.set"), IO_READ));
        std::string text = capture.Text();
        size_t first = text.find("Prefetching a.set");
        ASSERT_NE(first, std::string::npos);
        EXPECT_EQ(text.find("Prefetching", first + 1), std::string::npos);
        EXPECT_EQ(one->BufferStart(), two->BufferStart()) << "both read the storage's one buffer";
        char c = 0;
        one->Read(&c, 1);
        EXPECT_EQ(one->Position(), 1);
        EXPECT_EQ(two->Position(), 0);
        EXPECT_TRUE(StorageOf("/a.set")->HasPrefetch());

        std::unique_ptr<IO::eStream> m1(IO::Repository::Open(eResourceName("/b.ply"), IO_READ));
        std::unique_ptr<IO::eStream> m2(IO::Repository::Open(eResourceName("/b.ply"), IO_READ));
        EXPECT_NE(m1->BufferStart(), m2->BufferStart()) << "other kinds are decompressed per open";
        EXPECT_FALSE(StorageOf("/b.ply")->HasPrefetch());
        EXPECT_NE(m1->Dump().find("stream:zip://./"), std::string::npos);
    }

    TEST_F(Package, CopiesShareThePrefetchedBytes)
    {
        auto pak = tree.Base() / "resource" / "p.pak";
        KvZipFixture::WriteZip(pak, {{"a.set", "settings"}});
        IO::Repository::MountPackage(eResourceName(pak.string()), "resource/p.pak");
        ReadResource("/a.set");
        std::shared_ptr<IO::eZipStorage> source = StorageOf("/a.set");
        std::unique_ptr<IO::eStorage> copy(source->CreateSame());
        copy->CopyFrom(*source);
        auto* zipCopy = dynamic_cast<IO::eZipStorage*>(copy.get());
        ASSERT_TRUE(zipCopy->HasPrefetch());
        std::unique_ptr<IO::eStream> a(source->OpenStream(IO_READ));
        EXPECT_EQ(copy->Path(), source->Path());
        source.reset();
        a.reset();
        IO::Repository::Clear();
        std::unique_ptr<IO::eStream> b(copy->OpenStream(IO_READ));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->BufferStart()), 8), "settings");
    }

    TEST_F(Package, AStreamOnAPrefetchedEntryOutlivesItsKey)
    {
        auto pak = tree.Base() / "resource" / "p.pak";
        auto other = tree.Base() / "resource" / "other.pak";
        const std::string content = KvZipFixture::Filler(6000, 5);
        KvZipFixture::WriteZip(pak, {{"a.set", content}});
        KvZipFixture::WriteZip(other, {{"a.set", "replacement"}});
        struct Case
        {
            const char* what;
            std::function<void()> action;
        };
        const Case cases[] = {
            {"removed", [] { IO::Repository::Remove(eResourceName("/a.set")); }},
            {"replaced", [&] { IO::Repository::MountPackage(eResourceName(other.string()), "resource/other.pak"); }},
            {"remounted", [&] { IO::Repository::MountPackage(eResourceName(pak.string()), "resource/p.pak"); }},
            {"cleared", [] { IO::Repository::Clear(); }},
        };
        for (const Case& c : cases)
        {
            IO::Repository::Clear();
            IO::Repository::MountPackage(eResourceName(pak.string()), "resource/p.pak");
            std::unique_ptr<IO::eStream> stream(IO::Repository::Open(eResourceName("/a.set"), IO_READ));
            ASSERT_TRUE(StorageOf("/a.set")->HasPrefetch());
            c.action();
            // Blocks of the buffer's size, written over: freed memory would be handed out again.
            std::vector<std::unique_ptr<char[]>> reuse;
            for (int i = 0; i < 8; ++i)
            {
                reuse.emplace_back(new char[content.size() + 1]);
                std::memset(reuse.back().get(), 'X', content.size() + 1);
            }
            std::string read(content.size(), '\0');
            stream->Read(read.data(), static_cast<uint32_t>(read.size()));
            EXPECT_FALSE(stream->Failed()) << c.what;
            EXPECT_TRUE(read == content) << c.what << ": the stream's bytes changed under it";
        }
    }

    TEST_F(Package, ALaterPackageReplacesEntriesAndTheEarlierArchiveCloses)
    {
        auto first = tree.Base() / "resource" / "a.pak";
        auto second = tree.Base() / "resource" / "b.pak";
        KvZipFixture::WriteZip(first, {{"x.def", "from a"}, {"y.def", "only a"}});
        KvZipFixture::WriteZip(second, {{"x.def", "from b"}, {"y.def", "also b"}});
        IO::Repository::MountPackage(eResourceName(first.string()), "resource/a.pak");
        std::weak_ptr<IO::Zip::eZipFileReader> firstReader = StorageOf("/x.def")->Reader();
        IO::Repository::MountPackage(eResourceName(second.string()), "resource/b.pak");
        EXPECT_EQ(ReadResource("/x.def"), "from b");
        EXPECT_EQ(ReadResource("/y.def"), "also b");
        EXPECT_TRUE(firstReader.expired()) << "the first archive closes with its last storage";
    }

    TEST_F(Package, WritingAndDamagedEntriesEndTheProcess)
    {
        auto pak = tree.Base() / "resource" / "p.pak";
        std::string content = KvZipFixture::Filler(5000, 2);
        KvZipFixture::WriteZip(pak, {{"good.set", "fine"},
                                     {"bad.ply", content, true, KvZipFixture::CrcOf(content) ^ 7u},
                                     {"bad.set", content, true, KvZipFixture::CrcOf(content) ^ 7u}});
        IO::Repository::MountPackage(eResourceName(pak.string()), "resource/p.pak");
        std::string message = KvDataTest::FatalMessage([&] { StorageOf("/good.set")->OpenStream(IO_WRITE); });
        EXPECT_EQ(message, "impossible to write to zip");
        for (const char* name : {"/bad.ply", "/bad.set"})
        {
            message = KvDataTest::FatalMessage([&] { IO::Repository::Open(eResourceName(name), IO_READ); });
            EXPECT_EQ(message, std::string("Failed to read file from pak ") + (name + 1) +
                                   "\nRepair the game files by installing the game data folder \"gamedata\" anew")
                << name;
        }
        EXPECT_FALSE(StorageOf("/bad.set")->HasPrefetch());
        EXPECT_EQ(ReadResource("/good.set"), "fine");
    }

    TEST_F(Package, CrcIsComputedOnceWhenTheArchiveRecordsNone)
    {
        auto pak = tree.Base() / "resource" / "p.pak";
        KvZipFixture::WriteZip(pak, {{"n.bin", "no crc here", true, 0}, {"e.bin", "", true, 0}, {"k.bin", "known"}});
        IO::Repository::MountPackage(eResourceName(pak.string()), "resource/p.pak");
        EXPECT_EQ(StorageOf("/n.bin")->Crc(), KvZipFixture::CrcOf("no crc here"));
        EXPECT_EQ(StorageOf("/n.bin")->Entry().crc, KvZipFixture::CrcOf("no crc here"));
        EXPECT_EQ(StorageOf("/e.bin")->Crc(), 0u);
        EXPECT_EQ(StorageOf("/k.bin")->Crc(), KvZipFixture::CrcOf("known"));
    }

    TEST_F(Package, AnUnreadablePackageIsFatal)
    {
        auto pak = tree.Base() / "resource" / "broken.pak";
        KvZipFixture::WriteFile(pak, "garbage");
        std::string message = KvDataTest::FatalMessage(
            [&] { IO::Repository::MountPackage(eResourceName(pak.string()), "resource/broken.pak"); });
        EXPECT_NE(message.find("Can not open file to read " + pak.string()), std::string::npos) << message;
    }
}

namespace PackageTests
{
    TEST_F(Package, EntriesExtractToThePrivateTemporaryFolderWhichIsCleanedAtDone)
    {
        auto pak = tree.Base() / "resource" / "p.pak";
        KvZipFixture::WriteZip(pak, {{"video/intro.ogv", "movie bytes"}});
        IO::Repository::MountPackage(eResourceName(pak.string()), "resource/p.pak");
        eResourceName folder;
        ASSERT_TRUE(IO::System::GetTempFolder(folder));
        struct stat info{};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(info.st_uid, ::getuid());

        eResourceName first, second;
        ASSERT_TRUE(IO::Repository::ExtractToTemp(eResourceName("/video/intro.ogv"), first));
        EXPECT_TRUE(first.StartsWith(folder.Path()));
        EXPECT_TRUE(first.EndsWith(".ogv"));
        EXPECT_EQ(KvZipFixture::ReadFile(first.Path()), "movie bytes");
        // A second extraction never reuses or overwrites the first file.
        KvZipFixture::WriteFile(first.Path(), "changed by its user");
        ASSERT_TRUE(IO::Repository::ExtractToTemp(eResourceName("/video/intro.ogv"), second));
        EXPECT_NE(first, second);
        EXPECT_EQ(KvZipFixture::ReadFile(first.Path()), "changed by its user");
        EXPECT_EQ(KvZipFixture::ReadFile(second.Path()), "movie bytes");

        IO::Done();
        EXPECT_FALSE(std::filesystem::exists(first.Path()));
        EXPECT_FALSE(std::filesystem::exists(second.Path()));
    }
}

namespace PackageTests
{
    TEST_F(Package, StoragesComeFromThePoolAndGoBackToIt)
    {
        auto pak = tree.Base() / "resource" / "p.pak";
        KvZipFixture::WriteZip(pak, {{"a.ply", "a"}, {"b.ply", "b"}, {"c.ply", "c"}});
        size_t before = IO::eZipStorage::PoolInUse();
        IO::Repository::MountPackage(eResourceName(pak.string()), "resource/p.pak");
        EXPECT_EQ(IO::eZipStorage::PoolInUse(), before + 3);
        EXPECT_GE(IO::eZipStorage::PoolBlocks(), 1u);
        IO::Repository::Remove(eResourceName("/a.ply"));
        EXPECT_EQ(IO::eZipStorage::PoolInUse(), before + 2);
        IO::Repository::Clear();
        EXPECT_EQ(IO::eZipStorage::PoolInUse(), before);
    }

    TEST_F(Package, ManyThreadsOpenEntriesAtOnceAndAPrefetchHappensOnce)
    {
        auto pak = tree.Base() / "resource" / "p.pak";
        std::vector<KvZipFixture::eEntrySpec> specs;
        for (int i = 0; i < 30; ++i)
            specs.push_back({"m" + std::to_string(i) + ".ply", KvZipFixture::Filler(2000 + 97 * i, i)});
        specs.push_back({"shared.def", KvZipFixture::Filler(5000, 99)});
        KvZipFixture::WriteZip(pak, specs);
        IO::Repository::MountPackage(eResourceName(pak.string()), "resource/p.pak");
        Debug::eOutputCapture capture;
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back(
                [&, t]
                {
                    for (int round = 0; round < 40; ++round)
                    {
                        const auto& spec = specs[(t * 11 + round * 7) % specs.size()];
                        if (ReadResource(eResourceName("/" + spec.name)) != spec.content)
                            ++wrong;
                    }
                });
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(wrong.load(), 0);
        std::string text = capture.Text();
        size_t first = text.find("Prefetching shared.def");
        ASSERT_NE(first, std::string::npos);
        EXPECT_EQ(text.find("Prefetching shared.def", first + 1), std::string::npos);
    }
}
