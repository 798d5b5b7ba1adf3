// Costs of the reflection layer on a settings-sized object: one get and one set by path (one run
// of the property function each), writing and reading the whole object as block text, and
// collecting every property with its text (what the property editor does per refresh).
#include <benchmark/benchmark.h>

#include <string>

#include "data/dda/dda.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "io/stream.h"

namespace
{
    class eSettings : public DDA::eServer
    {
    public:
        void Properties() override
        {
            for (int g = 0; g < 4; ++g)
            {
                if (DDA::BeginGroup(kGroups[g]))
                {
                    for (int i = 0; i < 8; ++i)
                        DDA::Property(kNames[i], values[g][i]);
                    DDA::Property("scale", scales[g]);
                    DDA::StringProperty("label", labels[g]);
                    DDA::EndGroup();
                }
            }
        }

        static constexpr const char* kGroups[4] = {"video", "sound", "game", "keys"};
        static constexpr const char* kNames[8] = {"a", "bb", "ccc", "dddd", "eeeee", "ffffff", "ggggggg", "last"};
        int32_t values[4][8] = {};
        float scales[4] = {1.0f, 0.5f, 0.25f, 2.0f};
        std::string labels[4] = {"one", "two words", "three", "four"};
    };

    std::string WriteSettings(eSettings& settings)
    {
        IO::eMemoryStream stream(4096);
        eSDLWriter writer(stream);
        settings.Write(writer);
        writer.Close();
        return stream.Content();
    }
}

static void BM_GetLastPropertyByPath(benchmark::State& state)
{
    eSettings settings;
    const DDA::eParameterPath path("keys/last");
    DDA::eValue value;
    for (auto _ : state)
    {
        DDA::GetProperty(settings, path, value, &typeid(int32_t));
        benchmark::DoNotOptimize(value.Data());
    }
}
BENCHMARK(BM_GetLastPropertyByPath);

static void BM_SetLastPropertyByPath(benchmark::State& state)
{
    eSettings settings;
    const DDA::eParameterPath path("keys/last");
    DDA::eValue value;
    DDA::Pack(int32_t(5), value);
    for (auto _ : state)
        benchmark::DoNotOptimize(DDA::SetProperty(settings, path, value, &typeid(int32_t)));
}
BENCHMARK(BM_SetLastPropertyByPath);

static void BM_WriteObject(benchmark::State& state)
{
    eSettings settings;
    for (auto _ : state)
        benchmark::DoNotOptimize(WriteSettings(settings));
}
BENCHMARK(BM_WriteObject);

static void BM_ReadObject(benchmark::State& state)
{
    eSettings settings;
    const std::string text = WriteSettings(settings);
    for (auto _ : state)
    {
        eSDLReader reader;
        reader.OpenText(text);
        settings.Read(reader);
        reader.Close();
    }
}
BENCHMARK(BM_ReadObject);

static void BM_CollectWithText(benchmark::State& state)
{
    eSettings settings;
    for (auto _ : state)
    {
        DDA::eEntries entries;
        DDA::CollectValues(settings, entries, true);
        benchmark::DoNotOptimize(entries.data());
    }
}
BENCHMARK(BM_CollectWithText);

BENCHMARK_MAIN();
