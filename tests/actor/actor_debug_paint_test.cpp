// An actor's debug views: target labels, the chassis heading and the placement axes.

#include "actor/actor.h"
#include "actor/actor_debug_paint.h"
#include "actor/brain/brain.h"
#include "actor/damage/component.h"
#include "actor/pather/path_request.h"
#include "actor/pather/pather_profiles.h"
#include "entity/volume.h"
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
        void MeshLine(const GenericVec3& a, const GenericVec3& b, uint32_t color, int32_t mesh) override
        {
            meshLines.push_back({a, b, color});
            meshes.push_back(mesh);
        }
        void Circle(const GenericVec3& centre, float radius, uint32_t color) override
        {
            circles.push_back({centre, GenericVec3{radius, 0.0f, 0.0f}, color});
        }
        void Text(const GenericVec3&, const std::string& text, int32_t slot) override
        {
            texts.push_back(text);
            slots.push_back(slot);
        }
        std::vector<eLine> lines, meshLines, circles;
        std::vector<int32_t> meshes;
        std::vector<std::string> texts;
        std::vector<int32_t> slots;
    };

    const char* const kViews[] = {"v_targetClass", "v_targetSelector", "v_forth", "v_axisEntity", "v_returnPoint", "v_lookAtPoint",
                                  "v_components", "v_patherId", "v_moveMode"};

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
        for (const char* view : {"v_targetClass", "v_targetSelector", "v_forth", "v_axisEntity", "v_returnPoint", "v_lookAtPoint"})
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

    TEST_F(ActorDebug, ComponentVolumesInTheirStateColoursAndThePatherCircle)
    {
        KvEntityTest::eHeld<eActor> a(eReferenced::New<eActor>());
        a->position = {100.0f, 0.0f, 0.0f};
        a->placement.o = a->position;
        a->components.components.resize(2);
        Actor::AddComponent(a->components.components[0], eTag("engine"));
        Actor::AddComponent(a->components.components[1], eTag("turret"));
        a->components.components[1].state = 2;
        for (const char* name : {"engine", "turret", "hull"})
        {
            Entity::eVolume& volume = a->volumes.Add(new Entity::eVolume(eTag(name)));
            volume.owner = a.get();
            volume.SetBox({2.0f, 2.0f, 2.0f});
        }
        // Stale world transforms: the painter refreshes its own copies and leaves these alone.
        for (Entity::eVolume& volume : a->volumes)
            volume.transform.forward.o = {-500.0f, 0.0f, 0.0f};
        KvEntityTest::SetConsoleInt("v_components", 1);
        eRecorder c;
        Scene::DebugPainters().actor(c, *a);
        ASSERT_EQ(c.meshLines.size(), 24u) << "the unbound hull is not drawn";
        for (size_t i = 0; i < 24; ++i)
        {
            EXPECT_EQ(c.meshLines[i].color, i < 12 ? 0xFF00FF00u : 0xFFFF0000u);
            EXPECT_EQ(c.meshes[i], 1);
            EXPECT_NEAR(c.meshLines[i].a.x, 100.0f, 1.0f) << "at the actor, not at the stale transform";
        }
        EXPECT_EQ(a->volumes[0].World().o.x, -500.0f);

        KvEntityTest::SetConsoleInt("v_components", 0);
        KvEntityTest::SetConsoleInt("v_patherId", 1);
        eRecorder pather;
        Scene::DebugPainters().actor(pather, *a);
        const ePathRequest request = ePathRequest::FromActor(*a);
        ASSERT_EQ(pather.circles.size(), 1u);
        EXPECT_EQ(pather.circles[0].color, 0xFFFFFF00u);
        EXPECT_FLOAT_EQ(pather.circles[0].b.x, request.Profile().radius);
        ASSERT_EQ(pather.texts.size(), 1u);
        EXPECT_EQ(pather.texts[0], request.Profile().name);
        EXPECT_EQ(pather.slots[0], 8);
    }

    TEST_F(ActorDebug, TheMoveModeShowsTheZoneCircleOrAHoldOrFreeCross)
    {
        KvEntityTest::eHeld<eActor> a(eReferenced::New<eActor>());
        a->position = {40.0f, 60.0f, 2.0f};
        a->SetBrain(eReferenced::New<Actor::eBrain>());
        KvEntityTest::SetConsoleInt("v_moveMode", 1);
        eRecorder inoperable;
        Scene::DebugPainters().actor(inoperable, *a);
        EXPECT_TRUE(inoperable.lines.empty() && inoperable.circles.empty());

        a->actorState |= eActor::OPERATABLE;
        struct Case
        {
            uint32_t mode;
            uint32_t color;
        };
        for (const Case& k : {Case{Actor::eBrain::MOVE_FREE, 0xFF00FF00u}, Case{Actor::eBrain::MOVE_HOLD, 0xFFFF0000u}})
        {
            a->Brain()->SetHoldMode(k.mode);
            eRecorder c;
            Scene::DebugPainters().actor(c, *a);
            ASSERT_EQ(c.lines.size(), 2u) << k.mode;
            EXPECT_EQ(c.lines[0].color, k.color);
            EXPECT_FLOAT_EQ(c.lines[0].a.x, 35.0f);
            EXPECT_FLOAT_EQ(c.lines[1].b.y, 65.0f);
            EXPECT_TRUE(c.circles.empty());
        }
        a->Brain()->SetHoldMode(Actor::eBrain::MOVE_ZONE);
        a->Brain()->zonePoint[0] = 100.0f;
        a->Brain()->zonePoint[1] = 200.0f;
        a->Brain()->holdZoneRadius = 140.0f;
        eRecorder zone;
        Scene::DebugPainters().actor(zone, *a);
        EXPECT_TRUE(zone.lines.empty());
        ASSERT_EQ(zone.circles.size(), 1u);
        EXPECT_EQ(zone.circles[0].color, 0xFFFFFF00u);
        EXPECT_FLOAT_EQ(zone.circles[0].a.x, 100.0f);
        EXPECT_FLOAT_EQ(zone.circles[0].a.y, 200.0f);
        EXPECT_FLOAT_EQ(zone.circles[0].b.x, 140.0f);
    }
}
