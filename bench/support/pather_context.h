#pragma once
// A pather context of the benchmark's own: a heightmap, a spatial storage and a network table that
// no scene touches, so that only the planning is measured.

#include "actor/pather/pather_context.h"
#include "entity/interaction/spatial_storage.h"
#include "scene/heightmap.h"

namespace KvBench
{
    class eBenchPatherContext : public Pather::ePatherContext
    {
    public:
        Pather::eNetworkTable& Networks() override { return table; }
        Scene::eHeightmap* Heightmap() override { return &heightmap; }
        eSpatialStorage& SpatialStorage() override { return storage; }
        bool IsAsync() const override { return false; }

        Pather::eNetworkTable table;
        Scene::eHeightmap heightmap;
        eSpatialStorage storage{2};
    };
}
