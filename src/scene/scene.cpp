// The scene object: construction with its two worker pools, the staged creation, initialisation
// and teardown, and the events it answers.

#include "scene/scene.h"

#include "base/app_events.h"
#include "base/debug_stack.h"
#include "base/log_channel.h"
#include "base/main_thread.h"
#include "base/quant_control.h"
#include "base/quant_task.h"
#include "core/referenced.h"
#include "data/registry.h"
#include "platform/perf_counter.h"
#include "scene/clippers.h"
#include "scene/map_border.h"
#include "scene/registered_entity.h"
#include "scene/mission_records.h"
#include "scene/scene_manager.h"
#include "scene/scene_preload.h"
#include "scene/scene_files.h"
#include "scene/registrator.h"
#include "scene/scene_events.h"
#include "scene/scene_fader.h"
#include "scene/scene_players.h"
#include "scene/scene_trace.h"
#include "scene/scene_variables.h"
#include "text/format.h"

#include <algorithm>
#include <atomic>

namespace Scene
{
    namespace SceneDetail
    {
        std::atomic<int32_t> stage{None};
        std::atomic<bool> deletingEntities{false};
        std::atomic<eSceneEntity*> updateEntity{nullptr};
        std::atomic<bool> deletionPending{false};
        eSceneEntity* landEntity = nullptr;
        eScene* currentScene = nullptr;

        void ProgressStep(const char* key, float weight)
        {
            if (Queries().progress)
                Queries().progress(key, weight);
        }
    }

    eSceneStage SceneStage() { return eSceneStage(SceneDetail::stage.load()); }
    void SetSceneStage(eSceneStage stage) { SceneDetail::stage.store(stage); }
    bool IsDeletingEntities() { return SceneDetail::deletingEntities.load(); }
    eSceneEntity* CurrentUpdateEntity() { return SceneDetail::updateEntity.load(); }
    void SetCurrentUpdateEntity(eSceneEntity* entity) { SceneDetail::updateEntity.store(entity); }
    eSceneEntity* LandEntity() { return SceneDetail::landEntity; }
    void SetLandEntity(eSceneEntity* entity) { SceneDetail::landEntity = entity; }
    void SetDeletionPending() { SceneDetail::deletionPending.store(true); }
    bool DeletionPending() { return SceneDetail::deletionPending.load(); }
    bool TakeDeletionPending() { return SceneDetail::deletionPending.exchange(false); }
    void SetDeletingEntities(bool on) { SceneDetail::deletingEntities.store(on); }

    eScene* CurrentScene() { return SceneDetail::currentScene; }
    void SetCurrentScene(eScene* scene) { SceneDetail::currentScene = scene; }
    bool IsSceneDestroying() { return SceneDetail::currentScene != nullptr && SceneDetail::currentScene->Destroying(); }

    int32_t PaintPoolSize(int32_t processors) { return std::min(processors, 8); }

    int32_t QuantWorkerCount(int32_t setting, int32_t processors)
    {
        int32_t count = setting < 0 ? processors / 2 + 1 : setting;
        return std::min(count, 4);
    }

    eSceneIdGenerator::eSceneIdGenerator()
    {
        Subscribe(Events::Scene::cmSceneCreate::kId);
        Subscribe(Events::Scene::cmSceneDestroy::kId);
    }

    void eSceneIdGenerator::OnEvent(eEvent& event)
    {
        if (event.id == Events::Scene::cmSceneCreate::kId)
            counter = 0;
        else if (event.id == Events::Scene::cmSceneDestroy::kId)
            counter = -1;
    }

    eSceneIdGenerator& SceneIds()
    {
        static eSceneIdGenerator generator;
        return generator;
    }

    namespace SceneDetail
    {
        // The generator must hear the first cmSceneCreate, so it exists from start-up.
        eSceneIdGenerator& idGeneratorAtStart = SceneIds();
    }

    eScene::eScene()
    {
        int32_t processors = Core::ProcessorCount();
        paintPool = std::make_unique<eTaskExecutor>(PaintPoolSize(processors), "scene_paint_job", Core::THREAD_ROLE_PAINT_JOB, true);
        int32_t quantSetting = dev_maxClientQuantThreads;
        quantPool = std::make_unique<eTaskExecutor>(QuantWorkerCount(quantSetting, processors), "scene_quant_job",
                                                    Core::THREAD_ROLE_QUANT_JOB, true);
        paintPool->CreateThreads();
        if (quantSetting != 0)
            quantPool->CreateThreads();
    }

