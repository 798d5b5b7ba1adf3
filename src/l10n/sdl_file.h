#pragma once
// ".lng", the engine's own catalogue format: a block text file signed "tags" whose nested blocks
// form the keys. The file's folder and name below the root folder are part of every key it
// defines (a file name beginning with '#' contributes only its folder):
//
//     { tags
//       { "title" "Front" "line" }          (in mp/game.lng: key mp/game/title, text "Frontline")
//       { "menu" { "ok" "OK" } }            (key mp/game/menu/ok)
//     }
//
// Files are read in the reader's exception mode: a malformed file (a mod's, say) loads nothing,
// reports false and the manager skips it with a warning.

#include "l10n/localization_file.h"

namespace Text
{
    class eSdlFile : public eLocalizationFile
    {
    public:
        eSdlFile();
        bool Load(const eResourceName& name, eLocalizationTable& table) override;
        void Save(const eResourceName& name, const eLocalizationTable& table) override;

        // The key prefix a file defines below the root folder ("mp/game", "mp" for mp/#common.lng).
        std::string FilePrefix(const eResourceName& name) const;

        eResourceName rootFolder;
    };
}
