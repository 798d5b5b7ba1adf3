#include "core/debug_print.h"
#include "data/engine_start.h"
#include "data/registry.h"
#include "data/sdl_reader.h"
#include "io/io_init.h"
#include "io/repository.h"
#include "scene/loading_progress.h"
#include "scene/registrator.h"
#include "scene/scene_console.h"
#include "scene/scene_file_events.h"
#include "scene/scene_files.h"
#include "scene/scene_manager.h"
#include "scene/scene_preload.h"
#include "scene/scene_test_support.h"
#include "scene/terrain_type.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace KvScenePreloadTest
{
    struct eStuff : Scene::ePreloadStuff
    {
        std::string definition;
        eTags refers, own;
        bool exact = false;
        std::string DefinitionName() const override { return definition; }
        const eTags& ReferencedTags() const override { return refers; }
        bool ExactReference() const override { return exact; }
        const eTags& Tags() const override { return own; }
    };

    eTags TagsOf(const char* text)
    {
        eTags tags;
        tags.Parse(text, ' ');
        return tags;
    }

    class ScenePreload : public KvSceneTest::eSceneFixture
    {
    protected:
        void SetUp() override
        {
            eSceneFixture::SetUp();
            Scene::ClearPreloadList();
            Scene::ClearItemRemap();
            Scene::ePreloadHooks& hooks = Scene::PreloadHooks();
            hooks = {};
            hooks.loadDefinition = [this](const std::string& name, const eTag& variant, eTags& applied) -> Scene::eSceneEntity* {
                loaded.push_back(name + (variant.IsEmpty() ? std::string() : "@" + variant.ToString()));
                auto found = prototypes.find(name);
                if (found == prototypes.end())
                    return nullptr;
                applied = TagsOf("winter");
                return &found->second;
            };
            hooks.applyVariantSet = [this](const std::string& name, const eTags&) {
                variants.push_back(name);
                return true;
            };
            hooks.entityItems = [this](Scene::eSceneEntity* entity) {
                std::vector<const Scene::ePreloadStuff*> items;
                for (auto& [name, prototype] : prototypes)
                    if (&prototype == entity)
                        for (const eStuff* stuff : carried[name])
                            items.push_back(stuff);
                return items;
            };
            hooks.allItems = [this] {
                std::vector<const Scene::ePreloadStuff*> all;
                for (const eStuff& stuff : stuffs)
                    all.push_back(&stuff);
                return all;
            };
            hooks.preloadSound = [this](const std::string& name) { loaded.push_back("sound " + name); };
        }
        void TearDown() override
        {
            Scene::PreloadHooks() = {};
            Scene::ClearPreloadList();
            Scene::ClearItemRemap();
            if (Core::ConsoleVariable* full = Core::ConsoleVariable::Find("s_fullPreload"))
                *static_cast<bool*>(full->Value()) = true;
            eSceneFixture::TearDown();
        }

        std::map<std::string, Scene::eSceneEntity> prototypes;
        std::map<std::string, std::vector<const eStuff*>> carried;
        std::deque<eStuff> stuffs;
        std::vector<std::string> loaded, variants;
    };

    TEST_F(ScenePreload, TheListIsOrderedByNameThenVariantAndTheFirstEntryWins)
    {
        Scene::AddPreloadEntity("b", eTag());
        Scene::AddPreloadEntity("a", eTag("winter"));
        Scene::AddPreloadHuman(eTag("a"), eTag("summer"));
        Scene::AddPreloadEntity("a", eTag("summer"));
        Scene::AddPreloadEntity("b", eTag());
        std::vector<std::string> order;
        for (const Scene::PreloadEntry& entry : Scene::PreloadList())
            order.push_back(entry.name + "/" + entry.variant.ToString() + "/" + std::to_string(entry.kind));
        EXPECT_EQ(order, (std::vector<std::string>{"a/summer/2", "a/winter/1", "b//1"}))
            << "the human came first with its name and variant, so the later entity of the same keys is dropped";

        struct eCase
        {
            int32_t kind;
            int32_t weight;
        };
        for (const eCase& c : {eCase{1, 10}, {2, 2}, {3, 1}, {4, 4}, {0, 1}, {7, 1}})
            EXPECT_EQ(Scene::PreloadKindWeight(c.kind), c.weight) << c.kind;

        // The fixed entry plus the three above, weighed into the expected work once each.
        Scene::LoadingProgress().BeginLoad();
        Scene::BuildPreloadList();
        EXPECT_FLOAT_EQ(Scene::LoadingProgress().Expected(), 2 + 10 + 10 + 10);
        Scene::LoadingProgress().End();
    }

    TEST_F(ScenePreload, ListFilesTakeKindWordsInAnyCaseAndDropOthers)
    {
        KvTest::eTempTree tree;
        tree.Write("base/localizations/default/localization.info", "");
        tree.Write("base/resource/set/preload", "Sound \"shot\" texture \"crate\" HUMAN \"rifleman\" \"plain\"");
        tree.Write("base/resource/set/broken", "sound \"a\" 12 {");
        IO::SetRoots(tree.Base().string() + "/", tree.User().string() + "/");
        IO::Repository::Clear();
        IO::Init();
        Scene::ReadPreloadList(eResourceName("/set/preload"));
        std::vector<std::string> read;
        for (const Scene::PreloadEntry& entry : Scene::PreloadList())
            read.push_back(entry.name + ":" + std::to_string(entry.kind));
        EXPECT_EQ(read, (std::vector<std::string>{"crate:1", "plain:1", "rifleman:2", "shot:3"}));

        Scene::ClearPreloadList();
        Debug::eOutputCapture capture;
        Scene::ReadPreloadList(eResourceName("/set/broken"));
        Scene::ReadPreloadList(eResourceName("/set/missing"));
        EXPECT_TRUE(Scene::PreloadList().empty()) << "a broken file adds nothing";
        EXPECT_NE(capture.Text().find("Preload list not read"), std::string::npos) << capture.Text();
        IO::Repository::Clear();
    }

    TEST_F(ScenePreload, CachingWalksItemReferencesOnceAndOnlyFullPreloadTouchesVariants)
    {
        prototypes["/rifle"];
        prototypes["/soldier"];
        // A belt that refers to items tagged "ammo", among them itself, and a cycle of two.
        eStuff& belt = stuffs.emplace_back();
        belt.definition = "/belt";
        belt.refers = TagsOf("ammo");
        belt.own = TagsOf("ammo belt");
        eStuff& clip = stuffs.emplace_back();
        clip.definition = "/rifle";
        clip.refers = TagsOf("belt ammo");
        clip.exact = true;
        clip.own = TagsOf("ammo clip");
        carried["/soldier"] = {&belt};

        Scene::AddPreloadEntity("/soldier", eTag());
        Scene::AddPreloadEntity("/soldier", eTag("winter"));
        Scene::AddPreloadEntry({1, "radio", eTag(), Scene::kPreloadSound});
        Debug::eOutputCapture capture;
        Scene::PreloadCaching();
        EXPECT_EQ(loaded, (std::vector<std::string>{"/soldier", "/belt", "/rifle", "/soldier@winter", "/belt@winter", "/rifle@winter",
                                                    "sound radio"}))
            << "each item once per variant; the exact reference (belt ammo) matches no item's own tags";
        EXPECT_NE(capture.Text().find("Can't preload the '/belt' entity"), std::string::npos);
        EXPECT_EQ(variants.size(), 8u) << "the two suffixes of each definition found, per variant";
        EXPECT_TRUE(Scene::PreloadList().empty());

        *static_cast<bool*>(Core::ConsoleVariable::Find("s_fullPreload")->Value()) = false;
        variants.clear();
        Scene::AddPreloadEntity("/rifle", eTag());
        Scene::PreloadCaching();
        EXPECT_TRUE(variants.empty()) << "no _x or _xx definitions without full preload";
    }

    TEST_F(ScenePreload, TheFullPreloadAppliesTheSkeletonsSetToBothSuffixes)
    {
        prototypes["/rifle"];
        Scene::AddPreloadEntity("/rifle", eTag());
        Scene::PreloadCaching();
        EXPECT_EQ(variants, (std::vector<std::string>{"/rifle_x", "/rifle_xx"}));
    }

    TEST_F(ScenePreload, TheRemapRenamesBlocksAndTagsOnlyWhileTheSceneLoads)
    {
        KvTest::eTempTree tree;
        tree.Write("base/localizations/default/localization.info", "");
        tree.Write("base/resource/set/interaction_terrain/terrains.set", "{terrains}");
        tree.Write("base/resource/set/interaction_terrain/textures.set", "{textures}");
        tree.Write("base/resource/map/old/map", "{map {Entity \"a\" 0x20}}");
        tree.Write("base/resource/map/old/m.mi", "{mission}");
        tree.Write("base/resource/map/old/remap.set", "{item_remap {\"a\" \"b\"} {\"x\" \"y\"} {\"x\" \"z\"}}");
        tree.Write("base/resource/map/bad/map", "{map {Entity \"a\" 0x20}}");
        tree.Write("base/resource/map/bad/m.mi", "{mission}");
        tree.Write("base/resource/map/bad/remap.set", "{item_remap {\"a\"}}");
        IO::SetRoots(tree.Base().string() + "/", tree.User().string() + "/");
        IO::Repository::Clear();
        IO::Init();
        Scene::InstallSceneFileServices();

        std::vector<std::string> readDuringLoad;
        struct eTagReader : eEventable
        {
            std::vector<std::string>* out = nullptr;
            eTagReader() { Subscribe(Events::Scene::cmScenePreload::kId); }
            void OnEvent(eEvent&) override
            {
                eSDLReader reader;
                reader.OpenText("\"a\" \"x\"");
                eTags tags;
                tags.Read(reader, true);
                out->push_back(tags.ToString(' '));
            }
        } tagReader;
        tagReader.out = &readDuringLoad;

        Scene::eManager* manager = Scene::CreateSceneManager("default", true);
        ScenePath path;
        path.Parse("old:m");
        manager->Load(path, false);
        auto* entity = dynamic_cast<Scene::eKeptEntity*>(Scene::FindRegisteredEntity(0x20));
        ASSERT_NE(entity, nullptr);
        EXPECT_EQ(entity->definition, "b");
        EXPECT_EQ(readDuringLoad, std::vector<std::string>{"b z"}) << "a later block overwrites an earlier one";
        EXPECT_EQ(Scene::RemapItemName("a"), "a") << "after the initialisation a stays a";

        Debug::eOutputCapture capture;
        path.Parse("bad:m");
        manager->Load(path, false);
        entity = dynamic_cast<Scene::eKeptEntity*>(Scene::FindRegisteredEntity(0x20));
        ASSERT_NE(entity, nullptr) << "a broken remap file of a scene is skipped, the scene loads";
        EXPECT_EQ(entity->definition, "a");
        EXPECT_NE(capture.Text().find("Item remap not read"), std::string::npos);
        manager->Unload();
        Scene::SetSceneManager(nullptr);
        Scene::ClearTerrainTypes();
        IO::Repository::Clear();
    }

    TEST_F(ScenePreload, ATextureQualityChangeWithoutSceneOnlyFlushes)
    {
        int flushes = 0;
        std::vector<std::string> reloaded;
        Scene::PreloadHooks().flushCaches = [&] { ++flushes; };
        Scene::PreloadHooks().collectBitmaps = [](Scene::eSceneEntity*, std::set<std::string>& bitmaps) {
            bitmaps.insert("common");
            bitmaps.insert("own");
        };
        Scene::PreloadHooks().isCommonBitmap = [](const std::string& name) { return name == "common"; };
        Scene::PreloadHooks().reloadBitmap = [&](const std::string& name) { reloaded.push_back(name); };
        struct eListener : eEventable
        {
            int heard = 0;
            eListener() { Subscribe(Events::Scene::cmBitmapQualityChanged::kId); }
            void OnEvent(eEvent&) override { ++heard; }
        } listener;

        Scene::ReloadSceneBitmaps();
        EXPECT_EQ(flushes, 1);
        EXPECT_EQ(listener.heard, 0);

        Scene::eScene* scene = eReferenced::New<Scene::eScene>();
        scene->SceneCreate();
        Scene::SetCurrentScene(scene);
        KvSceneTest::eTestEntity entity(7);
        scene->AddEntity(&entity);
        Debug::eOutputCapture capture;
        Scene::ReloadSceneBitmaps();
        EXPECT_EQ(reloaded, std::vector<std::string>{"own"});
        EXPECT_NE(capture.Text().find("Skipped reloading of common bitmap 'common'"), std::string::npos);
        EXPECT_EQ(listener.heard, 1);
        scene->SceneDestroy();
        Scene::SetCurrentScene(nullptr);
        scene->Release();
    }

    TEST_F(ScenePreload, TheShippedRegistryNamesShippedDefinitionsForTheFixedEntries)
    {
        KvTest::eTempTree tree;
        IO::SetRoots(KvTest::GameData().string() + "/", tree.User().string() + "/");
        IO::Repository::Clear();
        IO::Init();
        EngineStart::LoadRegistry({});
        Scene::BuildPreloadList();
        // Every definition file of the shipped tree by its name, as the definition index finds them.
        std::set<std::string> definitions;
        for (const auto& file : std::filesystem::recursive_directory_iterator(KvTest::GameData() / "resource" / "entity"))
            if (file.path().extension() == ".def")
                definitions.insert(file.path().stem().string());
        std::vector<std::string> names;
        for (const Scene::PreloadEntry& entry : Scene::PreloadList())
        {
            EXPECT_EQ(entry.kind, 1);
            names.push_back(eResourceName(entry.name).Path());
            const std::string title = std::filesystem::path(entry.name).filename().string();
            EXPECT_EQ(definitions.count(title), 1u) << entry.name << " is not a shipped definition";
        }
        EXPECT_EQ(names.size(), 3u) << "the human model, the cover view and human_for_cover";
        EXPECT_EQ(eRegistryKey::FromString("editor/human_model").Value(), "rifleman");
        eRegistry::Root().Clear();
        IO::Repository::Clear();
    }
}
