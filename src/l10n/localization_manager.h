#pragma once
// The localisation manager: the texts of the running game in two catalogues, the primary one
// (the selected language's files) and the fallback one (the files of the language "default").
// A lookup asks the primary catalogue, then the fallback; a key found in neither is reported
// once per load ("Missing text: [key]") and answered with the caller's default text.
//
// Lookups come from any thread and hand out copies: a reload on another thread can never change
// or free a text a caller holds. Every operation on the catalogues takes the manager's
// re-entrant lock; loading a folder holds it for the whole folder.
//
// LoadLocalization (start-up and every reload of the game data): language list, mount
// "default", fallback catalogue, mount the selected language over it, primary catalogue,
// unmount, talk set.

#include "l10n/localization_table.h"

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class eResourceName;

namespace Text
{
    // Extensions in load order: later files win over earlier ones.
    const std::vector<std::string>& DefaultExtensionList();     // ".pot", ".lng"
    const std::vector<std::string>& TranslatedExtensionList();  // ".mo", ".po", ".lng"

    // Merges a freshly loaded file into a catalogue: new keys are inserted; a key already there
    // is warned about as a redefinition and takes the new text, keeping its first source and line.
    void MergeCatalogue(eLocalizationTable& target, const eLocalizationTable& loaded);

    class eLocalizationManager
    {
    public:
        static eLocalizationManager& Instance();
        virtual ~eLocalizationManager() = default;

        void LoadFallback();
        // Empties the primary catalogue and the missing texts, then loads the folder with the list
        // of the current selection (not selected anew).
        void LoadPrimary();
        // Empties the primary catalogue and the missing texts; the fallback stays.
        void Clear();
        // Empties the table, then loads and merges every file below the folder with one of the
        // extensions, extension by extension, files in the repository's key order. A file that
        // does not load is skipped with "Failed to load localization file '<name>'".
        void LoadFolder(const eResourceName& folder, eLocalizationTable& table, const std::vector<std::string>& extensions);

        // The text of the primary catalogue, else of the fallback; nothing when neither has it
        // (nothing is reported).
        std::optional<eUnicodeString> Find(const eTag& key);
        // Never fails: a missing key is reported once per load and answered with defaultText.
        eUnicodeString Text(const eTag& key, const std::string& defaultText);

        void AllKeys(std::set<eTag>& keys);
        void SetText(const eTag& key, const std::string& utf8);
        void RemoveText(const eTag& key);
        // kind "sdl", "pot" or "all" (any case): writes the primary catalogue's keys that begin
        // with name as ".lng" and/or ".pot" below "//localizations/default/interface/text/".
        void Export(const char* name, const char* kind);

        // For the loaders of this layer and for tests.
        eLocalizationTable& PrimaryTable() { return primary; }
        eLocalizationTable& FallbackTable() { return fallback; }
        std::recursive_mutex& Lock() { return lock; }
        size_t MissingCount();

    protected:
        eLocalizationManager() = default;

    private:
        std::recursive_mutex lock;
        eLocalizationTable fallback;
        eLocalizationTable primary;
        std::map<eTag, eUnicodeString> missing;
    };

    // The path an export of a name writes ("//localizations/default/interface/text/<name><ext>").
    eResourceName ExportPath(const std::string& name, const std::string& extension);
    // "dev_l10n_export_pot": every ".lng" file below the folder becomes a ".pot" template below
    // "//localizations/exported/"; returns the number of templates written.
    int ExportPotTemplates(const eResourceName& folder);

    void LoadLocalization();
    void UnloadLocalization();

    // Hooks: the talk set (actors) is skipped while absent; the language folders are mounted by
    // the repository unless a mount hook replaces it (tests that lay a folder over the tree).
    struct eLocalizationHooks
    {
        void (*mountLocalization)(const std::string& code) = nullptr;
        void (*unmountLocalizations)() = nullptr;
        void (*reloadTalkSet)() = nullptr;
        void (*clearTalkSet)() = nullptr;
    };
    void SetLocalizationHooks(const eLocalizationHooks& hooks);
}

// Text lookup by key: the primary catalogue, the fallback, else the default (by default the key).
eUnicodeString Localize(const char* key);
eUnicodeString Localize(const std::string& key);
eUnicodeString Localize(const char* key, const std::string& defaultText);
eUnicodeString Localize(const std::string& key, const std::string& defaultText);
// The text of a key, or nothing; a missing key is not reported.
std::optional<eUnicodeString> FindLocalizedText(const char* key);
std::optional<eUnicodeString> FindLocalizedText(const std::string& key);
// UTF-8 forms of the same.
std::string LocalizeUtf8(const std::string& key);
std::string LocalizeUtf8(const std::string& key, const std::string& defaultText);
