#pragma once
// The map border: a textured band laid on the ground along the local player's pather rectangle,
// so that the player sees where units may go. Built when the scene finishes loading, rebuilt when
// the local player's clipper changes while the scene runs, drawn by the debug overlays while
// `r_showSceneMapBound` is on, released with the scene.
//
// A rebuild asked for during the step (mission commands and game modes run on "quant") waits as the
// pending border until main_loop's post-step swaps it in, so the border that "render_context" paints
// is never replaced under it; painting and the swap both run outside the step.
//
// The small scene-level utilities shared by several subsystems live here too: draping a mesh on the
// ground, linking an entity into a place, manual-control questions and the sound obstruction.

#include "geometry/matrix.h"
#include "scene/scene_paint_context.h"

#include <cstdint>
#include <memory>
#include <span>

namespace Scene
{
    class eSceneEntity;
    class eRegisteredEntity;

    inline constexpr const char* kBorderSprite = "/interface/scene/action_visual/border";

    struct eMapBorder
    {
        ePaintSprite sprite;
        std::unique_ptr<ePaintMesh> mesh;
    };

    void BuildMapBorder();
    void ReleaseMapBorder();
    // Only while the scene runs.
    void RebuildMapBorder();
    // Swaps a pending rebuild in (main_loop's post-step).
    void SwapPendingMapBorder();
    void PaintMapBorder(ePaintContext& context);
    // The border in use, or null.
    const eMapBorder* CurrentMapBorder();
    bool MapBorderPending();

    // Lays vertex positions (three floats at `positionOffset` in each `stride`-byte vertex) on the
    // ground: x and y transformed by the placement, z the ground (or water surface) there plus
    // offset x 20. A position that does not fit the stride is the fatal "Invalid vertex element".
    void DrapeMeshOnGround(std::span<uint8_t> vertices, uint32_t stride, int32_t positionOffset,
                           const Matrix4x3& placement, float offset);
    // The ground height of a point: heightmap level 0 (0 without one), raised to the water surface.
    float GroundHeightAt(float x, float y);

    // Links the entity into a place of the host; -1 takes the first free place. False with the
    // warning "Link failed: %s to %s" when no place is free.
    bool LinkIntoPlace(eRegisteredEntity* entity, eRegisteredEntity* host, int32_t place);
    bool IsManualActor(const eSceneEntity* entity);
    bool IsManualActorOfLocalPlayer(const eSceneEntity* entity);
    float SceneSoundObstruction(const GenericVec3& position, float time, float base);
}
