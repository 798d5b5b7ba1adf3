#pragma once
// Pather profiles and obstacle kinds: how hard each terrain type, each slope class and each kind of
// obstacle is for a kind of mover. Profiles come from "/set/pather.set" (signature "pathers"),
// obstacle kinds from the registry key "obstacles", each kind carrying one cost per profile. Both
// tables are rebuilt at every scene creation (profiles first) and only read afterwards, by the
// simulation and the planner thread alike, without locks.
//
// An index travels as one byte and 255 means "none", so a table holds at most 255 records: a 256th
// profile or kind is refused with a warning instead of being aliased to "none". The settings may
// come from mods: a broken file is refused with a warning naming it, keeping the profiles read
// whole before the error.
//
//     uint8_t tank = Pather::FindPatherProfile("tank");   // 255: none

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "entity/obstacle_registry.h"

namespace Pather
{
    constexpr uint8_t kNoProfile = 255;
    constexpr size_t kMaxTableSize = 255;
    constexpr float kBlockedCost = 100000.0f;
}

struct ePatherProfile
{
    enum eFlags : uint32_t
    {
        Network = 0x1,
        LinearPath = 0x2,
        Human = 0x4,
        BattleCrusher = 0x8,
        SkipImpregnable = 0x10,
    };

    ePatherProfile();

    std::string name;
    float radius = 30.0f;
    float slopeCost[15];
    float terrainCost[16];
    float terrainSpeed[16];
    bool terrainAllowedAI[16];
    uint32_t flags = 0;
    int32_t priority = 0;

    bool Has(uint32_t flag) const { return (flags & flag) != 0; }
    // The straight-line threshold of point tasks and path shortcuts (console variables
    // "g_linearPathThresholdHuman", "g_linearPathThresholdVehicle").
    float LinearPathThreshold() const;
};

struct ePatherObstacleKind
{
    enum eFlags : uint32_t
    {
        flag_damage = 0x1,
        flag_human = 0x2,
        flag_crush_in_battle = 0x4,
        flag_skip_impregnable = 0x8,
    };

    std::string name;
    uint32_t flags = 0;
    std::vector<float> costs;

    bool Has(uint32_t flag) const { return (flags & flag) != 0; }
};

namespace Pather
{
    // Keyword ids of the profile file.
    enum : int32_t
    {
        kwProfile = 178,
        kwNetwork = 179,
        kwLinearPath = 180,
        kwHuman = 181,
        kwBattleCrusher = 182,
        kwSkipImpregnable = 183,
        kwPriority = 184,
        kwHeight = 185,
        kwTerrain = 186,
        kwRadius = 187,
    };

    void LoadPatherProfiles(const std::string& file = "/set/pather.set");
    // The same from text (tests, tools); the name is used in warnings.
    void ReadPatherProfiles(const std::string& text, const std::string& name);
    void LoadPatherObstacles(const std::string& key = "obstacles");
    void ClearPatherTables();

    uint8_t FindPatherProfile(std::string_view name);
    // A valid index gives its record; any other the defaults of a profile without a name, so that a
    // request made before any table is loaded still has a profile to read.
    const ePatherProfile& PatherProfileAt(size_t index);
    size_t PatherProfileCount();

    uint8_t FindObstacleKind(std::string_view name);
    const ePatherObstacleKind& ObstacleKindAt(size_t index);
    size_t ObstacleKindCount();

    // Tests and tools build tables directly.
    std::vector<ePatherProfile>& MutablePatherProfiles();
    std::vector<ePatherObstacleKind>& MutableObstacleKinds();
}