    eScene::~eScene()
    {
        quantPool->StopAll();
        quantPool.reset();
        pendingItems.clear();
        runningItems.clear();
        paintPool.reset();
        for (eSceneEntity* entity : entities)
        {
            if (entity == SceneDetail::landEntity)
                SceneDetail::landEntity = nullptr;
            entity->Release();
        }
        entities.clear();
        if (SceneDetail::currentScene == this)
            SceneDetail::currentScene = nullptr;
    }

    void eScene::SubscribeScreenMode(bool on)
    {
        Subscribe(Events::Dialog::cmSetScreenModeBegin::kId, on);
        Subscribe(Events::Dialog::cmSetScreenModeEnd::kId, on);
        screenModeSubscribed = on;
    }

    void eScene::SceneCreate()
    {
        Core::eScope scope("scene:create");
        GameProgress().Reset();
        CallService(eService::ResetFogState, eFormat("%1%").Arg(Queries().fogMode ? Queries().fogMode() : 0).c_str());
        startTicks = Platform::PerfCounter();
        Core::QuantControl().ResetClock();
        Core::eQuantTaskManager::Instance().Reset();
        Log::ResetSceneLogs();
        CallService(eService::ResetSceneCamera, "main");
        SetSceneStage(Loading);
        ResetMissionRecords(SceneManager() ? SceneManager()->FogOfWarMode() : (Queries().fogMode ? Queries().fogMode() : 0));
        CallService(eService::ResetClippers);
        CallService(eService::ClearRegistrators);
        CallService(eService::ResetSkeletonCounter);
        CallService(eService::CreateTerritory);
        CallService(eService::LoadDamageCoefficients, "/set/damage.set");
        CallService(eService::ResetBullets);
        CallService(eService::ReadDamageReportSettings, "/set/damage_report.set");
        CallService(eService::RestartInterfaceSprites);
        CallService(eService::CreateLineMeshes);
        SceneAzimuth() = 0.0f;
        SceneMapOrientation() = 0;
        Events::Scene::cmSceneCreate created;
        SendEvent(created);
        Subscribe(Events::Scene::cmQuant::kId);
        CallService(eService::ResetGlobalLight);
        CallService(eService::ResetQuantPacing);
        if (ed_missionDesign == 0)
        {
            CallService(eService::ReloadInteractionTables);
            CallService(eService::LoadTargetSelectors, "/set/target/select.set");
        }
        CallService(eService::BuildDamageTables, "hitpoints");
        CallService(eService::BuildDamageTables, "attackrate");
        CallService(eService::LoadPatherSettings, "/set/pather.set");
        CallService(eService::LoadUnmaskingRules, "/set/unmasking.set");
        CallService(eService::ResetReconBase);
        CallService(eService::ResetSoldierNames);
        CallService(eService::LoadSquadSettings, "/set/squads.set");
        for (const char* kind : {"0", "1", "2"})
            CallService(eService::SetClipperBox, kind);
        CallService(eService::UpdateCommonClipper);
        CallService(eService::InitScenePlayers);
        CallService(eService::InitFader);
        if (!Ask(Queries().screenModeFlag))
            SubscribeScreenMode(true);
        Subscribe(Events::cmFrameFinallyQuant::kId);
        Subscribe(Events::Scene::cmSC_EnvironmentChanged::kId);
    }

