// One material block of a mod's "/set/material.set" on hostile bytes, read in the exception mode
// into a record of its own: whatever the bytes, a data error ends the input and nothing else does.
// A record that reads has finite numbers, angle tables sorted by angle with no outgoing angle above
// its incoming one, lists no longer than their cap, and table lookups that answer finite values or
// none. A fatal report, a crash, a hang or memory that grows with a claimed count is a finding.
//
// Input: the body of a material block (what follows the material's name).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "data/sdl_reader.h"
#include "entity/entity_material.h"
#include "fuzz_support.h"

namespace
{
    void CheckTable(const eBoundedTable& table)
    {
        KV_FUZZ_CHECK(table.size() <= eGameEntityMaterial::kMaxEntries);
        for (size_t i = 0; i < table.size(); ++i)
        {
            KV_FUZZ_CHECK(std::isfinite(table[i].first) && std::isfinite(table[i].second));
            KV_FUZZ_CHECK(i == 0 || table[i - 1].first <= table[i].first);
        }
        for (float q : {-1.0f, 0.0f, 0.3f, 1.0f, 1.5707964f, 1e30f})
            if (auto value = BoundedLookup(table, q))
                KV_FUZZ_CHECK(std::isfinite(*value));
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        eGameEntityMaterial material;
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        try
        {
            reader.OpenText(std::string(reinterpret_cast<const char*>(data), size));
            material.Read(reader);
            reader.Close();
        }
        catch (const eSDLError&)
        {
            return;
        }
        CheckTable(material.ricochetChance);
        CheckTable(material.ricochetAngle);
        for (const auto& [incoming, outgoing] : material.ricochetAngle)
            KV_FUZZ_CHECK(outgoing <= incoming);
        KV_FUZZ_CHECK(material.damageStages.size() <= eGameEntityMaterial::kMaxEntries);
        KV_FUZZ_CHECK(material.woundBlocks.size() <= eGameEntityMaterial::kMaxEntries);
        for (const auto& block : material.woundBlocks)
            KV_FUZZ_CHECK(block.stages.size() <= eGameEntityMaterial::kMaxEntries);
        for (float value : {material.gravityScale, material.velocityDumping, material.friction, material.restitution,
                            material.damageScale, material.damageRadius, material.steelEquivalent})
            KV_FUZZ_CHECK(std::isfinite(value));
        for (float calibre : {0.0f, 0.3f, 12.7f})
            if (const auto* block = material.FindWoundBlock(calibre))
                KV_FUZZ_CHECK(block->lower < calibre && calibre <= block->upper);
    }
}

const KvFuzz::eProgram KvFuzz::program = {.run = &FuzzInput};
