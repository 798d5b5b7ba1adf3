// The vehicle chassis's work per step: laying a body on its four support points (terrain heights
// through the support-point processor into the plane fitter) beside sampling the same heights and
// solving the 3 x 3 normal equations directly, and 1,000 vehicles' speed steps while they drive a
// path beside their bare step (the same loop without the vehicles).
#include <benchmark/benchmark.h>

#include "actor/locomotion/chassis_vehicle.h"
#include "bench_ratio.h"
#include "scene/heightmap.h"
#include "scene/territory.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace
{
    // Rolling hills of 2,000 x 2,000 units.
    struct eTerrain
    {
        eTerrain()
        {
            Scene::CreateSceneTerrain();
            Scene::eHeightmap& map = Scene::SceneTerrain()->Heightmap();
            map.Resize(0, 0, 400, 400, 0, 0, false);
            for (int r = 0; r < 400; ++r)
                for (int c = 0; c < 400; ++c)
                    map.Level(0).grid.At(c, r).height = int16_t(40.0 * std::sin(c * 0.05) * std::cos(r * 0.04));
            map.RebuildLevels();
        }
        ~eTerrain() { Scene::ReleaseSceneTerrain(); }
    };

    const GenericVec3 kSupport[4] = {{-40, -18, -6}, {-40, 18, -6}, {40, -18, -6}, {40, 18, -6}};

    void BM_ComputePlacement(benchmark::State& state)
    {
        eTerrain terrain;
        Actor::eChassisVehicle vehicle;
        vehicle.supportPoints.assign(std::begin(kSupport), std::end(kSupport));
        Matrix4x3 out;
        GenericVec3 at{100.0f, 100.0f, 0.0f};
        const GenericVec3 heading{0.8f, 0.6f, 0.0f};
        for (auto _ : state)
        {
            vehicle.ComputePlacement(out, &at, &heading);
            benchmark::DoNotOptimize(out);
            at.x = at.x > 1800.0f ? 100.0f : at.x + 1.3f;
        }
    }
    BENCHMARK(BM_ComputePlacement);

    // The same samples, summed and solved by hand (Cramer's rule on the normal equations).
    void BM_DirectPlaneFit(benchmark::State& state)
    {
        eTerrain terrain;
        const Scene::eHeightmap& map = Scene::SceneTerrain()->Heightmap();
        GenericVec3 at{100.0f, 100.0f, 0.0f};
        const float fx = 0.8f, fy = 0.6f;
        for (auto _ : state)
        {
            double sx = 0, sy = 0, sz = 0, sxx = 0, syy = 0, sxy = 0, sxz = 0, syz = 0;
            for (const GenericVec3& p : kSupport)
            {
                const float dx = p.x * fx - p.y * fy, dy = p.x * fy + p.y * fx;
                const float h = map.HeightAt(at.x + dx, at.y + dy, 0) - p.z;
                sx += dx, sy += dy, sz += h, sxx += double(dx * dx), syy += double(dy * dy), sxy += double(dx * dy);
                sxz += double(dx * h), syz += double(dy * h);
            }
            const double n = 4.0;
            const double d = n * sxx * syy - sxx * sy * sy - n * sxy * sxy + 2.0 * sx * sy * sxy - syy * sx * sx;
            const double a = (n * sxz * syy - n * sxy * syz + sx * sy * syz - sx * syy * sz + sy * sxy * sz - sy * sy * sxz) / d;
            const double b = -(n * sxy * sxz - sx * sxy * sz - sx * sy * sxz + sxx * sy * sz - n * sxx * syz + sx * sx * syz) / d;
            const double c = (sx * sxy * syz - sx * syy * sxz + sy * sxy * sxz - sxx * sy * syz - sxy * sxy * sz + sxx * syy * sz) / d;
            const float len = std::sqrt(float(a * a + b * b + 1.0));
            GenericVec3 up{float(-a) / len, float(-b) / len, 1.0f / len};
            benchmark::DoNotOptimize(up);
            benchmark::DoNotOptimize(c);
            at.x = at.x > 1800.0f ? 100.0f : at.x + 1.3f;
        }
    }
    BENCHMARK(BM_DirectPlaneFit);

    // 1,000 vehicles accelerating, shifting and braking along their paths, one step each.
    void BM_ThousandVehiclesSpeedStep(benchmark::State& state)
    {
        std::deque<Actor::eChassisVehicle> vehicles(1000);
        for (size_t i = 0; i < vehicles.size(); ++i)
        {
            vehicles[i].dontUseSlope = 1;
            vehicles[i].currentGearDir = 0;
            vehicles[i].movementSpeed = vehicles[i].maxSpeed;
        }
        float left = 2000.0f;
        for (auto _ : state)
        {
            for (Actor::eChassisVehicle& v : vehicles)
                v.StepPathSpeed(left, 30.0f);
            left = left < 10.0f ? 2000.0f : left - 3.0f;
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
    }
    BENCHMARK(BM_ThousandVehiclesSpeedStep);

    // The bare step: the same loop over the vehicles, touching their speed only.
    void BM_ThousandVehiclesBareStep(benchmark::State& state)
    {
        std::deque<Actor::eChassisVehicle> vehicles(1000);
        float left = 2000.0f;
        for (auto _ : state)
        {
            for (Actor::eChassisVehicle& v : vehicles)
                v.currentSpeed = std::min(v.currentSpeed + 0.001f, left);
            left = left < 10.0f ? 2000.0f : left - 3.0f;
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
    }
    BENCHMARK(BM_ThousandVehiclesBareStep);
}

KV_BENCHMARK_MAIN_WITH_RATIOS({{"BM_ComputePlacement", "BM_DirectPlaneFit"}, {"BM_ThousandVehiclesSpeedStep", "BM_ThousandVehiclesBareStep"}})
