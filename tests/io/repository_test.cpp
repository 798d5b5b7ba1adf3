#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/debug_print.h"
#include "data/data_tree.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "io/fatal_trap.h"
#include "io/file_stream.h"
#include "io/repository.h"
#include "io/resource.h"
#include "io/storage.h"
#include "io/stream.h"

namespace
{
    std::string ReadAll(const eResourceName& name)
    {
        std::unique_ptr<IO::eStream> s(IO::Repository::Open(name, IO_READ));
        std::string text(static_cast<size_t>(s->Length()), '\0');
        s->Read(text.data(), static_cast<uint32_t>(text.size()));
        return text;
    }

    // A storage whose data lives in another container (written by registering a copy).
    struct eMemoryStorage : IO::eStorage
    {
        std::string data;
        IO::eStream* OpenStream(uint16_t) override
        {
            auto* s = new IO::eMemoryStream(data.size() + 1);
            s->Write(data.data(), static_cast<uint32_t>(data.size()));
            s->Seek(0);
            return s;
        }
        std::string Path() const override { return "memory"; }
        eStorage* CreateSame() const override { return new eMemoryStorage(); }
        void CopyFrom(const eStorage& other) override
        {
            eStorage::CopyFrom(other);
            data = static_cast<const eMemoryStorage&>(other).data;
        }
        bool IsAbstract() const override { return true; }
    };

    std::atomic<int> animationsMade{0};
    std::atomic<int> animationsGone{0};

    struct eTestAnimation : eResource
    {
        std::string content;
        eTestAnimation() { ++animationsMade; }
        ~eTestAnimation() override { ++animationsGone; }
        void Load(IO::eStream& stream) override
        {
            content.resize(static_cast<size_t>(stream.Length()));
            stream.Read(content.data(), static_cast<uint32_t>(content.size()));
        }
        eResource* CreateSameClass() const override { return eReferenced::New<eTestAnimation>(); }
        void CopyFrom(const eResource& source, uint32_t flags) override
        {
            eResource::CopyFrom(source, flags);
            content = static_cast<const eTestAnimation&>(source).content;
        }
    };

    eResource* MakeAnimation(const eResourceName&, IO::eStream*)
    {
        return eReferenced::New<eTestAnimation>();
    }
}

TEST(Repository, NamesOfOneFileShareOneKey)
{
    KvDataTest::eDataTree data;
    data.Resource("set/x.set", "content");
    EXPECT_TRUE(IO::Repository::Exists("/set/x.set"));
    EXPECT_TRUE(IO::Repository::Exists("//resource/set/x.set"));
    EXPECT_FALSE(IO::Repository::Exists("/set/X.set"));   // names are normalised by their producers
    EXPECT_EQ(IO::Repository::GetSize("/set/x.set"), 7);
    EXPECT_EQ(ReadAll("/set/x.set"), "content");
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
    EXPECT_EQ(KvDataTest::FatalMessage([] { IO::Repository::GetResource(""); }), "Can't get resource with empty name");
    EXPECT_EQ(KvDataTest::FatalMessage([] { IO::Repository::Remap("resource/a", "resource/b"); }),
              "File is not found - resource/a");
}

TEST(Repository, RegistrationReplacesAndReleases)
{
    KvDataTest::eDataTree data;
    RegisterResourceCreator(RESOURCE_ANIMATION, &MakeAnimation);
    data.Resource("anim/walk.anm", "one");
    eResource* first = IO::Repository::GetResource("/anim/walk.anm");
    eResource* again = IO::Repository::GetResource("/anim/walk.anm");
    EXPECT_EQ(first, again);
    EXPECT_EQ(first->RefCount(), 3);   // the cache and two callers
    EXPECT_EQ(static_cast<eTestAnimation*>(first)->content, "one");
    again->Release();

    auto* replacement = new eMemoryStorage();
    replacement->data = "two";
    IO::Repository::Insert(replacement, "resource/anim/walk.anm");
    EXPECT_FALSE(first->IsCached());   // released by the replaced storage, still held by us
    EXPECT_EQ(first->RefCount(), 1);
    first->Release();
    EXPECT_EQ(ReadAll("/anim/walk.anm"), "two");
}

TEST(Repository, AStorageHandedOutOutlivesItsEntry)
{
    KvDataTest::eDataTree data;
    auto* memory = new eMemoryStorage();
    memory->data = "held";
    IO::Repository::Insert(memory, "resource/held.bin");
    std::shared_ptr<IO::eStorage> storage = IO::Repository::GetStorage("/held.bin");
    ASSERT_EQ(storage.get(), memory);
    // Another thread's unmount and a later registration under the same key.
    std::thread([] { IO::Repository::Remove("/held.bin"); }).join();
    data.Resource("held.bin", "other");
    EXPECT_EQ(ReadAll("/held.bin"), "other");
    EXPECT_EQ(storage.use_count(), 1) << "the caller's share is the last";
    std::unique_ptr<IO::eStream> stream(storage->OpenStream(IO_READ));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream->BufferStart()), static_cast<size_t>(stream->Length())), "held");
}

