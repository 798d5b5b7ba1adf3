// Pather profiles on hostile text, as a mod mounted over "/set/" brings "/set/pather.set", and the
// obstacle kinds of the registry key "obstacles" beside them: the profiles read as scene creation
// reads them, then the kinds built from a registry node of the input. A broken file is refused with
// a warning, keeping the profiles read whole before the error; a fatal report, a crash, undefined
// arithmetic, a hang, unbounded memory, a table beyond 255 records, a radius outside 0 ... 20000, a
// cost that is not finite or a profile not found by its own name is a finding.
//
// Input: cut at the first NUL byte into the profile file and the registry text of "obstacles".

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "actor/pather/pather_profiles.h"
#include "data/registry.h"
#include "data/sdl_reader.h"
#include "fuzz_support.h"
#include "scene/terrain_type.h"

namespace
{
    void CheckProfile(const ePatherProfile& profile)
    {
        KV_FUZZ_CHECK(profile.radius >= 0.0f && profile.radius <= 20000.0f);
        for (float cost : profile.slopeCost)
            KV_FUZZ_CHECK(std::isfinite(cost));
        for (int i = 0; i < 16; ++i)
        {
            KV_FUZZ_CHECK(std::isfinite(profile.terrainCost[i]));
            KV_FUZZ_CHECK(std::isfinite(profile.terrainSpeed[i]));
        }
        (void)profile.LinearPathThreshold();
    }

    void SetUp()
    {
        Scene::LoadBuiltInTerrainTypes();
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        auto parts = KvFuzz::SplitParts(data, size, 2);
        KvFuzz::PutFile("/set/pather.set", parts[0]);
        Pather::LoadPatherProfiles();
        const size_t count = Pather::PatherProfileCount();
        KV_FUZZ_CHECK(count <= Pather::kMaxTableSize);
        for (size_t i = 0; i < count; ++i)
        {
            const ePatherProfile& profile = Pather::PatherProfileAt(i);
            CheckProfile(profile);
            const uint8_t found = Pather::FindPatherProfile(profile.name);
            KV_FUZZ_CHECK(found <= i && Pather::PatherProfileAt(found).name == profile.name);
        }
        CheckProfile(Pather::PatherProfileAt(count));
        CheckProfile(Pather::PatherProfileAt(Pather::kNoProfile));

        if (parts.size() > 1)
        {
            eRegistryNode read;
            bool readWhole = true;
            try
            {
                eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
                reader.OpenText(std::string(parts[1]));
                read.Read(reader);
                reader.Close();
            }
            catch (const eSDLError& error)
            {
                (void)error.what();
                readWhole = false;
            }
            if (readWhole)
            {
                eRegistryNode& root = eRegistry::Root();
                root.Clear();
                read.CopyTo(*root.AddChild("obstacles", true), true);
                Pather::LoadPatherObstacles();
                KV_FUZZ_CHECK(Pather::ObstacleKindCount() <= Pather::kMaxTableSize);
                for (size_t i = 0; i < Pather::ObstacleKindCount(); ++i)
                {
                    const ePatherObstacleKind& kind = Pather::ObstacleKindAt(i);
                    KV_FUZZ_CHECK(kind.costs.size() == count);
                    for (float cost : kind.costs)
                        KV_FUZZ_CHECK(std::isfinite(cost) && cost >= 0.0f);
                    KV_FUZZ_CHECK(Pather::FindObstacleKind(kind.name) <= i);
                }
                (void)Pather::ObstacleKindAt(Pather::kNoObstacleKind);
                root.Clear();
            }
        }
        Pather::ClearPatherTables();
    }
}

const KvFuzz::eProgram KvFuzz::program = {.setUp = &SetUp, .run = &FuzzInput};
