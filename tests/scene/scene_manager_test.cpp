#include "base/app_events.h"
#include "core/debug_print.h"
#include "io/io_init.h"
#include "io/repository.h"
#include "io/resource_name.h"
#include "io/stream.h"
#include "scene/heightmap.h"
#include "scene/registrator.h"
#include "scene/scene_file_events.h"
#include "scene/scene_files.h"
#include "scene/scene_manager.h"
#include "scene/mission_records.h"
#include "scene/scene_players.h"
#include "scene/scene_test_support.h"
#include "scene/scene_trace.h"
#include "scene/statistics.h"
#include "scene/terrain_type.h"
#include "scene/territory.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace KvSceneManagerTest
{
    using Scene::SceneLoadRequest;

    // Notes the load and save events with their payloads.
    class eEventLog : public eEventable
    {
    public:
        eEventLog()
        {
            for (uint32_t id : {4125u, 4018u, 4017u, 4119u, 4122u, 4020u, 4128u, 4059u, 4113u, 4103u, 4107u, 4111u, 4112u, 4114u})
                Subscribe(id);
        }
        void OnEvent(eEvent& event) override
        {
            std::string line = std::to_string(event.id);
            if (auto* reload = EventAs<Events::Scene::cmSC_Reload>(event))
                line += "(" + std::to_string(reload->Get<0>()) + ")";
            else if (auto* map = EventAs<Events::Scene::cmSC_LoadMap>(event))
                line += map->Get<0>() ? "(1)" : "(0)";
            else if (auto* mission = EventAs<Events::Scene::cmSC_LoadMission>(event))
                line += mission->Get<0>() ? "(1)" : "(0)";
            else if (auto* mode = EventAs<Events::Scene::cmGameModeSet>(event))
                line += mode->Get<0>() ? "(1)" : "(0)";
            lines.push_back(line);
        }
        std::vector<std::string> lines;
    };

    std::string ReadFile(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    class SceneManager : public KvSceneTest::eSceneFixture
    {
    protected:
        void SetUp() override
        {
            eSceneFixture::SetUp();
            MountBase(KvTest::GameData().string() + "/");
            Scene::InstallSceneFileServices();
            Scene::ClearTerrainTypes();
            Scene::eHeightmap::SetGameMode(false);
        }
        void TearDown() override
        {
            if (Scene::SceneManager())
                Scene::SceneManager()->Unload();
            Scene::SetSceneManager(nullptr);
            Scene::ClearTerrainTypes();
            Scene::InitScenePlayers();
            Scene::eHeightmap::SetGameMode(false);
            IO::Repository::Clear();
            eSceneFixture::TearDown();
        }
        void MountBase(const std::string& base)
        {
            IO::SetRoots(base, tree.User().string() + "/");
            IO::Repository::Clear();
            IO::Init();
        }
        static ScenePath Demo()
        {
            ScenePath path;
            path.Parse("demo/village:m1");
            return path;
        }
        Scene::eManager& Install()
        {
            return *Scene::CreateSceneManager("default", true);
        }
        std::filesystem::path Saved(const std::string& folder, const char* file) const
        {
            return tree.User() / "saves" / folder / file;
        }

        KvTest::eTempTree tree;
    };

    TEST_F(SceneManager, TheDemoSceneLoadsWithItsEventsInOrder)
    {
        eEventLog log;
        Scene::eManager& manager = Install();
        manager.Load(Demo(), false);
        const std::vector<std::string> expected = {"4125(0)", "4018", "4017", "4119(0)", "4119(1)", "4122(0)", "4122(1)",
                                                   "4020", "4128", "4125(1)", "4059(0)", "4059(1)"};
        EXPECT_EQ(log.lines, expected);

        ASSERT_NE(Scene::SceneTerrain(), nullptr);
        const Scene::eHeightmap& ground = Scene::SceneTerrain()->Heightmap();
        ASSERT_EQ(ground.Width(), 16);
        EXPECT_EQ(ground.LevelCount(), 4u) << "coarse levels of 10, 20 and 40 in game mode";
        EXPECT_FLOAT_EQ(ground.HeightAt(50, 50), 30);
        EXPECT_EQ(Scene::TerritoryAt(5, 50), 0x0403) << "the stream 6 below the water level is shallow";
        EXPECT_EQ(Scene::TerritoryAt(50, 37), 0x0107) << "the road";
        EXPECT_EQ(Scene::TerrainFXName(Scene::TerritoryAt(50, 50)).ToString(), "grass");

        EXPECT_TRUE(Scene::IsInGameMode());
        EXPECT_EQ(Scene::PlayerCount(), 3);
        EXPECT_EQ(Scene::CurrentPlayer(), 1) << "the Players block's user plays";
        EXPECT_EQ(Scene::PlayerRelation(1, 2), 1);
        EXPECT_EQ(Scene::PlayerRelation(0, 2), 0);
        EXPECT_FLOAT_EQ(Scene::SceneAzimuth(), 45);

        auto* rifleman = dynamic_cast<Scene::eKeptEntity*>(Scene::FindRegisteredEntity(0x8000));
        ASSERT_NE(rifleman, nullptr);
        EXPECT_EQ(rifleman->definition, "/entity/humans/rifleman");
        EXPECT_TRUE(rifleman->tags.Contains(eTag("scouts")));
        EXPECT_EQ(rifleman->loadPhase, 2);
        EXPECT_EQ(rifleman->originLabel, "loaded-32768.");
        auto* barn = Scene::FindRegisteredEntity(0x10);
        ASSERT_NE(barn, nullptr);
        EXPECT_EQ(barn->loadPhase, 1);
        EXPECT_EQ(Scene::CurrentScenePath().ToString(), "demo/village:m1");
    }

    TEST_F(SceneManager, SavedStateLoadsAndSavesAgainByteForByte)
    {
        Scene::eManager& manager = Install();
        manager.Load(Demo(), false);
        for (int i = 0; i < 3; ++i)
            Step();
        Scene::SceneStatsCollector()->CasualtyOf(1)->men[Scene::Stats::kEnemy] = 3;

        eEventLog log;
        ASSERT_TRUE(Scene::SaveStateTo(eResourceName("@saves/first/")));
        EXPECT_EQ(log.lines, (std::vector<std::string>{"4113", "4103", "4107", "4111", "4112", "4114"}));
        EXPECT_TRUE(manager.saveFolder.empty()) << "the save folder is cleared afterwards";
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(tree.User() / "saves" / "first"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"game.scn", "map.scn", "mission.scn"}));

        const std::string map = ReadFile(Saved("first", "map.scn"));
        const std::string mission = ReadFile(Saved("first", "mission.scn"));
        EXPECT_NE(map.find("heightmap"), std::string::npos) << map;
        EXPECT_NE(map.find("/entity/flora/oak"), std::string::npos);
        EXPECT_NE(map.find("Link"), std::string::npos);
        EXPECT_EQ(map.find("rifleman"), std::string::npos) << "mission entities stay out of the map file";
        EXPECT_NE(mission.find("Players"), std::string::npos) << mission;
        EXPECT_NE(mission.find("scouts"), std::string::npos);
        EXPECT_NE(mission.find("Inventory"), std::string::npos);

        manager.saveFolder = eResourceName("@saves/first/");
        Scene::LoadSavedGame();
        EXPECT_TRUE(Scene::IsInGameMode());
        EXPECT_EQ(Scene::CurrentPlayer(), 1);
        EXPECT_EQ(Scene::SceneStatsCollector()->CasualtyOf(1)->men[Scene::Stats::kEnemy], 3) << "statistics come back";
        ASSERT_NE(Scene::SceneTerrain(), nullptr);
        EXPECT_EQ(Scene::SceneTerrain()->Heightmap().Width(), 16);
        Step();
        ASSERT_TRUE(Scene::SaveStateTo(eResourceName("@saves/second")));
        for (const char* file : {"map.scn", "mission.scn", "game.scn"})
            EXPECT_EQ(ReadFile(Saved("second", file)), ReadFile(Saved("first", file))) << file;
    }

    TEST_F(SceneManager, AFailedSaveLeavesTheOldFiles)
    {
        Scene::eManager& manager = Install();
        manager.Load(Demo(), false);
        ASSERT_TRUE(Scene::SaveStateTo(eResourceName("@saves/keep/")));
        const std::string oldMission = ReadFile(Saved("keep", "mission.scn"));
        const std::string oldMap = ReadFile(Saved("keep", "map.scn"));

        Scene::SetPlayerAlias(2, "Raiders");
        // The game file cannot be written: a folder stands where its new copy would go.
        std::filesystem::create_directories(Saved("keep", "game.scn.new") / "blocker");
        Debug::eOutputCapture capture;
        EXPECT_FALSE(Scene::SaveStateTo(eResourceName("@saves/keep/")));
        EXPECT_NE(capture.Text().find("Scene state not saved"), std::string::npos);
        EXPECT_EQ(ReadFile(Saved("keep", "mission.scn")), oldMission) << "the good save is not replaced in part";
        EXPECT_EQ(ReadFile(Saved("keep", "map.scn")), oldMap);
        EXPECT_FALSE(std::filesystem::exists(Saved("keep", "mission.scn.new")));

        std::filesystem::remove_all(Saved("keep", "game.scn.new"));
        ASSERT_TRUE(Scene::SaveStateTo(eResourceName("@saves/keep/")));
        EXPECT_NE(ReadFile(Saved("keep", "mission.scn")).find("Raiders"), std::string::npos);
    }

    namespace FailingMoves
    {
        int calls = 0;
        int failAt = -1;
        bool Rename(const std::string& from, const std::string& to)
        {
            if (calls++ == failAt)
                return false;
            std::error_code error;
            std::filesystem::rename(from, to, error);
            return !error;
        }
    }

    TEST_F(SceneManager, ASaveIsWhollyNewOrWhollyOldWhicheverMoveFails)
    {
        Scene::eManager& manager = Install();
        manager.Load(Demo(), false);
        ASSERT_TRUE(Scene::SaveStateTo(eResourceName("@saves/whole/")));
        const char* const names[3] = {"map.scn", "mission.scn", "game.scn"};
        std::string old[3];
        for (int i = 0; i < 3; ++i)
            old[i] = ReadFile(Saved("whole", names[i]));
        auto listing = [this] {
            std::vector<std::string> found;
            for (const auto& entry : std::filesystem::directory_iterator(tree.User() / "saves" / "whole"))
                found.push_back(entry.path().filename().string());
            std::sort(found.begin(), found.end());
            return found;
        };
        const std::vector<std::string> files = listing();

        Scene::SetPlayerAlias(2, "Raiders");
        Scene::SetSaveRename(&FailingMoves::Rename);
        struct eRestore
        {
            ~eRestore() { Scene::SetSaveRename(nullptr); }
        } restore;
        // Three old files go aside, then three new ones come in: six moves, each failed in turn.
        for (int failAt = 0; failAt < 6; ++failAt)
        {
            SCOPED_TRACE(failAt);
            FailingMoves::calls = 0;
            FailingMoves::failAt = failAt;
            Debug::eOutputCapture capture;
            EXPECT_FALSE(Scene::SaveStateTo(eResourceName("@saves/whole/")));
            EXPECT_NE(capture.Text().find("Scene state not saved"), std::string::npos);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(ReadFile(Saved("whole", names[i])), old[i]) << names[i];
            EXPECT_EQ(listing(), files) << "no new or set-aside copy is left behind";
        }
        FailingMoves::calls = 0;
        FailingMoves::failAt = -1;
        ASSERT_TRUE(Scene::SaveStateTo(eResourceName("@saves/whole/")));
        EXPECT_EQ(FailingMoves::calls, 6);
        EXPECT_NE(ReadFile(Saved("whole", "mission.scn")).find("Raiders"), std::string::npos);
        EXPECT_EQ(listing(), files);
    }

    TEST_F(SceneManager, QuietAndMapOnlyRequests)
    {
        Scene::eManager& manager = Install();
        ScenePath mapOnly;
        mapOnly.Parse("demo/village");
        {
            eEventLog log;
            manager.Load(mapOnly, false);
            EXPECT_EQ(log.lines, (std::vector<std::string>{"4125(0)", "4018", "4017", "4119(0)", "4119(1)", "4020", "4128",
                                                           "4125(1)", "4059(0)", "4059(1)"}));
            EXPECT_EQ(Scene::LoadPhase(), 1);
            EXPECT_EQ(Scene::CurrentPlayer(), 0) << "a path without a mission makes player 0 local";
            EXPECT_EQ(Scene::FindRegisteredEntity(0x8000), nullptr);
        }
        {
            eEventLog log;
            SceneLoadRequest request;
            request.mapFile = eResourceName("/map/demo/village/map");
            request.missionFile = eResourceName("/map/demo/village/m1.mi");
            request.flags = SceneLoadRequest::kQuiet | 4;
            manager.LoadScene(&request);
            Scene::SceneManager()->inGameMode = false;
            Scene::EnterGameMode();
            Scene::EnterGameMode();
            EXPECT_EQ(log.lines, (std::vector<std::string>{"4018", "4017", "4020", "4128", "4059(0)", "4059(1)"}))
                << "quiet: no reload, map or mission events; game mode once";
            EXPECT_NE(Scene::FindRegisteredEntity(0x8000), nullptr);
        }
        manager.skipPreload = true;
        eEventLog log;
        manager.Load(mapOnly, false);
        EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "4128"), 0) << "skip-preload sends no preload apply";
    }

    TEST_F(SceneManager, DestroyEndsGameModeAndManagersAreMadeByKind)
    {
        Scene::eManager& manager = Install();
        manager.Load(Demo(), false);
        ASSERT_TRUE(Scene::IsInGameMode());
        manager.Unload();
        EXPECT_FALSE(Scene::IsInGameMode());
        EXPECT_EQ(Scene::CurrentScene(), nullptr);
        EXPECT_EQ(Scene::CurrentPlayer(), 255);

        EXPECT_EQ(Scene::CreateSceneManager("editor", true), nullptr);
        EXPECT_EQ(Scene::SceneManager(), nullptr) << "an unknown kind leaves no manager";
        Scene::eManager* campaign = Scene::CreateSceneManager("campaign", true);
        ASSERT_NE(dynamic_cast<Scene::eCampaignManager*>(campaign), nullptr);
        EXPECT_TRUE(Scene::IsCampaignScene());
        EXPECT_FALSE(Scene::IsLibraryScene());

        campaign->fogOfWar = eTag("FOG_REALISTIC");
        EXPECT_EQ(campaign->FogOfWarMode(), 1);
        campaign->fogOfWar = eTag("twilight");
        EXPECT_EQ(campaign->FogOfWarMode(), -1);
        campaign->SetFogOfWarMode(0);
        EXPECT_EQ(campaign->fogOfWar.ToString(), "fog_off");
        campaign->SetFogOfWarMode(7);
        EXPECT_EQ(campaign->fogOfWar.ToString(), "");
        campaign->SetFogOfWarMode(-1);
        EXPECT_EQ(campaign->fogOfWar.ToString(), "default");

        campaign->difficulty = eTag("hard");
        campaign->originPath.Parse("demo/village:m1");
        std::unique_ptr<Scene::eManager> copy(campaign->Clone());
        EXPECT_EQ(copy->difficulty.ToString(), "hard");
        EXPECT_EQ(copy->originPath.ToString(), "demo/village:m1");
        EXPECT_TRUE(copy->isCampaign);

        Events::cmShutdownFinish shutdown;
        SendEvent(shutdown);
        EXPECT_EQ(Scene::SceneManager(), nullptr) << "shutdown unloads and deletes the manager";
    }

    TEST_F(SceneManager, TheSceneModReplacesDataButNeverScripts)
    {
        KvTest::eTempTree data;
        data.Write("base/localizations/default/localization.info", "");
        data.Write("base/resource/set/interaction_terrain/terrains.set", "{terrains}");
        data.Write("base/resource/set/interaction_terrain/textures.set", "{textures}");
        data.Write("base/resource/set/note.set", "old");
        data.Write("base/resource/scripts/start.lua", "original");
        data.Write("base/resource/map/modded/map", "{map}");
        data.Write("base/resource/map/modded/mod/set/note.set", "new");
        data.Write("base/resource/map/modded/mod/scripts/start.lua", "replaced");
        data.Write("base/resource/map/modded/mod/autoexec.at", "quit");
        MountBase(data.Base().string() + "/");

        auto read = [](const char* name) {
            std::unique_ptr<IO::eStream> stream(OpenResourceStream(eResourceName(name), IO_READ | IO_QUIET));
            std::string line = "(none)";
            if (stream)
                stream->ReadLine(line);
            return line;
        };
        Scene::eManager& manager = Install();
        ScenePath modded;
        modded.Parse("modded");
        Debug::eOutputCapture capture;
        manager.Load(modded, false);
        EXPECT_EQ(Scene::SceneModState(), 2);
        EXPECT_EQ(read("/set/note.set"), "new");
        EXPECT_EQ(read("/scripts/start.lua"), "original");
        EXPECT_EQ(read("/autoexec.at"), "(none)");
        EXPECT_NE(capture.Text().find("Scene mod: resource/set/note.set"), std::string::npos) << capture.Text();
        EXPECT_NE(capture.Text().find("scripts are not replaced"), std::string::npos);

        manager.Unload();
        EXPECT_EQ(Scene::SceneModState(), 0);
        EXPECT_EQ(read("/set/note.set"), "old") << "unloading undoes the scene's remaps";
    }

    TEST_F(SceneManager, PicturesOfASaveFolder)
    {
        Scene::eManager& manager = Install();
        manager.saveFolder = eResourceName("@saves/pic/");
        EXPECT_EQ(Scene::ScreenshotPath().Path(), "@saves/pic/screenshot");
        EXPECT_TRUE(Scene::PreviewPicturePath().empty()) << "no picture saved yet";
        tree.Write("user/saves/pic/preview.png", "png");
        EXPECT_EQ(Scene::PreviewPicturePath().Path(), "@saves/pic/preview");
        tree.Write("user/saves/pic/screenshot.jpg", "jpg");
        EXPECT_EQ(Scene::PreviewPicturePath().Path(), "@saves/pic/screenshot") << "the screenshot comes first";
        manager.picture = eResourceName("/interface/loading/village");
        EXPECT_EQ(Scene::PreviewPicturePath().Path(), "/interface/loading/village");
    }

    // A battle ended by its scene alone (a preview or a replay beside the game ends it so, without
    // the manager) leaves nothing of itself to the next battle in the same process.
    TEST_F(SceneManager, ASecondBattleInTheSameProcessStartsFromCleanState)
    {
        Scene::eManager& manager = Install();
        manager.Load(Demo(), false);
        const size_t lands = Scene::SceneLandCount();
        ASSERT_GT(lands, 0u) << "the demo ground is a heightmap land";
        ASSERT_NE(Scene::FindRegisteredEntity(0x8000), nullptr);
        ASSERT_EQ(Scene::PlayerCount(), 3);
        Scene::SetPlayerAlias(2, "Raiders");
        Scene::Diplomacy().SetRelation(1, 2, 2);
        Scene::SelectPlayer(2);
        Scene::TraceWorld().waterLevel = [] { return 5.0f; };
        Scene::MissionTimer().SetTimer(500, "timer");
        Scene::ObjectiveProgress().SetObjectiveProgress("objective", 5);
        Scene::GameProgress().outcome = 2;
        Scene::FogOfWarState().PushFog(0);

        Scene::eScene* first = Scene::CurrentScene();
        first->SceneDestroy();
        Scene::SetCurrentScene(nullptr);
        first->Release();

        EXPECT_EQ(Scene::PlayerCount(), 8);
        EXPECT_EQ(Scene::PlayerName(2), "player 2");
        EXPECT_EQ(Scene::PlayerRelation(1, 2), 1) << "the diplomacy is all enemies again";
        EXPECT_EQ(Scene::CurrentPlayer(), Scene::kNoPlayer);
        EXPECT_EQ(Scene::ScenePlayersUser(), Scene::kNoPlayer);
        EXPECT_EQ(Scene::SceneLandCount(), 0u);
        EXPECT_EQ(Scene::FindRegisteredEntity(0x8000), nullptr) << "the kept entities go with their battle";
        EXPECT_FALSE(Scene::TraceWorld().waterLevel);
        EXPECT_FALSE(Scene::MissionTimer().IsSet());
        EXPECT_FALSE(Scene::ObjectiveProgress().IsSet());
        EXPECT_FALSE(Scene::GameProgress().IsSet());
        EXPECT_EQ(Scene::FogOfWarState().Depth(), 1u) << "the fog overrides of the last battle are dropped";

        manager.Load(Demo(), false);
        EXPECT_EQ(Scene::SceneLandCount(), lands);
        EXPECT_EQ(Scene::PlayerCount(), 3);
        EXPECT_EQ(Scene::PlayerRelation(1, 2), 1);
        EXPECT_NE(Scene::FindRegisteredEntity(0x8000), nullptr);
    }
}
