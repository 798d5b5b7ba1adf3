#pragma once
// The debug views of an entity (v_boxView, v_oldResources) and of a game entity (v_velocity,
// v_tags, v_entityNames, v_colliderId, v_pathInsideGrid, v_boxEntity, v_bodyCom): drawn by the
// scene's debug overlays on the frame-building thread after the paint workers finished. They only
// read the entity.

namespace Scene
{
    class ePaintContext;
}
class eEntity;
class eGameEntity;

namespace Entity
{
    void PaintEntityDebug(Scene::ePaintContext& context, const eEntity& entity);
    void PaintGameEntityDebug(Scene::ePaintContext& context, const eGameEntity& entity);
}
