// The repository's index: keys of names, missing names, folders and remapping, writes, copies and
// temporary extracts. What it caches is tested with the resources (tests/data/resource_test.cpp).
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "core/debug_print.h"
#include "io/data_file.h"
#include "io/data_tree.h"
#include "io/fatal_trap.h"
#include "io/file_stream.h"
#include "io/repository.h"
#include "io/storage.h"
#include "io/stream.h"

TEST(Repository, NamesOfOneFileShareOneKey)
{
    KvDataTest::eDataTree data;
    data.Resource("set/x.set", "content");
    EXPECT_TRUE(IO::Repository::Exists("/set/x.set"));
    EXPECT_TRUE(IO::Repository::Exists("//resource/set/x.set"));
    EXPECT_FALSE(IO::Repository::Exists("/set/X.set"));   // names are normalised by their producers
    EXPECT_EQ(IO::Repository::GetSize("/set/x.set"), 7);
    EXPECT_EQ(KvDataTest::ReadAll("/set/x.set"), "content");
    EXPECT_EQ(IO::Repository::StoragePath("/set/x.set"), data.Base() + "resource/set/x.set");
}

TEST(Repository, MissingNames)
{
    KvDataTest::eDataTree data;
    {
        Debug::eOutputCapture capture;
        EXPECT_EQ(IO::Repository::Open("/set/none.set", IO_READ | IO_QUIET), nullptr);
        EXPECT_NE(capture.Text().find("File not found - resource/set/none.set"), std::string::npos);
    }
    EXPECT_EQ(KvDataTest::FatalMessage([] { IO::Repository::Open("/set/none.set", IO_READ); }),
              "File not found - resource/set/none.set");
    EXPECT_EQ(KvDataTest::FatalMessage([] { IO::Repository::GetStorage("/set/none.set"); }),
              "Resource not found - resource/set/none.set");
    EXPECT_EQ(KvDataTest::FatalMessage([] { IO::Repository::GetCached("", nullptr); }), "Can't get resource with empty name");
    EXPECT_EQ(KvDataTest::FatalMessage([] { IO::Repository::Remap("resource/a", "resource/b"); }),
              "File is not found - resource/a");

    // A storage without data of its own cannot be copied: the remap is refused with a warning.
    IO::Repository::Insert(new IO::eAbstractStorage(eResourceName("resource/abstract")), "resource/abstract");
    {
        Debug::eOutputCapture capture;
        IO::Repository::Remap("resource/abstract", "resource/copy");
        EXPECT_NE(capture.Text().find("File can't be remapped - resource/abstract"), std::string::npos);
    }
    EXPECT_FALSE(IO::Repository::Exists("resource/copy"));
    IO::Repository::Remove("resource/abstract");
}

TEST(Repository, AStorageHandedOutOutlivesItsEntry)
{
    KvDataTest::eDataTree data;
    auto* memory = new KvDataTest::eMemoryStorage();
    memory->data = "held";
    IO::Repository::Insert(memory, "resource/held.bin");
    std::shared_ptr<IO::eStorage> storage = IO::Repository::GetStorage("/held.bin");
    ASSERT_EQ(storage.get(), memory);
    // Another thread's unmount and a later registration under the same key.
    std::thread([] { IO::Repository::Remove("/held.bin"); }).join();
    data.Resource("held.bin", "other");
    EXPECT_EQ(KvDataTest::ReadAll("/held.bin"), "other");
    EXPECT_EQ(storage.use_count(), 1) << "the caller's share is the last";
    std::unique_ptr<IO::eStream> stream(storage->OpenStream(IO_READ));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream->BufferStart()), static_cast<size_t>(stream->Length())), "held");
}