    void eScene::SceneInit()
    {
        Core::eScope scope("scene:init");
        CallService(eService::ResetMeshGroupFrame);
        CallService(eService::ClearInterfaceCommands);
        CallService(eService::DiscardEntityCommands);
        CallService(eService::ClearOutgoingMessages);
        Core::QuantControl().PushInQuant(true);
        CallService(eService::ApplyEnvironmentPreset, SceneEnvironment().c_str());
        if (SceneDetail::landEntity == nullptr)
        {
            CallService(eService::CreateLandEntity, "/entity/service/land/land");
            eSceneEntity* land = Queries().createLandEntity ? Queries().createLandEntity(true) : nullptr;
            if (land != nullptr)
            {
                SceneDetail::landEntity = land;
                land->SetFlag(1u << 1, false);
                land->SetFlag(1u << 0, true);
                AddEntity(land);
                CallService(eService::RegisterEntity, "land");
            }
            CallService(eService::SetCameraToDefaultPoint);
            CallService(eService::ApplyEnvironmentPreset, "");
            CallService(eService::UpdateCommonClipper);
        }
        CallService(eService::UpdateSceneCamera, "eScene::Init(BEGIN)");
        CallService(eService::LaySpatialStorages, "2000");
        CallService(eService::BuildSpatialPyramid, "7");
        SceneDetail::ProgressStep("loading/spawning", 0.0f);
        CallService(eService::LayCoverPointIndex);
        if (SceneDetail::landEntity != nullptr)
            SceneDetail::landEntity->FinishSpawn();
        CallService(eService::InitFogOfWar);
        std::vector<eSceneEntity*> copy = entities;
        for (eSceneEntity* entity : copy)
        {
            if (entity == SceneDetail::landEntity || !(entity->HasLandExtender() || entity->CarriesLandEntity()))
                continue;
            Core::eScope spawnName(eFormat("sile-%1%").Arg(entity->id).Text());
            entity->FinishSpawn();
            entity->SetFlag(ENTITY_SPAWNED, true);
        }
        if (Ask(Queries().gameMode))
            ApplyPlaceEnteringRule();
        CallService(eService::CreateParticleManager, "/set/fxmanager.set");
        CallService(eService::TagEntitiesFirstPass);
        copy = entities;
        SpawnSceneEntities(copy);
        CallService(eService::ResolveEntityLinks);
        CallService(eService::TagEntitiesSecondPass);
        CallService(eService::ApplyModifierFiles);
        CallService(eService::InitParticleSystems);
        SceneDetail::ProgressStep("loading/textures", 1.0f);
        bool fullTextures = !Ask(Queries().competitiveCore);
        for (eSceneEntity* entity : entities)
        {
            entity->LoadViewTextures(fullTextures);
            SceneDetail::ProgressStep("loading/textures", 0.5f);
        }
        SceneDetail::ProgressStep("loading/meshgroups", 1.0f);
        for (eSceneEntity* entity : entities)
        {
            if (entity->HasFlag(ENTITY_NO_MESH_GROUPS))
                continue;
            entity->BuildMeshGroups();
            SceneDetail::ProgressStep("loading/meshgroups", 0.1f);
        }
        CallService(eService::FinalizeMeshGroups);
        SceneDetail::ProgressStep("loading/resources_to_vidmem", 1.0f);
        for (eSceneEntity* entity : entities)
        {
            entity->UploadViewResources();
            SceneDetail::ProgressStep("loading/resources_to_vidmem", 0.0f);
        }
        CallService(eService::ClearGameEntityPending);
        SceneDetail::ProgressStep("loading/pathernetwork", 1.0f);
        CallService(eService::SetupPathNetwork);
        CallService(eService::LoadBorderSprite, "/interface/scene/action_visual/border");
        SceneDetail::ProgressStep("loading/coverbase", 1.0f);
        CallService(eService::BuildCoverBase);
        Events::Scene::cmSceneQuantInit quantInit;
        SendEvent(quantInit);
        Core::QuantControl().PopInQuant();
        SetSceneStage(Running);
        CallService(eService::UpdateSceneCamera, "eScene::Init(END)");
        CallService(eService::PostStatistics, "10");
        CallService(eService::RefreshPlayersGameFlag);
        Events::Scene::cmSceneInit initialised;
        SendEvent(initialised);
        Subscribe(Events::Scene::cmGameModeSet::kId);
    }

    void eScene::SpawnSceneEntities(const std::vector<eSceneEntity*>& list)
    {
        for (eSceneEntity* entity : list)
        {
            eSceneEntity* railway = entity->RailwayEntity();
            if (railway == nullptr)
                continue;
            SceneDetail::ProgressStep("loading/spawning", 1.0f);
            Core::eScope spawnName(eFormat("sire-%1%").Arg(entity->id).Text());
            railway->FinishSpawn();
        }
        for (eSceneEntity* entity : list)
        {
            SceneDetail::ProgressStep("loading/spawning", 1.0f);
            Core::eScope spawnName(eFormat("sie-%1%").Arg(entity->id).Text());
            if (!entity->HasFlag(ENTITY_SPAWNED))
            {
                entity->FinishSpawn();
                entity->SetFlag(ENTITY_SPAWNED, true);
            }
            entity->TellBonesSpawned();
        }
    }

