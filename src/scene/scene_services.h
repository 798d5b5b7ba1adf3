#pragma once
// The scene's calls into the subsystems that build, reset, step and clear the battle's services
// (damage, perception, path planning, rendering, interface, mission logic, multiplayer ...). Those
// subsystems sit above the scene or land later, so the scene calls them through slots: each
// subsystem installs a function into the slot of the call it answers, and a slot left empty is
// skipped while the order of the rest stays as the scene fixes it. The argument is the file or
// registry node the call reads, or the label / name it needs, or null.
//
//     Scene::SetServiceHook(Scene::eService::LoadPatherSettings, [](const char* file) { ... });
//
// The queries at the bottom answer the few questions the scene asks; an empty query gives the
// answer of a battle without that subsystem (false, 0, "").
//
// Slots are installed at start-up and in tests, on main_loop while no scene step runs; no lock.

#include <cstdint>
#include <functional>
#include <string>

class eSyncer;

namespace Scene
{
    class eSceneEntity;
    struct StatsEvent;

#define KV_SCENE_SERVICES(X)                                                                           \
    /* creation */                                                                                     \
    X(ResetFogState) X(ResetSceneCamera) X(ResetClippers) X(ClearRegistrators) X(ResetSkeletonCounter) \
    X(CreateTerritory) X(LoadDamageCoefficients) X(ResetBullets) X(ReadDamageReportSettings)           \
    X(RestartInterfaceSprites) X(CreateLineMeshes) X(ResetGlobalLight)                                \
    X(ResetQuantPacing) X(ReloadInteractionTables) X(LoadTargetSelectors) X(BuildDamageTables)         \
    X(LoadPatherSettings) X(LoadUnmaskingRules) X(ResetReconBase) X(ResetSoldierNames)                 \
    X(LoadSquadSettings) X(SetClipperBox) X(UpdateCommonClipper) X(InitScenePlayers) X(InitFader)      \
    /* initialisation */                                                                               \
    X(ResetMeshGroupFrame) X(ClearInterfaceCommands) X(DiscardEntityCommands)                          \
    X(ClearOutgoingMessages) X(ApplyEnvironmentPreset) X(CreateLandEntity) X(RegisterEntity)           \
    X(SetCameraToDefaultPoint) X(UpdateSceneCamera) X(LaySpatialStorages) X(BuildSpatialPyramid)       \
    X(LayCoverPointIndex) X(InitFogOfWar) X(CreateParticleManager) X(TagEntitiesFirstPass)             \
    X(ResolveEntityLinks) X(TagEntitiesSecondPass) X(ApplyModifierFiles) X(InitParticleSystems)        \
    X(FinalizeMeshGroups) X(ClearGameEntityPending) X(SetupPathNetwork) X(LoadBorderSprite)            \
    X(BuildCoverBase) X(PostStatistics) X(RefreshPlayersGameFlag)                                      \
    /* step */                                                                                         \
    X(ScenarioManagerStep) X(RegistratorsStep) X(GameControlStep)                                      \
    X(MissionTriggers) X(AnimationStep) X(CollisionPass) X(ResolveContacts) X(BulletsStep)             \
    X(DamageQuant) X(SquadsStep) X(ParticlesStep) X(FogStep) X(FaderUpdate)                            \
    X(EnvironmentTransition) X(ExecuteEntityCommands)                                                  \
    /* post-step */                                                                                    \
    X(RemoveExpiredVisibilityPatches) X(PathPlannerStep) X(GlobalLightUpdate)                          \
    X(SendGameMessages) X(FlushEntityCommands)                                                         \
    /* teardown */                                                                                     \
    X(ReleaseFader) X(ReleaseBorderSprites) X(StopScenarioManager) X(ReleaseBoneUpdates)               \
    X(ReleaseLineMeshes) X(ClearBodyContacts) X(ReleaseBullets) X(ResetLibraryWeapons)                 \
    X(ReleaseDamageEffects) X(ForgetSensorSubjects) X(UnregisterEntity) X(ClearCommandTexts)           \
    X(ClearSpatialStorages) X(DestroySquads) X(ReleaseTerritory) X(ReleaseParticleManager)             \
    X(ClearCoverPointIndex) X(ClearCoverBase) X(ClearCoverCache) X(ClearFogOfWar)                      \
    X(DestroySpatialPyramid) X(ClearPathNetwork) X(ClearUnmaskingRules) X(ClearReconBase)              \
    X(DropVisibilityPatches) X(ClearSoldierNames) X(ClearInteractionTables) X(ClearAnimationLists)     \
    X(ClearGlobalLights) X(ClearRendererFlag) X(ResetTerrainTexture) X(FreeMeshPools)                  \
    X(ClearCampaignSquads) X(ResetLocalPlayer)