TEST(Repository, FoldersRemapAndEnumeration)
{
    KvDataTest::eDataTree data;
    data.Resource("set/a.set", "a");
    data.Resource("set/b.patch", "b");
    data.Resource("set/sub/c.set", "c");
    data.Resource("setx/d.set", "d");
    data.Resource("sound/.patch", "e");

    std::vector<std::string> names;
    for (IO::Repository::eEnumerator e("/set/", ".set"); e.Found(); e.Next())
        names.push_back(e.Name().Path());
    EXPECT_EQ(names, (std::vector<std::string>{"/set/a.set", "/set/sub/c.set"}));
    IO::Repository::Insert(new KvDataTest::eMemoryStorage(), ".patch");
    std::vector<std::string> patches;
    for (IO::Repository::eEnumerator e("", ".patch"); e.Found(); e.Next())
        patches.push_back(e.Key());
    EXPECT_EQ(patches, (std::vector<std::string>{"resource/set/b.patch", "resource/sound/.patch"}));   // not the key that is only the mask
    EXPECT_TRUE(IO::Repository::FolderHasFiles("/set"));
    EXPECT_FALSE(IO::Repository::FolderHasFiles("/nothing/"));

    IO::Repository::Remap("resource/set/a.set", "resource/set/b.patch");
    EXPECT_FALSE(IO::Repository::Exists("/set/a.set"));
    EXPECT_EQ(KvDataTest::ReadAll("/set/b.patch"), "a");

    IO::Repository::Remove("/set/");
    EXPECT_FALSE(IO::Repository::Exists("/set/sub/c.set"));
    EXPECT_FALSE(IO::Repository::Exists("/set/b.patch"));
    EXPECT_TRUE(IO::Repository::Exists("/setx/d.set"));
}

TEST(Repository, WritingAnAbstractEntryOrANewName)
{
    KvDataTest::eDataTree data;
    // A name not registered yet is written as a disk file below its root.
    {
        std::unique_ptr<IO::eStream> s(IO::Repository::Open("@/profiles/p.set", IO_WRITE | IO_TRUNCATE));
        s->WriteStdString("hi");
    }
    EXPECT_TRUE(IO::Repository::Exists("@/profiles/p.set"));
    EXPECT_EQ(data.Tree().Read("user/profiles/p.set"), std::string("\x02hi", 3));

    // A write to a name in another container becomes a loose disk file, read from then on.
    auto* packed = new KvDataTest::eMemoryStorage();
    packed->data = "packed";
    IO::Repository::Insert(packed, "resource/set/p.set");
    EXPECT_EQ(KvDataTest::ReadAll("/set/p.set"), "packed");

    // Deleting refuses names outside the roots.
    data.Tree().Write("outside.txt", "keep");
    IO::Repository::Delete("//../outside.txt");
    EXPECT_EQ(data.Tree().Read("outside.txt"), "keep");
    IO::Repository::Delete("@/profiles/p.set");
    EXPECT_FALSE(std::filesystem::exists(data.Tree().User() / "profiles/p.set"));
    EXPECT_FALSE(IO::Repository::Exists("@/profiles/p.set"));
}

TEST(Repository, CopiesAndTemporaryExtracts)
{
    KvDataTest::eDataTree data;
    data.Resource("web/page.html", "<html/>");
    EXPECT_FALSE(IO::Repository::CopyResource("/web/none.html", "@/copy.html"));
    EXPECT_TRUE(IO::Repository::CopyResource("/web/page.html", "@/copy.html"));
    EXPECT_EQ(data.Tree().Read("user/copy.html"), "<html/>");

    eResourceName extracted;
    EXPECT_TRUE(IO::Repository::ExtractToTemp("/web/page.html", extracted));
    EXPECT_TRUE(extracted.EndsWith(".html"));
    EXPECT_TRUE(extracted.Contains("/.pek_temp/pek"));
    std::ifstream extractedFile(extracted.Path(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(extractedFile), {}), "<html/>");
    IO::Repository::Remove("/web/page.html");
    Debug::eOutputCapture quiet;
    EXPECT_FALSE(IO::Repository::ExtractToTemp("/web/page.html", extracted));
}
