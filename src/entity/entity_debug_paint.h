#pragma once
// The debug views of a game entity (console variables v_velocity, v_tags, v_entityNames,
// v_colliderId, v_pathInsideGrid): drawn by the scene's debug overlays on the frame-building thread
// after the paint workers finished. They only read the entity.

namespace Scene
{
    class ePaintContext;
}
class eGameEntity;

namespace Entity
{
    void PaintGameEntityDebug(Scene::ePaintContext& context, const eGameEntity& entity);
}
