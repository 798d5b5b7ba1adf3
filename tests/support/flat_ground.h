#pragma once
// Flat ground at height 0 for the scene ray trace and a world box of the given half size for the
// common clipper: enough of a world for projectiles to fly over and land in, without a territory.
// Tests and benchmarks install it around their runs and drop it with Scene::ResetTraceWorld.

#include "geometry/vector.h"
#include "scene/clippers.h"
#include "scene/scene_trace.h"

namespace KvTest
{
    inline void InstallFlatGround(float worldHalfSize)
    {
        Scene::ResetTraceWorld();
        Scene::TraceWorld().terrainHit = [](const GenericVec3& from, const GenericVec3& to, GenericVec3& crossing) {
            if (from.z < 0.0f || to.z >= 0.0f)
                return false;
            crossing = from + (to - from) * (from.z / (from.z - to.z));
            return true;
        };
        Scene::Clippers().common.world.min = {-worldHalfSize, -worldHalfSize};
        Scene::Clippers().common.world.max = {worldHalfSize, worldHalfSize};
    }
}
