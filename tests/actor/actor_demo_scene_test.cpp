// The demo village's rifleman is an actor: he spawns with his own "actor" brain and the "human"
// pather profile, and the mission's tags and his brain travel through a saved game and back.

#include "entity/demo_scene_fixture.h"

#include "actor/actor.h"
#include "actor/brain/brain.h"
#include "actor/locomotion/chassis_foot.h"
#include "base/quant_control.h"
#include "entity/colliders.h"
#include "entity/entity_material.h"
#include "entity/entity_spawn.h"
#include "entity/game_entity.h"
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
            eColliders::Load();
            Entity::LoadMaterials();
        }
        void TearDown() override
        {
            DemoScene::TearDown();
            ::ClearMaterials();
            eColliders::Clear();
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

    // A soldier under the player's hand who steps into a barrel is pushed out of it by the
    // pusher's profile: far enough that his body no longer overlaps the barrel, away from its
    // centre; a step on open ground is not pushed.
    TEST_F(ActorDemoScene, ASoldierSteppingIntoABarrelIsPushedOutOfIt)
    {
        ScenePath path;
        path.Parse("demo/village:m1");
        Scene::CreateSceneManager("default", true)->Load(path, false);
        Core::QuantControl().PushInQuant(true);
        eEntity* barrel = eEntitySpawnInfo().SetDefinition("/entity/props/barrel").SetPosition2D(120, 120).Spawn();
        eEntity* spawned = eEntitySpawnInfo().SetDefinition("/entity/humans/foot_soldier").SetPosition2D(60, 120).Spawn();
        Core::QuantControl().PopInQuant();
        ASSERT_NE(barrel, nullptr);
        // Until definitions name their obstacle kind, the barrel is made an obstacle by hand: one
        // kind that blocks every profile.
        ePatherObstacleKind crate;
        crate.name = "crate";
        crate.costs.assign(Pather::PatherProfileCount(), Pather::kBlockedCost);
        Pather::MutableObstacleKinds() = {crate};
        auto* body = static_cast<eGameEntity*>(barrel);
        body->obstacleId = 0;
        body->RebuildObstacleAreas(true);
        body->RegisterObstacles(true);
        auto* soldier = dynamic_cast<eActor*>(spawned);
        ASSERT_NE(soldier, nullptr);
        auto* foot = dynamic_cast<Actor::eChassisFoot*>(&soldier->Chassis());
        ASSERT_NE(foot, nullptr);
        foot->SetManual(1);

        const float radius = Pather::PatherProfileAt(Pather::FindPatherProfile("human_tpc")).radius;
        ASSERT_GT(radius, 0.0f);
        // The barrel is a box 12 units a side around (120, 120).
        struct Case
        {
            GenericVec2 step;
            bool pushed;
        };
        for (const Case c : {Case{{123, 121}, true}, Case{{117, 120}, true}, Case{{120, 125}, true}, Case{{60, 120}, false}})
        {
            const GenericVec2 push = foot->CollisionPushOut(c.step);
            const GenericVec2 out = c.step + push;
            if (!c.pushed)
            {
                EXPECT_EQ(push.x, 0.0f);
                EXPECT_EQ(push.y, 0.0f);
                continue;
            }
            // Out along the axis the step was nearest to leaving by.
            const float dx = std::fabs(out.x - 120.0f), dy = std::fabs(out.y - 120.0f);
            EXPECT_GE(std::max(dx, dy), 6.0f + radius - 0.05f) << c.step.x << ' ' << c.step.y << " -> " << out.x << ' ' << out.y;
            EXPECT_GT((out.x - 120.0f) * (c.step.x - 120.0f) + (out.y - 120.0f) * (c.step.y - 120.0f), 0.0f) << "away from the centre";
        }
    }
}
