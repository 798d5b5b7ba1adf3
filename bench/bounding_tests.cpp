// Pairwise bounding tests and polygon walks: the inner loop of zone, selection and collider
// queries.
#include <benchmark/benchmark.h>

#include <vector>

#include "geometry/geometry.h"

namespace
{
void BM_CircleCircle(benchmark::State& state)
{
    const eBoundingCircle2 a({0, 0}, 1), b({1.5f, 0.5f}, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(AreasIntersect(kBoundingCircle2, a, kBoundingCircle2, b));
}
BENCHMARK(BM_CircleCircle);

void BM_ObbObb(benchmark::State& state)
{
    const eBoundingObb2 a({0, 0}, {0.6f, 0.8f}, {3, 1}), b({3, 2}, {1, 0}, {1, 2});
    for (auto _ : state)
        benchmark::DoNotOptimize(AreasIntersect(kBoundingObb2, a, kBoundingObb2, b));
}
BENCHMARK(BM_ObbObb);

void BM_PolygonPolygon(benchmark::State& state)
{
    std::vector<GenericVec2> a, b;
    for (int i = 0; i < state.range(0); ++i)
    {
        const float t = 6.2831855f * i / state.range(0);
        a.push_back({std::cos(t) * 3, std::sin(t) * 3});
        b.push_back({std::cos(t) * 2 + 7, std::sin(t) * 2 + 1});
    }
    const eBoundingPolygon2 pa(a, {0, 0}, 0.5f), pb(b, {7, 1}, 0.5f);
    for (auto _ : state)
        benchmark::DoNotOptimize(AreasIntersect(kBoundingPolygon2, pa, kBoundingPolygon2, pb));
}
BENCHMARK(BM_PolygonPolygon)->Arg(4)->Arg(16)->Arg(64);

void BM_LozengeLozenge(benchmark::State& state)
{
    Matrix3 turned;
    MatrixFromAxisAngle(turned, {0, 0, 1}, 0.4f);
    const eBoundingLozenge3 a({0, 0, 0}, Matrix3::Identity(), 4, 2, 0.5f), b({3, 3, 1}, turned, 4, 2, 0.5f);
    for (auto _ : state)
        benchmark::DoNotOptimize(BoundingVolumesIntersect(kBoundingLozenge3, a, kBoundingLozenge3, b));
}
BENCHMARK(BM_LozengeLozenge);

void BM_CapsuleSphereThroughDynamic(benchmark::State& state)
{
    eDynamicCapsule cap;
    cap.length = 10;
    cap.radius = 1;
    const eBoundingSphere3 sphere({5, 2, 0}, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(DynamicVolumeIntersect(cap, sphere));
}
BENCHMARK(BM_CapsuleSphereThroughDynamic);
} // namespace

BENCHMARK_MAIN();
