// Level-of-detail sets on hostile text, as a mod mounted over "/set/" brings them: the four sets
// served from memory and read as start-up reads them (in the reader's exception mode, since they
// are not the game's own), then levels chosen for the classes at distances, zooms, qualities and
// variants, NaN and infinity among them. A malformed set is left out with a warning and what it
// added is taken back; a fatal report, a crash, undefined arithmetic, a hang, unbounded memory or a
// chosen level that is not one of the class's levels (or the default) is a finding.
//
// Input: the first byte selects the model quality; the rest is cut at NUL bytes into the four
// sets in variant order.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "entity/lod_control.h"
#include "fuzz_support.h"

namespace
{
    const char* const kFiles[4] = {
        "/set/level_of_detail.set",
        "/set/level_of_detail_manual.set",
        "/set/level_of_detail_zoom.set",
        "/set/level_of_detail_scenario.set",
    };
    const char* const kClassNames[] = {"small", "medium", "large", "tank", ""};
    const float kDistances[] = {-1.0f, 0.0f, 450.0f, 5000.0f, 1e30f, std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN()};
    const float kZooms[] = {0.0f, 1.0f, 3.5f, -2.0f, std::numeric_limits<float>::quiet_NaN()};

    void Choose(const eLODClass& lodClass)
    {
        for (int32_t variant = 0; variant < 4; ++variant)
        {
            const auto& levels = lodClass.levels[variant];
            for (float distance : kDistances)
                for (float zoom : kZooms)
                {
                    const eLODLevel& level = SelectLODLevel(lodClass, distance, zoom, variant);
                    bool known = &level == &DefaultLODLevel();
                    for (const eLODLevel& candidate : levels)
                        known = known || &candidate == &level;
                    KV_FUZZ_CHECK(known);
                }
        }
        (void)LODClassLevels(lodClass);
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        SetModelQuality(data[0] % 3);
        auto parts = KvFuzz::SplitParts(data + 1, size - 1, 4);
        for (size_t i = 0; i < 4; ++i)
            KvFuzz::PutFile(kFiles[i], i < parts.size() ? parts[i] : std::string_view());
        LoadLODSets();
        for (const char* name : kClassNames)
            if (const eLODClass* lodClass = FindLODClass(name))
                Choose(*lodClass);
        for (float distance : kDistances)
            (void)AdjustLODDistance(distance);
        for (int32_t variant = 0; variant < 4; ++variant)
        {
            SetCurrentLODVariant(variant, 1.5f);
            float zoom = 0;
            (void)CurrentLODVariant(&zoom);
            LODOptions(variant) = eLODOptions();
        }
        // Classes live for the program in the game; here each input starts without them.
        ClearLODClasses();
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .run = &FuzzInput};
