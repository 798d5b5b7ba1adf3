// Long routes: the navigation network's search with its goals beside the cell-grid search on the
// same map in the same run. The map is 10,240 world units a side (512 m) of rooms with a door in
// the middle of each wall, laid as blocked terrain cells, so that both planners see the same walls;
// each crosses it corner to corner (more than 500 m), and the network goal writes its path with
// aligned crossings and shortcuts, as a pather task would.
#include "bench_ratio.h"
#include "support/pather_context.h"

#include "actor/pather/async_pather_manager.h"
#include "actor/pather/grid_search.h"
#include "actor/pather/network_goal.h"
#include "actor/pather/pather_network.h"
#include "actor/pather/pather_profiles.h"
#include "entity/interaction/spatial_storage.h"
#include "scene/heightmap.h"

#include <memory>

namespace
{
    constexpr int kCells = 640;   // cells of 16 world units

    using eBenchContext = KvBench::eBenchPatherContext;

    // Rooms of 40 cells (640 units) with a door of 4 cells in the middle of each wall.
    bool Wall(int c, int r)
    {
        const bool row = r % 40 == 0 && (c % 40 < 18 || c % 40 > 21);
        const bool column = c % 40 == 0 && (r % 40 < 18 || r % 40 > 21);
        return (row || column) && c > 0 && r > 0;
    }

    struct eMap
    {
        std::shared_ptr<eBenchContext> context = std::make_shared<eBenchContext>();
        ePathRequest request;

        eMap()
        {
            Pather::ClearPatherTables();
            ePatherProfile profile;
            profile.name = "bench";
            profile.radius = 8.0f;
            profile.flags = ePatherProfile::Network;
            Pather::MutablePatherProfiles().push_back(profile);
            Pather::ClipperSource() = [](uint8_t, Pather::eClipBoxes&) { return false; };
            context->storage.Init(Box3{GenericVec3(0, 0, 0), GenericVec3(kCells * 16.0f, kCells * 16.0f, 0)}, 2000);
            context->heightmap.ResizeMirror(0, 0, kCells, kCells, 0, 0, false);
            context->heightmap.Level(0).cellSize = 16;
            for (int r = 0; r < kCells; ++r)
                for (int c = 0; c < kCells; ++c)
                    context->heightmap.Level(0).grid.At(c, r) = Scene::HeightCell{0, uint16_t(Wall(c, r) ? 0 : 1)};
            request = ePathRequest(0);
            request.context = context;
            context->table.push_back(new Pather::eNetwork(0, context, eBoundingBox2({0, 0}, {kCells * 16.0f - 1, kCells * 16.0f - 1})));
        }
        ~eMap() { Pather::DeleteNetworks(context->table); }
    };

    const GenericVec2 kFrom{24, 24};
    const GenericVec2 kTo{kCells * 16.0f - 24, kCells * 16.0f - 24};

    void NetworkRoute(benchmark::State& state)
    {
        eMap m;
        size_t waypoints = 0;
        for (auto _ : state)
        {
            Pather::ePath path;
            Pather::Network::Goal::ePointExact goal(m.request, &path, kFrom, kTo);
            goal.Run();
            if (!path.found)
                state.SkipWithError("no network route");
            waypoints += path.waypoints.size();
            benchmark::DoNotOptimize(path.cost);
        }
        state.SetItemsProcessed(int64_t(state.iterations()));
        state.counters["waypoints"] = benchmark::Counter(double(waypoints), benchmark::Counter::kAvgIterations);
    }

    void CellRoute(benchmark::State& state)
    {
        eMap m;
        Pather::eGridSearch search;
        for (auto _ : state)
        {
            Pather::ePath path;
            Pather::Goal::eSinglePoint goal(&path, m.request, kFrom, kTo);
            Pather::SearchCells(search, goal);
            if (!path.found)
                state.SkipWithError("no cell route");
            benchmark::DoNotOptimize(path.cost);
        }
        state.SetItemsProcessed(int64_t(state.iterations()));
    }

    BENCHMARK(NetworkRoute)->Unit(benchmark::kMillisecond);
    BENCHMARK(CellRoute)->Unit(benchmark::kMillisecond);
}

KV_BENCHMARK_MAIN_WITH_RATIOS({{"NetworkRoute", "CellRoute"}})
