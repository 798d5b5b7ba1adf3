// One quant of 1,000 actors (three damage components, a vitality, a brain, the observation with its
// synchronised draw, the capability update) beside 1,000 bare game entities stepped the same way:
// what the actor's step costs over the game entity's.
#include <benchmark/benchmark.h>

#include "bench_ratio.h"
#include "support/entity_steps.h"
#include "actor/actor.h"
#include "actor/brain/brain.h"
#include "actor/vitality.h"

#include <vector>

namespace
{
    constexpr int kCount = 1000;

    eActor* MakeActor(int32_t index)
    {
        auto* actor = eReferenced::New<eActor>();
        actor->AddExtender(eReferenced::New<Actor::eVitalityExtender>());
        for (const char* name : {"engine", "turret", "body"})
            Actor::AddComponent(actor->components.components.emplace_back(), eTag(name));
        Actor::BindComponents(actor->components, *actor);
        actor->SetBrain(eReferenced::New<Actor::eBrain>());
        actor->player = uint8_t(index % 3);
        actor->SetEntityId(uint32_t(index + 1));
        return actor;
    }

    void ActorQuant(benchmark::State& state)
    {
        KvBench::eHeldAll<eActor> actors;
        for (int32_t i = 0; i < kCount; ++i)
            actors.items.push_back(MakeActor(i));
        KvBench::StepAll(state, actors.items);
    }

    void GameEntityQuant(benchmark::State& state)
    {
        KvBench::eHeldAll<eGameEntity> entities;
        for (int32_t i = 0; i < kCount; ++i)
        {
            entities.items.push_back(eReferenced::New<eGameEntity>());
            entities.items.back()->SetEntityId(uint32_t(i + 1));
        }
        KvBench::StepAll(state, entities.items);
    }
}

BENCHMARK(ActorQuant)->Unit(benchmark::kMicrosecond);
BENCHMARK(GameEntityQuant)->Unit(benchmark::kMicrosecond);

KV_BENCHMARK_MAIN_WITH_RATIOS({{"ActorQuant", "GameEntityQuant"}})
