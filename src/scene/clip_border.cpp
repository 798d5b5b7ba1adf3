#include "scene/clip_border.h"

#include "scene/clippers.h"
#include "scene/scene_console.h"
#include "scene/scene_players.h"

#include <algorithm>

namespace Scene
{
namespace ClipBorderDetail
{
    const eConsoleRef r_hazeBoundaryDistance("r_hazeBoundaryDistance", 500);

    // The local player's rectangles while the effect is on.
    bool Rects(Box2& world, Box2& pather)
    {
        const eClipBorderHooks& hooks = ClipBorderHooks();
        if (!hooks.boundaryActive || !hooks.boundaryActive())
            return false;
        const uint8_t player = CurrentPlayer();
        if (hooks.clipper)
            return hooks.clipper(player, world, pather);
        const eClipper& clipper = player < eClippers::kPlayers ? Clippers().players[player] : Clippers().common;
        world = static_cast<const Box2&>(clipper.world);
        pather = static_cast<const Box2&>(clipper.pather);
        return true;
    }
}

eClipBorderHooks& ClipBorderHooks()
{
    static eClipBorderHooks hooks;
    return hooks;
}

float ClipBorderFade(float x, float y)
{
    Box2 world, pather;
    if (!ClipBorderDetail::Rects(world, pather))
        return 1.0f;
    // Outside the rectangle nothing shows, also with no fade width at all.
    if (x < pather.min.x || x > pather.max.x || y < pather.min.y || y > pather.max.y)
        return 0.0f;
    const float dx = std::max(0.0f, std::min(pather.max.x - x, x - pather.min.x));
    const float dy = std::max(0.0f, std::min(pather.max.y - y, y - pather.min.y));
    const float w = float(ClipBorderDetail::r_hazeBoundaryDistance.Get());
    float f = 1.0f;
    if (w > dx)
        f = dx / w;
    if (w > dy)
        f = f * dy / w;
    return std::clamp(f, 0.0f, 1.0f);
}

bool IsOutsideWorldRect(const Box3& box)
{
    Box2 world, pather;
    if (!ClipBorderDetail::Rects(world, pather))
        return false;
    return world.min.x > box.min.x || world.min.y > box.min.y || box.max.x > world.max.x || box.max.y > world.max.y;
}

bool IsBeyondClipRect(const Box3& box)
{
    Box2 world, pather;
    if (!ClipBorderDetail::Rects(world, pather))
        return false;
    return pather.max.x < box.min.x || box.max.x < pather.min.x || pather.max.y < box.min.y || box.max.y < pather.min.y;
}

Box2 ClipRect()
{
    Box2 world, pather;
    if (ClipBorderDetail::Rects(world, pather))
        return pather;
    Box2 none;
    none.min = {-1000000.0f, -1000000.0f};
    none.max = {1000000.0f, 1000000.0f};
    return none;
}
}