TEST(Repository, TrimCacheReleasesIdleResources)
{
    KvDataTest::eDataTree data;
    RegisterResourceCreator(RESOURCE_ANIMATION, &MakeAnimation);
    data.Resource("anim/run.anm", "run");
    auto* abstract = new eMemoryStorage();
    abstract->data = "x";
    IO::Repository::Insert(abstract, "resource/anim/idle.txt");

    int gone = animationsGone;
    eResource* a = IO::Repository::GetResource("/anim/run.anm");
    eResource* b = IO::Repository::GetResource("/anim/run.anm");
    IO::Repository::TrimCache();
    EXPECT_TRUE(a->IsCached());   // still referenced by callers
    a->Release();
    b->Release();
    IO::Repository::TrimCache();
    EXPECT_EQ(animationsGone, gone + 1);
    EXPECT_TRUE(IO::Repository::Exists("/anim/run.anm"));      // disk entries stay registered
    EXPECT_FALSE(IO::Repository::Exists("/anim/idle.txt"));    // idle abstract entries go
    eResource* c = IO::Repository::GetResource("/anim/run.anm");
    EXPECT_NE(c, nullptr);
    c->Release();
}

TEST(Repository, OneObjectPerStorageAcrossThreads)
{
    KvDataTest::eDataTree data;
    RegisterResourceCreator(RESOURCE_ANIMATION, &MakeAnimation);
    data.Resource("anim/shared.anm", "shared");
    int made = animationsMade;
    std::vector<eResource*> got(8, nullptr);
    std::atomic<bool> stop{false};
    // Registrations of other keys run at the same time as the lookups.
    std::thread writer([&] {
        for (int i = 0; !stop; ++i)
        {
            auto* s = new eMemoryStorage();
            IO::Repository::Insert(s, "resource/noise/" + std::to_string(i % 50));
        }
    });
    std::vector<std::thread> readers;
    for (size_t i = 0; i < got.size(); ++i)
        readers.emplace_back([&, i] { got[i] = IO::Repository::GetResource("/anim/shared.anm"); });
    for (auto& t : readers)
        t.join();
    stop = true;
    writer.join();
    EXPECT_EQ(animationsMade, made + 1);
    for (eResource* r : got)
    {
        EXPECT_EQ(r, got[0]);
        r->Release();
    }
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
    IO::Repository::Insert(new eMemoryStorage(), ".patch");
    std::vector<std::string> patches;
    for (IO::Repository::eEnumerator e("", ".patch"); e.Found(); e.Next())
        patches.push_back(e.Key());
    EXPECT_EQ(patches, (std::vector<std::string>{"resource/set/b.patch", "resource/sound/.patch"}));   // not the key that is only the mask
    EXPECT_TRUE(IO::Repository::FolderHasFiles("/set"));
    EXPECT_FALSE(IO::Repository::FolderHasFiles("/nothing/"));

    IO::Repository::Remap("resource/set/a.set", "resource/set/b.patch");
    EXPECT_FALSE(IO::Repository::Exists("/set/a.set"));
    EXPECT_EQ(ReadAll("/set/b.patch"), "a");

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
    auto* packed = new eMemoryStorage();
    packed->data = "packed";
    IO::Repository::Insert(packed, "resource/set/p.set");
    EXPECT_EQ(ReadAll("/set/p.set"), "packed");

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

TEST(Resource, CreationByExtension)
{
    KvDataTest::eDataTree data;
    RegisterResourceCreator(RESOURCE_ANIMATION, &MakeAnimation);
    data.Resource("anim/empty.anm", "");
    data.Resource("set/unknown.xyz", "x");
    EXPECT_EQ(GetResourceKind("/a/b.tex"), RESOURCE_BITMAP);
    EXPECT_EQ(GetResourceKind("/a/b.ebm"), RESOURCE_BITMAP);
    EXPECT_EQ(GetResourceKind("/a/b.wav"), RESOURCE_SOUND);
    EXPECT_EQ(GetResourceKind("/a/b.ply"), RESOURCE_MODEL);
    EXPECT_EQ(GetResourceKind("/a/b.materials"), RESOURCE_MATERIALS);
    EXPECT_EQ(GetResourceKind("/a.anm/b"), RESOURCE_NONE);
    EXPECT_EQ(KvDataTest::FatalMessage([] { CreateResource("/anim/empty.anm"); }), "Resource file '/anim/empty.anm' read error");
    EXPECT_EQ(KvDataTest::FatalMessage([] { CreateResource("/set/unknown.xyz"); }),
              "Can't create resource object : \"/set/unknown.xyz\"");
}

TEST(Resource, InstantiateSharesOrCopies)
{
    eTestAnimation* original = eReferenced::New<eTestAnimation>();
    original->content = "x";
    eResource* shared = original->Instantiate(0);
    EXPECT_EQ(shared, original);
    EXPECT_EQ(original->RefCount(), 2);
    eResource* copy = original->Instantiate(2);
    EXPECT_NE(copy, original);
    EXPECT_EQ(static_cast<eTestAnimation*>(copy)->content, "x");
    EXPECT_EQ(copy->RefCount(), 1);
    copy->Release();
    shared->Release();
    original->Release();
}

namespace
{
    eSDLKeyword* partKeywords = nullptr;
    eSDLKeyword partColour(partKeywords, "Colour", 200);
    eSDLKeyword partExtension(partKeywords, "Extension", 94);

    struct eTestDefinition : eResource
    {
        std::vector<std::string> colours;
        void ReadBlock(int32_t phase, eSDLReader& reader) override
        {
            if (phase < 0)
                return;
            reader.PushKeywords(partKeywords);
            bool colour = reader.Peek(TOKEN_KEYWORD, 200);
            reader.PopKeywords();
            if (!colour)
            {
                eResource::ReadBlock(phase, reader);
                return;
            }
            reader.PushKeywords(partKeywords);
            reader.ReadKeyword();
            reader.PopKeywords();
            colours.push_back(reader.ReadString());
        }
    };
}

TEST(Resource, WritingSignedEndsNothingWhenTheTargetCannotBeWritten)
{
    KvDataTest::eDataTree data;
    data.Resource("set/blocked", "a file");
    eTestAnimation* resource = eReferenced::New<eTestAnimation>();
    EXPECT_TRUE(resource->WriteSigned("/set/written.set", "animation"));
    EXPECT_EQ(data.Tree().Read("base/resource/set/written.set").rfind("{animation", 0), 0u);
    for (const char* name : {"/set/blocked/x.set", "/set/../../../outside.set"})
        EXPECT_EQ(KvDataTest::FatalMessage([&] { EXPECT_FALSE(resource->WriteSigned(name, "animation")) << name; }), "")
            << name;
    resource->Release();
}

TEST(Resource, SignedReadsAndExtensions)
{
    KvDataTest::eDataTree data;
    data.Resource("entity/base.inc", R"({Colour "grey"} {Colour "green"})");
    data.Resource("entity/tank.def", R"({definition {Extension "base.inc"} {Colour "red"}})");
    data.Resource("entity/broken.def", R"({definition {Colour 5}})");
    data.Resource("entity/wrong.def", R"({other})");
    data.Resource("entity/stray.def", R"({definition {5}})");
    data.Resource("entity/self.inc", R"({Extension "self.inc"})");
    data.Resource("entity/self.def", R"({definition {Extension "self.inc"}})");
    data.Resource("entity/loop_a.inc", R"({Extension "loop_b.inc"})");
    data.Resource("entity/loop_b.inc", R"({Colour "x"} {Extension "loop_a.inc"})");
    data.Resource("entity/loop.def", R"({definition {Extension "loop_a.inc"}})");
    data.Resource("entity/bad_base.inc", R"({Colour 5})");
    data.Resource("entity/bad_extension.def", R"({definition {Extension "bad_base.inc"}})");
    struct Case
    {
        const char* name;
        bool ok;
        std::vector<std::string> colours;
        const char* error;
    };
    const Case cases[] = {
        {"/entity/tank.def", true, {"grey", "green", "red"}, ""},
        {"/entity/broken.def", false, {}, "String expected!"},
        {"/entity/wrong.def", false, {}, "File signature mismatch (read 'other' instead of 'definition')"},
        {"/entity/stray.def", false, {}, "unexpected token"},
        {"/entity/self.def", false, {}, "Extension nesting too deep (cycle?)"},
        {"/entity/loop.def", false, {}, "Extension nesting too deep (cycle?)"},
        {"/entity/bad_extension.def", false, {}, "String expected!"},
    };
    for (const Case& c : cases)
    {
        eTestDefinition* definition = eReferenced::New<eTestDefinition>();
        eSDLReader reader;
        reader.OpenResource(c.name);
        EXPECT_EQ(definition->ReadSigned(reader, "definition"), c.ok) << c.name;
        EXPECT_EQ(reader.LastError(), c.error) << c.name;
        if (c.ok)
        {
            EXPECT_EQ(definition->colours, c.colours);
        }
        definition->Release();
    }
}

TEST(Resource, CachedResourcesMustLeaveThroughTheRepository)
{
    // Destructors cannot hand the fatal error back, so this one really ends a child process.
    EXPECT_EXIT(
        {
            eTestAnimation* a = eReferenced::New<eTestAnimation>();
            a->SetCached(true);
            a->Release();
        },
        testing::ExitedWithCode(1), "Resource must be destroyed from repository");
}
