// An actor's debug views: target labels, the chassis heading and the placement axes.

#include "actor/actor.h"
#include "actor/actor_debug_paint.h"
#include "actor/brain/brain.h"
#include "actor/locomotion/chassis.h"
#include "entity/entity_test_support.h"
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
        };
        void Line(const GenericVec3& a, const GenericVec3& b, uint32_t color, int32_t) override { lines.push_back({a, b, color}); }
        void Text(const GenericVec3&, const std::string& text, int32_t slot) override
        {
            texts.push_back(text);
            slots.push_back(slot);
        }
        std::vector<eLine> lines;
        std::vector<std::string> texts;
        std::vector<int32_t> slots;
    };

    const char* const kViews[] = {"v_targetClass", "v_targetSelector", "v_forth", "v_axisEntity", "v_returnPoint", "v_lookAtPoint"};

    class ActorDebug : public ::testing::Test
    {
    protected:
        KvEntityTest::eConsoleIntsOff viewsOff{{std::begin(kViews), std::end(kViews)}};
    };

    TEST_F(ActorDebug, TargetLabelsHeadingAndAxes)
    {
        KvEntityTest::eHeld<eActor> a(eReferenced::New<eActor>());
        a->position = {10.0f, 20.0f, 0.0f};
        a->placement.o = a->position;
        a->targetClass = "infantry";
        a->targetSelector = "closest";
        for (const char* view : kViews)
            KvEntityTest::SetConsoleInt(view, 1);

        eRecorder still;
        Scene::DebugPainters().actor(still, *a);
        ASSERT_EQ(still.texts.size(), 2u);
        EXPECT_EQ(still.texts[0], "<e(shadow)s(9)c(ff00ff)>infantry");
        EXPECT_EQ(still.slots[0], 10);
        EXPECT_EQ(still.texts[1], "<e(shadow)s(9)c(ff00ff)>closest");
        EXPECT_EQ(still.slots[1], 11);
        ASSERT_EQ(still.lines.size(), 3u) << "no heading while the chassis stands";
        const uint32_t axisColors[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(still.lines[size_t(i)].color, axisColors[i]);
        EXPECT_FLOAT_EQ(still.lines[0].b.x - 10.0f, 3.0f * a->Radius());

        a->chassisState |= Actor::eChassis::StateMoving;
        eRecorder moving;
        Scene::DebugPainters().actor(moving, *a);
        ASSERT_EQ(moving.lines.size(), 4u);
        EXPECT_EQ(moving.lines[0].color, 0xFFFF0000u);
        EXPECT_FLOAT_EQ(moving.lines[0].b.x, 10.0f + 20.0f * a->Chassis().heading.x);
        EXPECT_FLOAT_EQ(moving.lines[0].b.z, 0.0f);
    }

    TEST_F(ActorDebug, TheBrainsReturnAndLookAtPointsOnlyWhileItHasThem)
    {
        KvEntityTest::eHeld<eActor> a(eReferenced::New<eActor>());
        a->position = {0.0f, 0.0f, 5.0f};
        a->SetBrain(eReferenced::New<Actor::eBrain>());
        Actor::eBrain& brain = *a->Brain();
        brain.zonePoint[0] = 300.0f;
        brain.zonePoint[1] = 40.0f;
        brain.lookPoint[0] = -60.0f;
        brain.lookPoint[1] = 80.0f;
        brain.lookPoint[2] = 900.0f;
        KvEntityTest::SetConsoleInt("v_returnPoint", 1);
        KvEntityTest::SetConsoleInt("v_lookAtPoint", 1);

        eRecorder none;
        Scene::DebugPainters().actor(none, *a);
        EXPECT_TRUE(none.lines.empty()) << "neither point is set";

        brain.flags |= Actor::eBrain::FLAG_COME_BACK | Actor::eBrain::FLAG_LOOK_POINT;
        eRecorder c;
        Scene::DebugPainters().actor(c, *a);
        ASSERT_EQ(c.lines.size(), 2u);
        EXPECT_EQ(c.lines[0].color, 0xFFFF8000u);
        EXPECT_FLOAT_EQ(c.lines[0].b.x, 300.0f);
        EXPECT_FLOAT_EQ(c.lines[0].b.z, 0.0f) << "on the ground, not at the actor's height";
        EXPECT_FLOAT_EQ(c.lines[1].b.y, 80.0f);
        EXPECT_FLOAT_EQ(c.lines[1].b.z, 0.0f) << "the look-at point's own height is not used";
    }
}
