// Raising a named effect through a three-level interaction table (every level inherits, so all
// three entries run, each with one small action) beside calling the same three actions directly.
// The difference is the table's cost: the name lookup, the walk down the column, the generator
// switch per level and the listeners. The ratio line should stay above 0.5 (at most twice the
// direct calls).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench_ratio.h"
#include "data/sdl_reader.h"
#include "entity/game_entity.h"
#include "entity/interaction/interaction_action.h"
#include "entity/interaction/interaction_info.h"
#include "entity/interaction/interaction_table.h"
#include "io/data_tree.h"
#include "text/randomizer.h"

namespace
{
    // A small action of the kind data attaches to hits: one draw and a sum.
    class eBenchAction : public Interaction::eAction
    {
    public:
        void Read(eSDLReader& reader) override { weight = reader.ReadNumber(); }
        void Do(Interaction::eInfo& info) override
        {
            total += weight * XRnd::CurrentRandomizer().Unit() + float(info.level);
        }
        float weight = 1.0f;
        static inline float total = 0.0f;
    };

    const Interaction::eActionRegistration kBenchAction("bench_add", []() -> Interaction::eAction* { return new eBenchAction; });

    struct eSetup
    {
        eSetup()
        {
            data.Resource("set/interaction_entity/entity.set", R"({entities
                {"generic" {on "hit" {bench_add 1}}}
                {"unit" {on "hit" {bench_add 2}}}
                {"unit tank" {on "hit" {bench_add 3}}}
            })");
            Interaction::Unload();
            Interaction::LoadEntityInfos();
            entity = eReferenced::New<eGameEntity>();
            entity->generic = eReferenced::New<eGameEntity::eGeneric>();
            entity->generic->genericTags = eTags("tank unit", ' ');
        }
        ~eSetup()
        {
            entity->Release();
            Interaction::Unload();
        }
        KvDataTest::eDataTree data;
        eGameEntity* entity = nullptr;
    };

    void RaiseThroughTable(benchmark::State& state)
    {
        eSetup setup;
        const eTag hit("hit");
        for (auto _ : state)
        {
            Interaction::eInfo info(setup.entity);
            info.Raise(hit);
        }
        benchmark::DoNotOptimize(eBenchAction::total);
        state.SetItemsProcessed(state.iterations());
    }

    void CallActionsDirectly(benchmark::State& state)
    {
        eSetup setup;
        Interaction::eAction* actions[3] = {Interaction::ActionByIndex(0), Interaction::ActionByIndex(1), Interaction::ActionByIndex(2)};
        for (auto _ : state)
        {
            Interaction::eInfo info(setup.entity);
            Entity::eGeneratorScope generator(XRnd::SyncedGlobalRandomizer());
            for (Interaction::eAction* action : actions)
                action->Execute(info);
        }
        benchmark::DoNotOptimize(eBenchAction::total);
        state.SetItemsProcessed(state.iterations());
    }
}

BENCHMARK(RaiseThroughTable);
BENCHMARK(CallActionsDirectly);

KV_BENCHMARK_MAIN_WITH_RATIOS({{"RaiseThroughTable", "CallActionsDirectly"}})
