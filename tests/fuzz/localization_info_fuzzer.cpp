// "localization.info" on hostile text, as a mod's or a downloaded language's folder brings it:
// the language description read through the entry the language list uses (a block text data
// object read in the reader's exception mode), then sorted with the other languages and chosen
// from the way start-up chooses.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "l10n/language_list.h"

namespace
{
    void FuzzInput(const uint8_t* data, size_t size)
    {
        Text::eLanguageInfo info;
        if (!Text::ReadLanguageInfo(std::string(reinterpret_cast<const char*>(data), size), info))
            return;

        std::vector<Text::eLanguageInfo> list(2);
        list[0].code = "default";
        list[1].code = "en";
        list.push_back(info);
        Text::SortLanguageList(list);
        Text::eLanguageSources sources;
        sources.registry = info.code;
        sources.profileLanguage = info.name;
        (void)Text::ChooseLanguage(eTag("default"), sources, list);
        (void)Text::LanguageCodeForStoreLanguage(info.steamLanguageCode.c_str());
    }
}

const KvFuzz::eProgram KvFuzz::program = {.run = &FuzzInput};
