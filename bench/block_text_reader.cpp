// Reading speed of the block text format: a generated file of several megabytes (units with
// positions, flags, tag strings and nested weapon blocks) read with keyword lists and typed reads
// into plain records, next to nlohmann-json parsing a JSON text of the same size and shape into the
// same records. Each is measured from memory (the block text read in place, without a copy) and from
// a file on disk (the block text through the repository, as the engine opens its files); MB/s counts
// the bytes of each text, and the closing ratios compare those rates.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_ratio.h"

#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "io/file_stream.h"
#include "io/repository.h"
#include "io/resource_name.h"

namespace
{
    eSDLKeyword* benchKeywords = nullptr;
    enum : int32_t { kUnit = 10, kPos, kHealth, kTags, kWeapons, kWeapon, kVeteran };
    eSDLKeyword benchUnit(benchKeywords, "Unit", kUnit);
    eSDLKeyword benchPos(benchKeywords, "Pos", kPos);
    eSDLKeyword benchHealth(benchKeywords, "Health", kHealth);
    eSDLKeyword benchTags(benchKeywords, "Tags", kTags);
    eSDLKeyword benchWeapons(benchKeywords, "Weapons", kWeapons);
    eSDLKeyword benchWeapon(benchKeywords, "Weapon", kWeapon);
    eSDLKeyword benchVeteran(benchKeywords, "Veteran", kVeteran);

    struct eWeaponRecord
    {
        std::string name;
        int32_t ammo = 0;
        float reload = 0;
    };
    // Fixed room for tags and weapons, so that both readers spend their time reading, not allocating.
    struct eUnitRecord
    {
        std::string name;
        float pos[3] = {};
        int32_t health = 0;
        bool veteran = false;
        std::string tags[4];
        int tagCount = 0;
        eWeaponRecord weapons[4];
        int weaponCount = 0;

        void AddTag(std::string tag)
        {
            if (tagCount < 4)
                tags[tagCount++] = std::move(tag);
        }
        void AddWeapon(eWeaponRecord weapon)
        {
            if (weaponCount < 4)
                weapons[weaponCount++] = std::move(weapon);
        }
    };

    constexpr int kUnits = 40000;

    std::string BlockText()
    {
        std::string out = "{units\r\n";
        char line[256];
        for (int i = 0; i < kUnits; ++i)
        {
            std::snprintf(line, sizeof line,
                          "\t{Unit \"soldier_%d\"\r\n\t\t{Pos %g %g %g}\r\n\t\t{Health %d}\r\n%s\t\t{Tags \"infantry\" \"squad_%d\"}\r\n"
                          "\t\t{Weapons {Weapon \"rifle\" %d 0.5} {Weapon \"grenade\" 2 %g}}\r\n\t}\r\n",
                          i, i * 0.25, -i * 1.5, 3.125, 100 - i % 50, i % 3 == 0 ? "\t\t{Veteran}\r\n" : "", i % 12, 30 + i % 7,
                          1.25 + (i % 4));
            out += line;
        }
        out += "}\r\n";
        return out;
    }

    // As many units as make the JSON text as long as the block text.
    int jsonUnits = 0;

    std::string JsonText(size_t size)
    {
        std::string out = "{\"units\": [\n";
        char line[320];
        for (int i = 0; out.size() < size; ++i)
        {
            jsonUnits = i + 1;
            std::snprintf(line, sizeof line,
                          "  {\"name\": \"soldier_%d\", \"pos\": [%g, %g, %g], \"health\": %d, \"veteran\": %s,\n"
                          "   \"tags\": [\"infantry\", \"squad_%d\"],\n"
                          "   \"weapons\": [{\"name\": \"rifle\", \"ammo\": %d, \"reload\": 0.5}, {\"name\": \"grenade\", \"ammo\": 2, "
                          "\"reload\": %g}]}%s\n",
                          i, i * 0.25, -i * 1.5, 3.125, 100 - i % 50, i % 3 == 0 ? "true" : "false", i % 12, 30 + i % 7,
                          1.25 + (i % 4), ",");
            out += line;
        }
        out.resize(out.size() - 2);   // the last unit's ",\n"
        out += "\n]}\n";
        return out;
    }

    const std::string& Block()
    {
        static const std::string text = BlockText();
        return text;
    }
    const std::string& Json()
    {
        static const std::string text = JsonText(Block().size());
        return text;
    }

