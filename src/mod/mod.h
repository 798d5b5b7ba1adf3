#pragma once
// Mods: folders with a description file "mod.info" beside the usual resource layout ("resource/",
// numbered patches, "localizations/"), found in the local mods folder and among the workshop items
// the user subscribed to. Loading reads the descriptions into the loaded list; applying mounts the
// user's chosen mods over the base game, required mods first, and marks those whose files touch
// what multiplayer keeps in step (synchronised mods).
//
// A mod is outside content: its description is read in the reader's exception mode and a broken
// one is reported and skipped; its "Delete" entries and a deleted mod's folder stay inside their
// roots. Listings are sorted, so every machine loads and applies the same mods in the same order.
//
// One thread at a time (main_loop and the pages it runs); no lock.

#include "data/resource.h"
#include "io/repository.h"
#include "text/content_version.h"
#include "text/tag.h"

#include <cstdint>
#include <string>
#include <vector>

class eSDLReader;
class eSDLWriter;

namespace Mod
{
    using eModId = eContentVersion;
    // A dotted version as its 16-bit parts; empty: no bound.
    using eVersion = std::vector<uint16_t>;

    // Keyword ids of "mod.info".
    enum eModKeyword : int32_t
    {
        kwMod = 776,
        kwName,
        kwDesc,
        kwMinGameVersion,
        kwMaxGameVersion,
        kwDelete,
        kwRequire,
        kwTags,
        kwFileId,
        kwPriority,
    };

    enum eModKind : int32_t
    {
        MOD_LOCAL = 0,
        MOD_WORKSHOP = 1,
    };

    struct eModFile
    {
        eResourceName path;
        uint32_t size = 0;
    };

    class eMod : public eResource, public IO::Repository::eMountHandler
    {
    public:
        void ReadBlock(int32_t phase, eSDLReader& reader) override;
        void Write(eSDLWriter& writer, const eResource* prototype) override;
        void OnMounted(const std::string& key) override;

        bool IsVersionCompatible() const;
        // Mounts the mod (its "Delete" entries first); number -1 mounts every patch.
        void Apply(int32_t number);

        int32_t kind = MOD_LOCAL;
        eModId id{std::string(), -1};
        std::string title;
        std::string description;
        eVersion minGameVersion;
        eVersion maxGameVersion;
        uint64_t fileId = 0;
        eResourceName folder;
        eResourceName keyPrefix;
        bool applied = false;
        bool synchronised = false;
        std::vector<std::string> mountedKeys;
        std::vector<eResourceName> deletes;
        std::vector<eModId> requirements;
        std::vector<eModFile> files;
        eTags tags;
        int32_t priority = 1;
    };

    const eSDLKeyword* ModKeywords();

    // "1.060.3" -> {1, 60, 3}; a part that is no number reads as 0, parts beyond 65535 are cut.
    eVersion ParseVersion(const std::string& text);
    std::string VersionToString(const eVersion& version);
    // Missing parts count as 0.
    int CompareVersion(const eVersion& a, const eVersion& b);

    // A local mod folder's name: bytes below 0x80, none of the reserved characters.
    bool IsValidFolderName(const std::string& name);
    const std::string& ModsFolder();
    // For tests and tools: the folder the mods are looked for in (ending with '/').
    void SetModsFolder(const std::string& folder);
    bool IsStandardLocation(const std::string& path);
    int32_t LocationKind(const eResourceName& name);

    void ScanMods();
    void Rescan();
    void UnloadAll();
    eMod* Load(const eResourceName& folder, int32_t kind, bool replaceDuplicates);
    const std::vector<eMod*>& LoadedMods();
    eMod* FindMod(const eModId& id);
    std::string DisplayName(const eModId& id);
    void DeleteMod(const eModId& id, bool unload);

    // ---- selection and application

    bool ModsEnabled();
    std::vector<std::string> ReadSelection();
    void WriteSelection(const std::vector<std::string>& selection, bool save);
    void StoreSelection(const std::vector<eModId>& ids);
    void KeepUnsyncedSelection();
    bool ApplyMods();
    void OrderByDependencies(std::vector<eModId>& ids);
    void ApplyForMultiplayer();
    void ApplyForScene();
    void ApplyFromSettings();
    void CollectApplied(std::vector<eModId>& ids, bool onlySynchronised);
    void AppliedTexts(std::vector<std::string>& texts, bool onlySynchronised);
    bool AnyApplied();
    bool AnySyncApplied();
    bool CheckApplied(const std::vector<eModId>& ids, std::vector<eModId>* missing, std::vector<eModId>* notApplied);
    void PrintStatus();
    uint32_t Generation();
    bool IsApplying();

    // What the entry points call around the application: the engine's resources released and
    // restored, the media playback stopped (the layers above install them).
    struct eApplyHooks
    {
        void (*releaseEngineResources)() = nullptr;
        void (*restoreEngineResources)() = nullptr;
        void (*stopMedia)() = nullptr;
    };
    eApplyHooks& ApplyHooks();
}
