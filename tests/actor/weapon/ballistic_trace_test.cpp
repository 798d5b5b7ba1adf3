#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "actor/weapon/ballistic_trace.h"
#include "scene/clippers.h"
#include "scene/scene_trace.h"
#include "support/flat_ground.h"

namespace
{
    // Flat ground at height 0 inside a world box of 100,000 units.
    class BallisticTrace : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            saved = Scene::Clippers().common.world;
            KvTest::InstallFlatGround(50000.0f);
        }
        void TearDown() override
        {
            Scene::Clippers().common.world.min = saved.min;
            Scene::Clippers().common.world.max = saved.max;
            Scene::ResetTraceWorld();
        }
        static void SetWorld(float half) { KvTest::InstallFlatGround(half); }

        Box2 saved;
    };

    TEST_F(BallisticTrace, ArcLandsOnTheGroundWithFewerQueriesThanFixedChords)
    {
        std::vector<Scene::eSceneRayHit> hits;
        std::vector<GenericVec3> path;
        eBallisticTrace trace(nullptr, &hits, {0.0f, 0.0f, 10.0f}, {1.0f, 0.0f, 0.2f});
        trace.path = &path;
        trace.Run();
        ASSERT_EQ(hits.size(), 1u);
        const float g = trace.gravity;
        const float landing = (0.2f + std::sqrt(0.04f + 2.0f * g * 10.0f)) / g;
        EXPECT_EQ(hits[0].kind, Scene::HIT_TERRAIN);
        EXPECT_NEAR(hits[0].point.x, landing, 2.0f);
        EXPECT_NEAR(hits[0].point.z, 0.0f, 1e-3f);
        EXPECT_EQ(hits[0].normal.z, 1.0f);
        EXPECT_EQ(hits[0].second.z, -1.0f);
        EXPECT_GT(hits[0].distance, landing);
        EXPECT_LT(hits[0].distance, landing * 1.05f);
        EXPECT_EQ(path.back().x, hits[0].point.x);
        EXPECT_LT(trace.queries, int32_t(landing / 20.0f) / 2);
    }

    TEST_F(BallisticTrace, EndsWithoutHitsForVerticalLaunchesCollapsedStepsAndTheWorldEdge)
    {
        std::vector<Scene::eSceneRayHit> hits{Scene::eSceneRayHit{}};
        std::vector<GenericVec3> path;
        eBallisticTrace vertical(nullptr, &hits, {0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 1.0f});
        vertical.path = &path;
        vertical.Run();
        EXPECT_TRUE(hits.empty());
        EXPECT_TRUE(path.empty());

        eBallisticTrace bent(nullptr, &hits, {0.0f, 0.0f, 100.0f}, {1.0f, 0.0f, 0.0f});
        bent.tolerance = 1e-12f;
        bent.Run();
        // 20, 10, 5 and 2 quants are traced; the step of 1 is not.
        EXPECT_TRUE(hits.empty());
        EXPECT_EQ(bent.queries, 3);
        EXPECT_EQ(bent.stepTime, 1);

        SetWorld(300.0f);
        eBallisticTrace far(nullptr, &hits, {0.0f, 0.0f, 100.0f}, {2.0f, 0.0f, 0.5f});
        far.Run();
        EXPECT_TRUE(hits.empty());
        EXPECT_NEAR(far.current.x, 300.0f, 1e-3f);
    }

    TEST_F(BallisticTrace, FlagsReplaceWithQueryBitsAndAddOtherwise)
    {
        eBallisticTrace trace(nullptr, nullptr, {}, {1.0f, 0.0f, 0.0f});
        trace.SetFlags(eBallisticTrace::COLLECT_ALL);
        EXPECT_EQ(trace.flags, eBallisticTrace::kDefaultFlags | eBallisticTrace::COLLECT_ALL);
        trace.SetFlags(0x1);
        EXPECT_EQ(trace.flags, 0x1u);
        // The offset moves points to the right of the flight and across it.
        trace.offset[0] = 2.0f;
        const GenericVec3 p = trace.PointAt(0.0f);
        EXPECT_NEAR(p.y, -2.0f, 1e-5f);
    }
}
