// One quant of 1,000 soldiers on foot whose brains run moves along ready routes (the order stack,
// the move's checks, collision tracks and periodic state) beside the same soldiers driven by direct
// PerformMove calls along the same locomotion paths: what the order machinery adds to walking.
#include <benchmark/benchmark.h>

#include "bench_ratio.h"
#include "actor/actor.h"
#include "actor/brain/brain.h"
#include "actor/locomotion/chassis_foot.h"
#include "actor/order/move_orders.h"
#include "actor/pather/collision_resolver.h"
#include "actor/pather/path_request.h"
#include "base/quant_control.h"
#include "scene/scene_players.h"
#include "scene/terrain_type.h"
#include "text/randomizer.h"

#include <vector>

namespace
{
    constexpr int kCount = 1000;
    // Far enough that no soldier arrives within a run.
    constexpr float kRouteLength = 1.0e6f;

    struct eSoldiers
    {
        eSoldiers()
        {
            Scene::LoadBuiltInTerrainTypes();
            Pather::ClipperSource() = [](uint8_t, Pather::eClipBoxes&) { return false; };
            for (int i = 0; i < kCount; ++i)
            {
                auto* actor = eReferenced::New<eActor>();
                auto* foot = eReferenced::New<Actor::eChassisFoot>();
                actor->SetChassis(foot);
                actor->actorState |= eActor::OPERATABLE;
                actor->SetEntityId(uint32_t(i + 1));
                actor->actorId = uint16_t(i + 1);
                foot->SetModeSynced(1, 0.1f, 0.01f);
                // Each on a lane of its own: nobody yields.
                actor->placement.o = {0.0f, float(i) * 100.0f, 0.0f};
                actor->SetMatrix(1, 0);
                actors.push_back(actor);
            }
        }
        ~eSoldiers()
        {
            for (eActor* actor : actors)
            {
                actor->SetBrain(nullptr);
                actor->SetChassis(nullptr);
                actor->Release();
            }
            Pather::CollisionResolver().Clear();
            Pather::ClipperSource() = nullptr;
        }
        Pather::ePath Route(const eActor& actor) const
        {
            Pather::ePath route;
            route.found = true;
            route.PushBack(kRouteLength, actor.placement.o.y, kRouteLength);
            route.PushBack(actor.placement.o.x, actor.placement.o.y, 0.0f);
            return route;
        }
        std::vector<eActor*> actors;
    };

    void Begin()
    {
        Scene::InitScenePlayers();
        Core::QuantControl().ResetAll();
        Core::QuantControl().SetStep(20);
        Core::QuantControl().PushInQuant(true);
    }

    void BrainMoves(benchmark::State& state)
    {
        Begin();
        eSoldiers soldiers;
        for (eActor* actor : soldiers.actors)
        {
            actor->SetBrain(eReferenced::New<Actor::eBrain>());
            actor->Brain()->OnSpawned();
            Order::eOrderFlags add;
            add.flags = Order::eOrderFlags::BOTTOM;
            actor->Brain()->AddOrder(Order::MakeMoveOrder(soldiers.Route(*actor), 0), add);
        }
        for (auto _ : state)
        {
            Core::QuantControl().AdvanceCounter();
            for (eActor* actor : soldiers.actors)
            {
                actor->Chassis().BeginStateQuant();
                actor->Brain()->Quant();
            }
        }
        benchmark::DoNotOptimize(soldiers.actors.front()->placement.o.x);
        if (soldiers.actors.front()->placement.o.x <= 0.0f)
            state.SkipWithError("the brains' moves did not walk");
        Core::QuantControl().PopInQuant();
        state.SetItemsProcessed(state.iterations() * kCount);
    }

    void DirectMoves(benchmark::State& state)
    {
        Begin();
        eSoldiers soldiers;
        std::vector<Locomotion::ePath> paths(kCount);
        std::vector<Actor::eMoveProgress> moves(kCount);
        for (int i = 0; i < kCount; ++i)
        {
            eActor& actor = *soldiers.actors[size_t(i)];
            const Pather::ePath route = soldiers.Route(actor);
            actor.Chassis().CreateLocomotionPath({{route.waypoints[0].x, route.waypoints[0].y, 0.0f}, {route.waypoints[1].x, route.waypoints[1].y, 0.0f}},
                                                 paths[size_t(i)], false);
            paths[size_t(i)].MarkStops();
            moves[size_t(i)].cursor.Reset(&paths[size_t(i)]);
            actor.Chassis().PerformMove(moves[size_t(i)], Actor::eChassis::PhaseFirst);
        }
        for (auto _ : state)
        {
            Core::QuantControl().AdvanceCounter();
            for (int i = 0; i < kCount; ++i)
            {
                Actor::eChassis& chassis = soldiers.actors[size_t(i)]->Chassis();
                chassis.BeginStateQuant();
                chassis.PerformMove(moves[size_t(i)], Actor::eChassis::PhaseNext);
            }
        }
        benchmark::DoNotOptimize(soldiers.actors.front()->placement.o.x);
        Core::QuantControl().PopInQuant();
        state.SetItemsProcessed(state.iterations() * kCount);
    }
}

BENCHMARK(BrainMoves)->Unit(benchmark::kMicrosecond);
BENCHMARK(DirectMoves)->Unit(benchmark::kMicrosecond);

KV_BENCHMARK_MAIN_WITH_RATIOS({{"BrainMoves", "DirectMoves"}})
