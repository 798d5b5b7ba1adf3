#pragma once
// The languages the game offers: every folder below "localizations/" of the base folder that
// holds a "localization.info" (a block text data object, block "language" with "order", "code",
// "name", "steamLanguageCode", "defaultChatChannel"). "default" holds the reference texts every
// other language falls back to; "default" and "en" always sort first.
//
// The selection: the registry key "localization/language", then the store's game language,
// then the profile option "game/language" - each source that names a language replaces the
// choice so far; a choice that names no listed language becomes "default". The previous choice
// is the starting point of the next one. The list and the selection change only inside
// LoadLocalization, on one thread.

#include "data/dda/server.h"
#include "text/tag.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Text
{
    class eLanguageInfo : public DDA::eServer
    {
    public:
        const char* GetClassName() const override { return "eLanguageInfo"; }
        void Properties() override;

        std::string code;
        std::string name;
        int32_t order = 2147483647;
        std::string steamLanguageCode;
        int64_t defaultChatChannel = 0;
    };

    void LoadLanguageList();
    // Reads one "localization.info" text (for tests and tools); false when it is malformed.
    // False (with a warning) for a broken description or a code that is not a non-empty
    // lower-case code of letters, digits, '_' and '-'.
    bool ReadLanguageInfo(const std::string& text, eLanguageInfo& info);
    bool IsValidLanguageCode(std::string_view code);
    // Orders a list as LoadLanguageList does ("default" and "en" first, then by order, stable).
    void SortLanguageList(std::vector<eLanguageInfo>& list);

    eTag SelectLanguage(bool selectAnew);
    bool IsDefaultLanguage(const eTag& tag);
    bool IsDefaultLanguage(const eLanguageInfo& info);
    bool IsAvailableLanguage(const eTag& tag);
    const eLanguageInfo* FindLanguageInfo(const eTag& tag);
    const eLanguageInfo* CurrentLanguageInfo();
    std::string LanguageCodeForStoreLanguage(const char* storeLanguage);
    const std::vector<eLanguageInfo>& LanguageList();
    eTag DefaultLanguageTag();
    const char* LanguageRegistryKey();

    // What a selection looks at; each source is absent when it does not apply.
    struct eLanguageSources
    {
        std::optional<std::string> registry;       // value of "localization/language"
        std::optional<std::string> storeLanguage;  // the store's current game language
        std::string profileLanguage;               // "game/language" (empty: automatic or no profile)
    };
    eTag ChooseLanguage(const eTag& previous, const eLanguageSources& sources, const std::vector<eLanguageInfo>& list);

    // The store platform and the profiles install where their languages come from.
    struct eLanguageSourceHooks
    {
        // False when the store's apps interface is absent.
        bool (*storeLanguages)(std::string& available, std::string& current) = nullptr;
        std::string (*profileGameLanguage)() = nullptr;
    };
    void SetLanguageSourceHooks(const eLanguageSourceHooks& hooks);

    // For tests: replaces the list and the selection.
    void SetLanguageListForTest(std::vector<eLanguageInfo> list, const eTag& selected);
}
