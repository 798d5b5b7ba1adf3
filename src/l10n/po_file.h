#pragma once
// Gettext text catalogues: ".po" (translations) and ".pot" (templates) are read by the same
// reader; the key of an entry is its message context (msgctxt), its text the translation, or the
// untranslated text when the translation is empty. Entries without a context or marked fuzzy are
// not loaded; a key repeated in one file keeps its first text. The writer writes templates (empty
// translations) with a fixed header, entries ordered by key, for translators.

#include "l10n/localization_file.h"

#include <memory>
#include <string_view>

namespace Text
{
    namespace Details
    {
        struct ePoComment
        {
            std::string translator;  // "# ..."
            std::string extracted;   // "#. ..."
            std::string references;  // "#: ..."
            std::string flags;       // "#, ..."
            std::string previous;    // "#| ..."

            static std::shared_ptr<ePoComment> Parse(std::string_view text);
        };
    }

    class ePoFile : public eLocalizationFile
    {
    public:
        bool Load(const eResourceName& name, eLocalizationTable& table) override;
        void Save(const eResourceName& name, const eLocalizationTable& table) override;

        // The format on bytes (charset conversion included).
        static void Parse(std::string_view bytes, const std::string& source, eLocalizationTable& table);
        // The template text of a table; fileTitle is the output file's name without folder and
        // extension.
        std::string TemplateText(const eLocalizationTable& table, const std::string& fileTitle) const;
        static std::string Quoted(std::string_view text);

        std::string languageCode = "en";
    };
}
