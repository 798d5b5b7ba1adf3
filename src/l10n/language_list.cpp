#include "l10n/language_list.h"

#include "core/debug_print.h"
#include "base/fatal_error.h"
#include "data/dda/accessors.h"
#include "data/registry.h"
#include "data/sdl_reader.h"
#include "io/repository.h"

#include <algorithm>
#include <atomic>

namespace Text
{
    namespace
    {
        namespace LanguageListDetail
        {
            std::vector<eLanguageInfo> list;
            eTag selected("default");
            std::atomic<bool (*)(std::string&, std::string&)> storeLanguages{nullptr};
            std::atomic<std::string (*)()> profileGameLanguage{nullptr};

            bool CodeMatches(const eLanguageInfo& info, const eTag& tag) { return info.code == tag.View(); }
        }
    }

    void eLanguageInfo::Properties()
    {
        DDA::eServer::Properties();
        if (DDA::BeginGroup("language"))
        {
            DDA::Property("order", order);
            DDA::Property("code", code);
            DDA::Property("name", name);
            DDA::Property("steamLanguageCode", steamLanguageCode);
            DDA::Property("defaultChatChannel", defaultChatChannel);
            DDA::EndGroup();
        }
    }

    bool IsValidLanguageCode(std::string_view code)
    {
        if (code.empty())
            return false;
        for (char c : code)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
                return false;
        return true;
    }

    namespace
    {
        // A language's code becomes part of mount keys and folder names: anything but a plain code
        // ("../../etc", an empty one) leaves the language out.
        bool AcceptLanguageCode(const eLanguageInfo& info, const std::string& where)
        {
            if (IsValidLanguageCode(info.code))
                return true;
            WarningString("TextLocalizationManager", __LINE__,
                          "Language code '" + info.code + "' in '" + where +
                              "' is not a lower-case code of letters, digits, '_' and '-'; the language is skipped");
            return false;
        }
    }

    bool ReadLanguageInfo(const std::string& text, eLanguageInfo& info)
    {
        try
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(text);
            info.Read(reader);
            reader.Close();
        }
        catch (const eSDLError& error)
        {
            DebugPrint("%s", error.what());
            return false;
        }
        if (!AcceptLanguageCode(info, "localization.info"))
            return false;
        if (IsDefaultLanguage(info))
            info.order = 0;
        return true;
    }

    void SortLanguageList(std::vector<eLanguageInfo>& list)
    {
        for (eLanguageInfo& info : list)
            if (IsDefaultLanguage(info))
                info.order = 0;
        std::stable_sort(list.begin(), list.end(),
                         [](const eLanguageInfo& a, const eLanguageInfo& b) { return a.order < b.order; });
    }

    void LoadLanguageList()
    {
        std::vector<eLanguageInfo>& list = LanguageListDetail::list;
        list.clear();
        for (IO::Repository::eEnumerator files(eResourceName("//localizations/"), "localization.info"); files.Found();
             files.Next())
        {
            eLanguageInfo info;
            try
            {
                eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
                reader.OpenResource(files.Name());
                info.Read(reader);
                reader.Close();
            }
            catch (const eSDLError& error)
            {
                // A broken description (a mod's, say) leaves its language out.
                WarningString("TextLocalizationManager", __LINE__, error.what());
                continue;
            }
            if (!AcceptLanguageCode(info, files.Name().Path()))
                continue;
            list.push_back(std::move(info));
        }
        SortLanguageList(list);
        DebugPrint("Found %d languages", static_cast<int>(list.size()));
        if (list.empty())
            FatalError("TextLocalizationManager", __LINE__, "No available localizations found! Verify game resources",
                       APP_ERROR);
    }

    eTag ChooseLanguage(const eTag& previous, const eLanguageSources& sources, const std::vector<eLanguageInfo>& list)
    {
        eTag choice = previous;
        if (sources.registry)
            choice = eTag(*sources.registry);
        if (sources.storeLanguage)
            for (const eLanguageInfo& info : list)
                if (info.steamLanguageCode == *sources.storeLanguage)
                {
                    if (!info.code.empty())
                        choice = eTag(info.code);
                    break;
                }
        if (!sources.profileLanguage.empty())
            choice = eTag(sources.profileLanguage);
        bool listed = std::any_of(list.begin(), list.end(),
                                  [&](const eLanguageInfo& info) { return LanguageListDetail::CodeMatches(info, choice); });
        if (!listed)
            choice = DefaultLanguageTag();
        return choice;
    }

    eTag SelectLanguage(bool selectAnew)
    {
        if (!selectAnew)
            return LanguageListDetail::selected;
        eLanguageSources sources;
        eRegistryKey key = eRegistryKey::FromText(LanguageRegistryKey());
        if (key.Exists())
            sources.registry = key.Value();
        if (auto store = LanguageListDetail::storeLanguages.load())
        {
            std::string available, current;
            if (store(available, current))
            {
                DebugPrint("Steam language options: %s -> %s", available.c_str(), current.c_str());
                sources.storeLanguage = current;
            }
        }
        if (auto profile = LanguageListDetail::profileGameLanguage.load())
            sources.profileLanguage = profile();
        LanguageListDetail::selected = ChooseLanguage(LanguageListDetail::selected, sources, LanguageListDetail::list);
        DebugPrint("Selected Language: %s", LanguageListDetail::selected.c_str());
        return LanguageListDetail::selected;
    }

    bool IsDefaultLanguage(const eTag& tag)
    {
        return tag == eTag("default") || tag == eTag("en");
    }

    bool IsDefaultLanguage(const eLanguageInfo& info)
    {
        return IsDefaultLanguage(eTag(info.code));
    }

    bool IsAvailableLanguage(const eTag& tag)
    {
        for (const eLanguageInfo& info : LanguageListDetail::list)
            if (LanguageListDetail::CodeMatches(info, tag))
                return true;
        return false;
    }

    const eLanguageInfo* FindLanguageInfo(const eTag& tag)
    {
        for (const eLanguageInfo& info : LanguageListDetail::list)
            if (eTag(info.code) == tag)
                return &info;
        return nullptr;
    }

    const eLanguageInfo* CurrentLanguageInfo()
    {
        if (const eLanguageInfo* info = FindLanguageInfo(LanguageListDetail::selected))
            return info;
        for (const eLanguageInfo& info : LanguageListDetail::list)
            if (info.code == "default")
                return &info;
        return LanguageListDetail::list.empty() ? nullptr : &LanguageListDetail::list.front();
    }

    std::string LanguageCodeForStoreLanguage(const char* storeLanguage)
    {
        std::string wanted = storeLanguage ? storeLanguage : "";
        for (const eLanguageInfo& info : LanguageListDetail::list)
            if (info.steamLanguageCode == wanted)
                return info.code;
        return {};
    }

    const std::vector<eLanguageInfo>& LanguageList() { return LanguageListDetail::list; }
    eTag DefaultLanguageTag() { return eTag("default"); }
    const char* LanguageRegistryKey() { return "localization/language"; }

    void SetLanguageSourceHooks(const eLanguageSourceHooks& hooks)
    {
        LanguageListDetail::storeLanguages = hooks.storeLanguages;
        LanguageListDetail::profileGameLanguage = hooks.profileGameLanguage;
    }

    void SetLanguageListForTest(std::vector<eLanguageInfo> list, const eTag& selected)
    {
        LanguageListDetail::list = std::move(list);
        LanguageListDetail::selected = selected;
    }
}
