#include "entity/entity_debug_paint.h"

#include "entity/body_simulator.h"
#include "entity/colliders.h"
#include "entity/game_entity.h"
#include "entity/skeleton.h"
#include "mod/mod.h"
#include "scene/scene_console.h"
#include "scene/scene_paint.h"

namespace Entity
{
    namespace
    {
        const Scene::eConsoleRef v_velocity("v_velocity", 0);
        const Scene::eConsoleRef v_tags("v_tags", 0);
        const Scene::eConsoleRef v_entityNames("v_entityNames", 0);
        const Scene::eConsoleRef v_colliderId("v_colliderId", 0);
        const Scene::eConsoleRef v_pathInsideGrid("v_pathInsideGrid", 0);
        const Scene::eConsoleRef v_boxView("v_boxView", 0);
        const Scene::eConsoleRef v_oldResources("v_oldResources", 1);
        const Scene::eConsoleRef v_boxEntity("v_boxEntity", 0);
        const Scene::eConsoleRef v_bodyCom("v_bodyCom", 0);

        constexpr uint32_t kBlue = 0xFF0000FFu, kDarkBlue = 0xFF00007Fu, kMagenta = 0xFFFF00FFu, kTeal = 0xFF007F7Fu;
        constexpr uint32_t kWhite = 0xFFFFFFFFu, kYellow = 0xFFFFFF00u, kGreen = 0xFF00FF00u;
        constexpr int32_t kModLocation = 3;
        constexpr int32_t kLines = 33;
        constexpr int32_t kDebugLineMesh = 1;

        // Labels stand above the entity by its bounding sphere.
        GenericVec3 Above(const eGameEntity& e)
        {
            GenericVec3 p = e.position;
            p.z += e.Radius();
            return p;
        }

    }

    void PaintEntityDebug(Scene::ePaintContext& c, const eEntity& e)
    {
        if (v_boxView.Get() != 0 && e.skeleton)
        {
            const Box3 boxes[2] = {e.skeleton->visualBox, e.skeleton->shadowBox};
            const uint32_t colors[2] = {kMagenta, kTeal};
            for (int i = 0; i < 2; ++i)
                if (boxes[i].min.x <= boxes[i].max.x)
                    c.Box(boxes[i].Center(), boxes[i].HalfSize(), colors[i]);
        }
        if (v_oldResources.Get() == 2 && !e.resourceId.empty() && Mod::LocationKind(e.resourceId) == kModLocation)
            c.Text(e.position, "<c(ffffff)e(shadow)>" + EntityNameOrNull(&e), 0);
    }

    void PaintGameEntityDebug(Scene::ePaintContext& c, const eGameEntity& e)
    {
        const GenericVec3 p = e.position;
        if (v_velocity.Get() != 0)
            c.Line(p, p + e.Velocity() * 30.0f, kBlue, kLines);
        if (v_tags.Get() != 0 && !e.tags.empty())
            c.Text(Above(e), "<c(00ff00)s(shadow)>" + e.tags.ToString('\n'), 0);
        if (v_entityNames.Get() != 0)
            c.Text(Above(e), "<c(ffffff)e(shadow)>" + EntityNameOrNull(&e), 2);
        if (v_colliderId.Get() != 0 && !e.HasState(eGameEntity::LINKED))
            c.Text(Above(e), "<c(ffffff)e(shadow)>" + (e.collider ? e.collider->name.ToString() : std::string()), 4);
        if (v_pathInsideGrid.Get() != 0 && e.HasState(eGameEntity::OBSTACLES_REGISTERED))
        {
            const GenericVec3 centre{p.x, p.y, p.z + 3.0f};
            c.MeshLine(centre - GenericVec3{10.0f, 0, 0}, centre + GenericVec3{10.0f, 0, 0}, kDarkBlue, kDebugLineMesh);
            c.MeshLine(centre - GenericVec3{0, 10.0f, 0}, centre + GenericVec3{0, 10.0f, 0}, kDarkBlue, kDebugLineMesh);
        }
        GenericVec3 centre, half;
        if (v_boxEntity.Get() != 0 && e.HasFlag(eEntity::SPAWNED) && e.WorldBox(centre, half))
        {
            const GenericVec3 min = centre - half, max = centre + half;
            const GenericVec3 drawn = (max - min + GenericVec3{1.0f, 1.0f, 1.0f}) * 0.5f;
            Scene::PaintBoxEdges(c, centre, drawn, kWhite, kDebugLineMesh);
        }
        if (v_bodyCom.Get() != 0 && e.simulator)
        {
            const GenericVec3 com = e.simulator->body.GetPosition();
            const float size = e.Radius();
            const float a = size > 1.0f ? size : 100.0f;
            const uint32_t colors[3] = {kYellow, kMagenta, kGreen};
            for (int axis = 0; axis < 3; ++axis)
                c.MeshLine(com - e.placement[axis] * a, com + e.placement[axis] * a, colors[axis], kDebugLineMesh);
        }
    }

    namespace
    {
        const bool installed = Scene::InstallDebugPainter<eEntity, &PaintEntityDebug>(Scene::DebugPainters().entity) &&
                               Scene::InstallDebugPainter<eGameEntity, &PaintGameEntityDebug>(Scene::DebugPainters().gameEntity);
    }
}
