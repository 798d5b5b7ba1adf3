// The scene's start-up vocabulary: its console variables, the keywords of the scene file and of the
// fader block, and its tags and resource names.

#include "scene/scene_variables.h"

#include "data/sdl_keyword.h"
#include "io/resource_name.h"
#include "text/tag.h"

namespace Scene
{
    Core::eConsoleInt dev_maxClientQuantThreads("dev_maxClientQuantThreads", 0);
    Core::eConsoleInt dev_shuffleQuantTasks("dev_shuffleQuantTasks", 0);
    Core::eConsoleInt pro_sleepQuant("pro_sleepQuant", 0);
    Core::eConsoleInt dbg_inventory("dbg_inventory", 0);
    Core::eConsoleInt ed_missionDesign("ed_missionDesign", 0);
    Core::eConsoleInt g_enablePlaceEnteringInSP("g_enablePlaceEnteringInSP", 0);
    Core::eConsoleInt g_enablePlaceEnteringInMP("g_enablePlaceEnteringInMP", 1);

    namespace RegistrationsDetail
    {
        using Core::eConsoleBool;
        using Core::eConsoleInt;

        eConsoleInt g_mediumWaterDepth("g_mediumWaterDepth", 100);
        eConsoleInt g_shallowWaterDepth("g_shallowWaterDepth", 14);
        eConsoleInt g_underWaterAltitude("g_underWaterAltitude", 10);
        eConsoleInt r_hazeBoundaryDistance("r_hazeBoundaryDistance", 500);
        // The camera limits' switch; the player actions' vocabulary takes it over when it comes.
        eConsoleInt cam_clip("cam_clip", 1);
        eConsoleBool r_showSceneMapBound("r_showSceneMapBound", true);
        eConsoleBool s_fullPreload("s_fullPreload", true);
        eConsoleInt v_pathGridSize("v_pathGridSize", 10);
        eConsoleInt v_aiRecon("v_aiRecon", -1);
        eConsoleInt v_oldResources("v_oldResources", 1);
        eConsoleInt v_hmapInconstructible("v_hmapInconstructible", 5);
        eConsoleInt v_hmapLevel("v_hmapLevel", 1);

#define KV_SCENE_INT(name) eConsoleInt name(#name, 0);
#define KV_SCENE_FLAG(name) eConsoleBool name(#name, false);
        KV_SCENE_INT(r_preserveEntityOpacity) KV_SCENE_INT(ed_alwaysEnableLandEditor) KV_SCENE_INT(v_hmapMode)
        KV_SCENE_INT(v_hmapLand) KV_SCENE_INT(v_hmapEx) KV_SCENE_INT(v_hmapLod) KV_SCENE_INT(v_aiAccess)
        KV_SCENE_INT(v_aimPoint) KV_SCENE_INT(v_aimZ) KV_SCENE_INT(v_airAttack) KV_SCENE_INT(v_aiAttackRate)
        KV_SCENE_INT(v_axisEntity) KV_SCENE_INT(v_boarder) KV_SCENE_INT(v_boxEntity) KV_SCENE_INT(v_capturePoints)
        KV_SCENE_INT(v_colliderId) KV_SCENE_INT(v_bodyCom) KV_SCENE_INT(v_bodyContacts) KV_SCENE_INT(v_coverCache)
        KV_SCENE_INT(v_coverRanges) KV_SCENE_INT(v_coverScores) KV_SCENE_INT(v_damage) KV_SCENE_INT(v_EIDs)
        KV_SCENE_INT(v_fogVisor) KV_SCENE_INT(v_forth) KV_SCENE_INT(v_holdback) KV_SCENE_INT(v_lights)
        KV_SCENE_INT(v_locatorZone) KV_SCENE_INT(v_MIDs) KV_SCENE_INT(v_mapPoints) KV_SCENE_INT(v_mineFields)
        KV_SCENE_INT(v_aiMorale) KV_SCENE_INT(v_moveMode) KV_SCENE_INT(v_entityNames) KV_SCENE_INT(v_bodyParticles)
        KV_SCENE_INT(v_pathCollision) KV_SCENE_INT(v_pathGrid) KV_SCENE_INT(v_patherId)
        KV_SCENE_INT(v_placementPrediction) KV_SCENE_INT(v_pnet) KV_SCENE_INT(v_pathInsideGrid)
        KV_SCENE_INT(v_polygonToolHelper) KV_SCENE_INT(v_gridEntity) KV_SCENE_INT(v_aiRetreat)
        KV_SCENE_INT(v_returnPoint) KV_SCENE_INT(v_sensorSuspect) KV_SCENE_INT(v_shadowCasters)
        KV_SCENE_INT(v_supportPoints) KV_SCENE_INT(v_targetClass) KV_SCENE_INT(v_targetSelector)
        KV_SCENE_INT(v_areaTerritory) KV_SCENE_INT(v_throwTrajectories) KV_SCENE_INT(v_aimTraces)
        KV_SCENE_INT(v_velocity) KV_SCENE_INT(v_gridView) KV_SCENE_INT(v_visor) KV_SCENE_INT(v_visorInfo)
        KV_SCENE_INT(v_axisWorld) KV_SCENE_INT(v_zones) KV_SCENE_INT(v_boxView)
        KV_SCENE_FLAG(dbg_stopFrustumSelection) KV_SCENE_FLAG(v_hmapNormals) KV_SCENE_FLAG(v_armor)
        KV_SCENE_FLAG(v_aiAttackers) KV_SCENE_FLAG(v_burning) KV_SCENE_FLAG(v_components)
        KV_SCENE_FLAG(v_grenadeMap) KV_SCENE_FLAG(v_headAltitude) KV_SCENE_FLAG(v_lookAtPoint)
        KV_SCENE_FLAG(v_boxWorld) KV_SCENE_FLAG(v_path) KV_SCENE_FLAG(v_pathOffset) KV_SCENE_FLAG(v_gridArea)
        KV_SCENE_FLAG(v_gridAreaNames) KV_SCENE_FLAG(v_props) KV_SCENE_FLAG(v_sensorBasic)
        KV_SCENE_FLAG(v_sensorCategory) KV_SCENE_FLAG(v_gridShadow) KV_SCENE_FLAG(v_areaSpecial)
        KV_SCENE_FLAG(v_squad) KV_SCENE_FLAG(v_squadNames) KV_SCENE_FLAG(v_tags) KV_SCENE_FLAG(v_userBoxWorld)
#undef KV_SCENE_INT
#undef KV_SCENE_FLAG

