// Costs of diagnostics and text lookup on hot paths: a line to a switched-off log channel (one
// level comparison), a line to a channel that writes, a console-line build without output, and
// a text lookup that hits and one that misses.
#include "base/console_writer.h"
#include "base/log_channel.h"
#include "l10n/localization_manager.h"

#include <benchmark/benchmark.h>

namespace
{
    void LogChannelDisabled(benchmark::State& state)
    {
        Log::logsOn = 1;
        for (auto _ : state)
        {
            if (Log::ai.Enabled(1))
                Log::ai.BeginLine() << "never " << 1 << Log::end;
            benchmark::ClobberMemory();
        }
        Log::logsOn = 0;
    }
    BENCHMARK(LogChannelDisabled);

    void LogChannelLine(benchmark::State& state)
    {
        static int32_t level = 1;
        static Log::eFileLog channel("bench_lines", &level, Log::e_quant);
        Log::logsOn = 1;
        int i = 0;
        for (auto _ : state)
            channel.BeginLine() << "unit " << ++i << " moved to " << 12.5f << Log::end;
        channel.Reset();
        Log::logsOn = 0;
    }
    BENCHMARK(LogChannelLine);

    void ConsoleLineBuild(benchmark::State& state)
    {
        for (auto _ : state)
        {
            Console::eWriterBase writer;
            writer << "Loaded <" << 42 << "> entries from " << "/interface/text/#base.lng";
            benchmark::DoNotOptimize(writer.Text().data());
        }
    }
    BENCHMARK(ConsoleLineBuild);

    void LocalizeHitAndMiss(benchmark::State& state)
    {
        Text::eLocalizationManager::Instance().SetText(eTag("bench/hit"), "Text of the key");
        const bool hit = state.range(0) != 0;
        for (auto _ : state)
            benchmark::DoNotOptimize(Localize(hit ? "bench/hit" : "bench/miss"));
        Text::eLocalizationManager::Instance().Clear();
    }
    BENCHMARK(LocalizeHitAndMiss)->Arg(1)->Arg(0);
}

BENCHMARK_MAIN();