    enum class eService : int32_t
    {
#define KV_SCENE_SERVICE_ENUM(name) name,
        KV_SCENE_SERVICES(KV_SCENE_SERVICE_ENUM)
#undef KV_SCENE_SERVICE_ENUM
        Count
    };

    using eServiceHook = std::function<void(const char* argument)>;

    const char* ServiceName(eService service);
    void SetServiceHook(eService service, eServiceHook hook);
    // Empties every slot and every query.
    void ClearServiceHooks();
    // Runs the slot's function when one is installed.
    void CallService(eService service, const char* argument = nullptr);

    // A queued sound request of the step.
    struct eSoundRequest
    {
        std::string name;
        float position[3] = {0, 0, 0};
        eSceneEntity* entity = nullptr;
        bool looped = false;
    };

    // Questions the scene asks of other subsystems. Each may be empty.
    struct eSceneQueries
    {
        std::function<bool()> screenModeFlag;        // render back end: device owners skip the screen-mode events
        std::function<bool()> gameMode;              // scene manager is in game mode
        std::function<bool()> competitiveMultiplayer;
        std::function<bool()> serverMaster;          // this process is the server-process master
        std::function<bool()> serverClient;          // an ordinary client of a server-process game
        // Sends a destroy statistics event to the clients (the master's game command 124).
        std::function<void(const StatsEvent&)> sendStatsDestroy;
        std::function<bool()> bodyHasContacts;
        std::function<bool()> environmentFrozen;
        std::function<bool()> faderActive;
        std::function<bool()> competitiveCore;       // a multiplayer core exists and the game is not cooperative
        std::function<bool()> cooperativeGame;       // the multiplayer game is cooperative
        std::function<int32_t()> fogMode;            // scene manager's fog setting
        std::function<int32_t()> fogType;
        std::function<std::string()> difficulty;
        // Loading progress: the localised text key and its weight.
        std::function<void(const char* key, float weight)> progress;
        std::function<void(const eSoundRequest&)> playSound;
        // The synchronised quantables (kernel): their number, then their checks in registration order.
        std::function<int32_t()> syncedQuantableCount;
        std::function<void(eSyncer&)> checkQuantables;
        std::function<void(eSyncer&)> checkBullets;
        // The active damage effects, in list order.
        std::function<void(eSyncer&)> checkDamages;
        std::function<void(eSyncer&)> checkCoverCache;
        // The path planner's battle state: the navigation networks and the collision tracks.
        std::function<void(eSyncer&)> checkPather;
        // The squads: their list, members, commanders, targets and placement.
        std::function<void(eSyncer&)> checkSquads;
        // The broad phase's pairs and their contact states.
        std::function<void(eSyncer&)> checkContacts;
        // The mission logic: its outcome, the triggers and the script threads.
        std::function<void(eSyncer&)> checkMission;
        // The land entity made from "/entity/service/land/land" (null: no land).
        std::function<eSceneEntity*(bool keepFolder)> createLandEntity;
    };

    eSceneQueries& Queries();

    // Small helpers that read a query with its default.
    bool Ask(const std::function<bool()>& query);
}
