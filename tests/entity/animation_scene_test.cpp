// Animations inside the synchronised step: looping movement sequences with variants drawn on the
// entities' generators move their entities on the scene's animation phase, and the synchronised
// state is the same after every step on every run, on "quant" alone or with workers, shuffled.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "anm_builder.h"
#include "base/quant_control.h"
#include "entity/animation.h"
#include "entity/entity.h"
#include "entity/entity_scene.h"
#include "entity/entity_spawn.h"
#include "entity_test_support.h"
#include "scene/scene.h"
#include "scene/scene_services.h"
#include "scene/scene_variables.h"
#include "support/scene_step.h"
#include "text/randomizer.h"

namespace
{
    // A stride: the placement bone walks along x, turning a little, over five frames.
    std::string Stride(float length, float turn)
    {
        KvAnmTest::eAnm a;
        a.Header(5, {"placement", "body"});
        for (int32_t f = 0; f < 5; ++f)
            a.Tag("FRMN").I32(f).Tag("BONE").I32(0).Matrix(turn * float(f), length * float(f), 0, 0).Tag("BONE").I32(1).Matrix(
                0.0f, 0, 0, float(f % 2));
        return a.bytes;
    }

    class AnimationScene : public KvEntityTest::eEntityFixture
    {
    protected:
        void SetUp() override
        {
            eEntityFixture::SetUp();
            Scene::ClearServiceHooks();
            Entity::InstallSceneServices();
            data.Resource("anim/walk/long.anm", Stride(10.0f, 0.05f));
            data.Resource("anim/walk/short.anm", Stride(6.0f, -0.1f));
            Define("units/walker.def",
                   "{game_entity {Skeleton {Animation {sequence \"walk\" {file \"/anim/walk\"} {movement}}}"
                   " {Bone {Name \"frame\"} {Bone {Name \"placement\"} {Bone {Name \"body\"}}}}} {Constrain none}}");
            ShipLevelOfDetailSets();
        }
        void TearDown() override
        {
            Scene::ClearServiceHooks();
            TerrainServices() = {};
            eEntityFixture::TearDown();
        }

        static std::vector<uint32_t> Run(int32_t workers, bool shuffle, int32_t steps, std::vector<uint32_t>* variants = nullptr)
        {
            KvTest::ResetSimulation(workers, shuffle, 99);

            Scene::eScene* scene = KvTest::CreateCurrentScene();
            Core::QuantControl().PushInQuant(true);
            for (int32_t k = 0; k < 10; ++k)
            {
                eEntitySpawnInfo request;
                request.SetDefinition("walker").SetPosition2D(float(k * 40), float(k * 25)).SetDirection({1, 0, 0});
                eEntity* entity = request.Spawn();
                EXPECT_NE(entity, nullptr);
                if (!entity)
                    continue;
                Bone::eAnimator* walk =
                    entity->Animations().Command(eTag("walk"), ANM_START | ANM_LOOP, 1.0f + 0.25f * float(k % 3), 0, ANM_ANY_VARIANT);
                EXPECT_NE(walk, nullptr);
                if (walk && variants)
                    variants->push_back(walk->Variant());
            }
            Core::QuantControl().PopInQuant();
            scene->SceneInit();

            std::vector<uint32_t> crcs;
            for (int32_t s = 0; s < steps; ++s)
            {
                KvTest::StepScene();
                crcs.push_back(KvTest::SyncedSceneCrc());
            }
            EXPECT_GT(AnimationQuantListSize(), 0u);
            scene->SceneDestroy();
            EXPECT_EQ(AnimationQuantListSize(), 0u) << "the list lives for one battle";
            Scene::SetCurrentScene(nullptr);
            scene->Release();
            Scene::dev_maxClientQuantThreads = 0;
            Scene::dev_shuffleQuantTasks = 0;
            return crcs;
        }
    };

TEST_F(AnimationScene, MovementSequencesGiveTheSameSynchronisedStateOnEveryRun)
{
    std::vector<uint32_t> variants;
    const std::vector<uint32_t> serial = Run(0, false, 24, &variants);
    ASSERT_EQ(serial.size(), 24u);
    EXPECT_NE(serial[3], serial[4]) << "the walkers move the synchronised placements";
    ASSERT_EQ(variants.size(), 10u);
    EXPECT_NE(std::count(variants.begin(), variants.end(), 0u), 10) << "both variants are drawn";
    EXPECT_NE(std::count(variants.begin(), variants.end(), 1u), 10);
    EXPECT_EQ(Run(0, false, 24), serial);
    EXPECT_EQ(Run(4, false, 24), serial);
    EXPECT_EQ(Run(4, true, 24), serial);
}
}
