// Reading speed of the block text format: a generated file of several megabytes (units with
// positions, flags, tag strings and nested weapon blocks) read with keyword lists and typed reads
// into plain records, next to nlohmann-json parsing a JSON text of the same size and shape into the
// same records. Both read from memory; MB/s counts the bytes of each text.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"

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

    void BM_BlockTextReader(benchmark::State& state)
    {
        const std::string& text = Block();
        std::vector<eUnitRecord> units;
        units.reserve(kUnits);
        for (auto _ : state)
        {
            units.clear();
            eSDLReader reader;
            reader.OpenText(text, "units");
            reader.PushKeywords(benchKeywords);
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                reader.ReadKeywordBlock(kUnit);
                units.emplace_back();
                ReadUnit(reader, units.back());
                reader.ReadBlockEnd();
            }
            reader.ReadBlockEnd();
            if (units.size() != kUnits)
                state.SkipWithError("wrong unit count");
            benchmark::DoNotOptimize(units.data());
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
        state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
    }

    void BM_NlohmannJson(benchmark::State& state)
    {
        const std::string& text = Json();
        std::vector<eUnitRecord> units;
        units.reserve(static_cast<size_t>(jsonUnits));
        for (auto _ : state)
        {
            nlohmann::json document = nlohmann::json::parse(text);
            units.clear();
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
            if (units.size() != static_cast<size_t>(jsonUnits))
                state.SkipWithError("wrong unit count");
            benchmark::DoNotOptimize(units.data());
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
        state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
    }
}

BENCHMARK(BM_BlockTextReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannJson)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
