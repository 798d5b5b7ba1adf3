#pragma once
// Compiled gettext catalogues (".mo", read only). Each translated string holds "key\x04text";
// plural forms after a NUL are dropped; the header's charset converts keys and texts to UTF-8.
// Every offset and length is checked against the file before anything is read or allocated: a
// malformed file (wrong magic, tables or strings beyond its end) loads nothing and reports false.

#include "l10n/localization_file.h"

#include <string_view>

namespace Text
{
    class eMoFile : public eLocalizationFile
    {
    public:
        bool Load(const eResourceName& name, eLocalizationTable& table) override;

        // The format on bytes: fills the table; false (table unchanged) for a malformed file, with
        // the reason in error.
        static bool Parse(std::string_view bytes, const std::string& source, eLocalizationTable& table,
                          std::string* error = nullptr);
    };
}
