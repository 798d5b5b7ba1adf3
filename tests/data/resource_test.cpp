// Resources: creation by extension, one cached object per repository entry (also across threads),
// the cache's trimming, private copies, signed reads with extensions.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/debug_print.h"
#include "data/resource.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "io/data_tree.h"
#include "io/fatal_trap.h"
#include "io/file_stream.h"
#include "io/repository.h"
#include "io/storage.h"
#include "io/stream.h"

namespace
{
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

TEST(Repository, RegistrationReplacesAndReleases)
{
    KvDataTest::eDataTree data;
    RegisterResourceCreator(RESOURCE_ANIMATION, &MakeAnimation);
    data.Resource("anim/walk.anm", "one");
    eResource* first = GetResource("/anim/walk.anm");
    eResource* again = GetResource("/anim/walk.anm");
    EXPECT_EQ(first, again);
    EXPECT_EQ(first->RefCount(), 3);   // the cache and two callers
    EXPECT_EQ(static_cast<eTestAnimation*>(first)->content, "one");
    again->Release();

    auto* replacement = new KvDataTest::eMemoryStorage();
    replacement->data = "two";
    IO::Repository::Insert(replacement, "resource/anim/walk.anm");
    EXPECT_FALSE(first->IsCached());   // released by the replaced storage, still held by us
    EXPECT_EQ(first->RefCount(), 1);
    first->Release();
    EXPECT_EQ(KvDataTest::ReadAll("/anim/walk.anm"), "two");
}

TEST(Repository, TrimCacheReleasesIdleResources)
{
    KvDataTest::eDataTree data;
    RegisterResourceCreator(RESOURCE_ANIMATION, &MakeAnimation);
    data.Resource("anim/run.anm", "run");
    auto* abstract = new KvDataTest::eMemoryStorage();
    abstract->data = "x";
    IO::Repository::Insert(abstract, "resource/anim/idle.txt");

    int gone = animationsGone;
    eResource* a = GetResource("/anim/run.anm");
    eResource* b = GetResource("/anim/run.anm");
    IO::Repository::TrimCache();
    EXPECT_TRUE(a->IsCached());   // still referenced by callers
    a->Release();
    b->Release();
    IO::Repository::TrimCache();
    EXPECT_EQ(animationsGone, gone + 1);
    EXPECT_TRUE(IO::Repository::Exists("/anim/run.anm"));      // disk entries stay registered
    EXPECT_FALSE(IO::Repository::Exists("/anim/idle.txt"));    // idle abstract entries go
    eResource* c = GetResource("/anim/run.anm");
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
            auto* s = new KvDataTest::eMemoryStorage();
            IO::Repository::Insert(s, "resource/noise/" + std::to_string(i % 50));
        }
    });
    std::vector<std::thread> readers;
    for (size_t i = 0; i < got.size(); ++i)
        readers.emplace_back([&, i] { got[i] = GetResource("/anim/shared.anm"); });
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
