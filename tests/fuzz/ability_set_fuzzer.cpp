// Ability set files and soldiers' ability sets on hostile bytes, as mods bring them: the first part
// is put as an ability set file and the abilities are loaded (a failing file is left out and
// reported), the second is read as a soldier's set in the reader's exception mode and every kind is
// applied to a soldier of a score chosen by the input. A malformed file or set is a data error; a
// fatal report, a crash, a hang, unbounded memory or a non-finite value given out is a finding.
//
// Input: the first byte chooses the score; the rest is cut at NUL bytes into the file and the set.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "actor/actor.h"
#include "actor/human/abilities/abilities.h"
#include "actor/human/human.h"
#include "data/sdl_reader.h"
#include "fuzz_support.h"

namespace
{
    void FuzzInput(const uint8_t* data, size_t size)
    {
        const float score = float(data[0]) * 10.0f;
        auto parts = KvFuzz::SplitParts(data + 1, size - 1, 2);
        KvFuzz::PutFile("/set/ability/fuzz.set", parts.empty() ? std::string_view() : parts[0]);
        Human::eAbilities::Load();
        Human::eAbilities set;
        try
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(std::string(parts.size() > 1 ? parts[1] : std::string_view()));
            set.Read(reader);
            reader.Close();
        }
        catch (const eSDLError&)
        {
        }
        KV_FUZZ_CHECK(set.Size() <= Human::eAbilities::kMaxEntries);
        eHuman* human = eReferenced::New<eHuman>();
        human->killStatistics->score = score;
        human->perkSet = &set;
        human->veterancySet = &set;
        for (int32_t kind = 0; kind < Human::kAbilityKindCount; ++kind)
        {
            Human::eParams_Veterancy veterancy;
            Human::eParams_Factor factor;
            if (kind == Human::ABILITY_VETERANCY)
                set.Apply(Human::eAbilityKind(kind), *human, veterancy);
            else if (kind != Human::ABILITY_PERSONAGE)
                set.Apply(Human::eAbilityKind(kind), *human, factor);
            KV_FUZZ_CHECK(std::isfinite(factor.factor) && std::isfinite(veterancy.health) && std::isfinite(veterancy.medic));
        }
        for (size_t i = 0; i < set.Size(); ++i)
        {
            int32_t level = 0, count = 0;
            if (set.At(i).GetLevel(*human, level, count))
                KV_FUZZ_CHECK(count == 0 || (level >= 1 && level <= count));
        }
        human->VeterancyLevel();
        human->perkSet = nullptr;
        human->veterancySet = nullptr;
        human->Release();
        Human::eAbilities::Unload();
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .run = &FuzzInput};
