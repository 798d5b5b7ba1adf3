#include "l10n/localization_manager.h"

#include "core/debug_print.h"
#include "base/fatal_error.h"
#include "base/version.h"
#include "data/active_template.h"
#include "io/mount.h"
#include "io/repository.h"
#include "text/conversions.h"
#include "text/format.h"
#include "l10n/language_list.h"
#include "l10n/localization_file.h"
#include "l10n/po_file.h"
#include "l10n/sdl_file.h"
#include "text/text_utils.h"

#include <algorithm>
#include <atomic>

namespace Text
{
    namespace
    {
        namespace ManagerDetail
        {
            std::atomic<void (*)(const std::string&)> mountLocalization{nullptr};
            std::atomic<void (*)()> unmountLocalizations{nullptr};
            std::atomic<void (*)()> reloadTalkSet{nullptr};
            std::atomic<void (*)()> clearTalkSet{nullptr};

            void Mount(const std::string& language)
            {
                if (auto mount = mountLocalization.load())
                    mount(language);
                else
                    IO::Repository::MountLocalization(language);
            }

            bool SameIgnoringCase(const char* a, const char* b) { return a && b && EqualsIgnoringAsciiCase(a, b); }

            std::string ProductNameText()
            {
                std::optional<eUnicodeString> name = FindLocalizedText("product_name");
                return name ? name->Utf8() : std::string();
            }

            const char* DateTextLookup(const char* key)
            {
                // Valid until the calling thread's next lookup.
                thread_local std::string text;
                std::optional<eUnicodeString> found = FindLocalizedText(key ? key : "");
                if (!found)
                    return nullptr;
                text = found->Utf8();
                return text.c_str();
            }

            void ReloadCommand(ActiveTemplate::eArgs&)
            {
                eLocalizationManager::Instance().LoadPrimary();
            }

            void ExportPotCommand(ActiveTemplate::eArgs& args)
            {
                std::string folder;
                args.Next();
                if (args.Kind() == ActiveTemplate::eArgs::STRING || args.Kind() == ActiveTemplate::eArgs::IDENTIFIER)
                    folder = args.Text();
                ExportPotTemplates(folder.empty() ? InterfaceTextFolder() : eResourceName::Normalized(folder));
            }

            const ActiveTemplate::eAtomRegistration reloadAtom("dev_l10n_reload", &ReloadCommand, "");
            const ActiveTemplate::eAtomRegistration exportAtom("dev_l10n_export_pot", &ExportPotCommand, "");
        }
    }

    const std::vector<std::string>& DefaultExtensionList()
    {
        static const std::vector<std::string> list = {".pot", ".lng"};
        return list;
    }

    const std::vector<std::string>& TranslatedExtensionList()
    {
        static const std::vector<std::string> list = {".mo", ".po", ".lng"};
        return list;
    }

    void MergeCatalogue(eLocalizationTable& target, const eLocalizationTable& loaded)
    {
        for (const auto& [tag, entry] : loaded)
        {
            eLocalizationEntry* stored = target.Find(tag);
            if (!stored)
            {
                target.Insert(tag, entry);
                continue;
            }
            WarningString("TextLocalizationManager", __LINE__,
                          eFormat("Localization key redefinition '%1%' (%2%, %3%) previously declared in (%4%, %5%)")
                              .Arg(tag.ToString())
                              .Arg(entry.source)
                              .Arg(entry.line)
                              .Arg(stored->source)
                              .Arg(stored->line)
                              .Text());
            stored->text = entry.text;
        }
    }

    eLocalizationManager& eLocalizationManager::Instance()
    {
        struct eInstance : eLocalizationManager
        {
        };
        static eInstance instance;
        return instance;
    }

