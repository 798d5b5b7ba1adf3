#include "actor/actor_debug_paint.h"

#include "actor/actor.h"
#include "actor/brain/brain.h"
#include "actor/damage/component.h"
#include "actor/pather/path_request.h"
#include "actor/pather/pather_profiles.h"
#include "entity/volume.h"
#include "actor/locomotion/chassis.h"
#include "scene/map_border.h"
#include "scene/scene_console.h"
#include "scene/scene_paint.h"

#include <strings.h>

namespace Actor
{
    namespace
    {
        const Scene::eConsoleRef v_targetClass("v_targetClass", 0);
        const Scene::eConsoleRef v_targetSelector("v_targetSelector", 0);
        const Scene::eConsoleRef v_forth("v_forth", 0);
        const Scene::eConsoleRef v_axisEntity("v_axisEntity", 0);
        const Scene::eConsoleRef v_returnPoint("v_returnPoint", 0);
        const Scene::eConsoleRef v_lookAtPoint("v_lookAtPoint", 0);
        const Scene::eConsoleRef v_components("v_components", 0);
        const Scene::eConsoleRef v_patherId("v_patherId", 0);
        const Scene::eConsoleRef v_moveMode("v_moveMode", 0);

        constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kLightOrange = 0xFFFF8000u;
        constexpr uint32_t kYellow = 0xFFFFFF00u;
        constexpr int32_t kLines = 33;
        constexpr int32_t kDebugLineMesh = 1;

        uint32_t ComponentStateColor(int32_t state)
        {
            switch (state)
            {
                case 0: return kGreen;
                case 1: return kYellow;
                case 2: return kRed;
                default: return kBlue;
            }
        }

        // The volumes of every component in the colour of its state. The transforms are refreshed on
        // copies: the simulation owns the volumes themselves and may be stepping meanwhile.
        void PaintComponents(Scene::ePaintContext& c, const eActor& a)
        {
            for (const eComponent& component : a.components.components)
                for (const Entity::eVolume& volume : a.volumes)
                {
                    const eTag* bound = a.BoundComponentName(volume);
                    if (!bound || strcasecmp(bound->Text(), component.Name().Text()) != 0 || !volume.HasBox())
                        continue;
                    Entity::eVolume refreshed(volume);
                    refreshed.owner = volume.owner;
                    refreshed.bone = volume.bone;
                    refreshed.UpdateWorld();
                    GenericVec3 corners[8];
                    refreshed.WorldCorners(corners);
                    Scene::PaintCornerEdges(c, corners, ComponentStateColor(component.state), kDebugLineMesh);
                }
        }

        GenericVec3 OnGround(float x, float y)
        {
            return {x, y, Scene::GroundHeightAt(x, y)};
        }

        std::string TargetLabel(const std::string& text)
        {
            return "<e(shadow)s(9)c(ff00ff)>" + text;
        }

    }

    void PaintActorDebug(Scene::ePaintContext& c, const eActor& a)
    {
        const GenericVec3 p = a.position;
        if (v_targetClass.Get() != 0)
            c.Text(p, TargetLabel(a.targetClass), 10);
        if (v_targetSelector.Get() != 0)
            c.Text(p, TargetLabel(a.targetSelector), 11);
        if (v_forth.Get() != 0 && (a.chassisState & eChassis::StateMoving) != 0)
        {
            const GenericVec2& heading = a.Chassis().heading;
            c.Line(p, {p.x + heading.x * 20.0f, p.y + heading.y * 20.0f, p.z}, kRed, kLines);
        }
        if (v_components.Get() != 0)
            PaintComponents(c, a);
        if (v_patherId.Get() != 0)
        {
            const ePathRequest request = ePathRequest::FromActor(a);
            c.Circle(p, request.Profile().radius, kYellow);
            c.Text(p, request.Profile().name, 8);
        }
        if (v_axisEntity.Get() != 0)
        {
            const float length = 3.0f * a.Radius();
            const uint32_t colors[3] = {kRed, kGreen, kBlue};
            for (int axis = 0; axis < 3; ++axis)
                c.Line(p, p + a.placement[axis] * length, colors[axis], kLines);
        }
        if (const eBrain* brain = a.Brain(); brain && v_moveMode.Get() != 0 && (a.actorState & eActor::OPERATABLE) != 0)
        {
            const uint32_t mode = brain->HoldMode();
            if (mode == eBrain::MOVE_ZONE)
                c.Circle(GenericVec3{brain->zonePoint[0], brain->zonePoint[1], p.z}, brain->holdZoneRadius, kYellow);
            else
            {
                const uint32_t color = mode == eBrain::MOVE_HOLD ? kRed : kGreen;
                c.Line(p - GenericVec3{5.0f, 0.0f, 0.0f}, p + GenericVec3{5.0f, 0.0f, 0.0f}, color, kLines);
                c.Line(p - GenericVec3{0.0f, 5.0f, 0.0f}, p + GenericVec3{0.0f, 5.0f, 0.0f}, color, kLines);
            }
        }
        if (const eBrain* brain = a.Brain())
        {
            if (v_returnPoint.Get() != 0 && (brain->flags & eBrain::FLAG_COME_BACK) != 0)
                c.Line(p, OnGround(brain->zonePoint[0], brain->zonePoint[1]), kLightOrange, kLines);
            if (v_lookAtPoint.Get() != 0 && (brain->flags & eBrain::FLAG_LOOK_POINT) != 0)
                c.Line(p, OnGround(brain->lookPoint[0], brain->lookPoint[1]), kLightOrange, kLines);
        }
    }

    namespace
    {
        const bool installed = Scene::InstallDebugPainter<eActor, &PaintActorDebug>(Scene::DebugPainters().actor);
    }
}
