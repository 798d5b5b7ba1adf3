// 10,000 move synchronisations of one step (ten for each of 1,000 actors: the registrator's mission
// range holds fewer than 10,000 actor ids), the whole road of entity commands: the master writes
// them into its root scope, the client queues each from its byte form and executes them inside
// the step (each reads its actor, its steering and progress and the chassis state). Beside it, a
// memcpy of the same fields out and back in: what carrying the values costs at the least.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "actor/actor.h"
#include "actor/locomotion/chassis.h"
#include "actor/actor_parts.h"
#include "actor/command/movement_commands.h"
#include "base/quant_control.h"
#include "bench_ratio.h"
#include "entity/command/entity_command.h"
#include "entity/entity_network.h"
#include "io/stream.h"

namespace
{
    constexpr int kCount = 10000;
    constexpr int kActors = 1000;
    constexpr int32_t kMaster = 1;

    struct eProgressOrders : Actor::eMovementOrders
    {
        bool HasMoveOrder(eActor&) override { return true; }
        void SetMasterProgress(eActor&, const GenericVec2& steer, float distance) override { sum += steer.x + distance; }
        float sum = 0.0f;
    };

    struct eActors
    {
        eActors()
        {
            for (int i = 0; i < kActors; ++i)
            {
                eActor* actor = eReferenced::New<eActor>();
                actor->flags &= ~eEntity::RAW;
                Entity::RegisterEntity(actor, false);
                actor->SetChassis(eReferenced::New<Actor::eChassis>());
                items.push_back(actor);
            }
        }
        ~eActors()
        {
            for (eActor* actor : items)
            {
                Entity::UnregisterEntity(actor);
                actor->SetChassis(nullptr);
                actor->Release();
            }
        }
        std::vector<eActor*> items;
    };

    void MoveSyncCommands(benchmark::State& state)
    {
        eActors actors;
        eProgressOrders orders;
        Actor::SetMovementOrders(&orders);
        Entity::eEntityCommandRouter& router = Entity::EntityCommandRouterInstance();
        std::vector<uint8_t> stamped;
        Core::QuantControl().PushInQuant(true);
        for (auto _ : state)
        {
            Entity::NetworkRole() = {};
            Entity::NetworkRole().serverProcessMaster = true;
            for (int i = 0; i < kCount; ++i)
                Actor::SendMoveSync(*actors.items[size_t(i % kActors)], {0.5f, 0.5f}, float(i));
            Entity::NetworkRole() = {};
            Entity::NetworkRole().serverProcessClient = true;
            Entity::NetworkRole().masterPeer = kMaster;
            // The server's stamp: flag 0x02 and the quant behind the marker.
            router.RootScope().ForEachMessage([&](const uint8_t* bytes, size_t size) {
                stamped.assign(bytes, bytes + 4);
                stamped[1] |= 0x02;
                stamped.insert(stamped.end(), 4, 0);
                stamped.insert(stamped.end(), bytes + 4, bytes + size);
                router.Queue(stamped.data(), stamped.size(), kMaster);
            });
            router.DropOutbound();
            router.ExecuteInbound();
        }
        Core::QuantControl().PopInQuant();
        Entity::NetworkRole() = {};
        Actor::SetMovementOrders(nullptr);
        benchmark::DoNotOptimize(orders.sum);
        state.SetItemsProcessed(state.iterations() * kCount);
    }

    // The fields of a sync (actor id, mode, quant, steering, distance, heading, speed) copied into
    // one buffer and back out.
    void MoveSyncMemcpy(benchmark::State& state)
    {
        struct eFields
        {
            int32_t actor;
            uint8_t mode;
            int32_t quant;
            float steer[2];
            float distance;
            float heading[2];
            float speed;
        };
        std::vector<eFields> sent(kCount), received(kCount);
        for (int i = 0; i < kCount; ++i)
            sent[size_t(i)] = {i, 2, 0, {0.5f, 0.5f}, float(i), {1.0f, 0.0f}, 0.1f};
        std::vector<uint8_t> wire(size_t(kCount) * 33);
        for (auto _ : state)
        {
            uint8_t* at = wire.data();
            for (const eFields& f : sent)
            {
                std::memcpy(at, &f.actor, 4), std::memcpy(at + 4, &f.mode, 1), std::memcpy(at + 5, &f.quant, 4);
                std::memcpy(at + 9, f.steer, 8), std::memcpy(at + 17, &f.distance, 4), std::memcpy(at + 21, f.heading, 8);
                std::memcpy(at + 29, &f.speed, 4);
                at += 33;
            }
            benchmark::ClobberMemory();
            at = wire.data();
            for (eFields& f : received)
            {
                std::memcpy(&f.actor, at, 4), std::memcpy(&f.mode, at + 4, 1), std::memcpy(&f.quant, at + 5, 4);
                std::memcpy(f.steer, at + 9, 8), std::memcpy(&f.distance, at + 17, 4), std::memcpy(f.heading, at + 21, 8);
                std::memcpy(&f.speed, at + 29, 4);
                at += 33;
            }
            benchmark::DoNotOptimize(received.data());
        }
        state.SetItemsProcessed(state.iterations() * kCount);
    }
}

BENCHMARK(MoveSyncCommands)->Unit(benchmark::kMicrosecond);
BENCHMARK(MoveSyncMemcpy)->Unit(benchmark::kMicrosecond);

KV_BENCHMARK_MAIN_WITH_RATIOS({{"MoveSyncCommands", "MoveSyncMemcpy"}})
