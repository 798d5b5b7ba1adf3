#include "entity/entity_debug_paint.h"

#include "entity/colliders.h"
#include "entity/game_entity.h"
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

        constexpr uint32_t kBlue = 0xFF0000FFu, kDarkBlue = 0xFF00007Fu;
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
    }

    namespace
    {
        const bool installed = Scene::InstallDebugPainter<eGameEntity, &PaintGameEntityDebug>(Scene::DebugPainters().gameEntity);
    }
}
