#include "mod/mod.h"

#include "base/console_writer.h"
#include "base/debug_stack.h"
#include "core/console_variable.h"
#include "core/debug_print.h"
#include "core/report.h"
#include "data/active_template.h"
#include "data/registry.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "data/user_options.h"
#include "base/version.h"
#include "io/io_init.h"
#include "io/mount.h"
#include "io/system.h"
#include "l10n/localization_manager.h"
#include "mod/resource_sync_filter.h"
#include "mod/workshop.h"
#include "text/conversions.h"
#include "text/format.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace Mod
{
    namespace
    {
        Core::eConsoleBool dev_disableModVersionControl("dev_disableModVersionControl", false);

        const eSDLKeyword* modKeywords = nullptr;
        eSDLKeyword* modKeywordHead = nullptr;
        eSDLKeyword keywordRecords[10];
        bool RegisterModKeywords()
        {
            const char* texts[] = {"Mod", "Name", "Desc", "MinGameVersion", "MaxGameVersion",
                                   "Delete", "Require", "Tags", "FileId", "Priority"};
            for (int32_t i = 0; i < 10; ++i)
                RegisterKeyword(&keywordRecords[i], modKeywordHead, texts[i], kwMod + i);
            modKeywords = modKeywordHead;
            return true;
        }
        const bool modKeywordsRegistered = RegisterModKeywords();

        // A mod.info names few requirements and deletes; more is no description of a mod.
        constexpr size_t kMaxListEntries = 4096;
        constexpr size_t kMaxVersionParts = 8;

        struct eModState
        {
            std::vector<eMod*> loaded;
            std::string modsFolder;
            bool modsFolderSet = false;
            uint32_t generation = 0;
            bool applying = false;
            eApplyHooks hooks;
        };

        eModState& State()
        {
            static eModState state;
            return state;
        }

        bool StartsWith(const std::string& text, const std::string& prefix)
        {
            return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
        }

        std::string Lower(std::string text)
        {
            for (char& c : text)
                if (c >= 'A' && c <= 'Z')
                    c = char(c + ('a' - 'A'));
            return text;
        }

        eModId ParseId(const std::string& text)
        {
            eModId id{std::string(), -1};
            ParseNameNumber(id, text);
            return id;
        }

        std::string IdText(const eModId& id)
        {
            return id.name + ":" + std::to_string(id.number);
        }

        void Log(const std::string& line, int32_t kind)
        {
            Console::eWriter writer(kind);
            writer.Write(line);
        }

        // Whether a path, once its "." and ".." segments are resolved, lies below the root.
        bool InsideRoot(const std::string& path, const std::string& root)
        {
            if (root.empty() || !StartsWith(path, root))
                return false;
            std::string relative = path.substr(root.size());
            for (char c : relative)
                if (static_cast<unsigned char>(c) < 0x20)
                    return false;
            return IO::System::CollapseDots(relative) && !relative.empty();
        }

        // The mod's name chosen by the user: the selection's text for it, parsed.
        bool SelectionHasName(const std::vector<std::string>& selection, const std::string& name)
        {
            for (const std::string& text : selection)
                if (ParseId(text).name == name)
                    return true;
            return false;
        }

        struct eFlagScope
        {
            eFlagScope() { State().applying = true; }
            ~eFlagScope() { State().applying = false; }
        };
    }

    const eSDLKeyword* ModKeywords()
    {
        return modKeywords;
    }

    eApplyHooks& ApplyHooks()
    {
        return State().hooks;
    }

    // ---- versions

    eVersion ParseVersion(const std::string& text)
    {
        eVersion version;
        size_t at = 0;
        while (at <= text.size() && version.size() < kMaxVersionParts)
        {
            size_t dot = text.find('.', at);
            const std::string part = text.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
            unsigned long value = 0;
            for (char c : part)
            {
                if (c < '0' || c > '9')
                    break;
                value = std::min<unsigned long>(value * 10 + unsigned(c - '0'), 65535);
            }
            version.push_back(uint16_t(value));
            if (dot == std::string::npos)
                break;
            at = dot + 1;
        }
        return version;
    }

    std::string VersionToString(const eVersion& version)
    {
        std::string text;
        for (size_t i = 0; i < version.size(); ++i)
        {
            if (i)
                text += '.';
            text += std::to_string(version[i]);
        }
        return text;
    }

    int CompareVersion(const eVersion& a, const eVersion& b)
    {
        const size_t n = std::max(a.size(), b.size());
        for (size_t i = 0; i < n; ++i)
        {
            const uint16_t x = i < a.size() ? a[i] : 0;
            const uint16_t y = i < b.size() ? b[i] : 0;
            if (x != y)
                return x < y ? -1 : 1;
        }
        return 0;
    }

    // ---- the description

    void eMod::ReadBlock(int32_t phase, eSDLReader& reader)
    {
        if (phase < 0)
        {
            eResource::ReadBlock(phase, reader);
            return;
        }
        reader.PushKeywords(ModKeywords());
        if (!reader.Peek(TOKEN_KEYWORD))
        {
            reader.PopKeywords();
            eResource::ReadBlock(phase, reader);
            return;
        }
        const int32_t keyword = reader.ReadKeyword();
        switch (keyword)
        {
        case kwName:
            title = reader.ReadString();
            break;
        case kwDesc:
            description = reader.ReadString();
            break;
        case kwMinGameVersion:
            minGameVersion = ParseVersion(reader.ReadString());
            break;
        case kwMaxGameVersion:
            maxGameVersion = ParseVersion(reader.ReadString());
            break;
        case kwDelete:
            if (deletes.size() >= kMaxListEntries)
                reader.ReportError("eMod", __LINE__, "too many Delete entries");
            deletes.push_back(eResourceName::Normalized(reader.ReadString()));
            break;
        case kwRequire:
            if (requirements.size() >= kMaxListEntries)
                reader.ReportError("eMod", __LINE__, "too many Require entries");
            requirements.push_back(ParseId(reader.ReadString()));
            break;
        case kwTags:
            tags.clear();
            tags.Parse(reader.ReadString().c_str(), ' ');
            break;
        case kwFileId:
            if (kind == MOD_LOCAL)
                TextToUInt64(fileId, reader.ReadString().c_str());
            else
                reader.SkipBlock(true);
            break;
        case kwPriority:
            priority = reader.ReadInteger();
            break;
        default:
            reader.PopKeywords();
            reader.Unget();
            eResource::ReadBlock(phase, reader);
            return;
        }
        reader.PopKeywords();
    }

    void eMod::Write(eSDLWriter& writer, const eResource* prototype)
    {
        eResource::Write(writer, prototype);
        writer.PushKeywords(ModKeywords());
        writer.WriteKeywordBlock(kwMod).NewLine();
        if (!title.empty())
            writer.WriteKeywordBlock(kwName).WriteString(title).EndBlock().NewLine();
        if (!description.empty())
            writer.WriteKeywordBlock(kwDesc).WriteString(description).EndBlock().NewLine();
        if (!minGameVersion.empty())
            writer.WriteKeywordBlock(kwMinGameVersion).WriteString(VersionToString(minGameVersion)).EndBlock().NewLine();
        if (!maxGameVersion.empty())
            writer.WriteKeywordBlock(kwMaxGameVersion).WriteString(VersionToString(maxGameVersion)).EndBlock().NewLine();
        for (const eModId& required : requirements)
            writer.WriteKeywordBlock(kwRequire).WriteString(NameNumberText(required)).EndBlock().NewLine();
        for (const eResourceName& name : deletes)
            writer.WriteKeywordBlock(kwDelete).WriteString(name.Path()).EndBlock().NewLine();
        if (fileId != 0)
            writer.WriteKeywordBlock(kwFileId).WriteString(std::to_string(fileId)).EndBlock().NewLine();
        if (!tags.empty())
            writer.WriteKeywordBlock(kwTags).WriteString(tags.ToString(' ')).EndBlock().NewLine();
        writer.EndBlock().NewLine();
        writer.PopKeywords();
    }

    void eMod::OnMounted(const std::string& key)
    {
        mountedKeys.push_back(key);
    }

    bool eMod::IsVersionCompatible() const
    {
        if (dev_disableModVersionControl)
            return true;
        if (tags.Contains(eTag("develop")))
            return true;
        const eVersion game = ParseVersion(Core::VersionString());
        if (!minGameVersion.empty() && CompareVersion(game, minGameVersion) < 0)
            return false;
        if (!maxGameVersion.empty() && CompareVersion(game, maxGameVersion) > 0)
            return false;
        return true;
    }

    void eMod::Apply(int32_t number)
    {
        for (const eResourceName& name : deletes)
        {
            // A name leaving the resource tree is refused by the key making; a mod never deletes
            // the whole tree or names with control characters.
            const std::string& path = name.Path();
            bool bad = path.empty() || path == "/" || path == "//";
            for (char c : path)
                bad = bad || static_cast<unsigned char>(c) < 0x20;
            std::string relative = path;
            if (bad || !IO::System::CollapseDots(relative))
            {
                KV_WARNING("Mod " + id.name + ": Delete entry \"" + path + "\" refused");
                continue;
            }
            IO::Repository::Remove(name);
        }
        mountedKeys.clear();
        IO::Repository::PushMountHandler(this);
        const int mounted = IO::Repository::Mount(folder, number, true);
        IO::Repository::PopMountHandler();
        id.number = mounted;
        applied = true;
        synchronised = false;
        const ResourceSyncFilter filter;
        for (const eResourceName& name : deletes)
            if (filter.Accepts(IO::System::MakeRelativePath(name.Path()).Path()) || filter.Accepts(name.Path()))
            {
                synchronised = true;
                break;
            }
        if (!synchronised)
            for (const std::string& key : mountedKeys)
                if (filter.Accepts(IO::System::MakeRelativePath(key).Path()))
                {
                    synchronised = true;
                    break;
                }
        if (!synchronised)
            for (const eModId& required : requirements)
                if (eMod* mod = FindMod(required); mod && mod->synchronised)
                {
                    synchronised = true;
                    break;
                }
        DebugPrint("Mod '%s' applied (s=%d)", id.name.c_str(), synchronised ? 1 : 0);
    }

    // ---- locations

    bool IsValidFolderName(const std::string& name)
    {
        static const std::string reserved = "<>+()[]{}!@#$%^&*-+=;:|'\" ";
        if (name.empty())
            return false;
        for (char c : name)
            if (static_cast<unsigned char>(c) >= 0x80 || reserved.find(c) != std::string::npos)
                return false;
        return true;
    }

    const std::string& ModsFolder()
    {
        eModState& s = State();
        if (!s.modsFolderSet)
        {
            const std::string base = IO::BaseDirectory();
            s.modsFolder = base.empty() ? "mods/" : eResourceName::Normalized(base).Path();
            if (!base.empty())
            {
                if (s.modsFolder.back() != '/')
                    s.modsFolder += '/';
                s.modsFolder += "mods/";
            }
            s.modsFolderSet = true;
        }
        return s.modsFolder;
    }

    void SetModsFolder(const std::string& folder)
    {
        State().modsFolder = folder;
        if (!State().modsFolder.empty() && State().modsFolder.back() != '/')
            State().modsFolder += '/';
        State().modsFolderSet = true;
    }

    namespace
    {
        // The path with its "." and ".." segments resolved, so that a prefix test sees where it
        // really leads; none when it climbs above its start or holds control bytes.
        std::optional<std::string> Resolved(const std::string& path)
        {
            for (char c : path)
                if (static_cast<unsigned char>(c) < 0x20)
                    return std::nullopt;
            std::string resolved = path;
            if (!IO::System::CollapseDots(resolved))
                return std::nullopt;
            return resolved;
        }

        bool InModsFolder(const std::string& resolved)
        {
            return StartsWith(resolved, "mods/") || StartsWith(resolved, ModsFolder());
        }

        // Below a store library's "workshop/content/" folder: the folder must be a whole segment.
        bool InWorkshopContent(const std::string& resolved)
        {
            static const std::string marker = "workshop/content/";
            for (size_t at = resolved.find(marker); at != std::string::npos; at = resolved.find(marker, at + 1))
                if (at == 0 || resolved[at - 1] == '/')
                    return true;
            return false;
        }
    }

    bool IsStandardLocation(const std::string& path)
    {
        const std::optional<std::string> resolved = Resolved(path);
        return resolved && (InModsFolder(*resolved) || InWorkshopContent(*resolved));
    }

    int32_t LocationKind(const eResourceName& name)
    {
        const std::optional<std::string> disk = Resolved(IO::Repository::DiskPath(name).Path());
        if (!disk)
            return 0;
        if (InModsFolder(*disk))
            return 1;
        if (InWorkshopContent(*disk))
            return 2;
        return 0;
    }

    // ---- loading

    const std::vector<eMod*>& LoadedMods()
    {
        return State().loaded;
    }

    eMod* FindMod(const eModId& id)
    {
        for (eMod* mod : State().loaded)
            if (mod->id.name == id.name)
                return mod;
        return nullptr;
    }

    void UnloadAll()
    {
        std::vector<eMod*> loaded;
        loaded.swap(State().loaded);
        for (eMod* mod : loaded)
            mod->Release();
    }

    eMod* Load(const eResourceName& folder, int32_t kind, bool replaceDuplicates)
    {
        Core::eScope scope(eFormat("mod.load(%1%)").Arg(folder.Path()).Text());
        const std::string& path = folder.Path();
        const eResourceName info(path + "mod.info");
        if (!IO::System::CanAccess(info, 0))
            return nullptr;
        DebugPrint("Mod::Load %s (type=%d)", path.c_str(), int(kind));
        if (IO::System::FileSize(info) == 0)
        {
            Log("Warning: empty mod.info file found at " + path, Console::e_error);
            return nullptr;
        }
        eMod* mod = eReferenced::New<eMod>();
        mod->kind = kind;
        std::string bare = path;
        if (!bare.empty() && bare.back() == '/')
            bare.pop_back();
        const std::string last = bare.substr(bare.find_last_of('/') == std::string::npos ? 0 : bare.find_last_of('/') + 1);
        if (kind == MOD_WORKSHOP)
        {
            const std::string item = last.substr(0, last.find('.'));
            mod->id.name = "mod_" + item;
            TextToUInt64(mod->fileId, item.c_str());
            mod->id.number = eContentVersion(path, true).number;
        }
        else
        {
            mod->id.name = Lower(last);
            mod->id.number = eContentVersion(path, true).number;
        }
        mod->folder = folder;
        std::string prefix = "mods/" + eResourceName::Normalized(mod->id.name).Path();
        if (prefix.back() != '/')
            prefix += '/';
        mod->keyPrefix = eResourceName(prefix);
        const eResourceName infoName(prefix + "mod.info");
        IO::Repository::AddPath(info, IO::Repository::MakeKey(infoName), true);
        std::vector<eFileListEntry> list;
        ListFilesRecursive(path, list);
        mod->files.reserve(list.size());
        for (const eFileListEntry& entry : list)
            mod->files.push_back({eResourceName(entry.path), entry.size});

        bool read = false;
        std::string error;
        {
            eSDLReader reader;
            reader.SetErrorMode(eSDLReader::ERROR_EXCEPTION);
            try
            {
                reader.OpenResource(infoName);
                read = mod->ReadSigned(reader, "mod");
                if (read)
                    reader.Close();
                else
                    error = reader.LastError();
            }
            catch (const eSDLError& failure)
            {
                read = false;
                error = failure.what();
            }
        }
        if (!read)
        {
            Log("Warning: failed to load mod " + path + ": " + error, Console::e_message);
            IO::Repository::Remove(infoName);
            mod->Release();
            return nullptr;
        }
        auto& loaded = State().loaded;
        for (eMod*& existing : loaded)
        {
            if (existing->id.name != mod->id.name)
                continue;
            if (!replaceDuplicates)
            {
                mod->Release();
                return nullptr;
            }
            Log("Warning! Duplicate mod found [" + mod->title + "] " + " using second.", Console::e_message);
            Log(" 1st:" + existing->folder.Path(), Console::e_message);
            Log(" 2nd:" + path, Console::e_message);
            existing->Release();
            existing = mod;
            return mod;
        }
        loaded.push_back(mod);
        return mod;
    }

    void ScanMods()
    {
        const bool replace = State().loaded.empty();
        Log("Scanning mods in " + ModsFolder(), Console::e_system);
        for (const IO::System::eFileItem& item : IO::System::ListFolder(eResourceName(ModsFolder()), "*"))
        {
            if (!item.isFolder)
                continue;
            if (!IsValidFolderName(item.diskName))
            {
                Log("Warning: invalid mod folder name \"" + item.diskName + "\"!", Console::e_system);
                continue;
            }
            Load(eResourceName(ModsFolder() + item.diskName + "/"), MOD_LOCAL, replace);
        }
        if (eSteamUGC::Available())
        {
            for (uint64_t item : eSteamUGC::SubscribedItems())
            {
                const eSteamUGC::eInstallInfo info = eSteamUGC::ItemInstallInfo(item);
                if (!info.available || (info.state & eSteamUGC::ITEM_LEGACY))
                    continue;
                const std::optional<std::string> resolved = Resolved(info.folder.Path());
                if (!resolved || !IsStandardLocation(*resolved))
                {
                    WarningString("eMod", 299, "A workshop mod outside of standard location!");
                    continue;
                }
                std::string folder = *resolved;
                if (folder.empty() || folder.back() != '/')
                    folder += '/';
                Load(eResourceName(folder), MOD_WORKSHOP, replace);
            }
        }
        Log("Found " + std::to_string(State().loaded.size()) + " available mods", Console::e_system);
    }

    void Rescan()
    {
        UnloadAll();
        ScanMods();
    }

    std::string DisplayName(const eModId& id)
    {
        if (eMod* mod = FindMod(id))
            return mod->title;
        if (StartsWith(id.name, "mod_") && id.name.size() > 7)
        {
            uint64_t item = 0;
            TextToUInt64(item, id.name.c_str() + 4);
            const std::string title = eSteamUGC::ItemTitle(item);
            if (!title.empty())
                return title;
        }
        return id.name;
    }

    void DeleteMod(const eModId& id, bool unload)
    {
        eMod* mod = FindMod(id);
        if (!mod)
            return;
        if (mod->kind == MOD_LOCAL)
        {
            // A recursive delete never leaves the mods folder.
            if (InsideRoot(mod->folder.Path(), ModsFolder()))
            {
                IO::System::DeleteFolder(mod->folder, true, true);
                IO::Repository::Remove(eResourceName(mod->keyPrefix.Path()));
            }
            else
                KV_WARNING("Mod " + mod->id.name + " not deleted: its folder " + mod->folder.Path() + " lies outside " + ModsFolder());
        }
        if (unload)
        {
            auto& loaded = State().loaded;
            loaded.erase(std::find(loaded.begin(), loaded.end(), mod));
            mod->Release();
        }
    }

    // ---- selection

    bool ModsEnabled()
    {
        return !eRegistryKey::FromString("cmdline/no_mods").Exists();
    }

    std::vector<std::string> ReadSelection()
    {
        std::vector<std::string> selection;
        if (!ModsEnabled())
            return selection;
        const User::eOptions* options = User::CurrentOptions();
        if (!options)
            return selection;
        for (const std::string& text : options->mods)
            if (std::find(selection.begin(), selection.end(), text) == selection.end())
                selection.push_back(text);
        return selection;
    }

    void WriteSelection(const std::vector<std::string>& selection, bool save)
    {
        User::eOptions* options = User::CurrentOptions();
        if (!options)
            return;
        options->mods = selection;
        if (save)
            User::CurrentProfile()->Save(User::PROFILE_OPTIONS);
    }

    void StoreSelection(const std::vector<eModId>& ids)
    {
        std::vector<std::string> texts;
        for (const eModId& id : ids)
            texts.push_back(IdText(id));
        WriteSelection(texts, false);
    }

    void KeepUnsyncedSelection()
    {
        std::vector<std::string> names;
        for (eMod* mod : State().loaded)
            if (mod->applied && !mod->synchronised)
                names.push_back(mod->id.name);
        WriteSelection(names, true);
    }

    void OrderByDependencies(std::vector<eModId>& ids)
    {
        std::vector<eMod*> remaining;
        for (const eModId& id : ids)
            if (eMod* mod = FindMod(id))
                remaining.push_back(mod);
        std::stable_sort(remaining.begin(), remaining.end(), [](const eMod* a, const eMod* b) {
            if (a->requirements.size() != b->requirements.size())
                return a->requirements.size() < b->requirements.size();
            return a->priority < b->priority;
        });
        std::vector<eModId> result;
        auto inResult = [&result](const std::string& name) {
            return std::any_of(result.begin(), result.end(), [&](const eModId& id) { return id.name == name; });
        };
        while (!remaining.empty())
        {
            auto next = std::find_if(remaining.begin(), remaining.end(), [&](const eMod* mod) {
                return std::all_of(mod->requirements.begin(), mod->requirements.end(),
                                   [&](const eModId& required) { return inResult(required.name); });
            });
            if (next == remaining.end())
            {
                // Only the mods of the cycle (and those that need them) are left out.
                Log("Dependency test error! No mods matched during iteration. Possible cyclic dependency.", Console::e_message);
                break;
            }
            result.push_back((*next)->id);
            remaining.erase(next);
        }
        ids = std::move(result);
    }

    bool ApplyMods()
    {
        Core::eScope scope("mod.apply2");
        Log("Mod: applying mods", Console::e_system);
        ++State().generation;
        {
            Core::eScope off("mod.off");
            for (eMod* mod : State().loaded)
            {
                Log("Mod: disable mod " + mod->id.name, Console::e_system);
                mod->applied = false;
            }
        }
        const std::vector<std::string> selection = ReadSelection();
        std::vector<eModId> chosen;
        for (const std::string& text : selection)
        {
            const eModId wanted = ParseId(text);
            eMod* mod = FindMod(wanted);
            if (!mod)
            {
                WarningString("eMod", 573, eFormat(Localize("options/mods/unknown_warning", "Unknown mod %1%").Utf8()).Arg(text).Text());
                continue;
            }
            if (!mod->IsVersionCompatible())
            {
                WarningString("eMod", 579, eFormat(Localize("options/mods/disabled_warning", "Mod %1% does not suit this version").Utf8()).Arg(mod->title).Text());
                continue;
            }
            bool met = true;
            for (const eModId& required : mod->requirements)
            {
                const int line = !FindMod(required) ? 591 : (!SelectionHasName(selection, required.name) ? 598 : 0);
                if (line == 0)
                    continue;
                WarningString("eMod", uint32_t(line),
                              eFormat(Localize("options/mods/dependency_warning", "Mod %1% needs %2%").Utf8()).Arg(mod->title).Arg(DisplayName(required)).Text());
                met = false;
            }
            if (!met)
                continue;
            if (mod->id.number < wanted.number)
                continue;
            chosen.push_back(mod->id);
        }
        OrderByDependencies(chosen);
        // The user's choice stays as the user made it: what could not be applied is reported above,
        // and the option is changed only by the user's own pages.
        if (!ModsEnabled())
        {
            Log("Mod: skipping mount - support is disabled", Console::e_system);
            return false;
        }
        Log("Mod: applying new mods", Console::e_system);
        bool any = false;
        for (const eModId& id : chosen)
        {
            eMod* mod = FindMod(id);
            if (!mod)
                continue;
            any = true;
            if (mod->applied)
                continue;
            Log("Mod: activate mod " + mod->id.name, Console::e_system);
            Core::eScope activate(eFormat("mod.activate(%1%)").Arg(id.name).Text());
            mod->Apply(id.number);
        }
        return any;
    }

    void ApplyForMultiplayer()
    {
        eFlagScope flag;
        Core::eScope scope("mod.mp_apply");
        UnloadAll();
        if (ApplyHooks().releaseEngineResources)
            ApplyHooks().releaseEngineResources();
        IO::Remount();
        UnloadAll();
        ScanMods();
        ApplyMods();
        if (ApplyHooks().restoreEngineResources)
            ApplyHooks().restoreEngineResources();
    }

    void ApplyForScene()
    {
        eFlagScope flag;
        Core::eScope scope("mod.sc_apply");
        IO::Remount();
        ApplyMods();
    }

    void ApplyFromSettings()
    {
        {
            eFlagScope flag;
            Core::eScope scope("mod.s_apply");
            if (ApplyHooks().stopMedia)
                ApplyHooks().stopMedia();
            IO::Remount();
            if (ApplyHooks().releaseEngineResources)
                ApplyHooks().releaseEngineResources();
            ApplyMods();
            if (ApplyHooks().restoreEngineResources)
                ApplyHooks().restoreEngineResources();
        }
        if (User::eUserProfile* profile = User::CurrentProfile())
            profile->Save(User::PROFILE_OPTIONS);
    }

    void CollectApplied(std::vector<eModId>& ids, bool onlySynchronised)
    {
        for (eMod* mod : State().loaded)
            if (mod->applied && (!onlySynchronised || mod->synchronised))
                ids.push_back(mod->id);
    }

    void AppliedTexts(std::vector<std::string>& texts, bool onlySynchronised)
    {
        std::vector<eModId> ids;
        CollectApplied(ids, onlySynchronised);
        for (const eModId& id : ids)
            texts.push_back(IdText(id));
    }

    bool AnyApplied()
    {
        return std::any_of(State().loaded.begin(), State().loaded.end(), [](const eMod* mod) { return mod->applied; });
    }

    bool AnySyncApplied()
    {
        return std::any_of(State().loaded.begin(), State().loaded.end(),
                           [](const eMod* mod) { return mod->applied && mod->synchronised; });
    }

    bool CheckApplied(const std::vector<eModId>& ids, std::vector<eModId>* missing, std::vector<eModId>* notApplied)
    {
        if (ids.empty())
            return true;
        std::vector<eModId> applied;
        CollectApplied(applied, false);
        bool result = true;
        for (const eModId& id : ids)
        {
            if (!FindMod(id))
            {
                if (missing)
                    missing->push_back(id);
                result = false;
            }
            if (std::none_of(applied.begin(), applied.end(), [&](const eModId& a) { return a.name == id.name; }))
            {
                if (notApplied)
                    notApplied->push_back(id);
                result = false;
            }
        }
        return result;
    }

    void PrintStatus()
    {
        Log("Mods loaded:", Console::e_message);
        for (const eMod* mod : State().loaded)
            Log("  " + std::string(mod->kind == MOD_WORKSHOP ? "[STEAM] " : "[LOCAL] ") + IdText(mod->id) + " " +
                    (mod->applied ? "+" : ""),
                Console::e_message);
        if (State().loaded.empty())
            Log("  none", Console::e_message);
        Log("Mods applied:", Console::e_message);
        const std::vector<std::string> selection = ReadSelection();
        for (const std::string& text : selection)
            Log("  " + text, Console::e_message);
        if (selection.empty())
            Log("  none", Console::e_message);
    }

    uint32_t Generation()
    {
        return State().generation;
    }

    bool IsApplying()
    {
        return State().applying;
    }

    namespace
    {
        void StatusAtom(ActiveTemplate::eArgs&)
        {
            PrintStatus();
        }
        ActiveTemplate::eAtomRegistration statusRegistration("s_mods", StatusAtom, "s_mods - display MODs status");
    }
}

