// The bullet phase with 10,000 bullets in flight beside tracing the same step segments with the
// scene ray trace alone: what the record keeping, the arc and the hit bookkeeping cost on top of the
// trace (the target is at most 1.3 times the bare traces). And the ballistic trace over a mortar
// arc beside walking the same arc in fixed 20-quant chords: the adaptive step should need fewer
// scene queries and at most half the time.
#include <benchmark/benchmark.h>

#include "bench_ratio.h"
#include "actor/weapon/ballistic_trace.h"
#include "actor/weapon/bullet.h"
#include "base/unit_constants.h"
#include "scene/scene_trace.h"
#include "support/flat_ground.h"

#include <vector>

namespace
{
    constexpr int kBullets = 10000;
    constexpr int32_t kStep = 10;

    // A world box far beyond every path.
    void FlatWorld() { KvTest::InstallFlatGround(1e6f); }

    GenericVec3 Start(int i) { return {float(i % 100) * 10.0f, float(i / 100) * 10.0f, 500.0f}; }
    const GenericVec3 kVelocity{1.5f, 0.2f, 0.0f};

    void QuantBulletsBench(benchmark::State& state)
    {
        FlatWorld();
        for (auto _ : state)
        {
            state.PauseTiming();
            ResetBullets();
            for (int i = 0; i < kBullets; ++i)
                eBullet::Create(nullptr, nullptr)->Init(Start(i), kVelocity, 1.0f);
            state.ResumeTiming();
            QuantBullets(kStep);
        }
        ClearBullets();
        state.SetItemsProcessed(state.iterations() * kBullets);
    }

    void SceneRayTraceSegments(benchmark::State& state)
    {
        FlatWorld();
        std::vector<Scene::eSceneRayHit> hits;
        for (auto _ : state)
        {
            for (int i = 0; i < kBullets; ++i)
            {
                Scene::eSceneRayTrace trace(0x403, nullptr);
                const GenericVec3 from = Start(i);
                GenericVec3 to = from + kVelocity * float(kStep);
                to.z -= 0.5f * Units::kGravityUnitsPerQuant2 * float(kStep * kStep);
                trace.SetSegment(from, to);
                benchmark::DoNotOptimize(trace.Run(&hits));
            }
        }
        state.SetItemsProcessed(state.iterations() * kBullets);
    }

    // A mortar round: 70 degrees up at 100 m/s from a hill 50 m high.
    const GenericVec3 kMortarStart{0.0f, 0.0f, 1000.0f};
    const GenericVec3 kMortarVelocity{0.684f, 0.0f, 1.879f};

    void BallisticTraceRun(benchmark::State& state)
    {
        FlatWorld();
        std::vector<Scene::eSceneRayHit> hits;
        int32_t queries = 0;
        for (auto _ : state)
        {
            eBallisticTrace trace(nullptr, &hits, kMortarStart, kMortarVelocity);
            trace.Run();
            queries = trace.queries;
            benchmark::DoNotOptimize(hits.data());
        }
        state.counters["queries"] = queries;
    }

    void FixedChordWalk(benchmark::State& state)
    {
        FlatWorld();
        std::vector<Scene::eSceneRayHit> hits;
        int32_t queries = 0;
        const float g = Units::kGravityUnitsPerQuant2;
        auto at = [&](float t) {
            GenericVec3 p = kMortarStart + kMortarVelocity * t;
            p.z -= 0.5f * g * t * t;
            return p;
        };
        for (auto _ : state)
        {
            queries = 0;
            GenericVec3 from = kMortarStart;
            for (int32_t t = 20;; t += 20)
            {
                const GenericVec3 to = at(float(t));
                Scene::eSceneRayTrace trace(0x6003, nullptr);
                trace.SetSegment(from, to);
                ++queries;
                if (trace.Run(&hits))
                    break;
                from = to;
            }
            benchmark::DoNotOptimize(hits.data());
        }
        state.counters["queries"] = queries;
    }
}

BENCHMARK(QuantBulletsBench)->Unit(benchmark::kMillisecond);
BENCHMARK(SceneRayTraceSegments)->Unit(benchmark::kMillisecond);
BENCHMARK(BallisticTraceRun)->Unit(benchmark::kMicrosecond);
BENCHMARK(FixedChordWalk)->Unit(benchmark::kMicrosecond);

KV_BENCHMARK_MAIN_WITH_RATIOS({{"QuantBulletsBench", "SceneRayTraceSegments"}, {"BallisticTraceRun", "FixedChordWalk"}})
