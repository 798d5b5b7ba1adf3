#pragma once
// A benchmark main for programs that measure our code beside a reference implementation (another
// library, or the direct use of the layer below): after the usual table it prints one line per
// pair, "ratio <ours> / <reference>: <x>", where x > 1 means ours is faster. The rate counters are
// compared when both runs have one (bytes, then items per second: the two texts or data sets may
// differ a little in size), the CPU time per iteration otherwise. With --benchmark_repetitions the
// medians are compared, which a busy machine disturbs least.
//
//     KV_BENCHMARK_MAIN_WITH_RATIOS({{"BM_Ours", "BM_Reference"}, ...})

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace KvBench
{
    using eRatioPairs = std::vector<std::pair<std::string, std::string>>;

    // Keeps the last run of every benchmark (by its name without arguments' suffixes added by
    // repetitions) while the console reporter prints as usual.
    class eRatioReporter : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns(const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns(runs);
            for (const Run& run : runs)
            {
                if (run.error_occurred)
                    continue;
                if (run.run_type == Run::RT_Iteration && !medians.count(run.run_name.function_name))
                    last[run.run_name.function_name] = run;
                else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                    last[run.run_name.function_name] = run, medians.insert(run.run_name.function_name);
            }
        }

        // Ours relative to the reference; 0 when either is missing.
        double Ratio(const std::string& ours, const std::string& reference) const
        {
            auto a = last.find(ours), b = last.find(reference);
            if (a == last.end() || b == last.end())
                return 0.0;
            for (const char* rate : {"bytes_per_second", "items_per_second"})
            {
                auto ra = a->second.counters.find(rate), rb = b->second.counters.find(rate);
                if (ra != a->second.counters.end() && rb != b->second.counters.end() && rb->second.value > 0)
                    return ra->second.value / rb->second.value;
            }
            double ta = a->second.GetAdjustedCPUTime(), tb = b->second.GetAdjustedCPUTime();
            return ta > 0 ? tb / ta : 0.0;
        }

    private:
        std::map<std::string, Run> last;
        std::set<std::string> medians;
    };

    inline int RunWithRatios(int argc, char** argv, const eRatioPairs& pairs)
    {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv))
            return 1;
        eRatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        std::printf("\n");
        for (const auto& [ours, reference] : pairs)
        {
            double ratio = reporter.Ratio(ours, reference);
            if (ratio > 0)
                std::printf("ratio %s / %s: %.2f\n", ours.c_str(), reference.c_str(), ratio);
        }
        std::fflush(stdout);
        benchmark::Shutdown();
        return 0;
    }
}

#define KV_BENCHMARK_MAIN_WITH_RATIOS(...)                                 \
    int main(int argc, char** argv)                                        \
    {                                                                      \
        return KvBench::RunWithRatios(argc, argv, KvBench::eRatioPairs __VA_ARGS__); \
    }
