#pragma once
// The catalogue file kinds. A file object is made for one load or one save and destroyed at once;
// LoadLocalizationFile picks the kind by the name's extension (compared exactly: resource names
// are lower case). Loaders fill the table given; a file that cannot be read or is malformed loads
// nothing and reports false, and the manager skips it with a warning.

#include "io/resource_name.h"
#include "l10n/localization_table.h"

#include <cstddef>
#include <string>

namespace Text
{
    class eLocalizationFile
    {
    public:
        virtual ~eLocalizationFile() = default;
        virtual bool Load(const eResourceName& name, eLocalizationTable& table) { return false; }
        virtual void Save(const eResourceName& name, const eLocalizationTable& table) {}

        // Writers write only the keys that begin with it (empty: every key).
        std::string keyPrefix;
    };

    // "/interface/text/": the folder below which every catalogue file lies.
    const eResourceName& InterfaceTextFolder();

    // Loads one catalogue file of a known kind into the table; false for another extension or a
    // file that was not loaded.
    bool LoadLocalizationFile(const eResourceName& name, eLocalizationTable& table);

    // Catalogue files come from mods too; one larger than this is refused unread (the readers'
    // working memory grows with the file, a real catalogue is a few megabytes).
    constexpr size_t kMaxCatalogueBytes = size_t(32) << 20;

    // The whole content of a resource; false when it cannot be opened or is larger than
    // kMaxCatalogueBytes.
    bool ReadResourceBytes(const eResourceName& name, std::string& bytes);
    // Writes a resource (created or truncated); false when it cannot be written.
    bool WriteResourceBytes(const eResourceName& name, const std::string& bytes);
}
