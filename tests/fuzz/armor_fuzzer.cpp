// An entity's "Armor" block on hostile bytes (a mod's definition or a saved game's wound marks),
// read in the exception mode: whatever the bytes, a data error ends the input and nothing else
// does. A block that reads has settings and patterns within their caps, finite thresholds and
// thicknesses, wound levels in [0, 1], at most 17 wound decal records, and writes back into text
// that reads again to the same records. A fatal report, a crash, a hang or memory that grows with
// a claimed count is a finding.
//
// Input: the body of an "Armor" block.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "actor/damage/armor.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "fuzz_support.h"
#include "io/stream.h"

namespace
{
    std::string Written(const eGameEntityArmor& armor)
    {
        IO::eMemoryStream out;
        {
            eSDLWriter writer(out);
            armor.Write(writer);
            writer.Close();
        }
        return out.Content();
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        eGameEntityArmor armor;
        try
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(std::string(reinterpret_cast<const char*>(data), size));
            armor.Read(reader);
            reader.Close();
        }
        catch (const eSDLError&)
        {
            return;
        }
        KV_FUZZ_CHECK(armor.settings.size() <= eGameEntityArmor::kMaxSettings);
        for (const eGameEntityArmor::eSetting& setting : armor.settings)
        {
            KV_FUZZ_CHECK(setting.volumes.size() <= eGameEntityArmor::kMaxPatterns);
            for (float value : {setting.pierceKoef, setting.pierceValue, setting.blastKoef, setting.blastValue,
                                setting.pierceCalibre, setting.thickness[0], setting.thickness[1],
                                setting.thickness[2], setting.thickness[3]})
                KV_FUZZ_CHECK(std::isfinite(value));
        }
        KV_FUZZ_CHECK(armor.wounds.WoundRecords().size() <= Damage::eWoundSet::kMaxWoundDecals);
        for (const auto* list : {&armor.wounds.DamageRecords(), &armor.wounds.WoundRecords()})
            for (const Damage::eWoundRecord& record : *list)
                KV_FUZZ_CHECK(record.level >= 0.0f && record.level <= 1.0f && std::isfinite(record.roll));
        const std::string text = Written(armor);
        eGameEntityArmor again;
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        reader.OpenText(text);
        again.Read(reader);
        reader.Close();
        KV_FUZZ_CHECK(Written(again) == text);
    }
}

const KvFuzz::eProgram KvFuzz::program = {.run = &FuzzInput};