        eSDLKeyword* sceneKeywords = nullptr;
        const char* const sceneKeywordTexts[] = {
            "Environment", "Azimuth", "MapOrientation", "Entity", "Human", "Clip", "Clips", "ClipForAll",
            "Helpers", "Land", "Covers", "Players", "User", "Link", "LinkTrailer", "Inventory", "Slicer",
            "Tags", "Bullets", "ParticleManager", "Music", "CurrentObjective", "Timer", "Quant", "Brain",
            "Sensor", "GameProgress", "Damages", "Squads", "CampaignSquads", "Control", "Submission",
            "Threads", "Camera", "Fog", "To", "EntityManager", "MessageHistory", "Statistics", "Fader",
            "ObjectiveProgress", "Ocean", "Haze", "GlobalTexture",
        };
        constexpr int32_t kFirstSceneKeyword = 333;
        constexpr size_t kSceneKeywordCount = sizeof(sceneKeywordTexts) / sizeof(sceneKeywordTexts[0]);
        eSDLKeyword sceneKeywordRecords[kSceneKeywordCount];

        eSDLKeyword* faderKeywords = nullptr;
        eSDLKeyword faderState(faderKeywords, "State", 54);
        eSDLKeyword faderStart(faderKeywords, "Start", 55);
        eSDLKeyword faderDuration(faderKeywords, "Duration", 56);
        eSDLKeyword faderColor(faderKeywords, "Color", 57);

        bool RegisterSceneKeywords()
        {
            for (size_t i = 0; i < kSceneKeywordCount; ++i)
                RegisterKeyword(&sceneKeywordRecords[i], sceneKeywords, sceneKeywordTexts[i], kFirstSceneKeyword + int32_t(i));
            return true;
        }
        const bool sceneKeywordsRegistered = RegisterSceneKeywords();

        const eTag calmTag("calm");
        const eTag slicerTag("slicer");
    }

    eSDLKeyword* SceneFileKeywords() { return RegistrationsDetail::sceneKeywords; }
    eSDLKeyword* FaderKeywords() { return RegistrationsDetail::faderKeywords; }
}
