#include "scene/territory.h"
#include "scene/terrain_type.h"

#include <gtest/gtest.h>

#include <vector>

namespace KvTerritoryTest
{
    using Scene::eHeightmap;
    using Scene::HeightCell;

    // A land extender that stamps a flat square of its own.
    class eSquare : public Scene::eLandExtender
    {
    public:
        eSquare(int cells, int height, uint16_t code, float x, float y) : position{x, y, 0}
        {
            source.Resize(0, 0, cells, cells, 0, 0, false);
            for (HeightCell& cell : source.Level(0).grid.cells)
                cell = HeightCell{int16_t(height), code};
        }
        bool ApplyTo(eHeightmap& heightmap, const int* clip) override
        {
            const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            return heightmap.Stamp(source, position, identity, clip);
        }
        void Bounds(int (&rect)[4]) const override
        {
            rect[0] = int(position.x);
            rect[1] = int(position.y);
            rect[2] = int(position.x) + source.extentX;
            rect[3] = int(position.y) + source.extentY;
        }

        eHeightmap source;
        GenericVec3 position;
    };

    class Territory : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            Scene::ClearTerrainTypes();
            Scene::LoadBuiltInTerrainTypes();
            Scene::CreateSceneTerrain();
            Scene::SceneTerrain()->waterLevel = 10;
            Scene::PlannerHooks().queuePatch = [this](eHeightmap::ePatchRef patch) { patches.push_back(patch); };
        }
        void TearDown() override
        {
            Scene::PlannerHooks() = {};
            Scene::ReleaseSceneTerrain();
            Scene::ClearTerrainTypes();
        }

        std::vector<eHeightmap::ePatchRef> patches;
    };

    TEST_F(Territory, WaterCodesFollowDepthAndLevel)
    {
        struct Case
        {
            float ground;
            Scene::TerritoryCode code;
        };
        for (Case c : {Case{-200, 0x0605}, Case{-90, 0x0504}, Case{-5, 0x0504}, Case{-4, 0x0403}, Case{9, 0x0403}, Case{10, 0}})
            EXPECT_EQ(Scene::WaterCodeForDepth(c.ground), c.code) << c.ground;
        EXPECT_EQ(Scene::TerritoryAt(0, 0), 0) << "no ground yet";
        EXPECT_EQ(Scene::TerritoryAt3D({0, 0, 5}, 0), 0x0200) << "without ground, 5 above 0 is air";
    }

    TEST_F(Territory, WaterCellsAnswerByTheWaterLevel)
    {
        eSquare river(10, 0, uint16_t(4 | (5 << 4)), 0, 0);
        Scene::SceneTerrain()->AddLandExtender(&river);
        EXPECT_EQ(Scene::TerritoryAt(12, 12), 0x0403) << "a bed 10 below the level is shallow water";
        EXPECT_FALSE(patches.empty()) << "the planner's mirror hears of the change";

        GenericVec3 surface{12, 12, -50};
        EXPECT_TRUE(Scene::SceneTerrain()->WaterSurfaceAt(surface));
        EXPECT_FLOAT_EQ(surface.z, 10);

        EXPECT_EQ(Scene::TerritoryAt3D({12, 12, 11}, 0), 0x0403) << "1 above the level still touches the water";
        EXPECT_EQ(Scene::TerritoryAt3D({12, 12, -1}, 0), 0x0303) << "11 below is under water";
        EXPECT_EQ(Scene::TerritoryAt3D({12, 12, 12}, 0.5f), 0x0200) << "a margin below 1 counts as 1";
        EXPECT_EQ(Scene::TerritoryAt3D({12, 12, 12}, 15), 0x0403) << "within a wide margin the cell answers";

        Scene::SceneTerrain()->waterLevel = -5;
        EXPECT_EQ(Scene::TerritoryAt(12, 12), 0) << "a water cell above the level is dry";
        GenericVec3 dry{12, 12, 0};
        EXPECT_FALSE(Scene::SceneTerrain()->WaterSurfaceAt(dry));
        EXPECT_EQ(Scene::TerritoryAt3D({12, 12, 3}, 0), 0x0200);
        EXPECT_EQ(Scene::TerritoryAt3D({12, 12, 0.5f}, 0), 0);
    }

    TEST_F(Territory, AStampThatLiftsARiverBedToTheLevelMakesGround)
    {
        eSquare river(10, 0, uint16_t(4 | (5 << 4)), 0, 0);
        eSquare bank(3, 10, 0, 20, 20);
        Scene::SceneTerrain()->AddLandExtender(&river);
        Scene::SceneTerrain()->AddLandExtender(&bank);
        EXPECT_EQ(Scene::TerritoryAt(27, 27), 0x0101);
        EXPECT_EQ(Scene::TerritoryAt(42, 42), 0x0403) << "outside the bank the river stays";
        const float* rect = Scene::SceneTerrain()->worldRect;
        EXPECT_EQ(rect[0], 0);
        EXPECT_EQ(rect[2], 50);
    }

    TEST_F(Territory, RemovingTheOnlyExtenderOfARegionLeavesHoles)
    {
        eSquare field(10, 0, 0x0011, 0, 0);
        eSquare hill(3, 20, 0x0011, 60, 60);
        Scene::eTerritory& terrain = *Scene::SceneTerrain();
        terrain.AddLandExtender(&field);
        terrain.AddLandExtender(&hill);
        ASSERT_EQ(terrain.Heightmap().Level(0).grid.At(13, 13).height, 20);
        terrain.RemoveLandExtender(&hill);
        EXPECT_EQ(terrain.Heightmap().Level(0).grid.At(13, 13).height, -1000);
        EXPECT_EQ(terrain.Heightmap().Level(0).grid.At(3, 3).height, 0);
        EXPECT_EQ(terrain.Extenders().size(), 1u);

        terrain.Reset();
        EXPECT_EQ(terrain.Extenders().size(), 1u) << "a reset applies the recorded extenders again";
        EXPECT_EQ(terrain.Heightmap().Width(), 10);
    }
}
