// Speed of the text layer's hot paths: checksums over synchronised state and files, tag creation
// and lookup, and message formatting.
#include "text/format.h"
#include "text/hash.h"
#include "text/tag.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
    void BM_Crc32(benchmark::State& state)
    {
        std::vector<unsigned char> data(size_t(state.range(0)), 0x5A);
        uint32_t crc = 0;
        for (auto _ : state)
            benchmark::DoNotOptimize(crc = Crc32(data.data(), uint32_t(data.size()), crc));
        state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
    }
    BENCHMARK(BM_Crc32)->Arg(16)->Arg(4096)->Arg(1 << 20);

    void BM_MurmurHash2(benchmark::State& state)
    {
        std::string text(size_t(state.range(0)), 'k');
        for (auto _ : state)
            benchmark::DoNotOptimize(MurmurHash2(text.data(), text.size()));
        state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
    }
    BENCHMARK(BM_MurmurHash2)->Arg(8)->Arg(31)->Arg(256);

    void BM_TagFromText(benchmark::State& state)
    {
        const char* names[] = {"Rifle", "machinegun_crew", "ammo/at_rocket", "Soldier_Officer_Winter"};
        size_t i = 0;
        for (auto _ : state)
        {
            eTag tag(names[i++ & 3]);
            benchmark::DoNotOptimize(tag.Hash());
        }
    }
    BENCHMARK(BM_TagFromText);

    void BM_FormatPositional(benchmark::State& state)
    {
        for (auto _ : state)
        {
            eFormat f("Unit %1% of %2% lost %3% hp");
            benchmark::DoNotOptimize(f.Arg("tank").Arg(12).Arg(0.25f).Text().size());
        }
    }
    BENCHMARK(BM_FormatPositional);

    void BM_FormatPrintf(benchmark::State& state)
    {
        for (auto _ : state)
        {
            eFormat f("Unit %s of %d lost %.2f hp");
            benchmark::DoNotOptimize(f.Arg("tank").Arg(12).Arg(0.25f).Text().size());
        }
    }
    BENCHMARK(BM_FormatPrintf);
}

BENCHMARK_MAIN();
