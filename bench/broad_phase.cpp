// The broad phase's collide pass over 2,000 areas of a battlefield, 5 % of them moving each step
// (moves, then the pass that re-tests the changed pairs and reports contacts), beside the same
// boxes tested all pairs against all pairs. The ratio line should stay above 10.

#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "bench_ratio.h"
#include "entity/interaction/spatial_storage.h"
#include "geometry/bounding_object.h"

namespace
{
    constexpr int kAreas = 2000;
    constexpr float kWorld = 4000.0f;

    struct eBody
    {
        float x, y, w, h;
    };

    std::vector<eBody> Bodies()
    {
        std::mt19937 random(3);
        std::uniform_real_distribution<float> where(0.0f, kWorld), size(10.0f, 60.0f);
        std::vector<eBody> bodies;
        for (int i = 0; i < kAreas; ++i)
            bodies.push_back({where(random), where(random), size(random), size(random)});
        return bodies;
    }

    void Step(std::mt19937& random, std::vector<eBody>& bodies, std::vector<int>& moved)
    {
        std::uniform_real_distribution<float> step(-8.0f, 8.0f);
        moved.clear();
        for (int k = 0; k < kAreas / 20; ++k)
        {
            const int i = int(random() % kAreas);
            bodies[size_t(i)].x += step(random);
            bodies[size_t(i)].y += step(random);
            moved.push_back(i);
        }
    }

    void CollidePass(benchmark::State& state)
    {
        eSpatialStorage storage(0);
        storage.Init(Box3{GenericVec3(0, 0, 0), GenericVec3(kWorld, kWorld, 0)}, 2000);
        std::vector<eBody> bodies = Bodies();
        std::deque<eArea> areas;
        for (const eBody& b : bodies)
        {
            eArea& area = areas.emplace_back(&storage, nullptr, 1u, 1u);
            area.SetOwnShape(std::make_unique<eBoundingBox2>(GenericVec2(b.x, b.y), GenericVec2(b.x + b.w, b.y + b.h)));
            area.reportMask = 5;
            area.keepsContacts = 1;
            area.Insert();
        }
        std::mt19937 random(5);
        std::vector<int> moved;
        for (auto _ : state)
        {
            Step(random, bodies, moved);
            for (int i : moved)
            {
                const eBody& b = bodies[size_t(i)];
                eArea& area = areas[size_t(i)];
                area.SetOwnShape(std::make_unique<eBoundingBox2>(GenericVec2(b.x, b.y), GenericVec2(b.x + b.w, b.y + b.h)));
                area.Update();
            }
            storage.Collide();
            benchmark::DoNotOptimize(storage.ContactPairs());
        }
        state.SetItemsProcessed(state.iterations());
    }

    void AllPairs(benchmark::State& state)
    {
        std::vector<eBody> bodies = Bodies();
        std::mt19937 random(5);
        std::vector<int> moved;
        std::vector<std::pair<int, int>> contacts;
        for (auto _ : state)
        {
            Step(random, bodies, moved);
            contacts.clear();
            for (int i = 0; i < kAreas; ++i)
                for (int j = i + 1; j < kAreas; ++j)
                {
                    const eBody& p = bodies[size_t(i)];
                    const eBody& q = bodies[size_t(j)];
                    if (p.x <= q.x + q.w && q.x <= p.x + p.w && p.y <= q.y + q.h && q.y <= p.y + p.h)
                        contacts.emplace_back(i, j);
                }
            benchmark::DoNotOptimize(contacts.data());
        }
        state.SetItemsProcessed(state.iterations());
    }
}

BENCHMARK(CollidePass);
BENCHMARK(AllPairs);

KV_BENCHMARK_MAIN_WITH_RATIOS({{"CollidePass", "AllPairs"}})