    void eLocalizationManager::LoadFallback()
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        DebugPrint("Loading fallback localization");
        LoadFolder(InterfaceTextFolder(), fallback, DefaultExtensionList());
    }

    void eLocalizationManager::LoadPrimary()
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        DebugPrint("Loading primary localization");
        primary.Clear();
        missing.clear();
        bool isDefault = IsDefaultLanguage(SelectLanguage(false));
        LoadFolder(InterfaceTextFolder(), primary, isDefault ? DefaultExtensionList() : TranslatedExtensionList());
    }

    void eLocalizationManager::Clear()
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        primary.Clear();
        missing.clear();
    }

    void eLocalizationManager::LoadFolder(const eResourceName& folder, eLocalizationTable& table,
                                          const std::vector<std::string>& extensions)
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        table.Clear();
        for (const std::string& extension : extensions)
            for (IO::Repository::eEnumerator files(folder, extension); files.Found(); files.Next())
            {
                eResourceName name = files.Name();
                eLocalizationTable loaded;
                if (!LoadLocalizationFile(name, loaded))
                {
                    WarningString("TextLocalizationManager", __LINE__,
                                  eFormat("Failed to load localization file '%1%'").Arg(name.Path()).Text());
                    continue;
                }
                MergeCatalogue(table, loaded);
            }
    }

    std::optional<eUnicodeString> eLocalizationManager::Find(const eTag& key)
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (const eLocalizationEntry* entry = primary.Find(key))
            return entry->text;
        if (const eLocalizationEntry* entry = fallback.Find(key))
            return entry->text;
        return std::nullopt;
    }

    eUnicodeString eLocalizationManager::Text(const eTag& key, const std::string& defaultText)
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (std::optional<eUnicodeString> text = Find(key))
            return std::move(*text);
        auto found = missing.find(key);
        if (found == missing.end())
        {
            DebugPrint("Missing text: [%s]", key.c_str());
            found = missing.emplace(key, eUnicodeString(defaultText)).first;
        }
        else
            found->second = eUnicodeString(defaultText);
        return found->second;
    }

    size_t eLocalizationManager::MissingCount()
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        return missing.size();
    }

    void eLocalizationManager::AllKeys(std::set<eTag>& keys)
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        for (const auto& [tag, entry] : fallback)
            keys.insert(tag);
        for (const auto& [tag, entry] : primary)
            keys.insert(tag);
    }

    void eLocalizationManager::SetText(const eTag& key, const std::string& utf8)
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (eLocalizationEntry* entry = primary.Find(key))
        {
            entry->text = eUnicodeString(utf8);
            return;
        }
        eLocalizationEntry entry;
        entry.key = key.ToString();
        entry.text = eUnicodeString(utf8);
        primary.Insert(key, std::move(entry));
    }

    void eLocalizationManager::RemoveText(const eTag& key)
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        primary.Remove(key);
    }

    eResourceName ExportPath(const std::string& name, const std::string& extension)
    {
        std::string path = "//localizations/default/interface/text/" + eResourceName::Normalized(name).Path();
        if (!path.empty() && path.back() == '/')
            path.pop_back();
        return eResourceName(path + extension);
    }

    void eLocalizationManager::Export(const char* name, const char* kind)
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        std::string prefix = name ? name : "";
        if (ManagerDetail::SameIgnoringCase(kind, "sdl") || ManagerDetail::SameIgnoringCase(kind, "all"))
        {
            eSdlFile file;
            file.keyPrefix = prefix;
            file.Save(ExportPath(prefix, ".lng"), primary);
        }
        if (ManagerDetail::SameIgnoringCase(kind, "pot") || ManagerDetail::SameIgnoringCase(kind, "all"))
        {
            ePoFile file;
            file.languageCode = "en";
            file.keyPrefix = prefix;
            file.Save(ExportPath(prefix, ".pot"), primary);
        }
    }

    int ExportPotTemplates(const eResourceName& folder)
    {
        int written = 0;
        for (IO::Repository::eEnumerator files(folder, ".lng"); files.Found(); files.Next())
        {
            eResourceName name = files.Name();
            eSdlFile reader;
            reader.rootFolder = folder;
            eLocalizationTable table;
            reader.Load(name, table);
            DebugPrint("Loaded %d entries from %s", static_cast<int>(table.Size()), name.c_str());
            if (table.Empty())
                continue;
            std::string output = name.Path();
            if (output.compare(0, folder.Path().size(), folder.Path()) == 0)
                output.erase(0, folder.Path().size());
            for (size_t at; (at = output.find(".lng")) != std::string::npos;)
                output.replace(at, 4, ".pot");
            output.erase(std::remove(output.begin(), output.end(), '#'), output.end());
            ePoFile writer;
            writer.languageCode = "en";
            writer.Save(eResourceName("//localizations/exported/" + output), table);
            ++written;
        }
        return written;
    }

    void SetLocalizationHooks(const eLocalizationHooks& hooks)
    {
        ManagerDetail::mountLocalization = hooks.mountLocalization;
        ManagerDetail::unmountLocalizations = hooks.unmountLocalizations;
        ManagerDetail::reloadTalkSet = hooks.reloadTalkSet;
        ManagerDetail::clearTalkSet = hooks.clearTalkSet;
    }

    void LoadLocalization()
    {
        LoadLanguageList();
        ManagerDetail::Mount("default");
        eLocalizationManager::Instance().LoadFallback();
        eTag selected = SelectLanguage(true);
        ManagerDetail::Mount(selected.ToString());
        eLocalizationManager::Instance().LoadPrimary();
        if (auto unmount = ManagerDetail::unmountLocalizations.load())
            unmount();
        else
            IO::Repository::UnmountLocalizations();
        if (auto reload = ManagerDetail::reloadTalkSet.load())
            reload();
        Core::SetProductNameSource(&ManagerDetail::ProductNameText);
        SetDateTextLookup(&ManagerDetail::DateTextLookup);
        ResetDateTextMonths();
    }

    void UnloadLocalization()
    {
        eLocalizationManager::Instance().Clear();
        if (auto clear = ManagerDetail::clearTalkSet.load())
            clear();
    }
}

eUnicodeString Localize(const char* key)
{
    std::string text = key ? key : "";
    return Text::eLocalizationManager::Instance().Text(eTag(text), text);
}

eUnicodeString Localize(const std::string& key)
{
    return Text::eLocalizationManager::Instance().Text(eTag(key), key);
}

eUnicodeString Localize(const char* key, const std::string& defaultText)
{
    return Text::eLocalizationManager::Instance().Text(eTag(key ? key : ""), defaultText);
}

eUnicodeString Localize(const std::string& key, const std::string& defaultText)
{
    return Text::eLocalizationManager::Instance().Text(eTag(key), defaultText);
}

std::optional<eUnicodeString> FindLocalizedText(const char* key)
{
    return Text::eLocalizationManager::Instance().Find(eTag(key ? key : ""));
}

std::optional<eUnicodeString> FindLocalizedText(const std::string& key)
{
    return Text::eLocalizationManager::Instance().Find(eTag(key));
}

std::string LocalizeUtf8(const std::string& key)
{
    return Localize(key).Utf8();
}

std::string LocalizeUtf8(const std::string& key, const std::string& defaultText)
{
    return Localize(key, defaultText).Utf8();
}
