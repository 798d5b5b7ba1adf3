#pragma once
// How far a point or a box lies inside the local player's clip area, for the painting code: the
// haze fades the world out toward the border and objects outside it are skipped. The queries answer
// only while the haze's boundary effect is on; otherwise as if there were no border. The fade width
// is "r_hazeBoundaryDistance".
//
// The haze settings answer through eClipBorderHooks (until the renderer installs its switch the
// effect is off); the rectangles are those of the scene's clippers unless a hook replaces them.
// Read by the paint threads while nothing changes the clippers.

#include "geometry/box.h"

#include <cstdint>
#include <functional>

namespace Scene
{
    struct eClipBorderHooks
    {
        // Both haze switches (its own and its "boundary" property) are on.
        std::function<bool()> boundaryActive;
        // The world and pather rectangles of a player's clipper (the common one for an index of 18
        // or more); false when there is none. Empty: the scene's clippers.
        std::function<bool(uint8_t player, Box2& world, Box2& pather)> clipper;
    };
    eClipBorderHooks& ClipBorderHooks();

    float ClipBorderFade(float x, float y);
    bool IsOutsideWorldRect(const Box3& box);
    bool IsBeyondClipRect(const Box3& box);
    Box2 ClipRect();
}
