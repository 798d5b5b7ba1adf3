#pragma once
// ".xliff" catalogues are recognised and parsed (their "file" elements are reported) but never
// loaded: Load always gives false, so the manager reports such a file as not loaded.

#include "l10n/localization_file.h"

#include <string_view>

namespace Text
{
    // The XML parser for the whole run of the engine: started in "core:init" with the locale
    // "en_US", ended in "core:done"; each writes its line with the parser's version. Catalogue
    // reading does not depend on it (the parser counts its starts and stops).
    void StartXmlParser();
    void StopXmlParser();

    class eXliffFile : public eLocalizationFile
    {
    public:
        bool Load(const eResourceName& name, eLocalizationTable& table) override;
        // Parses the document; the local name of the first "file" element, or empty.
        static std::string FirstFileElement(std::string_view bytes);
    };
}
