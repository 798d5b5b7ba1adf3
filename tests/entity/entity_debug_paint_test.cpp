// A game entity's debug views: which console variable draws what, where and in which colour.

#include "entity/body_simulator.h"
#include "entity/entity_debug_paint.h"
#include "entity/skeleton.h"
#include "entity/game_entity.h"
#include "entity_test_support.h"
#include "scene/scene_paint.h"
#include "scene/scene_paint_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    struct eRecorder : Scene::ePaintContext
    {
        struct eLine
        {
            GenericVec3 a, b;
            uint32_t color;
            int32_t kind;
        };
        void Line(const GenericVec3& a, const GenericVec3& b, uint32_t color, int32_t primitive) override
        {
            lines.push_back({a, b, color, primitive});
        }
        void MeshLine(const GenericVec3& a, const GenericVec3& b, uint32_t color, int32_t mesh) override
        {
            meshLines.push_back({a, b, color, mesh});
        }
        void Box(const GenericVec3& centre, const GenericVec3& half, uint32_t color) override
        {
            boxes.push_back({centre - half, centre + half, color, 0});
        }
        void Text(const GenericVec3& at, const std::string& text, int32_t slot) override
        {
            texts.push_back(text);
            slots.push_back(slot);
            heights.push_back(at.z);
        }
        std::vector<eLine> lines, meshLines, boxes;
        std::vector<std::string> texts;
        std::vector<int32_t> slots;
        std::vector<float> heights;
    };

    class eDrifting : public eGameEntity
    {
    public:
        GenericVec3 KinematicVelocity() const override { return {1.0f, -2.0f, 0.0f}; }
    };

    class eBoxed : public eGameEntity
    {
    public:
        bool WorldBox(GenericVec3& centre, GenericVec3& half) const override
        {
            centre = {10.0f, 20.0f, 30.0f};
            half = {5.0f, 5.0f, 5.0f};
            return true;
        }
    };

    const char* const kViews[] = {"v_velocity", "v_tags", "v_entityNames", "v_colliderId", "v_pathInsideGrid",
                                  "v_boxEntity", "v_bodyCom", "v_boxView"};

    class GameEntityDebug : public ::testing::Test
    {
    protected:
        KvEntityTest::eConsoleIntsOff viewsOff{{std::begin(kViews), std::end(kViews)}};
    };

    TEST_F(GameEntityDebug, EachViewDrawsOnlyWhenItsVariableIsOn)
    {
        KvEntityTest::eHeld<eDrifting> e(eReferenced::New<eDrifting>());
        e->position = {100.0f, 50.0f, 10.0f};
        e->tags = eTags("crate wood", ' ');
        e->state |= eGameEntity::OBSTACLES_REGISTERED;
        eRecorder off;
        Scene::DebugPainters().gameEntity(off, *e);
        EXPECT_TRUE(off.lines.empty() && off.meshLines.empty() && off.texts.empty());

        for (const char* view : kViews)
            KvEntityTest::SetConsoleInt(view, 1);
        eRecorder c;
        Scene::DebugPainters().gameEntity(c, *e);
        ASSERT_EQ(c.lines.size(), 1u);
        EXPECT_EQ(c.lines[0].color, 0xFF0000FFu);
        EXPECT_FLOAT_EQ(c.lines[0].b.x, 130.0f) << "thirty times the velocity";
        EXPECT_FLOAT_EQ(c.lines[0].b.y, -10.0f);
        ASSERT_EQ(c.texts.size(), 3u);
        EXPECT_EQ(c.texts[0], "<c(00ff00)s(shadow)>crate\nwood");
        EXPECT_EQ(c.slots[0], 0);
        EXPECT_FLOAT_EQ(c.heights[0], 10.0f + e->Radius()) << "above the entity by its radius";
        EXPECT_EQ(c.texts[1].rfind("<c(ffffff)e(shadow)>", 0), 0u);
        EXPECT_EQ(c.slots[1], 2);
        EXPECT_EQ(c.slots[2], 4);
        ASSERT_EQ(c.meshLines.size(), 2u) << "a cross into the debug line mesh";
        EXPECT_EQ(c.meshLines[0].color, 0xFF00007Fu);
        EXPECT_FLOAT_EQ(c.meshLines[0].a.z, 13.0f);
        EXPECT_FLOAT_EQ(c.meshLines[0].b.x - c.meshLines[0].a.x, 20.0f);
    }

    TEST_F(GameEntityDebug, CarriedEntitiesShowNoColliderAndOtherEntitiesAreSkipped)
    {
        KvEntityTest::eHeld<eGameEntity> e(eReferenced::New<eGameEntity>());
        e->state |= eGameEntity::LINKED;
        KvEntityTest::SetConsoleInt("v_colliderId", 1);
        eRecorder c;
        Scene::DebugPainters().gameEntity(c, *e);
        EXPECT_TRUE(c.texts.empty());

        Scene::eRegisteredEntity plain;
        KvEntityTest::SetConsoleInt("v_entityNames", 1);
        Scene::DebugPainters().gameEntity(c, plain);
        EXPECT_TRUE(c.texts.empty()) << "not a game entity";
    }

    TEST_F(GameEntityDebug, BoxesAndTheBodyCentreGoIntoTheLineMeshOnlyForWhatHasThem)
    {
        KvEntityTest::eHeld<eBoxed> e(eReferenced::New<eBoxed>());
        KvEntityTest::SetConsoleInt("v_boxEntity", 1);
        KvEntityTest::SetConsoleInt("v_bodyCom", 1);
        eRecorder unspawned;
        Scene::DebugPainters().gameEntity(unspawned, *e);
        EXPECT_TRUE(unspawned.meshLines.empty()) << "neither spawned nor simulating";

        e->flags |= eEntity::SPAWNED;
        e->simulator = new eBodySimulator();
        e->simulator->body.SetPosition({1.0f, 2.0f, 3.0f});
        eRecorder c;
        Scene::DebugPainters().gameEntity(c, *e);
        ASSERT_EQ(c.meshLines.size(), 15u) << "twelve box edges, then three axes";
        GenericVec3 low{1e9f, 1e9f, 1e9f}, high{-1e9f, -1e9f, -1e9f};
        for (size_t i = 0; i < 12; ++i)
        {
            EXPECT_EQ(c.meshLines[i].color, 0xFFFFFFFFu);
            EXPECT_EQ(c.meshLines[i].kind, 1);
            for (const GenericVec3& p : {c.meshLines[i].a, c.meshLines[i].b})
            {
                low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
                high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
            }
        }
        // Half extents (max - min + 1) / 2 around the box's centre.
        EXPECT_FLOAT_EQ(low.x, 4.5f);
        EXPECT_FLOAT_EQ(high.x, 15.5f);
        EXPECT_FLOAT_EQ(low.z, 24.5f);
        EXPECT_FLOAT_EQ(high.y, 25.5f);
        const uint32_t axisColors[3] = {0xFFFFFF00u, 0xFFFF00FFu, 0xFF00FF00u};
        const float half = e->Radius() > 1.0f ? e->Radius() : 100.0f;
        for (int axis = 0; axis < 3; ++axis)
        {
            const auto& line = c.meshLines[12 + size_t(axis)];
            EXPECT_EQ(line.color, axisColors[axis]);
            const GenericVec3 mid = (line.a + line.b) * 0.5f;
            EXPECT_FLOAT_EQ(mid.x, 1.0f);
            EXPECT_FLOAT_EQ(mid.z, 3.0f);
            EXPECT_FLOAT_EQ(Length(line.b - line.a), 2.0f * half);
        }
    }

    TEST_F(GameEntityDebug, TheViewBoxesAreTheSkeletonsVisualAndShadowBoxes)
    {
        KvEntityTest::eHeld<eGameEntity> e(eReferenced::New<eGameEntity>());
        KvEntityTest::SetConsoleInt("v_boxView", 1);
        eRecorder none;
        Scene::DebugPainters().entity(none, *e);
        EXPECT_TRUE(none.boxes.empty()) << "no skeleton";

        KvEntityTest::eHeld<eSkeleton> skeleton(eReferenced::New<eSkeleton>());
        skeleton->visualBox = {{0, 0, 0}, {2, 4, 6}};
        skeleton->shadowBox = {{-1, -1, -1}, {1, 1, 1}};
        e->skeleton = skeleton.get();
        eRecorder c;
        Scene::DebugPainters().entity(c, *e);
        e->skeleton = nullptr;
        ASSERT_EQ(c.boxes.size(), 2u);
        EXPECT_EQ(c.boxes[0].color, 0xFFFF00FFu);
        EXPECT_FLOAT_EQ(c.boxes[0].b.z, 6.0f);
        EXPECT_EQ(c.boxes[1].color, 0xFF007F7Fu);
        EXPECT_FLOAT_EQ(c.boxes[1].a.x, -1.0f);
    }
}
