// The cell-grid search on three maps (open ground, a maze of walls, rooms with doors) beside a
// textbook 8-neighbour A* over the same cell costs (std::priority_queue with lazy deletion, a
// closed flag per cell), in the same run. Both cross the map corner to corner; the reference gets
// the terrain factors of the cells precomputed, outside its timing.
#include "bench_ratio.h"
#include "support/pather_context.h"

#include "actor/pather/grid_search.h"
#include "actor/pather/pather_profiles.h"
#include "entity/interaction/spatial_storage.h"
#include "scene/heightmap.h"

#include <cmath>
#include <memory>
#include <queue>
#include <vector>

namespace
{
    constexpr int kCells = 128;   // 2,048 world units a side, cells of 16

    using eBenchContext = KvBench::eBenchPatherContext;

    bool Wall(int map, int c, int r)
    {
        switch (map)
        {
        case 1:   // a maze: long walls every 8 cells with a gap at alternating ends
            if (r % 8 == 4 && c > 2 && c < kCells - 3)
                return (r / 8) % 2 == 0 ? c < kCells - 10 : c > 10;
            return false;
        case 2:   // rooms of 16 cells with a door in the middle of each wall
            return (r % 16 == 0 && c % 16 != 8) || (c % 16 == 0 && r % 16 != 8);
        default: return false;
        }
    }

    struct eMap
    {
        std::shared_ptr<eBenchContext> context = std::make_shared<eBenchContext>();
        ePathRequest request;
        std::vector<float> factors;   // per grid cell of the search, for the reference

        explicit eMap(int map)
        {
            if (Pather::PatherProfileCount() == 0)
            {
                ePatherProfile profile;
                profile.name = "bench";
                profile.radius = 8.0f;
                Pather::MutablePatherProfiles().push_back(profile);
            }
            context->heightmap.ResizeMirror(0, 0, kCells, kCells, 0, 0, false);
            context->heightmap.Level(0).cellSize = 16;
            for (int r = 0; r < kCells; ++r)
                for (int c = 0; c < kCells; ++c)
                    context->heightmap.Level(0).grid.At(c, r) = Scene::HeightCell{0, uint16_t(Wall(map, c, r) ? 0 : 1)};
            request.context = context;
            // No battle: nothing is clamped to a clipper.
            Pather::ClipperSource() = [](uint8_t, Pather::eClipBoxes&) { return false; };
        }
    };

    const GenericVec2 kFrom{24, 24};
    const GenericVec2 kTo{2024, 2024};

    // One search of ours; the state is reused so that only the search is timed.
    void Ours(benchmark::State& state, int map)
    {
        eMap m(map);
        Pather::ePath path;
        size_t expanded = 0;
        Pather::eGridSearch search;
        for (auto _ : state)
        {
            Pather::Goal::eSinglePoint goal(&path, m.request, kFrom, kTo);
            Pather::SearchCells(search, goal);
            expanded += size_t(search.expanded);
            benchmark::DoNotOptimize(path.found);
        }
        state.SetItemsProcessed(int64_t(state.iterations()));
        state.counters["expanded"] = benchmark::Counter(double(expanded), benchmark::Counter::kAvgIterations);
    }

    // The textbook search over the grid ours lays out, with the cell factors taken beforehand.
    void Reference(benchmark::State& state, int map)
    {
        eMap m(map);
        Pather::ePath path;
        Pather::eGridSearch layout;
        Pather::Goal::eSinglePoint goal(&path, m.request, kFrom, kTo);
        Pather::SearchCells(layout, goal);
        const int w = layout.width, h = layout.height;
        std::vector<float> factor(size_t(w) * size_t(h));
        for (int i = 0; i < w * h; ++i)
            factor[size_t(i)] = m.request.CellCostFactor(layout.CellCentre(i));
        const int start = int((kFrom.y - layout.bounds.min.y) / 16) * w + int((kFrom.x - layout.bounds.min.x) / 16);
        const int target = int((kTo.y - layout.bounds.min.y) / 16) * w + int((kTo.x - layout.bounds.min.x) / 16);
        const int dx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
        const int dy[8] = {1, 1, 0, -1, -1, -1, 0, 1};
        const float len[8] = {16, 22.627417f, 16, 22.627417f, 16, 22.627417f, 16, 22.627417f};
        std::vector<float> g;
        std::vector<uint8_t> closed;
        using eEntry = std::pair<float, int>;
        for (auto _ : state)
        {
            g.assign(factor.size(), 1e38f);
            closed.assign(factor.size(), 0);
            std::priority_queue<eEntry, std::vector<eEntry>, std::greater<eEntry>> open;
            auto heuristic = [&](int i) {
                const float x = float(i % w - target % w) * 16.0f, y = float(i / w - target / w) * 16.0f;
                return std::sqrt(x * x + y * y);
            };
            g[size_t(start)] = 0;
            open.push({heuristic(start), start});
            bool found = false;
            while (!open.empty())
            {
                const int c = open.top().second;
                open.pop();
                if (closed[size_t(c)])
                    continue;
                closed[size_t(c)] = 1;
                if (c == target)
                {
                    found = true;
                    break;
                }
                const int cx = c % w, cy = c / w;
                for (int j = 0; j < 8; ++j)
                {
                    const int nx = cx + dx[j], ny = cy + dy[j];
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                        continue;
                    const int n = ny * w + nx;
                    const float f = std::max(factor[size_t(c)], factor[size_t(n)]);
                    if (f >= 100000.0f || closed[size_t(n)])
                        continue;
                    const float cost = g[size_t(c)] + f * len[j];
                    if (cost < g[size_t(n)])
                    {
                        g[size_t(n)] = cost;
                        open.push({cost + heuristic(n), n});
                    }
                }
            }
            benchmark::DoNotOptimize(found);
        }
        state.SetItemsProcessed(int64_t(state.iterations()));
    }

    void SearchOpen(benchmark::State& s) { Ours(s, 0); }
    void SearchMaze(benchmark::State& s) { Ours(s, 1); }
    void SearchRooms(benchmark::State& s) { Ours(s, 2); }
    void TextbookOpen(benchmark::State& s) { Reference(s, 0); }
    void TextbookMaze(benchmark::State& s) { Reference(s, 1); }
    void TextbookRooms(benchmark::State& s) { Reference(s, 2); }
    BENCHMARK(SearchOpen);
    BENCHMARK(TextbookOpen);
    BENCHMARK(SearchMaze);
    BENCHMARK(TextbookMaze);
    BENCHMARK(SearchRooms);
    BENCHMARK(TextbookRooms);
}

KV_BENCHMARK_MAIN_WITH_RATIOS({{"SearchOpen", "TextbookOpen"}, {"SearchMaze", "TextbookMaze"}, {"SearchRooms", "TextbookRooms"}})
