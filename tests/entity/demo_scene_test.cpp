// The demo village loaded by the scene manager with the entity model installed: its Entity blocks
// become entities, they step with the scene, and a saved scene reads back and saves the same.

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/debug_print.h"
#include "base/engine_init.h"
#include "entity/entity.h"
#include "entity/entity_raw.h"
#include "entity/entity_scene.h"
#include "entity/game_entity.h"
#include "entity/skeleton.h"
#include "entity/view_pyramid.h"
#include "io/io_init.h"
#include "io/mount.h"
#include "io/repository.h"
#include "scene/registrator.h"
#include "scene/scene_files.h"
#include "scene/scene_manager.h"
#include "scene/scene_players.h"
#include "scene/scene_test_support.h"
#include "scene/terrain_type.h"
#include "scene/territory.h"
#include "support/temp_tree.h"

#include "entity/demo_scene_fixture.h"

namespace
{
using KvEntityTest::DemoScene;

TEST_F(DemoScene, VillageEntitiesAreRealEntitiesOnTheGround)
{
    // The map alone: the mission's rifleman is an actor, which this level does not know (the actor
    // tests load the whole village).
    ScenePath path;
    path.Parse("demo/village");
    Scene::CreateSceneManager("default", true)->Load(path, false);

    auto* barn = dynamic_cast<eEntity*>(Scene::FindRegisteredEntity(0x10));
    ASSERT_NE(barn, nullptr);
    EXPECT_EQ(DescribeEntity(barn), "barn{16 gameentity}");
    EXPECT_TRUE(barn->HasFlag(eEntity::SPAWNED));
    EXPECT_EQ(barn->placement.o.x, 40.0f);
    auto* oak = dynamic_cast<eEntity*>(Scene::FindRegisteredEntity(0x11));
    ASSERT_NE(oak, nullptr);
    EXPECT_NEAR(oak->Scale(), 1.25f, 1e-6f);
    // The oak stands on the ground of the village's heightmap (mode "ground", no height given).
    EXPECT_FLOAT_EQ(oak->placement.o.z, Scene::SceneTerrain()->Heightmap().HeightAt(80, 20));
    EXPECT_TRUE(SpatialPyramid::ViewPyramid().IsBuilt());

    eBone* door = barn->skeleton->FindBone(eTag("door"));
    ASSERT_NE(door, nullptr);
    for (int i = 0; i < 3; ++i)
        Step();
    // The barn's door swings by its autostart sequence on the scene's animation phase.
    EXPECT_GT(door->localF.x.y, 0.01f);
    EXPECT_FLOAT_EQ(door->localF.o.x, 120.0f);
    ASSERT_TRUE(Scene::SaveStateTo(eResourceName("@saves/first/")));
    const std::string map = ReadFile(tree.User() / "saves" / "first" / "map.scn");
    EXPECT_NE(map.find("{Entity \"/entity/building/barn\" 0x10 {Position 40 60 0}"), std::string::npos) << map;

    Scene::SceneManager()->saveFolder = eResourceName("@saves/first/");
    Scene::LoadSavedGame();
    ASSERT_NE(dynamic_cast<eEntity*>(Scene::FindRegisteredEntity(0x10)), nullptr);
    ASSERT_TRUE(Scene::SaveStateTo(eResourceName("@saves/second")));
    for (const char* file : {"map.scn", "mission.scn", "game.scn"})
        EXPECT_EQ(ReadFile(tree.User() / "saves" / "second" / file), ReadFile(tree.User() / "saves" / "first" / file)) << file;
}
}

namespace
{
// A map naming a definition that does not exist still loads: that block is dropped with a warning
// and the blocks after it are read as usual.
TEST_F(DemoScene, AnUnknownDefinitionDropsOnlyItsOwnBlock)
{
    const auto file = tree.Write("user/odd/map", "{map {Entity \"/entity/missing/ghost\" 0x20 {position 1 2 0}}\n"
                                                 "{Entity \"/entity/building/barn\" 0x21 {position 5 6 0}}}");
    IO::Repository::AddPath(eResourceName(file.string()), IO::Repository::MakeKey(eResourceName("@odd/map")));
    Scene::eManager* manager = Scene::CreateSceneManager("default", true);
    Scene::SceneLoadRequest request;
    request.mapFile = eResourceName("@odd/map");
    Debug::eOutputCapture capture;
    ASSERT_TRUE(manager->LoadScene(&request)) << capture.Text();
    EXPECT_EQ(Scene::FindRegisteredEntity(0x20), nullptr);
    auto* barn = dynamic_cast<eEntity*>(Scene::FindRegisteredEntity(0x21));
    ASSERT_NE(barn, nullptr);
    EXPECT_EQ(barn->placement.o.x, 5.0f);
    const std::string text = capture.Text();
    const size_t warned = text.find("can't spawn entity /entity/missing/ghost");
    EXPECT_NE(warned, std::string::npos) << text;
    EXPECT_EQ(text.find("can't spawn entity", warned + 1), std::string::npos) << "one warning";
}
}

namespace
{
// Takes every id of the map range just before the map file is read.
class eMapRangeFiller : public eEventable
{
public:
    eMapRangeFiller() { Subscribe(4119); }
    ~eMapRangeFiller() override { Subscribe(4119, false); }
    void OnEvent(eEvent&) override
    {
        if (filled)
            return;
        filled = true;
        for (int i = 0; i < 32767; ++i)
            Scene::EntityRegistrator().Allocate(0);
    }
    bool filled = false;
};

// A real entity read when its id range is full: the file is refused, the entity goes with the scene.
TEST_F(DemoScene, AFullIdRangeRefusesTheFileAndLetsTheEntityGo)
{
    const auto file = tree.Write("user/full/map", "{map {Entity \"/entity/building/barn\" {position 5 6 0}}}");
    IO::Repository::AddPath(eResourceName(file.string()), IO::Repository::MakeKey(eResourceName("@full/map")));
    Scene::eManager* manager = Scene::CreateSceneManager("default", true);
    Scene::SceneLoadRequest request;
    request.mapFile = eResourceName("@full/map");
    {
        eMapRangeFiller filler;
        Debug::eOutputCapture capture;
        EXPECT_FALSE(manager->LoadScene(&request));
        EXPECT_NE(capture.Text().find("No free id left in range 0 (origin \"map\")"), std::string::npos) << capture.Text();
    }
    EXPECT_EQ(LoadedSceneEntityCount(), 0u);
    ASSERT_TRUE(manager->LoadScene(&request)) << "the next scene starts from fresh ranges";
    EXPECT_NE(Scene::FindRegisteredEntity(0), nullptr);
}
}
