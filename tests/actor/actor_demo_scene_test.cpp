// The demo village's rifleman is an actor: he spawns with his own "actor" brain and the "human"
// pather profile, and the mission's tags and his brain travel through a saved game and back.

#include "entity/demo_scene_fixture.h"

#include "actor/actor.h"
#include "actor/brain/brain.h"
#include "actor/pather/pather_profiles.h"
#include "actor/pather/pather_services.h"
#include "scene/registrator.h"
#include "scene/scene_services.h"

namespace
{
    class ActorDemoScene : public KvEntityTest::DemoScene
    {
    protected:
        void SetUp() override
        {
            DemoScene::SetUp();
            Pather::InstallPatherServices();
        }
        void TearDown() override
        {
            DemoScene::TearDown();
            Scene::ClearServiceHooks();
            Pather::ClearPatherTables();
        }
    };

    TEST_F(ActorDemoScene, TheRiflemanSpawnsWithHisBrainAndProfileAndKeepsThemThroughASave)
    {
        ScenePath path;
        path.Parse("demo/village:m1");
        Scene::CreateSceneManager("default", true)->Load(path, false);
        auto* rifleman = dynamic_cast<eActor*>(Scene::FindRegisteredEntity(0x8000));
        ASSERT_NE(rifleman, nullptr);
        ASSERT_NE(rifleman->Brain(), nullptr);
        EXPECT_STREQ(rifleman->Brain()->ClassName(), "actor");
        EXPECT_EQ(rifleman->Brain()->owner, rifleman);
        ASSERT_NE(Pather::PatherProfileCount(), 0u);
        EXPECT_EQ(rifleman->PatherId(), Pather::FindPatherProfile("human"));
        EXPECT_TRUE(rifleman->tags.Contains(eTag("squad_a")));
        EXPECT_TRUE(rifleman->tags.Contains(eTag("scouts")));

        ASSERT_TRUE(Scene::SaveStateTo(eResourceName("@saves/first/")));
        const std::string mission = ReadFile(tree.User() / "saves" / "first" / "mission.scn");
        EXPECT_NE(mission.find("{Tags \"squad_a\" \"scouts\" 0x8000}"), std::string::npos) << mission;
        Scene::SceneManager()->saveFolder = eResourceName("@saves/first/");
        Scene::LoadSavedGame();
        auto* loaded = dynamic_cast<eActor*>(Scene::FindRegisteredEntity(0x8000));
        ASSERT_NE(loaded, nullptr);
        ASSERT_NE(loaded->Brain(), nullptr);
        ASSERT_TRUE(Scene::SaveStateTo(eResourceName("@saves/second")));
        for (const char* file : {"map.scn", "mission.scn", "game.scn"})
            EXPECT_EQ(ReadFile(tree.User() / "saves" / "second" / file), ReadFile(tree.User() / "saves" / "first" / file)) << file;
    }
}
