#include "core/debug_print.h"
#include "data/registry.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "base/quant_control.h"
#include "io/io_init.h"
#include "io/mount.h"
#include "io/repository.h"
#include "io/stream.h"
#include "scene/heightmap.h"
#include "scene/loading_progress.h"
#include "scene/registrator.h"
#include "scene/scene_events.h"
#include "scene/scene_files.h"
#include "scene/scene_manager.h"
#include "scene/scene_players.h"
#include "scene/scene_test_support.h"
#include "scene/terrain_type.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace KvSceneFilesTest
{
    std::string MissionText()
    {
        IO::eMemoryStream out;
        {
            eSDLWriter writer(out);
            Scene::WriteMissionBlocks(writer);
            writer.Close();
        }
        return out.Content();
    }

    // A resource tree of small scene folders written by each test.
    class SceneFiles : public KvSceneTest::eSceneFixture
    {
    protected:
        void SetUp() override
        {
            eSceneFixture::SetUp();
            tree.Write("base/localizations/default/localization.info", "");
            tree.Write("base/resource/set/interaction_terrain/terrains.set", "{terrains}");
            tree.Write("base/resource/set/interaction_terrain/textures.set", "{textures}");
            Scene::InstallSceneFileServices();
            Scene::eHeightmap::SetGameMode(false);
        }
        void TearDown() override
        {
            if (Scene::SceneManager())
                Scene::SceneManager()->Unload();
            Scene::SetSceneManager(nullptr);
            Scene::SetDefinitionCacheFlush(nullptr);
            Scene::ClearTerrainTypes();
            Scene::InitScenePlayers();
            Scene::eHeightmap::SetGameMode(false);
            eRegistry::Root().RemoveChildren("cmdline");
            IO::Repository::Clear();
            eSceneFixture::TearDown();
        }
        void WriteScene(const std::string& folder, const std::string& map, const std::string& mission)
        {
            tree.Write("base/resource/map/" + folder + "/map", map);
            tree.Write("base/resource/map/" + folder + "/m.mi", mission);
        }
        Scene::eManager& Load(const std::string& path, const char* difficulty = "normal")
        {
            IO::SetRoots(tree.Base().string() + "/", tree.User().string() + "/");
            IO::Repository::Clear();
            IO::Init();
            Scene::eManager* manager = Scene::SceneManager();
            if (!manager)
                manager = Scene::CreateSceneManager("default", true);
            manager->difficulty = eTag(difficulty);
            ScenePath scene;
            scene.Parse(path);
            manager->Load(scene, false);
            return *manager;
        }

        KvTest::eTempTree tree;
    };

    TEST_F(SceneFiles, ATakenIdIsRemappedAndLaterReferencesOfTheFileFollowIt)
    {
        WriteScene("clash",
              "{map {Entity \"/e/a\" 0x20} {Entity \"/e/b\" 0x20} {Tags \"moved\" 0x20} {Inventory 0x20 {item \"x\"}} {Slicer 0x20}}",
              "{mission {Tags \"kept\" 0x20} {Link 0x9999 0x20}}");
        Debug::eOutputCapture capture;
        Load("clash:m");
        auto* a = dynamic_cast<Scene::eKeptEntity*>(Scene::FindRegisteredEntity(0x20));
        auto* b = dynamic_cast<Scene::eKeptEntity*>(Scene::FindRegisteredEntity(0));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->definition, "/e/a");
        EXPECT_EQ(b->definition, "/e/b") << "the second gets the lowest free id of the map range";
        EXPECT_TRUE(b->tags.Contains(eTag("moved"))) << "the map file's reference follows the remap";
        EXPECT_TRUE(a->tags.Contains(eTag("kept"))) << "after the map file the old id is no longer remapped";
        EXPECT_NE(capture.Text().find("Link failed: no entity to link 9999"), std::string::npos);

        ASSERT_TRUE(Scene::SaveStateTo(eResourceName("@save/")));
        const std::string map = tree.Read("user/save/map.scn");
        const std::string mission = tree.Read("user/save/mission.scn");
        EXPECT_NE(map.find("/e/a"), std::string::npos);
        EXPECT_NE(map.find("Inventory"), std::string::npos);
        EXPECT_EQ(map.find("Slicer"), std::string::npos) << "an empty slicer block is never written";
        EXPECT_EQ(mission.find("/e/a"), std::string::npos) << "map entities are not written into the mission";
        EXPECT_NE(mission.find("\"kept\""), std::string::npos) << "but their tags are";
        EXPECT_NE(mission.find("\"moved\""), std::string::npos);
    }

    TEST_F(SceneFiles, DifficultyAndModesSelectConditionalBlocks)
    {
        WriteScene("hills", "{map}", "{mission {Azimuth 45} (mod \"dl_hard\" {Azimuth 90}) (mod \"night\" {MapOrientation 2})}");
        Load("hills:m");
        EXPECT_FLOAT_EQ(Scene::SceneAzimuth(), 45);
        EXPECT_EQ(Scene::SceneMapOrientation(), 0);
        Scene::SceneManager()->modeList = eTags("night", ' ');
        Load("hills:m", "hard");
        EXPECT_FLOAT_EQ(Scene::SceneAzimuth(), 90);
        EXPECT_EQ(Scene::SceneMapOrientation(), 2);
        const auto& names = eSDLReader::LoadingModes();
        EXPECT_EQ(std::count(names.begin(), names.end(), "dl_hard"), 0) << "the names last only while loading";
        EXPECT_EQ(std::count(names.begin(), names.end(), "night"), 0);
    }

    TEST_F(SceneFiles, SceneValuesAreWrittenOnlyWhenTheyMatter)
    {
        Scene::InitScenePlayers();
        Scene::SceneAzimuth() = 0.000009f;
        Scene::SceneMapOrientation() = 0;
        std::string text = MissionText();
        EXPECT_EQ(text.find("Azimuth"), std::string::npos) << text;
        EXPECT_EQ(text.find("MapOrientation"), std::string::npos);
        EXPECT_EQ(text.find("Players"), std::string::npos) << "an empty droppable block leaves no trace";
        Scene::SceneAzimuth() = 0.5f;
        Scene::SceneMapOrientation() = 3;
        Scene::SetPlayerCount(4);
        text = MissionText();
        EXPECT_NE(text.find("Azimuth 0.5"), std::string::npos) << text;
        EXPECT_NE(text.find("MapOrientation 3"), std::string::npos);
        EXPECT_NE(text.find("Players"), std::string::npos);
        Scene::ClearSceneFileState();
    }

    // The texts of the progress updates, in order.
    class eProgressTexts : public eEventable
    {
    public:
        eProgressTexts() { Subscribe(Events::Scene::cmSC_IOProgressUpdate::kId); }
        void OnEvent(eEvent& event) override
        {
            if (auto* update = EventAs<Events::Scene::cmSC_IOProgressUpdate>(event))
                texts.push_back(update->Get<0>());
        }
        std::vector<std::string> texts;
    };

    TEST_F(SceneFiles, DefinitionCachesStayForTheSameFolder)
    {
        eProgressTexts progress;
        static int flushes;
        flushes = 0;
        Scene::SetDefinitionCacheFlush([] { ++flushes; });
        WriteScene("one", "{map}", "{mission}");
        WriteScene("two", "{map}", "{mission}");
        Load("one:m");
        const int first = flushes;
        Load("one:m");
        EXPECT_EQ(flushes, first) << "the same folder keeps the caches";
        Load("two:m");
        EXPECT_EQ(flushes, first + 1);
        eRegistry::Root().CreatePath("cmdline/no_reload_caching", false);
        Load("two:m");
        EXPECT_EQ(flushes, first + 2) << "the command line switch always flushes";

        const auto& steps = progress.texts;
        for (const char* step : {"loading/parsing_files", "loading/apply_scene_mod", "loading/prepare_scene", "loading/landscape",
                                 "loading/interface"})
            EXPECT_NE(std::find(steps.begin(), steps.end(), Scene::ProgressText(step)), steps.end()) << step;
        EXPECT_FALSE(Scene::LoadingProgress().Active());
    }

    TEST_F(SceneFiles, TheCameraComesBackFromTheGameFile)
    {
        WriteScene("cam", "{map}", "{mission}");
        Load("cam:m");
        EXPECT_FALSE(Scene::SceneCameraRestored());
        Scene::SceneCameraState().position = {10, 20, 30};
        Scene::SceneCameraState().fov = 55;
        ASSERT_TRUE(Scene::SaveStateTo(eResourceName("@cam/")));
        const std::string game = tree.Read("user/cam/game.scn");
        EXPECT_NE(game.find("Camera"), std::string::npos) << game;
        EXPECT_NE(game.find("fov 55"), std::string::npos) << game;

        Scene::SceneManager()->saveFolder = eResourceName("@cam/");
        Scene::LoadSavedGame();
        EXPECT_TRUE(Scene::SceneCameraRestored());
        EXPECT_FLOAT_EQ(Scene::SceneCameraState().fov, 55);
        EXPECT_FLOAT_EQ(Scene::SceneCameraState().position.y, 20);
    }

    // An entity with named places, as the placement subsystem will give them.
    class ePlaces : public Scene::eRegisteredEntity
    {
    public:
        int ScenePlaceIndex(const eTag& place) const override
        {
            for (size_t i = 0; i < names.size(); ++i)
                if (names[i] == place)
                    return int(i);
            return -1;
        }
        int32_t PlaceCount() const override { return int32_t(names.size()); }
        eRegisteredEntity* ScenePlaceOccupant(int place) const override { return occupants[size_t(place)]; }
        bool LinkIntoScenePlace(eRegisteredEntity* entity, int place) override
        {
            linked.push_back({entity->id, place});
            return true;
        }
        void ApplySceneTags(const eTags& sceneTags) override { tags = sceneTags; }

        std::vector<eTag> names;
        std::vector<eRegisteredEntity*> occupants;
        std::vector<std::pair<uint32_t, int>> linked;
        eTags tags;
    };

    TEST_F(SceneFiles, LinksAndTagsWalkThroughPlaces)
    {
        Events::Scene::cmSceneCreate created;
        SendEvent(created);
        ePlaces* tank = eReferenced::New<ePlaces>();
        ePlaces* gunner = eReferenced::New<ePlaces>();
        Scene::eRegisteredEntity* loader = eReferenced::New<Scene::eRegisteredEntity>();
        tank->id = 0x8000;
        gunner->id = 0x8001;
        loader->id = 0x8002;
        tank->names = {eTag("turret"), eTag("hull")};
        tank->occupants = {gunner, nullptr};
        gunner->names = {eTag("seat")};
        gunner->occupants = {nullptr};
        for (Scene::eRegisteredEntity* e : {static_cast<Scene::eRegisteredEntity*>(tank), static_cast<Scene::eRegisteredEntity*>(gunner), loader})
            Scene::RegisterEntity(e, true);

        auto read = [](int32_t keyword, const char* text) {
            eSDLReader reader;
            reader.OpenText(text);
            Scene::ReadSceneBlocks(keyword, reader);
        };
        read(Scene::kwLink, "0x8002 {0x8000 \"hull\"}}");
        ASSERT_EQ(tank->linked.size(), 1u) << "one place name: linked at once";
        EXPECT_EQ(tank->linked[0], (std::pair<uint32_t, int>{0x8002, 1}));
        read(Scene::kwLink, "0x8002 {0x8000 \"turret\" \"seat\"}}");
        EXPECT_TRUE(gunner->linked.empty()) << "two place names wait for the scene initialisation";
        read(Scene::kwTags, "\"crew\" {0x8000 \"turret\"}}");
        read(Scene::kwTags, "\"lost\" {0x8000 \"hull\"}}");
        Scene::ResolvePendingLinks();
        ASSERT_EQ(gunner->linked.size(), 1u);
        EXPECT_EQ(gunner->linked[0], (std::pair<uint32_t, int>{0x8002, 0}));

        Debug::eOutputCapture capture;
        EXPECT_EQ(Scene::ApplyPendingTags(true), 1);
        EXPECT_TRUE(gunner->tags.Contains(eTag("crew")));
        EXPECT_NE(capture.Text().find("Not all entities will get their tags"), std::string::npos) << "the empty hull";
        EXPECT_EQ(Scene::ApplyPendingTags(true), 0) << "leftovers are dropped after the warning";

        Scene::ClearSceneFileState();
        for (Scene::eRegisteredEntity* e : {static_cast<Scene::eRegisteredEntity*>(tank), static_cast<Scene::eRegisteredEntity*>(gunner), loader})
        {
            Scene::RegisterEntity(e, false);
            e->Release();
        }
        Events::Scene::cmSceneDestroy destroyed;
        SendEvent(destroyed);
    }

    TEST_F(SceneFiles, ARefusedSceneFileEndsTheLoadNotTheProgram)
    {
        WriteScene("broken", "{map {Entity \"/e/a\" 0x10 {position 1 2 3}", "{mission}");
        {
            Debug::eOutputCapture capture;
            Load("broken:m");
            EXPECT_NE(capture.Text().find("Scene not loaded"), std::string::npos) << capture.Text();
        }
        EXPECT_EQ(Scene::CurrentScene(), nullptr) << "the half-read scene is dropped";
        EXPECT_FALSE(Scene::IsInGameMode());
        EXPECT_FALSE(Core::QuantControl().InQuant());
        const auto& names = eSDLReader::LoadingModes();
        EXPECT_EQ(std::count(names.begin(), names.end(), "dl_normal"), 0);

        // A saved state with a Players block of another program.
        for (const char* file : {"map.scn", "mission.scn", "game.scn"})
        {
            const std::string text = std::string(file) == "mission.scn" ? "{mission {Players {colour 3}}}"
                                                                         : "{" + std::string(file).substr(0, std::string(file).find('.')) + "}";
            const auto path = tree.Write(std::string("user/bad/") + file, text);
            IO::Repository::AddPath(eResourceName(path.string()), IO::Repository::MakeKey(eResourceName(std::string("@bad/") + file)));
        }
        Scene::SceneManager()->saveFolder = eResourceName("@bad/");
        {
            Debug::eOutputCapture capture;
            EXPECT_FALSE(Scene::LoadSavedGame());
            EXPECT_NE(capture.Text().find("unexpected token"), std::string::npos) << capture.Text();
        }
        EXPECT_EQ(Scene::CurrentScene(), nullptr);

        WriteScene("fine", "{map}", "{mission}");
        Load("fine:m");
        EXPECT_NE(Scene::CurrentScene(), nullptr) << "the next load works";
        EXPECT_TRUE(Scene::IsInGameMode());
    }

    // A load abandoned half-way, after the mission's Players block and an entity were read, leaves
    // nothing of itself to the next battle.
    TEST_F(SceneFiles, ABattleAfterAnAbandonedLoadStartsClean)
    {
        WriteScene("half", "{map {Entity \"/e/a\" 0x10 {position 1 2 3}}}",
                   "{mission {Players {user 2} {count 3} {alias 2 \"Raiders\"} {diplomacy 0 0 0 0 0 2 0 2 0}} "
                   "{Entity \"/e/b\" 0x8000 {position 1 2 3}} {Entity \"/e/c\" 0x8001 {position");
        {
            Debug::eOutputCapture capture;
            Load("half:m");
            ASSERT_NE(capture.Text().find("Scene not loaded"), std::string::npos) << capture.Text();
        }
        ASSERT_EQ(Scene::CurrentScene(), nullptr);
        EXPECT_EQ(Scene::PlayerCount(), 8);
        EXPECT_EQ(Scene::PlayerName(2), "player 2");
        EXPECT_EQ(Scene::PlayerRelation(1, 2), 1) << "the diplomacy is all enemies again";
        EXPECT_EQ(Scene::ScenePlayersUser(), Scene::kNoPlayer);
        EXPECT_EQ(Scene::FindRegisteredEntity(0x10), nullptr);
        EXPECT_EQ(Scene::FindRegisteredEntity(0x8000), nullptr);
        EXPECT_EQ(Scene::SceneLandCount(), 0u);

        WriteScene("fine", "{map}", "{mission}");
        Load("fine:m");
        ASSERT_NE(Scene::CurrentScene(), nullptr);
        EXPECT_EQ(Scene::PlayerCount(), 8);
        EXPECT_EQ(Scene::PlayerName(2), "player 2");
        EXPECT_EQ(Scene::PlayerRelation(1, 2), 1);
        EXPECT_EQ(Scene::FindRegisteredEntity(0x8000), nullptr);
    }

    // A map with more entities than the map's id range holds is the file's fault: the load is
    // refused with the range named, and nothing of it stays registered.
    TEST_F(SceneFiles, AFileWithMoreEntitiesThanItsIdRangeIsRefused)
    {
        std::string map = "{map\n";
        for (int i = 0; i <= 32767; ++i)
            map += "{Entity \"/e/a\"}\n";
        WriteScene("crowd", map + "}", "{mission}");
        {
            Debug::eOutputCapture capture;
            Load("crowd:m");
            EXPECT_NE(capture.Text().find("Scene not loaded"), std::string::npos);
            EXPECT_NE(capture.Text().find("No free id left in range 0 (origin \"map\") of the entity registrator"), std::string::npos)
                << capture.Text().substr(0, 2000);
        }
        EXPECT_EQ(Scene::CurrentScene(), nullptr);
        EXPECT_EQ(Scene::FindRegisteredEntity(0), nullptr);
        EXPECT_TRUE(Scene::SceneFileEntities().empty());

        WriteScene("fine", "{map {Entity \"/e/a\"}}", "{mission}");
        Load("fine:m");
        EXPECT_NE(Scene::FindRegisteredEntity(0), nullptr) << "the next load starts from fresh ranges";
    }

    // An Extension block brings the blocks of another file into the one that names it; a file that
    // extends itself is refused instead of recursing without end.
    TEST_F(SceneFiles, ExtensionBlocksReadTheBlocksOfTheirFile)
    {
        WriteScene("ext", "{map {Extension \"parts/more.scn\"} {Entity \"/e/b\" 0x21}}", "{mission}");
        tree.Write("base/resource/map/ext/parts/more.scn", "{Entity \"/e/a\" 0x20} {Link 0x20 0x21}");
        Load("ext:m");
        ASSERT_NE(Scene::CurrentScene(), nullptr);
        auto* a = dynamic_cast<Scene::eKeptEntity*>(Scene::FindRegisteredEntity(0x20));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->definition, "/e/a");
        EXPECT_NE(Scene::FindRegisteredEntity(0x21), nullptr);

        WriteScene("loop", "{map {Extension \"self.scn\"}}", "{mission}");
        tree.Write("base/resource/map/loop/self.scn", "{Extension \"self.scn\"}");
        {
            Debug::eOutputCapture capture;
            Load("loop:m");
            EXPECT_NE(capture.Text().find("Extension files nested too deeply"), std::string::npos) << capture.Text();
        }
        EXPECT_EQ(Scene::CurrentScene(), nullptr);
    }

    TEST_F(SceneFiles, BlocksOfLaterSubsystemsAreKeptAndTheClockOnlyInGameMode)
    {
        WriteScene("keep", "{map {Clips {world 0 0 100 100}} {Helpers {zone \"a\"}}}",
                   "{mission {Quant {scenequant 5}} {ClipForAll \"fog\"} {Squads {squad 1}} {Fog 0}}");
        Load("keep:m");
        ASSERT_TRUE(Scene::SaveStateTo(eResourceName("@keep/")));
        const std::string map = tree.Read("user/keep/map.scn");
        const std::string mission = tree.Read("user/keep/mission.scn");
        EXPECT_LT(map.find("Clips"), map.find("Helpers")) << map;
        EXPECT_NE(mission.find("scenequant 5"), std::string::npos) << mission;
        EXPECT_LT(mission.find("Fog"), mission.find("Squads")) << "written in the file's own order";
        EXPECT_NE(mission.find("{Fog 0}"), std::string::npos) << "the mission's fog setting comes back with its file";

        Scene::SceneManager()->inGameMode = false;
        const std::string editor = MissionText();
        EXPECT_EQ(editor.find("Quant"), std::string::npos) << "the clock belongs to a running game";
        EXPECT_EQ(editor.find("ClipForAll"), std::string::npos);
        EXPECT_NE(editor.find("Squads"), std::string::npos);
    }
    // Blocks kept as read share one token budget per reader: a short file whose defines double a
    // "{}" pair into millions of kept tokens is refused instead of growing into gigabytes.
    TEST(SceneKeptTokens, BlocksStayWithinTheirTokenBudget)
    {
        auto keep = [](const std::string& text) -> std::string {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            try
            {
                reader.OpenText(text);
                Scene::eKeptTokens kept;
                kept.ReadRest(reader);
                return "kept " + std::to_string(kept.tokens.size());
            }
            catch (const eSDLError& error)
            {
                return error.Message();
            }
        };
        std::string pairs;
        for (int i = 0; i < 512; ++i)
            pairs += "{}";
        std::string doubling = "(define \"a0\" " + pairs + ")";
        for (int i = 1; i <= 13; ++i)
            doubling += "(define \"a" + std::to_string(i) + "\" (\"a" + std::to_string(i - 1) + "\") (\"a" +
                        std::to_string(i - 1) + "\"))";
        EXPECT_EQ(keep(doubling + "(\"a13\") }"), "Block too large to keep");
        EXPECT_EQ(keep("{x 1 {y \"z\"}} 2 }"), "kept 9");
    }
}
namespace
{
    // What a kept block writes reads back into the same tokens, so every later save writes the
    // same text: numbers keep their value, and a negative zero, which would come back as the
    // integer 0, is written as 0 from the first save on.
    TEST(SceneKeptTokens, WrittenBlocksReadBackAndWriteTheSame)
    {
        auto roundTrip = [](const std::string& text) -> std::string {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(text);
            Scene::eKeptTokens kept;
            kept.ReadRest(reader);
            IO::eMemoryStream stream(64);
            {
                eSDLWriter writer(stream);
                kept.Write(writer);
                writer.Close();
            }
            return stream.Content();
        };
        for (const char* text : {"-0.ge }", "1.5 -2.25 {x 3} }", "\"s\" word 0x10 }"})
        {
            const std::string first = roundTrip(text);
            EXPECT_EQ(roundTrip(first + " }"), first) << text;
        }
        EXPECT_EQ(roundTrip("-0. }").find('-'), std::string::npos);
    }
}
