// A game entity's debug views: which console variable draws what, where and in which colour.

#include "entity/entity_debug_paint.h"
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
        void Text(const GenericVec3& at, const std::string& text, int32_t slot) override
        {
            texts.push_back(text);
            slots.push_back(slot);
            heights.push_back(at.z);
        }
        std::vector<eLine> lines, meshLines;
        std::vector<std::string> texts;
        std::vector<int32_t> slots;
        std::vector<float> heights;
    };

    class eDrifting : public eGameEntity
    {
    public:
        GenericVec3 KinematicVelocity() const override { return {1.0f, -2.0f, 0.0f}; }
    };

    const char* const kViews[] = {"v_velocity", "v_tags", "v_entityNames", "v_colliderId", "v_pathInsideGrid"};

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
}
