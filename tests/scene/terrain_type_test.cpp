#include "core/debug_print.h"
#include "scene/scene_test_support.h"
#include "scene/terrain_type.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace KvTerrainTypeTest
{
    class TerrainTypes : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            Scene::ClearTerrainTypes();
            Scene::LoadBuiltInTerrainTypes();
        }
        void TearDown() override { Scene::ClearTerrainTypes(); }
    };

    TEST_F(TerrainTypes, BuiltInRowsAndCodeLookups)
    {
        EXPECT_EQ(Scene::TerrainPPIndex(eTag("deep_water")), 5);
        EXPECT_EQ(Scene::TerrainPPIndex(eTag("slope")), 11);
        EXPECT_EQ(Scene::TerrainFXIndex(eTag("bridge_wood")), 8);
        EXPECT_EQ(Scene::TerrainFXTypes().size(), 9u);

        EXPECT_EQ(Scene::TerrainPPName(0x0200).ToString(), "undef");
        EXPECT_EQ(Scene::TerrainFXName(0x0200).ToString(), "air");
        EXPECT_EQ(Scene::TerrainPPName(0x0040).ToString(), "") << "no PP row 64: the shared empty tag";
        EXPECT_EQ(Scene::TerrainCodeOf(eTag("lava"), eTag("water")), 0x0501) << "unknown PP name gives ground";
        EXPECT_EQ(Scene::TerrainCodeOf(eTag("road"), eTag("bridge")), 0x0707);

        Debug::eOutputCapture capture;
        EXPECT_EQ(Scene::TerrainPPIndex(eTag("lava")), 0);
        EXPECT_EQ(Scene::TerrainFXIndex(eTag("lava")), 0);
        EXPECT_NE(capture.Text().find("unknown terrain_pp type - lava"), std::string::npos);
        EXPECT_NE(capture.Text().find("unknown terrain_fx type - lava"), std::string::npos);

        std::vector<eTag> passable;
        Scene::PassablePPNames(passable);
        std::vector<std::string> names;
        for (const eTag& tag : passable)
            names.push_back(tag.ToString());
        EXPECT_EQ(names, (std::vector<std::string>{"ground", "no_pass", "swamp", "road", "no_pass_human", "snow",
                                                   "forest", "slope", "water"}));
    }

    TEST_F(TerrainTypes, TerrainsFileChangesKnownTypesAndAddsNewOnesOnce)
    {
        Scene::ReadTerrainFile(R"({terrains
            {"water" {effect "splash"} {physics "liquid"} {PP "water shallow_water"}}
            {"mud" {effect "squelch"}}
            {"gravel" {pp "road"}}
            {"mud" {physics "soft"} {pp "swamp ground"}}
        })");
        const auto& fx = Scene::TerrainFXTypes();
        ASSERT_EQ(fx.size(), 11u);
        EXPECT_EQ(fx[5].effect.ToString(), "splash");
        EXPECT_EQ(fx[5].physics.ToString(), "liquid");
        EXPECT_EQ(fx[9].name.ToString(), "mud");
        EXPECT_EQ(fx[9].effect.ToString(), "squelch") << "the second block adds to the first";
        EXPECT_EQ(fx[9].physics.ToString(), "soft");
        EXPECT_EQ(fx[10].index, 10);
        EXPECT_EQ(Scene::TerrainFXEffect(0x0900).ToString(), "squelch");
        EXPECT_EQ(Scene::TerrainFXPhysics(0x0500).ToString(), "liquid");

        std::vector<eTag> forSwamp;
        Scene::FXNamesForPP(forSwamp, eTag("swamp"));
        ASSERT_EQ(forSwamp.size(), 1u);
        EXPECT_EQ(forSwamp[0].ToString(), "mud");
        std::vector<eTag> forWater;
        Scene::FXNamesForPP(forWater, eTag("water"));
        ASSERT_EQ(forWater.size(), 1u);
        EXPECT_EQ(forWater[0].ToString(), "water");

        const std::string message =
            KvSceneTest::FatalMessage([] { Scene::ReadTerrainFile(R"({terrains {"sand" {sound "x"}} })"); });
        EXPECT_NE(message.find("Unexpected block \"sound\""), std::string::npos) << message;

        // Types up to index 127 fit a cell; one more would alias an existing type.
        std::string many = "{terrains\n";
        for (int i = int(fx.size()); i < 128; ++i)
            many += "{\"t" + std::to_string(i) + "\"}\n";
        Scene::ReadTerrainFile(many + "}");
        EXPECT_EQ(Scene::TerrainFXTypes().back().index, 127);
        const std::string overflow = KvSceneTest::FatalMessage([] { Scene::ReadTerrainFile(R"({terrains {"one_more"}})"); });
        EXPECT_NE(overflow.find("Too many terrain FX types (at most 128) - one_more"), std::string::npos) << overflow;
    }

    TEST_F(TerrainTypes, TexturesMapLandTextureNamesToCodes)
    {
        Scene::ReadTerrainFile(R"({terrains {"mud" {pp "swamp"}} })");
        Scene::ReadTextureFile(R"({textures
            {"swamp/*" "swamp" "mud"}
            {"road_*" "road" "ground"}
            {"*" "ground" "ground"}
        })");
        EXPECT_EQ(Scene::TerritoryOfTexture("/texture/land/swamp/dark"), 0x0906);
        EXPECT_EQ(Scene::TerritoryOfTexture("/TEXTURE/Land/road_stone"), 0x0107);
        EXPECT_EQ(Scene::TerritoryOfTexture("/texture/land/grass"), 0x0101);
        EXPECT_EQ(Scene::TerritoryOfTexture("/texture/sky/grass"), 0) << "only land textures";
        EXPECT_EQ(Scene::TerritoryOfTexture("/texture/lan"), 0);

        struct Case
        {
            const char* text;
            const char* message;
        };
        for (const Case& c : {Case{R"({textures {"a" "lava" "lava"} })", "Undefined terrain PP type - lava"},
                              Case{R"({textures {"a" "road" "lava"} })", "Undefined terrain FX type - lava"}})
        {
            const std::string message = KvSceneTest::FatalMessage([&] { Scene::ReadTextureFile(c.text); });
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
        }
    }
}
