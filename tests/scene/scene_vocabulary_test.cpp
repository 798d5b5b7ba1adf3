#include <gtest/gtest.h>

#include "core/console_variable.h"
#include "data/dda/type_registry.h"
#include "data/sdl_keyword.h"
#include "scene/scene_vocabulary.h"
#include "support/fatal_trap.h"

#include <string>
#include <vector>

namespace SceneVocabularyTests
{
    template <class T>
    T Variable(const char* name, const Core::ConsoleVariableType& type)
    {
        const Core::ConsoleVariable* found = Core::ConsoleVariable::Find(name);
        EXPECT_NE(found, nullptr) << name;
        if (!found)
            return T();
        EXPECT_EQ(found->Type().kind, type.kind) << name;
        return *static_cast<const T*>(found->Value());
    }

    TEST(SceneVocabulary, StartUpNamesIdsAndDefaults)
    {
        auto sky = Scene::Environment::CreateParameters("Sky");
        ASSERT_NE(sky, nullptr);
        EXPECT_NE(dynamic_cast<Scene::Environment::eSkyParameters*>(sky.get()), nullptr);
        EXPECT_EQ(sky->name, "Sky");
        EXPECT_NE(dynamic_cast<Scene::Environment::eVideoOverlayParameters*>(Scene::Environment::FindParameters("VIDEO_OVERLAY").get()), nullptr);
        EXPECT_EQ(Scene::Environment::FindParameters("rain"), nullptr);
        EXPECT_EQ(KvTest::FatalMessage([] { Scene::Environment::CreateParameters("rain"); }), "unknown environment parameters \"rain\"");

        EXPECT_TRUE(Variable<bool>("dbg_disable_scene_loading_thread", Core::kConsoleBoolType));
        EXPECT_TRUE(Variable<bool>("r_enableFogOfWarOverlay", Core::kConsoleBoolType));
        EXPECT_FALSE(Variable<bool>("dbg_blast", Core::kConsoleBoolType));
        EXPECT_FALSE(Variable<bool>("dbg_matrixLoad", Core::kConsoleBoolType));
        EXPECT_EQ(Variable<float>("g_energyperhealth", Core::kConsoleFloatType), 0.1f);
        EXPECT_EQ(Variable<float>("g_energyperblastwave", Core::kConsoleFloatType), 5.0f);
        EXPECT_EQ(Variable<float>("g_damageSpeed", Core::kConsoleFloatType), 15.0f);
        EXPECT_EQ(Variable<int32_t>("v_weather", Core::kConsoleIntType), 0);
        EXPECT_EQ(Variable<int32_t>("cam_clip", Core::kConsoleIntType), 1);

        EXPECT_EQ(FindKeywordId(Damage::FireKeywords(), "Timer"), 199);
        EXPECT_EQ(FindKeywordId(Damage::BlastwaveKeywords(), "Hits"), 505);
        EXPECT_EQ(FindKeywordId(Damage::EffectKeywords(), "position"), 57);
        EXPECT_EQ(DDA::TypeName(&typeid(Scene::eObjectId)), "eActorId");
        EXPECT_EQ(DDA::TypeName(&typeid(std::vector<std::string>)), "eStrings");
        EXPECT_EQ(Scene::kTagHeroic, eTag("HEROIC"));
        EXPECT_EQ(Scene::Environment::WeatherFolder().Path(), "/interface/scene/weather/");
        EXPECT_EQ(Scene::Environment::HalfSecondQuants(), 500);
    }
}
