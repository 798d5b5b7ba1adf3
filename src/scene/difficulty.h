#pragma once
// Difficulties: named sets of factors that scale unit values (health, accuracy, burst, recoil,
// armour, damage in cover ...), one set per kind of unit as the local player sees it: "player"
// (units in user control), "ally", "neutral" and "enemy", each with a "cover_efficiency" table that
// weakens the cover and crawl factors with distance. They are ".dl" files of "/set/difficulty" and
// of the scene's folder, reloaded by every scene load; the scene manager's "difficulty" names the
// one of the battle. Gameplay asks through ApplyDifficulty and ApplyCoverDifficulty (and the actor's
// modifiers, which use DifficultyFor).
//
// A difficulty may name a base whose record it starts from. Shipped files are the program's data:
// an error in them ends the program. The files of a scene's folder are outside content: a broken
// one is reported and skipped.
//
// Threads: loaded on the thread that runs the load body; read in the simulation step (also by the
// quant workers), when nothing changes them.

#include "text/tag.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class eResourceName;

namespace Scene
{
    class eRegisteredEntity;

    constexpr int32_t kDifficultyFactorCount = 32;

    enum eDifficultyFactor : int32_t
    {
        DF_HEALTH = 1, DF_VEHICLE_HEALTH = 2, DF_TRANSLATE_DAMAGE = 3, DF_ACCURACY = 4, DF_BURST = 6,
        DF_VEHICLE_BURST = 7, DF_RECOIL = 8, DF_RECOIL_ZOOM = 9, DF_VEHICLE_RECOIL = 10, DF_ARMOR = 11,
        DF_FIRING_TIMEOUT = 12, DF_GRENADE_TIMEOUT = 13, DF_HEALTH_INCREASE = 14, DF_DEATH_DELAY_MIN = 15,
        DF_DEATH_DELAY_MAX = 16, DF_MOUNTED_MGUN = 17, DF_COVER_MGUN_ACCURACY = 18, DF_COVER_MGUN_BURST = 19,
        DF_COVER_MGUN_DELAY = 20, DF_AI_DAMAGE = 21, DF_COVER_DAMAGE = 22, DF_COVER_HITCHANCE = 23,
        DF_CRAWL_DAMAGE = 24, DF_CRAWL_HITCHANCE = 25, DF_BLAST_CRAWL = 26, DF_BLAST_CRAWL_PREPARED = 27,
        DF_BLAST_COVER = 28, DF_BLAST_COVER_PREPARED = 29, DF_BLAST_SQUAT = 30,
    };

    // The index of a factor key (any case), -1 when there is none.
    int32_t DifficultyFactorIndex(const std::string& key);

    struct DifficultyRelation
    {
        float factor[kDifficultyFactorCount];
        // "cover_efficiency": points (x, y) in the order read, x ascending.
        std::vector<std::pair<float, float>> table;

        DifficultyRelation() { Reset(); }
        void Reset();
        // The piecewise-linear value of the table at t (a NaN t counts as 0).
        float TableValue(float t) const;
    };

    struct DifficultyRecord
    {
        uint8_t sceneDefined = 0;
        DifficultyRelation neutral, enemy, ally, player;
    };

    using eDifficultyTables = std::map<std::string, DifficultyRecord>;
    const eDifficultyTables& DifficultyTables();

    // What the difficulty asks of the multiplayer game and the units (empty: single player, AI).
    struct eDifficultyQueries
    {
        std::function<bool()> multiplayerCore;
        std::function<bool()> multiplayerGame;
        std::function<bool()> cooperativeGame;
        std::function<bool()> competitiveGame;
        std::function<bool(const eRegisteredEntity& unit)> userControlled;
        // The unit has the "select" able.
        std::function<bool(const eRegisteredEntity& unit)> selectable;
        // The unit's team in the multiplayer game ("a", "b", ...).
        std::function<eTag(const eRegisteredEntity& unit)> team;
    };
    eDifficultyQueries& DifficultyQueries();

    void LoadDifficulties();
    void LoadDifficultyFolder(const eResourceName& folder, uint8_t sceneDefined);
    // Null when the file was refused (outside content only; shipped files end the program).
    const DifficultyRecord* LoadDifficultyFile(const eResourceName& file, bool outside = false);
    void ClearDifficulties();

    const DifficultyRelation& DifficultyFor(const eRegisteredEntity& unit, int32_t index);
    float ApplyDifficulty(int32_t index, const eRegisteredEntity& unit, float& value);
    float ApplyCoverDifficulty(int32_t index, const eRegisteredEntity& unit, float distance, float& value);
    bool DifficultyExists(const std::string& name);
    bool IsSceneDifficulty(const std::string& name);
    // An empty first entry, then every loaded name in order.
    std::vector<std::string> ListDifficulties();
}