    void eScene::SceneDestroy()
    {
        Core::eScope scope("scene:destroy");
        destroying = true;
        paintList.clear();
        {
            Core::eScope stage("scene:destroy:2");
            CallService(eService::ReleaseFader);
            CallService(eService::ReleaseBorderSprites);
            CallService(eService::PostStatistics, "11");
            Events::Scene::cmSceneDone done;
            SendEvent(done);
        }
        CallService(eService::StopScenarioManager);
        {
            Core::eScope stage("scene:destroy:3");
            SetSceneStage(eSceneStage::Destroying);
            CallService(eService::ReleaseBoneUpdates);
            CallService(eService::ReleaseLineMeshes);
            CallService(eService::ClearBodyContacts);
            CallService(eService::ReleaseBullets);
            CallService(eService::ResetLibraryWeapons);
            CallService(eService::ReleaseDamageEffects);
            if (eRegistryNode* node = eRegistry::Root().Find("scene"))
                node->Clear();
        }
        {
            Core::eScope stage("scene:destroy:4");
            CallService(eService::ForgetSensorSubjects, "before sensor clear");
            for (auto& [actorId, actor] : Actors())
                actor->ForgetSensorSubjects();
            SceneDetail::landEntity = nullptr;
        }
        {
            Core::eScope stage("scene:destroy:5");
            SceneDetail::deletingEntities = true;
            std::vector<eSceneEntity*> copy;
            copy.swap(entities);
            for (eSceneEntity* entity : copy)
            {
                entity->SetFlag(ENTITY_MARKED_FOR_DELETION, false);
                entity->Destroy();
                CallService(eService::UnregisterEntity);
                entity->Release();
            }
            // Nothing may keep a released entity: the post-step still runs while the scene lives.
            updateList.clear();
            broadcastSet.clear();
            sounds.clear();
            CallService(eService::ClearCommandTexts);
            SceneDetail::deletingEntities = false;
        }
        {
            Core::eScope stage("scene:destroy:6");
            CallService(eService::ClearSpatialStorages);
            CallService(eService::DestroySquads);
            CallService(eService::ReleaseTerritory);
            CallService(eService::ReleaseParticleManager);
            CallService(eService::ClearCoverPointIndex);
        }
        {
            Core::eScope stage("scene:destroy:7");
            {
                Core::eScope sub("scene:destroy:7:cb");
                CallService(eService::ClearCoverBase);
                CallService(eService::ClearCoverCache);
            }
            {
                Core::eScope sub("scene:destroy:7:vb");
                CallService(eService::ClearFogOfWar);
            }
            {
                Core::eScope sub("scene:destroy:7:vp");
                CallService(eService::DestroySpatialPyramid);
            }
            {
                Core::eScope sub("scene:destroy:7:pn");
                CallService(eService::ClearPathNetwork);
                CallService(eService::ClearUnmaskingRules);
            }
            {
                Core::eScope sub("scene:destroy:7:recon");
                CallService(eService::ClearReconBase);
            }
            CallService(eService::DropVisibilityPatches);
            CallService(eService::ClearSoldierNames);
            SetSceneStage(None);
        }
        {
            Core::eScope stage("scene:destroy:8");
            if (ed_missionDesign == 0)
                CallService(eService::ClearInteractionTables);
            CallService(eService::ClearAnimationLists);
            CallService(eService::ClearGlobalLights);
            CallService(eService::ClearRendererFlag);
            CallService(eService::ResetFogState, "1");
            CallService(eService::ResetTerrainTexture);
            Events::Scene::cmSceneDestroy destroyed;
            SendEvent(destroyed);
        }
        {
            Core::eScope stage("scene:destroy:9");
            DeleteDeferredObjects();
            CallService(eService::FreeMeshPools);
            Core::QuantControl().ResetClock();
            Core::eQuantTaskManager::Instance().Reset();
            CallService(eService::ClearInterfaceCommands);
            CallService(eService::ClearOutgoingMessages);
            CallService(eService::ClearCampaignSquads);
            CallService(eService::DiscardEntityCommands);
        }
        CallService(eService::ResetLocalPlayer, "255");
        CallService(eService::ResetQuantPacing);
        ResetBattleState();
        destroying = false;
        Log::FlushLogs();
    }

