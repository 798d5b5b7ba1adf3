// The ground queries the simulation makes many times a step: bilinear heights, long segment tests
// (coarse levels first, as the scene's ray trace uses them, against level 0 only), and stamping a
// land extender into the scene terrain.
#include <benchmark/benchmark.h>

#include "scene/heightmap.h"
#include "scene/terrain_type.h"

#include <cmath>

namespace
{
    // A 2,000 x 2,000 world-unit battlefield of cell size 5 with rolling hills.
    void MakeField(Scene::eHeightmap& map, bool gameMode)
    {
        Scene::eHeightmap::SetGameMode(gameMode);
        map.Resize(0, 0, 400, 400, 0, 0, false);
        for (int r = 0; r < 400; ++r)
            for (int c = 0; c < 400; ++c)
                map.Level(0).grid.At(c, r).height = int16_t(40.0 * std::sin(c * 0.05) * std::cos(r * 0.04));
        map.RebuildLevels();
    }

    void HeightAt(benchmark::State& state)
    {
        Scene::eHeightmap map;
        MakeField(map, false);
        float x = 0;
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(map.HeightAt(x, 1999.0f - x));
            x = x > 1990.0f ? 0.0f : x + 3.7f;
        }
    }
    BENCHMARK(HeightAt);

    void LongSegmentHit(benchmark::State& state)
    {
        const bool coarse = state.range(0) != 0;
        Scene::eHeightmap map;
        MakeField(map, coarse);
        const int level = int(map.LevelCount()) - 1;
        GenericVec3 hit;
        for (auto _ : state)
            benchmark::DoNotOptimize(map.SegmentHit({10, 10, 60}, {1990, 1900, 38}, &hit, level));
        Scene::eHeightmap::SetGameMode(false);
        state.SetLabel(coarse ? "coarse levels" : "level 0 only");
    }
    BENCHMARK(LongSegmentHit)->Arg(0)->Arg(1);

    void StampExtender(benchmark::State& state)
    {
        Scene::eHeightmap hill;
        hill.Resize(0, 0, 40, 40, 0, 0, false);
        for (int r = 0; r < 40; ++r)
            for (int c = 0; c < 40; ++c)
                hill.Level(0).grid.At(c, r).height = int16_t(80 - std::abs(c - 20) - std::abs(r - 20));
        const float turn[9] = {0.8f, 0.6f, 0, -0.6f, 0.8f, 0, 0, 0, 1};
        for (auto _ : state)
        {
            state.PauseTiming();
            Scene::eHeightmap field;
            MakeField(field, false);
            state.ResumeTiming();
            field.Stamp(hill, {1000, 1000, 0}, turn);
        }
    }
    BENCHMARK(StampExtender);
}

BENCHMARK_MAIN();
