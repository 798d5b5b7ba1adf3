#pragma once
// What the step benchmarks share: entities stepped as the scene's passes step them, in a quant of
// the synchronised generator.

#include <benchmark/benchmark.h>

#include <vector>

#include "base/quant_control.h"
#include "scene/scene_players.h"
#include "text/randomizer.h"

namespace KvBench
{
    // Entities of a benchmark, one reference each, given back at the end of the run.
    template <class T>
    struct eHeldAll
    {
        std::vector<T*> items;
        ~eHeldAll()
        {
            for (T* item : items)
                item->Release();
        }
    };

    // The pre-update, the main pass and the update of every entity, once per iteration.
    template <class T>
    void StepAll(benchmark::State& state, std::vector<T*>& entities)
    {
        Scene::InitScenePlayers();
        Scene::SetPlayerCount(3);
        Core::QuantControl().ResetAll();
        Core::QuantControl().PushInQuant(true);
        XRnd::eRandomizer& previous = XRnd::SetCurrentRandomizer(XRnd::SyncedGlobalRandomizer());
        for (auto _ : state)
        {
            Core::QuantControl().SetStep(20);
            Core::QuantControl().AdvanceCounter();
            for (T* entity : entities)
                entity->EarlyUpdate();
            for (T* entity : entities)
                entity->MainUpdate();
            for (T* entity : entities)
                entity->Quant();
        }
        XRnd::SetCurrentRandomizer(previous);
        Core::QuantControl().PopInQuant();
        state.SetItemsProcessed(state.iterations() * int64_t(entities.size()));
    }
}