    void ResetBattleState()
    {
        ResetScenePlayers();
        ClearSceneFileState();
        ResetClippers();
        ReleaseMapBorder();
        SceneFader::Release();
        SceneFader::State() = SceneFader::eFaderState();
        ResetTraceWorld();
        MissionTimer().ClearTimer();
        ObjectiveProgress().Reset();
        GameProgress().Reset();
        FogOfWarState().ResetFog();
        ClearItemRemap();
    }

    void eScene::OnEvent(eEvent& event)
    {
        switch (event.id)
        {
        case Events::cmFrameFinallyQuant::kId:
            if (auto* frame = EventAs<Events::cmFrameFinallyQuant>(event); frame && (frame->Get<0>() & Core::FRAME_SIMULATE))
                ScenePostQuant();
            break;
        case Events::Scene::cmQuant::kId:
            if (SceneStage() == Running)
                SceneQuant();
            break;
        case Events::Dialog::cmSetScreenModeBegin::kId:
        case Events::Dialog::cmSetScreenModeEnd::kId:
            for (eSceneEntity* entity : entities)
                entity->ScreenModeChange(event.id == Events::Dialog::cmSetScreenModeBegin::kId);
            break;
        case Events::Scene::cmSC_EnvironmentChanged::kId:
            for (auto& [actorId, actor] : Actors())
                if (!actor->HasFlag(ENTITY_DELETED) && !actor->HasFlag(1u << 9))
                    actor->NotifyWithoutArguments(41);
            break;
        case Events::Scene::cmGameModeSet::kId:
            if (auto* mode = EventAs<Events::Scene::cmGameModeSet>(event); mode && mode->Get<0>())
                ApplyPlaceEnteringRule();
            break;
        default:
            break;
        }
    }

    void eScene::AddEntity(eSceneEntity* entity)
    {
        entity->AddRef();
        entities.push_back(entity);
        if (entity->HasFlag(ENTITY_WANTS_UPDATES))
            AddToUpdateList(entity);
    }

    void eScene::AddToUpdateList(eSceneEntity* entity)
    {
        if (entity->HasFlag(ENTITY_IN_UPDATE_LIST) || entity->HasFlag(ENTITY_DELETED) || !entity->HasFlag(ENTITY_WANTS_UPDATES))
            return;
        entity->SetFlag(ENTITY_IN_UPDATE_LIST, true);
        updateList.push_back(entity);
    }

    void eScene::MarkStateChanged(eSceneEntity* entity)
    {
        if (entity->HasFlag(ENTITY_DELETED) || entity->HasFlag(ENTITY_NO_BROADCAST) || entity->IsLocal())
            return;
        broadcastSet.insert(entity);
    }

    void eScene::QueueSound(const std::string& name, const float position[3], eSceneEntity* entity, bool looped)
    {
        eSoundRequest request;
        request.name = name;
        std::copy(position, position + 3, request.position);
        request.entity = entity;
        request.looped = looped;
        sounds.push_back(std::move(request));
    }

    void eScene::ApplyPlaceEnteringRule()
    {
        bool enabled = Ask(Queries().competitiveMultiplayer) ? g_enablePlaceEnteringInMP != 0 : g_enablePlaceEnteringInSP != 0;
        if (enabled)
            return;
        for (eSceneEntity* entity : entities)
        {
            int32_t places = entity->PlaceCount();
            if (places <= 0)
                continue;
            const eSceneEntity* root = entity->LinkRoot();
            if (root != nullptr && root->HasGenericTag("keep_places_without_door"))
                continue;
            for (int32_t place = 0; place < places; ++place)
                if (!entity->PlaceHasDoor(place))
                    entity->ClearPlaceEnterable(place);
        }
    }

    bool eScene::NoFlaggedActorOfPlayer(uint8_t player) const
    {
        for (const auto& [actorId, actor] : Actors())
            if ((actor->ActorFlags() & (1u << 18)) != 0 && actor->Player() == player)
                return false;
        return true;
    }

    const std::map<uint16_t, eRegisteredEntity*>& eScene::Actors() const { return ActorRegistrator().actors; }
}