    void ReadUnit(eSDLReader& reader, eUnitRecord& unit)
    {
        unit.name = reader.ReadString();
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            switch (reader.ReadKeywordBlock())
            {
            case kPos:
                for (float& v : unit.pos)
                    v = reader.ReadNumber();
                break;
            case kHealth: unit.health = reader.ReadInteger(); break;
            case kVeteran: unit.veteran = reader.ReadBool(); break;
            case kTags:
                while (reader.Peek(TOKEN_STRING))
                    unit.AddTag(reader.ReadString());
                break;
            case kWeapons:
                while (reader.Peek(TOKEN_BLOCK_START))
                {
                    reader.ReadKeywordBlock(kWeapon);
                    eWeaponRecord weapon;
                    weapon.name = reader.ReadString();
                    weapon.ammo = reader.ReadInteger();
                    weapon.reload = reader.ReadNumber();
                    unit.AddWeapon(std::move(weapon));
                    reader.ReadBlockEnd();
                }
                break;
            default: reader.SkipBlock(true); break;
            }
            reader.ReadBlockEnd();
        }
    }

    void ReadUnits(eSDLReader& reader, std::vector<eUnitRecord>& units)
    {
        reader.PushKeywords(benchKeywords);
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadKeywordBlock(kUnit);
            units.emplace_back();
            ReadUnit(reader, units.back());
            reader.ReadBlockEnd();
        }
        reader.PopKeywords();
    }

    void ReadJsonUnits(const std::string& text, std::vector<eUnitRecord>& units)
    {
        nlohmann::json document = nlohmann::json::parse(text);
        for (const auto& item : document["units"])
            {
                eUnitRecord& unit = units.emplace_back();
                unit.name = item["name"].get<std::string>();
                for (int i = 0; i < 3; ++i)
                    unit.pos[i] = item["pos"][static_cast<size_t>(i)].get<float>();
                unit.health = item["health"].get<int32_t>();
                unit.veteran = item["veteran"].get<bool>();
                for (const auto& tag : item["tags"])
                    unit.AddTag(tag.get<std::string>());
                for (const auto& w : item["weapons"])
                    unit.AddWeapon({w["name"].get<std::string>(), w["ammo"].get<int32_t>(), w["reload"].get<float>()});
            }
    }

    void Report(benchmark::State& state, size_t bytes, size_t made, size_t expected)
    {
        if (made != expected)
            state.SkipWithError("wrong unit count");
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
        state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    }

    // Both texts as files below a private base folder, the block text mounted in the repository.
    struct eBenchFiles
    {
        std::filesystem::path root;
        eBenchFiles()
        {
            std::string pattern = (std::filesystem::temp_directory_path() / "kv_bench_XXXXXX").string();
            root = mkdtemp(pattern.data());
            std::filesystem::create_directories(root / "resource/bench");
            std::ofstream(root / "resource/bench/units.set", std::ios::binary) << Block();
            std::ofstream(root / "resource/bench/units.json", std::ios::binary) << Json();
            IO::SetRoots(root.string() + "/", root.string() + "/user/");
            IO::Repository::MountFolder(eResourceName(root.string() + "/resource/"), "resource/");
        }
        ~eBenchFiles()
        {
            IO::Repository::Clear();
            std::error_code ec;
            std::filesystem::remove_all(root, ec);
        }
    };
    eBenchFiles& Files()
    {
        static eBenchFiles files;
        return files;
    }

    void BM_BlockTextFromMemory(benchmark::State& state)
    {
        const std::string& text = Block();
        std::vector<eUnitRecord> units;
        units.reserve(kUnits);
        for (auto _ : state)
        {
            units.clear();
            eSDLReader reader;
            reader.OpenBorrowedText(text, "units");
            ReadUnits(reader, units);
            reader.ReadBlockEnd();
            benchmark::DoNotOptimize(units.data());
        }
        Report(state, text.size(), units.size(), kUnits);
    }

    void BM_BlockTextFromFile(benchmark::State& state)
    {
        Files();
        std::vector<eUnitRecord> units;
        units.reserve(kUnits);
        for (auto _ : state)
        {
            units.clear();
            eSDLReader reader;
            reader.OpenSigned("/bench/units.set", "units");
            ReadUnits(reader, units);
            reader.Close();
            benchmark::DoNotOptimize(units.data());
        }
        Report(state, Block().size(), units.size(), kUnits);
    }

    void BM_NlohmannJsonFromMemory(benchmark::State& state)
    {
        const std::string& text = Json();
        std::vector<eUnitRecord> units;
        units.reserve(static_cast<size_t>(jsonUnits));
        for (auto _ : state)
        {
            units.clear();
            ReadJsonUnits(text, units);
            benchmark::DoNotOptimize(units.data());
        }
        Report(state, text.size(), units.size(), static_cast<size_t>(jsonUnits));
    }

    void BM_NlohmannJsonFromFile(benchmark::State& state)
    {
        std::string path = Files().root.string() + "/resource/bench/units.json";
        std::vector<eUnitRecord> units;
        units.reserve(static_cast<size_t>(jsonUnits));
        for (auto _ : state)
        {
            units.clear();
            IO::eFileStream file(eResourceName(path), IO_READ | IO_FATAL);
            std::string text(static_cast<size_t>(file.Length()), '\0');
            file.Read(text.data(), static_cast<uint32_t>(text.size()));
            ReadJsonUnits(text, units);
            benchmark::DoNotOptimize(units.data());
        }
        Report(state, Json().size(), units.size(), static_cast<size_t>(jsonUnits));
    }
}

// Warmed up and repeated, so that first-run costs (page faults of fresh buffers, cold caches) stay
// out of every figure.
BENCHMARK(BM_BlockTextFromMemory)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.3)->MinTime(1.0);
BENCHMARK(BM_NlohmannJsonFromMemory)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.3)->MinTime(1.0);
BENCHMARK(BM_BlockTextFromFile)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.3)->MinTime(1.0);
BENCHMARK(BM_NlohmannJsonFromFile)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.3)->MinTime(1.0);
KV_BENCHMARK_MAIN_WITH_RATIOS({{"BM_BlockTextFromMemory", "BM_NlohmannJsonFromMemory"},
                               {"BM_BlockTextFromFile", "BM_NlohmannJsonFromFile"}})
