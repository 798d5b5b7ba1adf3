// Soldiers' names on hostile catalogue texts, as a mod's or a downloaded language's catalogue brings
// them: the texts are put below "names/" and the name generator loads its lists from them, then
// hands out, checks and gives back names of every nationality it found. A fatal report, a crash, a
// hang, unbounded memory, a name outside its lists or one handed out twice is a finding.
//
// Input: NUL-separated pairs of a key and its text ("names/ger/first", "Hans\nKarl", ...).

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "actor/human/soldier_names.h"
#include "fuzz_support.h"
#include "l10n/localization_manager.h"

namespace
{
    void FuzzInput(const uint8_t* data, size_t size)
    {
        Text::eLocalizationManager& texts = Text::eLocalizationManager::Instance();
        const auto parts = KvFuzz::SplitParts(data, size, 32);
        std::vector<eTag> keys;
        for (size_t i = 0; i + 1 < parts.size(); i += 2)
        {
            keys.emplace_back(std::string(parts[i]));
            texts.SetText(keys.back(), std::string(parts[i + 1]));
        }
        Human::eNameGenerator& names = Human::eNameGenerator::Instance();
        names.Clear();
        names.Load();
        std::set<eTag> nationalities;
        for (const eTag& key : keys)
        {
            const std::string text = key.ToString();
            if (const size_t end = text.find('/', 6); text.rfind("names/", 0) == 0 && end != std::string::npos)
                nationalities.insert(eTag(text.substr(6, end - 6)));
        }
        for (const eTag& nationality : nationalities)
        {
            const Human::eNameGenerator::eLists* lists = names.ListsOf(nationality);
            if (!lists)
                continue;
            std::set<std::pair<int32_t, int32_t>> given;
            std::vector<eHuman::eNameId> held;
            for (int32_t k = 0; k < 64; ++k)
            {
                const eHuman::eNameId name = names.Allocate(nationality);
                if (name.first == -1)
                    break;
                KV_FUZZ_CHECK(name.first >= 0 && size_t(name.first) < lists->first.size());
                KV_FUZZ_CHECK(name.last >= 0 && size_t(name.last) < lists->last.size());
                KV_FUZZ_CHECK(given.insert({name.first, name.last}).second);
                KV_FUZZ_CHECK(names.Validate(name, nationality) == 3);
                held.push_back(name);
            }
            for (size_t k = 0; k < held.size(); k += 2)
            {
                names.Release(held[k], nationality);
                KV_FUZZ_CHECK(names.Validate(held[k], nationality) == 0);
            }
        }
        names.Clear();
        for (const eTag& key : keys)
            texts.RemoveText(key);
    }
}

const KvFuzz::eProgram KvFuzz::program = {.run = &FuzzInput};
