#include "scene_test_support.h"

#include "base/app_events.h"
#include "base/main_thread.h"
#include "data/sdl_reader.h"
#include "scene/registered_entity.h"
#include "scene/registrator.h"
#include "scene/mission_records.h"
#include "scene/scene_files.h"
#include "support/temp_tree.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace KvSceneLifecycleTest
{
    using namespace KvSceneTest;
    using Scene::eScene;

    class SceneLifecycle : public eSceneFixture
    {
    };

    TEST_F(SceneLifecycle, CreationCallsItsServicesInOrderUnderItsScope)
    {
        eRecorder recorder;
        eScene* scene = eReferenced::New<eScene>();
        Scene::SceneAzimuth() = 45.0f;
        Scene::SceneMapOrientation() = 2;
        scene->SceneCreate();
        EXPECT_EQ(Scene::SceneAzimuth(), 0.0f);
        EXPECT_EQ(Scene::SceneMapOrientation(), 0);
        const std::vector<std::string> expected = {
            "ResetFogState(0) @scene:create",
            "ResetSceneCamera(main) @scene:create",
            "ResetClippers @scene:create",
            "ClearRegistrators @scene:create",
            "ResetSkeletonCounter @scene:create",
            "CreateTerritory @scene:create",
            "LoadDamageCoefficients(/set/damage.set) @scene:create",
            "ResetBullets @scene:create",
            "ReadDamageReportSettings(/set/damage_report.set) @scene:create",
            "RestartInterfaceSprites @scene:create",
            "CreateLineMeshes @scene:create",
            "event 4017",
            "ResetGlobalLight @scene:create",
            "ResetQuantPacing @scene:create",
            "ReloadInteractionTables @scene:create",
            "LoadTargetSelectors(/set/target/select.set) @scene:create",
            "BuildDamageTables(hitpoints) @scene:create",
            "BuildDamageTables(attackrate) @scene:create",
            "LoadPatherSettings(/set/pather.set) @scene:create",
            "LoadUnmaskingRules(/set/unmasking.set) @scene:create",
            "ResetReconBase @scene:create",
            "ResetSoldierNames @scene:create",
            "LoadSquadSettings(/set/squads.set) @scene:create",
            "SetClipperBox(0) @scene:create",
            "SetClipperBox(1) @scene:create",
            "SetClipperBox(2) @scene:create",
            "UpdateCommonClipper @scene:create",
            "InitScenePlayers @scene:create",
            "InitFader @scene:create",
        };
        EXPECT_EQ(recorder.log, expected);
        EXPECT_EQ(Scene::SceneStage(), Scene::Loading);
        scene->Release();
    }

    TEST_F(SceneLifecycle, MissionDesignKeepsInteractionTablesAndSelectors)
    {
        eRecorder recorder(false);
        Scene::ed_missionDesign = 1;
        eScene* scene = eReferenced::New<eScene>();
        scene->SceneCreate();
        scene->SceneDestroy();
        Scene::ed_missionDesign = 0;
        EXPECT_TRUE(recorder.Only({"ReloadInteractionTables", "LoadTargetSelectors", "ClearInteractionTables"}).empty());
        scene->Release();
    }

    TEST_F(SceneLifecycle, InitialisationEndsRunningAfterTheQuantInitEvent)
    {
        eRecorder recorder;
        std::vector<std::string> stages;
        recorder.log.reserve(128);
        eScene* scene = eReferenced::New<eScene>();
        scene->SceneCreate();
        recorder.log.clear();
        eTestEntity land(1, 0);
        Scene::SceneEnvironment() = "dusk";
        Scene::Queries().createLandEntity = [&](bool keepFolder) -> Scene::eSceneEntity* {
            EXPECT_TRUE(keepFolder);
            EXPECT_TRUE(Core::IsInQuant());
            return &land;
        };
        Scene::Queries().progress = [&](const char* key, float weight) {
            recorder.log.push_back(std::string("progress ") + key);
        };
        scene->SceneInit();
        const std::vector<std::string> expected = {
            "ResetMeshGroupFrame @scene:init",
            "ClearInterfaceCommands @scene:init",
            "DiscardEntityCommands @scene:init",
            "ClearOutgoingMessages @scene:init",
            "ApplyEnvironmentPreset(dusk) @scene:init",
            "CreateLandEntity(/entity/service/land/land) @scene:init",
            "RegisterEntity(land) @scene:init",
            "SetCameraToDefaultPoint @scene:init",
            "ApplyEnvironmentPreset() @scene:init",
            "UpdateCommonClipper @scene:init",
            "UpdateSceneCamera(eScene::Init(BEGIN)) @scene:init",
            "LaySpatialStorages(2000) @scene:init",
            "BuildSpatialPyramid(7) @scene:init",
            "progress loading/spawning",
            "LayCoverPointIndex @scene:init",
            "InitFogOfWar @scene:init",
            "CreateParticleManager(/set/fxmanager.set) @scene:init",
            "TagEntitiesFirstPass @scene:init",
            "progress loading/spawning",
            "ResolveEntityLinks @scene:init",
            "TagEntitiesSecondPass @scene:init",
            "ApplyModifierFiles @scene:init",
            "InitParticleSystems @scene:init",
            "progress loading/textures",
            "progress loading/textures",
            "progress loading/meshgroups",
            "progress loading/meshgroups",
            "FinalizeMeshGroups @scene:init",
            "progress loading/resources_to_vidmem",
            "progress loading/resources_to_vidmem",
            "ClearGameEntityPending @scene:init",
            "progress loading/pathernetwork",
            "SetupPathNetwork @scene:init",
            "LoadBorderSprite(/interface/scene/action_visual/border) @scene:init",
            "progress loading/coverbase",
            "BuildCoverBase @scene:init",
            "event 4021",
            "UpdateSceneCamera(eScene::Init(END)) @scene:init",
            "PostStatistics(10) @scene:init",
            "RefreshPlayersGameFlag @scene:init",
            "event 4020",
        };
        EXPECT_EQ(recorder.log, expected);
        EXPECT_EQ(Scene::SceneStage(), Scene::Running);
        EXPECT_EQ(Scene::LandEntity(), &land);
        EXPECT_FALSE(Core::IsInQuant());
        ASSERT_EQ(scene->Entities().size(), 1u);
        scene->SceneDestroy();
        EXPECT_EQ(Scene::LandEntity(), nullptr);
        EXPECT_TRUE(land.destroyed);
        EXPECT_EQ(land.RefCount(), 0);
        scene->Release();
        Scene::SceneEnvironment().clear();
    }

    // The stage each event and teardown call sees, recorded by a listener.
    class eStageWatcher : public eEventable
    {
    public:
        eStageWatcher()
        {
            for (uint32_t id : {4017u, 4019u, 4020u, 4021u, 4022u})
                Subscribe(id);
        }
        void OnEvent(eEvent& event) override { seen.push_back({event.id, Scene::SceneStage()}); }
        std::vector<std::pair<uint32_t, Scene::eSceneStage>> seen;
    };

    TEST_F(SceneLifecycle, EventsCarryTheStagesOfALife)
    {
        eStageWatcher watcher;
        eScene* scene = eReferenced::New<eScene>();
        scene->SceneCreate();
        scene->SceneInit();
        scene->SceneDestroy();
        const std::vector<std::pair<uint32_t, Scene::eSceneStage>> expected = {
            {4017, Scene::Loading}, {4021, Scene::Loading}, {4020, Scene::Running},
            {4022, Scene::Running}, {4019, Scene::None}};
        EXPECT_EQ(watcher.seen, expected);
        EXPECT_FALSE(scene->Destroying());
        scene->Release();
    }

    TEST_F(SceneLifecycle, TeardownRunsItsStagesInOrder)
    {
        eScene* scene = eReferenced::New<eScene>();
        scene->SceneCreate();
        scene->SceneInit();
        eRecorder recorder;
        std::vector<bool> destroyingSeen;
        Scene::SetCurrentScene(scene);
        Scene::SetServiceHook(Scene::eService::StopScenarioManager, [&](const char*) {
            destroyingSeen.push_back(Scene::IsSceneDestroying());
            recorder.log.push_back("StopScenarioManager @" + TopScope());
        });
        Core::QuantControl().SetCounter(500);
        scene->SceneDestroy();
        const std::vector<std::string> expected = {
            "ReleaseFader @scene:destroy:2",
            "ReleaseBorderSprites @scene:destroy:2",
            "PostStatistics(11) @scene:destroy:2",
            "event 4022",
            "StopScenarioManager @scene:destroy",
            "ReleaseBoneUpdates @scene:destroy:3",
            "ReleaseLineMeshes @scene:destroy:3",
            "ClearBodyContacts @scene:destroy:3",
            "ReleaseBullets @scene:destroy:3",
            "ResetLibraryWeapons @scene:destroy:3",
            "ReleaseDamageEffects @scene:destroy:3",
            "ForgetSensorSubjects(before sensor clear) @scene:destroy:4",
            "ClearCommandTexts @scene:destroy:5",
            "ClearSpatialStorages @scene:destroy:6",
            "DestroySquads @scene:destroy:6",
            "ReleaseTerritory @scene:destroy:6",
            "ReleaseParticleManager @scene:destroy:6",
            "ClearCoverPointIndex @scene:destroy:6",
            "ClearCoverBase @scene:destroy:7:cb",
            "ClearCoverCache @scene:destroy:7:cb",
            "ClearFogOfWar @scene:destroy:7:vb",
            "DestroySpatialPyramid @scene:destroy:7:vp",
            "ClearPathNetwork @scene:destroy:7:pn",
            "ClearUnmaskingRules @scene:destroy:7:pn",
            "ClearReconBase @scene:destroy:7:recon",
            "DropVisibilityPatches @scene:destroy:7",
            "ClearSoldierNames @scene:destroy:7",
            "ClearInteractionTables @scene:destroy:8",
            "ClearAnimationLists @scene:destroy:8",
            "ClearGlobalLights @scene:destroy:8",
            "ClearRendererFlag @scene:destroy:8",
            "ResetFogState(1) @scene:destroy:8",
            "ResetTerrainTexture @scene:destroy:8",
            "event 4019",
            "FreeMeshPools @scene:destroy:9",
            "ClearInterfaceCommands @scene:destroy:9",
            "ClearOutgoingMessages @scene:destroy:9",
            "ClearCampaignSquads @scene:destroy:9",
            "DiscardEntityCommands @scene:destroy:9",
            "ResetLocalPlayer(255) @scene:destroy",
            "ResetQuantPacing @scene:destroy",
        };
        EXPECT_EQ(recorder.log, expected);
        EXPECT_EQ(destroyingSeen, std::vector<bool>{true});
        EXPECT_FALSE(Scene::IsSceneDestroying());
        EXPECT_EQ(Core::QuantControl().Counter(), 0);
        scene->Release();
    }

    TEST_F(SceneLifecycle, EntitiesAreDestroyedAndReleasedInInsertionOrder)
    {
        eScene* scene = eReferenced::New<eScene>();
        scene->SceneCreate();
        std::vector<uint32_t> destroyed;
        eTestEntity first(9), second(2);
        scene->AddEntity(&first);
        scene->AddEntity(&second);
        Scene::SetServiceHook(Scene::eService::UnregisterEntity, [&](const char*) {
            EXPECT_TRUE(Scene::IsDeletingEntities());
            destroyed.push_back(first.destroyed && !second.destroyed ? 9u : 2u);
        });
        first.SetFlag(Scene::ENTITY_MARKED_FOR_DELETION, true);
        const float position[3] = {0, 0, 0};
        scene->QueueSound("shot", position, &second, false);
        scene->MarkStateChanged(&second);
        scene->SceneDestroy();
        EXPECT_EQ(destroyed, (std::vector<uint32_t>{9, 2}));
        EXPECT_FALSE(first.HasFlag(Scene::ENTITY_MARKED_FOR_DELETION));
        EXPECT_EQ(first.RefCount(), 0);
        EXPECT_EQ(second.RefCount(), 0);
        EXPECT_FALSE(Scene::IsDeletingEntities());
        EXPECT_TRUE(scene->Entities().empty());
        EXPECT_TRUE(scene->UpdateList().empty());
        EXPECT_TRUE(scene->BroadcastSet().empty());
        EXPECT_TRUE(scene->Sounds().empty()) << "no request keeps a released entity for a later post-step";
        scene->Release();
    }

    TEST_F(SceneLifecycle, IdsRestartWithEveryScene)
    {
        eScene* scene = eReferenced::New<eScene>();
        scene->SceneCreate();
        EXPECT_EQ(Scene::SceneIds().Next(), 1);
        EXPECT_EQ(Scene::SceneIds().Next(), 2);
        scene->SceneDestroy();
        EXPECT_EQ(Scene::SceneIds().Value(), -1);
        EXPECT_EQ(Scene::SceneIds().Next(), 0);
        scene->Release();
    }

    TEST_F(SceneLifecycle, PoolSizesFollowProcessorsAndSetting)
    {
        struct eCase
        {
            int32_t setting, processors, workers;
        };
        for (const eCase& c : {eCase{0, 16, 0}, eCase{-1, 16, 4}, eCase{-1, 4, 3}, eCase{-1, 1, 1}, eCase{3, 16, 3},
                               eCase{7, 2, 4}})
            EXPECT_EQ(Scene::QuantWorkerCount(c.setting, c.processors), c.workers) << c.setting << " on " << c.processors;
        EXPECT_EQ(Scene::PaintPoolSize(4), 4);
        EXPECT_EQ(Scene::PaintPoolSize(32), 8);
    }

    TEST_F(SceneLifecycle, PoolsAreNamedAndSizedAtConstruction)
    {
        Scene::dev_maxClientQuantThreads = 2;
        eScene* scene = eReferenced::New<eScene>();
        std::vector<std::string> quantNames = scene->QuantPool().WorkerNames();
        std::sort(quantNames.begin(), quantNames.end());
        EXPECT_EQ(quantNames, (std::vector<std::string>{"scene_quant_job_0", "scene_quant_job_1"}));
        std::vector<std::string> paintNames = scene->PaintPool().WorkerNames();
        EXPECT_EQ(int32_t(paintNames.size()), Scene::PaintPoolSize(Core::ProcessorCount()));
        EXPECT_NE(std::find(paintNames.begin(), paintNames.end(), "scene_paint_job_0"), paintNames.end());
        scene->Release();

        Scene::dev_maxClientQuantThreads = 0;
        scene = eReferenced::New<eScene>();
        EXPECT_TRUE(scene->QuantPool().WorkerNames().empty());
        scene->Release();
    }

    TEST_F(SceneLifecycle, StepsRunOnlyWhileRunningAndPostStepOnlyWhenSimulating)
    {
        eRecorder recorder(false);
        eScene* scene = eReferenced::New<eScene>();
        scene->SceneCreate();
        Step();
        EXPECT_TRUE(recorder.Only({"event 4174"}).empty()) << "a step while loading";
        scene->SceneInit();
        Step();
        EXPECT_EQ(recorder.Only({"event 4174"}).size(), 1u);

        Events::cmFrameFinallyQuant withoutSimulate(Core::FRAME_QUANT | Core::FRAME_RENDER);
        SendEvent(withoutSimulate);
        EXPECT_TRUE(recorder.Only({"GlobalLightUpdate"}).empty());
        Events::cmFrameFinallyQuant simulating(Core::FRAME_SIMULATE);
        SendEvent(simulating);
        EXPECT_EQ(recorder.Only({"GlobalLightUpdate"}).size(), 1u);

        scene->SceneDestroy();
        Step();
        EXPECT_EQ(recorder.Only({"event 4174"}).size(), 1u) << "a step after teardown";
        scene->Release();
    }

    class eActorEntity : public Scene::eRegisteredEntity
    {
    public:
        eActorEntity(uint8_t owner, uint32_t flags)
        {
            isActor = true;
            player = owner;
            actorFlags = flags;
        }
        uint32_t ClassBits() const override { return 1u << 1; }
        uint32_t ActorFlags() const override { return actorFlags; }
        uint8_t Player() const override { return player; }
        void NotifyWithoutArguments(int32_t type) override { notes.push_back(type); }
        void ScreenModeChange(bool begin) override { screenModes.push_back(begin); }
        void ForgetSensorSubjects() override { forgot = !destroyed; }
        void Destroy() override
        {
            destroyed = true;
            eRegisteredEntity::Destroy();
        }

        uint32_t actorFlags;
        bool forgot = false;
        bool destroyed = false;
        std::vector<int32_t> notes;
        std::vector<bool> screenModes;
    };

    // The scene walks the actor registrator's actors: the ones registered through the scene's
    // registration path, whatever their entity ids.
    TEST_F(SceneLifecycle, ActorsHearEnvironmentChangesAndViewsHearScreenModes)
    {
        eScene* scene = eReferenced::New<eScene>();
        Scene::SetCurrentScene(scene);
        scene->SceneCreate();
        eActorEntity plain(0, 0);
        eActorEntity deleted(0, 0);
        eActorEntity flagged9(1, 1u << 18);
        flagged9.SetFlag(1u << 9, true);
        for (eActorEntity* actor : {&plain, &deleted, &flagged9})
            Scene::RegisterEntity(actor, true);
        deleted.SetFlag(Scene::ENTITY_DELETED, true);
        ASSERT_EQ(scene->Actors().size(), 3u);
        ASSERT_EQ(scene->Entities().size(), 3u);

        Events::Scene::cmSC_EnvironmentChanged changed;
        SendEvent(changed);
        EXPECT_EQ(plain.notes, std::vector<int32_t>{41});
        EXPECT_TRUE(deleted.notes.empty());
        EXPECT_TRUE(flagged9.notes.empty());

        Events::Dialog::cmSetScreenModeBegin begin;
        Events::Dialog::cmSetScreenModeEnd end;
        SendEvent(begin);
        SendEvent(end);
        EXPECT_EQ(deleted.screenModes, (std::vector<bool>{true, false})) << "every entity's view hears it";

        EXPECT_TRUE(scene->NoFlaggedActorOfPlayer(0));
        EXPECT_FALSE(scene->NoFlaggedActorOfPlayer(1));
        Scene::RegisterActor(&flagged9, false);
        EXPECT_TRUE(scene->NoFlaggedActorOfPlayer(1));
        scene->SceneDestroy();
        EXPECT_TRUE(plain.forgot && deleted.forgot) << "registered actors forget their subjects before entities go";
        EXPECT_FALSE(flagged9.forgot) << "unregistered";
        EXPECT_TRUE(scene->Actors().empty()) << "the entities left the registrators";
        Scene::SetCurrentScene(nullptr);
        scene->Release();

        // A renderer that keeps its device resources across mode changes: the scene does not subscribe.
        Scene::Queries().screenModeFlag = [] { return true; };
        scene = eReferenced::New<eScene>();
        scene->SceneCreate();
        eActorEntity quiet(0, 0);
        scene->AddEntity(&quiet);
        SendEvent(begin);
        EXPECT_TRUE(quiet.screenModes.empty());
        scene->SceneDestroy();
        scene->Release();
    }

    class ePlacesEntity : public eTestEntity
    {
    public:
        ePlacesEntity(uint32_t id, int32_t places) : eTestEntity(id, 0), places(places) {}
        int32_t PlaceCount() const override { return places; }
        bool PlaceHasDoor(int32_t place) const override { return place == 1; }
        void ClearPlaceEnterable(int32_t place) override { cleared.push_back(place); }
        const eSceneEntity* LinkRoot() const override { return root ? root : this; }
        bool HasGenericTag(const char* tag) const override { return keepPlaces && std::string(tag) == "keep_places_without_door"; }

        int32_t places;
        const eSceneEntity* root = nullptr;
        bool keepPlaces = false;
        std::vector<int32_t> cleared;
    };

    TEST_F(SceneLifecycle, PlacesWithoutDoorsCloseUnlessEnteringIsEnabled)
    {
        struct eCase
        {
            const char* what;
            bool competitive;
            int32_t enableSP, enableMP;
            bool keptByRoot;
            std::vector<int32_t> cleared;
        };
        const eCase cases[] = {
            {"single player, default", false, 0, 1, false, {0, 2}},
            {"single player, entering enabled", false, 1, 1, false, {}},
            {"competitive, default", true, 0, 1, false, {}},
            {"competitive, entering disabled", true, 1, 0, false, {0, 2}},
            {"link root keeps its places", false, 0, 1, true, {}},
        };
        for (const eCase& c : cases)
        {
            Scene::Queries().competitiveMultiplayer = [&c] { return c.competitive; };
            Scene::g_enablePlaceEnteringInSP = c.enableSP;
            Scene::g_enablePlaceEnteringInMP = c.enableMP;
            eScene* scene = eReferenced::New<eScene>();
            scene->SceneCreate();
            scene->SceneInit();
            ePlacesEntity host(1, 3);
            ePlacesEntity root(2, 0);
            root.keepPlaces = c.keptByRoot;
            host.root = &root;
            scene->AddEntity(&host);
            scene->AddEntity(&root);
            Events::Scene::cmGameModeSet off(false);
            SendEvent(off);
            EXPECT_TRUE(host.cleared.empty()) << c.what << ": leaving game mode";
            Events::Scene::cmGameModeSet on(true);
            SendEvent(on);
            EXPECT_EQ(host.cleared, c.cleared) << c.what;
            scene->SceneDestroy();
            scene->Release();
        }
        Scene::g_enablePlaceEnteringInSP = 0;
        Scene::g_enablePlaceEnteringInMP = 1;
    }

    // Every settings file that scene creation and initialisation name ships with the game and reads
    // as one block named after the file.
    TEST_F(SceneLifecycle, SettingsFilesReadAtCreationShipAsBlockText)
    {
        eRecorder recorder(false);
        eScene* scene = eReferenced::New<eScene>();
        scene->SceneCreate();
        scene->SceneInit();
        std::vector<std::string> files;
        for (const std::string& line : recorder.log)
        {
            size_t open = line.find("(/set/");
            if (open != std::string::npos)
                files.push_back(line.substr(open + 1, line.size() - open - 2));
        }
        scene->SceneDestroy();
        scene->Release();
        ASSERT_EQ(files.size(), 7u);
        for (const std::string& file : files)
        {
            std::filesystem::path path = KvTest::GameData() / "resource" / file.substr(1);
            std::ifstream in(path, std::ios::binary);
            ASSERT_TRUE(in.good()) << path;
            std::stringstream content;
            content << in.rdbuf();
            std::string name = std::filesystem::path(file).stem().string();
            // Signatures are the file's stem, save the path planner's profiles.
            if (name == "pather")
                name = "pathers";
            EXPECT_EQ(KvTest::FatalMessage([&] {
                eSDLReader reader;
                reader.OpenText(content.str(), name.c_str());
                while (reader.Peek(TOKEN_BLOCK_START))
                {
                    reader.ReadBlockStart();
                    reader.SkipBlock(false);
                }
                reader.ReadBlockEnd();
            }),
                      "")
                << file;
        }
    }

    class eLoadingEntity : public eTestEntity
    {
    public:
        eLoadingEntity(uint32_t id, uint32_t flags, std::vector<std::string>& log) : eTestEntity(id, flags), log(log) {}
        void FinishSpawn() override { Note("spawn"); }
        void TellBonesSpawned() override { Note("bones"); }
        void LoadViewTextures(bool full) override { Note(full ? "textures full" : "textures partial"); }
        void BuildMeshGroups() override { Note("meshgroups"); }
        void UploadViewResources() override { Note("upload"); }
        bool HasLandExtender() const override { return landExtender; }
        eSceneEntity* RailwayEntity() const override { return railway; }
        void Note(const char* what) { log.push_back(std::to_string(id) + " " + what + " @" + TopScope()); }

        std::vector<std::string>& log;
        bool landExtender = false;
        eSceneEntity* railway = nullptr;
    };

    TEST_F(SceneLifecycle, InitialisationSpawnsAndLoadsEveryEntityInOrder)
    {
        for (bool competitive : {false, true})
        {
            std::vector<std::string> log;
            Scene::Queries().competitiveCore = [competitive] { return competitive; };
            Scene::Queries().progress = [&](const char* key, float weight) {
                log.push_back(std::string(key) + " " + std::to_string(int(weight * 10)));
            };
            eScene* scene = eReferenced::New<eScene>();
            scene->SceneCreate();
            eLoadingEntity train(1, 0, log);
            eLoadingEntity track(9, 0, log);
            train.railway = &track;
            eLoadingEntity bunker(2, Scene::ENTITY_NO_MESH_GROUPS, log);
            bunker.landExtender = true;
            scene->AddEntity(&train);
            scene->AddEntity(&bunker);
            scene->SceneInit();
            const std::string textures = competitive ? "textures partial" : "textures full";
            const std::vector<std::string> expected = {
                "loading/spawning 0",
                "2 spawn @sile-2",
                "loading/spawning 10",
                "9 spawn @sire-1",
                "loading/spawning 10",
                "1 spawn @sie-1",
                "1 bones @sie-1",
                "loading/spawning 10",
                "2 bones @sie-2",
                "loading/textures 10",
                "1 " + textures + " @scene:init",
                "loading/textures 5",
                "2 " + textures + " @scene:init",
                "loading/textures 5",
                "loading/meshgroups 10",
                "1 meshgroups @scene:init",
                "loading/meshgroups 1",
                "loading/resources_to_vidmem 10",
                "1 upload @scene:init",
                "loading/resources_to_vidmem 0",
                "2 upload @scene:init",
                "loading/resources_to_vidmem 0",
                "loading/pathernetwork 10",
                "loading/coverbase 10",
            };
            EXPECT_EQ(log, expected) << (competitive ? "competitive" : "cooperative");
            scene->SceneDestroy();
            scene->Release();
        }
    }

    class eScenarioListener : public eEventable
    {
    public:
        eScenarioListener()
        {
            Subscribe(Events::Scene::cmSC_Timer::kId);
            Subscribe(Events::Scene::cmSC_ObjectiveProgress::kId);
        }
        void OnEvent(eEvent& event) override { heard.push_back(event.id); }
        std::vector<uint32_t> heard;
    };

    TEST_F(SceneLifecycle, ScenarioValuesResetAtCreationAndTheTimerEndsOnItsQuant)
    {
        eScenarioListener listener;
        for (bool wasSet : {false, true})
        {
            if (wasSet)
            {
                Scene::MissionTimer().SetTimer(500, "timer");
                Scene::ObjectiveProgress().SetObjectiveProgress("objective", 5);
                Scene::GameProgress().outcome = 3;
            }
            listener.heard.clear();
            eScene* scene = eReferenced::New<eScene>();
            scene->SceneCreate();
            EXPECT_EQ(listener.heard, wasSet ? (std::vector<uint32_t>{4140, 4141}) : std::vector<uint32_t>{});
            EXPECT_FALSE(Scene::MissionTimer().IsSet());
            EXPECT_FALSE(Scene::ObjectiveProgress().IsSet());
            EXPECT_FALSE(Scene::GameProgress().IsSet());
            scene->SceneDestroy();
            scene->Release();
        }

        eScene* scene = eReferenced::New<eScene>();
        scene->SceneCreate();
        scene->SceneInit();
        Scene::MissionTimer().SetTimer(120, "timer");
        listener.heard.clear();
        std::vector<bool> setAfterStep;
        for (int i = 0; i < 4; ++i)
        {
            Step(40);
            setAfterStep.push_back(Scene::MissionTimer().IsSet());
        }
        EXPECT_EQ(setAfterStep, (std::vector<bool>{true, true, false, false})) << "steps at quants 40, 80, 120, 160";
        EXPECT_EQ(listener.heard, std::vector<uint32_t>{4140});
        scene->SceneDestroy();
        scene->Release();
    }
}
