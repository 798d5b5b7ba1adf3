// The trigger pass over 1,000 due triggers whose conditions join three terms as "1 & (2 | 3)",
// beside the same 3,000 terms evaluated in a plain loop: what the pass, the timing and the
// expression add to the terms' own tests.
#include <benchmark/benchmark.h>

#include "bench_ratio.h"
#include "base/quant_control.h"
#include "data/dda/accessors.h"
#include "data/sdl_reader.h"
#include "mission/mission_logic.h"
#include "mission/term.h"
#include "mission/trigger.h"
#include "scene/scene_events.h"
#include "scene/scene_manager.h"

#include <string>
#include <vector>

namespace
{
    constexpr int kCount = 1000;

    // A term whose test is a read of its own value: the pass's cost, not a test's.
    class eTerm_fixed : public Helper::eTerm
    {
    public:
        const char* Keyword() const override { return "fixed"; }
        void Properties() override
        {
            eTerm::Properties();
            DDA::Property("value", value);
        }
        bool Evaluate(const Helper::eContext&) override { return value != 0; }
        int32_t value = 0;
    };
    Helper::eTermFactory fixedTerm("fixed", []() -> Helper::eTerm* { return new eTerm_fixed(); });

    struct eMission
    {
        eMission()
        {
            manager = Scene::CreateSceneManager("default", true);
            manager->inGameMode = true;
            std::string text = "{triggers";
            for (int i = 0; i < kCount; ++i)
                text += " {\"t" + std::to_string(i) +
                        "\" {autoreset 1} {condition {expression \"1 & (2 | 3)\"} {terms {\"fixed.1\"} {\"fixed.2\" {value 1}} {\"fixed.3\"}}}}";
            text += "}";
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(text);
            Helper::LoadMissionLogic(reader);
            reader.Close();
        }
        ~eMission()
        {
            Events::Scene::cmSceneDestroy destroy;
            SendEvent(destroy);
            Scene::SetSceneManager(nullptr);
        }
        Scene::eManager* manager;
    };

    void TriggerPass(benchmark::State& state)
    {
        eMission mission;
        Core::QuantControl().PushInQuant(true);
        for (auto _ : state)
        {
            // Every trigger is due at every pass.
            Core::QuantControl().SetCounter(Core::QuantControl().Counter() + 250);
            Helper::Triggers().Quant();
        }
        Core::QuantControl().PopInQuant();
        state.SetItemsProcessed(state.iterations() * kCount);
    }

    void TermLoop(benchmark::State& state)
    {
        eMission mission;
        std::vector<Helper::eTerm*> terms;
        for (size_t i = 0; i < Helper::Triggers().size(); ++i)
            for (const auto& term : Helper::Triggers().At(i)->condition.terms)
                terms.push_back(term.get());
        const Helper::eContext context;
        int32_t held = 0;
        for (auto _ : state)
        {
            for (Helper::eTerm* term : terms)
            {
                term->ClearEvaluated();
                held += term->Check(context) ? 1 : 0;
            }
        }
        benchmark::DoNotOptimize(held);
        state.SetItemsProcessed(state.iterations() * kCount);
    }
}

BENCHMARK(TriggerPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(TermLoop)->Unit(benchmark::kMicrosecond);

KV_BENCHMARK_MAIN_WITH_RATIOS({{"TriggerPass", "TermLoop"}})
