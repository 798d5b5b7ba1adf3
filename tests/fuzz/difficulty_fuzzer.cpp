// Difficulties on hostile text, as a downloaded map brings ".dl" files in its folder (and a mod
// mounted over "/set/difficulty" the shipped ones): the scene folder's files read as a scene load
// reads them, in the reader's exception mode, with their bases looked up in "/set/difficulty". A
// broken file is reported and skipped; a fatal report, a crash, undefined arithmetic, a hang,
// unbounded memory, a value that is not finite, a "cover_efficiency" table out of order or longer
// than 1024 points, or a table value that is not finite is a finding.
//
// Input: the first byte selects whether the shipped folder is loaded first as the game's own (bit
// 0; its errors then end the program by contract); the rest is cut at NUL bytes into two shipped
// files "/set/difficulty/easy.dl" and "/set/difficulty/hard.dl" and two of the scene's folder,
// "/fuzz/scene/custom.dl" and "/fuzz/scene/hard.dl".

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "io/resource_name.h"
#include "scene/difficulty.h"

namespace
{
    const char* const kFiles[] = {"/set/difficulty/easy.dl", "/set/difficulty/hard.dl", "/fuzz/scene/custom.dl",
                                  "/fuzz/scene/hard.dl"};
    const float kDistances[] = {-1.0f, 0.0f, 0.5f, 3.0f, 40.0f, 1e30f, INFINITY, -INFINITY, NAN};

    void CheckRelation(const Scene::DifficultyRelation& relation)
    {
        for (float factor : relation.factor)
            KV_FUZZ_CHECK(std::isfinite(factor));
        KV_FUZZ_CHECK(relation.table.size() <= 1024);
        for (size_t i = 0; i < relation.table.size(); ++i)
        {
            KV_FUZZ_CHECK(std::isfinite(relation.table[i].first) && std::isfinite(relation.table[i].second));
            KV_FUZZ_CHECK(i == 0 || relation.table[i - 1].first <= relation.table[i].first);
        }
        for (float t : kDistances)
            KV_FUZZ_CHECK(std::isfinite(relation.TableValue(t)));
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        const bool ours = (data[0] & 1) != 0;
        auto parts = KvFuzz::SplitParts(data + 1, size - 1, std::size(kFiles));
        for (size_t i = 0; i < parts.size(); ++i)
            KvFuzz::PutFile(kFiles[i], parts[i], i < 2 && ours ? KvFuzz::eOrigin::Game : KvFuzz::eOrigin::Outside);
        Scene::ClearDifficulties();
        if (ours)
        {
            KvFuzz::AllowFatal(true);
            try
            {
                Scene::LoadDifficultyFolder(eResourceName("/set/difficulty"), 0);
            }
            catch (const KvFuzz::eFatal&)
            {
                KvFuzz::AllowFatal(false);
                Scene::ClearDifficulties();
                return;
            }
            KvFuzz::AllowFatal(false);
        }
        Scene::LoadDifficultyFolder(eResourceName("/fuzz/scene"), 1);
        for (const auto& [name, record] : Scene::DifficultyTables())
        {
            for (const Scene::DifficultyRelation* relation : {&record.player, &record.ally, &record.neutral, &record.enemy})
                CheckRelation(*relation);
            KV_FUZZ_CHECK(Scene::DifficultyExists(name));
        }
        KV_FUZZ_CHECK(Scene::ListDifficulties().size() == Scene::DifficultyTables().size() + 1);
        Scene::ClearDifficulties();
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .run = &FuzzInput};
