#pragma once
// The navigation network of one pather profile: convex nodes and portals over the scene, one per
// profile with the "Network" flag in each pather context. What the requests ask of it: whether a
// point is blocked, and switching a mover's own obstacles off around a search.

#include "geometry/vector.h"

#include <cstdint>

namespace Pather
{
    class eNetwork
    {
    public:
        virtual ~eNetwork() = default;
        // True when the point lies in no passable node.
        virtual bool IsBlockedAt(const GenericVec2& point) const { return false; }
        virtual void SetObstacleDisabled(int32_t slot, bool disabled) {}

        bool built = false;
    };
}
