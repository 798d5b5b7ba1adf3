#include "core/console_variable.h"
#include "data/sdl_keyword.h"
#include "scene/scene_variables.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace KvSceneRegistrationsTest
{
    std::vector<std::string> Words(const char* text)
    {
        std::istringstream in(text);
        std::vector<std::string> words;
        for (std::string word; in >> word;)
            words.push_back(word);
        return words;
    }

    int32_t IntValue(const Core::ConsoleVariable& variable)
    {
        return variable.Type().kind == Core::eConsoleKind::Int32 ? *static_cast<const int32_t*>(variable.Value())
                                                                 : int32_t(*static_cast<const bool*>(variable.Value()));
    }

    TEST(SceneRegistrations, ConsoleVariablesExistWithTheirTypesAndDefaults)
    {
        struct eCase
        {
            const char* name;
            Core::eConsoleKind kind;
            int32_t value;
        };
        std::vector<eCase> cases = {
            {"dev_maxClientQuantThreads", Core::eConsoleKind::Int32, 0},
            {"dev_shuffleQuantTasks", Core::eConsoleKind::Int32, 0},
            {"pro_sleepQuant", Core::eConsoleKind::Int32, 0},
            {"dbg_inventory", Core::eConsoleKind::Int32, 0},
            {"ed_missionDesign", Core::eConsoleKind::Int32, 0},
            {"g_enablePlaceEnteringInSP", Core::eConsoleKind::Int32, 0},
            {"g_enablePlaceEnteringInMP", Core::eConsoleKind::Int32, 1},
            {"g_mediumWaterDepth", Core::eConsoleKind::Int32, 100},
            {"g_shallowWaterDepth", Core::eConsoleKind::Int32, 14},
            {"g_underWaterAltitude", Core::eConsoleKind::Int32, 10},
            {"r_hazeBoundaryDistance", Core::eConsoleKind::Int32, 500},
            {"r_showSceneMapBound", Core::eConsoleKind::Bool, 1},
            {"s_fullPreload", Core::eConsoleKind::Bool, 1},
            {"v_pathGridSize", Core::eConsoleKind::Int32, 10},
            {"v_aiRecon", Core::eConsoleKind::Int32, -1},
            {"v_oldResources", Core::eConsoleKind::Int32, 1},
            {"v_hmapInconstructible", Core::eConsoleKind::Int32, 5},
            {"v_hmapLevel", Core::eConsoleKind::Int32, 1},
        };
        std::vector<std::string> ints = Words(
            "r_preserveEntityOpacity ed_alwaysEnableLandEditor v_hmapMode v_hmapLand v_hmapEx v_hmapLod "
            "v_aiAccess v_aimPoint v_aimZ v_airAttack v_aiAttackRate v_axisEntity v_boarder v_boxEntity "
            "v_capturePoints v_colliderId v_bodyCom v_bodyContacts v_coverCache v_coverRanges v_coverScores "
            "v_damage v_EIDs v_fogVisor v_forth v_holdback v_lights v_locatorZone v_MIDs v_mapPoints v_mineFields "
            "v_aiMorale v_moveMode v_entityNames v_bodyParticles v_pathCollision v_pathGrid v_patherId "
            "v_placementPrediction v_pnet v_pathInsideGrid v_polygonToolHelper v_gridEntity v_aiRetreat "
            "v_returnPoint v_sensorSuspect v_shadowCasters v_supportPoints v_targetClass v_targetSelector "
            "v_areaTerritory v_throwTrajectories v_aimTraces v_velocity v_gridView v_visor v_visorInfo "
            "v_axisWorld v_zones v_boxView ");
        std::vector<std::string> flags = Words(
            "dbg_stopFrustumSelection v_hmapNormals v_armor v_aiAttackers v_burning v_components v_grenadeMap "
            "v_headAltitude v_lookAtPoint v_boxWorld v_path v_pathOffset v_gridArea v_gridAreaNames v_props "
            "v_sensorBasic v_sensorCategory v_gridShadow v_areaSpecial v_squad v_squadNames v_tags v_userBoxWorld ");
        for (const std::string& name : ints)
            cases.push_back({name.c_str(), Core::eConsoleKind::Int32, 0});
        for (const std::string& name : flags)
            cases.push_back({name.c_str(), Core::eConsoleKind::Bool, 0});
        EXPECT_EQ(cases.size(), 101u);
        for (const eCase& c : cases)
        {
            const Core::ConsoleVariable* variable = Core::ConsoleVariable::Find(c.name);
            ASSERT_NE(variable, nullptr) << c.name;
            EXPECT_EQ(variable->Type().kind, c.kind) << c.name;
            EXPECT_EQ(IntValue(*variable), c.value) << c.name;
        }
    }

    TEST(SceneRegistrations, SceneFileAndFaderKeywordsHaveTheirIds)
    {
        const std::vector<std::string> scene = Words(
            "Environment Azimuth MapOrientation Entity Human Clip Clips ClipForAll Helpers Land Covers Players User Link "
            "LinkTrailer Inventory Slicer Tags Bullets ParticleManager Music CurrentObjective Timer Quant Brain Sensor "
            "GameProgress Damages Squads CampaignSquads Control Submission Threads Camera Fog To EntityManager "
            "MessageHistory Statistics Fader ObjectiveProgress Ocean Haze GlobalTexture");
        ASSERT_EQ(scene.size(), 44u);
        for (size_t i = 0; i < scene.size(); ++i)
        {
            EXPECT_EQ(FindKeywordId(Scene::SceneFileKeywords(), scene[i].c_str()), int32_t(333 + i)) << scene[i];
            EXPECT_STREQ(FindKeywordName(Scene::SceneFileKeywords(), int32_t(333 + i)), scene[i].c_str());
        }
        EXPECT_EQ(FindKeywordId(Scene::SceneFileKeywords(), "globaltexture"), 376) << "case is ignored";
        EXPECT_EQ(FindKeywordId(Scene::SceneFileKeywords(), "State"), 0) << "the fader's words are a list of their own";
        const std::vector<std::string> fader = Words("State Start Duration Color");
        for (size_t i = 0; i < fader.size(); ++i)
            EXPECT_EQ(FindKeywordId(Scene::FaderKeywords(), fader[i].c_str()), int32_t(54 + i)) << fader[i];
    }
}