// ---- the workshop and the synchronisation filter

namespace
{
    eSteamUGC::eProvider& Provider()
    {
        static eSteamUGC::eProvider provider;
        return provider;
    }
}

bool eSteamUGC::Available()
{
    return Provider().subscribedItems != nullptr && Provider().installInfo != nullptr;
}

std::vector<uint64_t> eSteamUGC::SubscribedItems()
{
    return Available() ? Provider().subscribedItems() : std::vector<uint64_t>();
}

eSteamUGC::eInstallInfo eSteamUGC::ItemInstallInfo(uint64_t item)
{
    eInstallInfo info;
    info.item = item;
    if (Available())
        info = Provider().installInfo(item);
    return info;
}

std::string eSteamUGC::ItemTitle(uint64_t item)
{
    return Provider().itemTitle ? Provider().itemTitle(item) : std::string();
}

void eSteamUGC::SetProvider(eProvider provider)
{
    Provider() = std::move(provider);
}

namespace
{
    std::vector<std::string> SplitMasks(const std::string& text)
    {
        std::vector<std::string> masks;
        std::string current;
        for (char c : text)
        {
            if (c == ';' || c == ',')
            {
                if (!current.empty())
                    masks.push_back(current);
                current.clear();
            }
            else
                current += c;
        }
        if (!current.empty())
            masks.push_back(current);
        return masks;
    }

    std::string LowerText(std::string text)
    {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z')
                c = char(c + ('a' - 'A'));
        return text;
    }
}

ResourceSyncFilter::ResourceSyncFilter()
    : ResourceSyncFilter(kIncludeMasks, eRegistryKey::FromString("resourceSyncer/excludeMasks").Value())
{
}

ResourceSyncFilter::ResourceSyncFilter(const std::string& includeMasks, const std::string& excludeMasks)
    : include(SplitMasks(includeMasks)), exclude(SplitMasks(excludeMasks))
{
}

bool ResourceSyncFilter::Accepts(const std::string& resourceName) const
{
    const std::string name = LowerText(resourceName);
    const bool included = std::any_of(include.begin(), include.end(), [&](const std::string& mask) {
        return name.compare(0, mask.size(), LowerText(mask)) == 0;
    });
    if (!included)
        return false;
    return std::none_of(exclude.begin(), exclude.end(), [&](const std::string& mask) { return MatchWildcard(name, mask); });
}
