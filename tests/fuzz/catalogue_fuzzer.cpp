// Localisation catalogues on hostile bytes, as a mod's or a downloaded language's files reach the
// manager: one file served from memory below "/interface/text/", loaded through the entry the
// manager uses (LoadLocalizationFile picks the reader by extension), then merged and read the way
// lookups read it. Built once per catalogue kind; KV_FUZZ_CATALOGUE_EXTENSION names the kind.
//
// Input: for ".lng", the first byte picks the file name (bit 0: "#common.lng", which contributes
// only its folder to the keys; bit 1: one folder deeper); the rest is the file.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "l10n/localization_file.h"
#include "l10n/localization_manager.h"
#include "l10n/localization_table.h"

#ifndef KV_FUZZ_CATALOGUE_EXTENSION
#error "KV_FUZZ_CATALOGUE_EXTENSION names the catalogue kind (\".lng\", \".po\", \".mo\")"
#endif

namespace
{
    void FuzzInput(const uint8_t* data, size_t size)
    {
        uint8_t setup = data[0];
        std::string name = "/interface/text/";
        if ((setup & 2) != 0)
            name += "mp/";
        name += (setup & 1) != 0 ? "#common" : "game";
        name += KV_FUZZ_CATALOGUE_EXTENSION;
        KvFuzz::PutFile(name, std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));

        Text::eLocalizationTable table;
        bool loaded = Text::LoadLocalizationFile(eResourceName(name.c_str()), table);
        // A file that did not load leaves nothing behind.
        KV_FUZZ_CHECK(loaded || table.Empty());
        Text::eLocalizationTable merged;
        Text::MergeCatalogue(merged, table);
        Text::MergeCatalogue(merged, table);
        for (const auto& [tag, entry] : table)
        {
            KV_FUZZ_CHECK(merged.Find(tag) != nullptr);
            std::string utf8 = entry.text.Utf8();
            (void)utf8;
        }
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .run = &FuzzInput};
