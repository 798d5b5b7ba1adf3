#pragma once
// The debug views of an actor (console variables v_targetClass, v_targetSelector, v_forth,
// v_axisEntity, v_returnPoint and v_lookAtPoint): drawn by the scene's debug overlays on the frame-building thread after the paint
// workers finished. They only read the actor.

namespace Scene
{
    class ePaintContext;
}
class eActor;

namespace Actor
{
    void PaintActorDebug(Scene::ePaintContext& context, const eActor& actor);
}
