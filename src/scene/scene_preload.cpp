#include "scene/scene_preload.h"

#include "base/quant_control.h"
#include "core/report.h"
#include "data/registry.h"
#include "data/sdl_reader.h"
#include "io/repository.h"
#include "io/resource_name.h"
#include "scene/loading_progress.h"
#include "scene/scene.h"
#include "scene/scene_console.h"
#include "scene/scene_file_events.h"
#include "scene/scene_manager.h"

#include <utility>

namespace Scene
{
namespace PreloadDetail
{
    // A list or remap file beyond these is refused: they only name definitions, and a few
    // thousand is already far more than any scene uses.
    constexpr size_t kMaxListEntries = 100000;
    constexpr size_t kMaxRemapEntries = 100000;

    const eConsoleRef s_fullPreload("s_fullPreload", 1);

    std::set<PreloadEntry>& List()
    {
        static std::set<PreloadEntry> list;
        return list;
    }

    std::map<std::string, std::string>& Remap()
    {
        static std::map<std::string, std::string> remap;
        return remap;
    }

    // The hook of eTags::Read: the mapped name, or null to keep the name.
    const char* RemapTagName(const char* name)
    {
        const auto& remap = Remap();
        auto found = remap.find(name ? name : "");
        return found == remap.end() ? nullptr : found->second.c_str();
    }

    std::string Normalized(const std::string& name)
    {
        return eResourceName::Normalized(name).Path();
    }

    // One caching pass: items already walked with a variant are not walked again, so data in which
    // items refer to each other (or an item to itself) stays finite.
    struct ePass
    {
        std::set<std::pair<const ePreloadStuff*, std::string>> visited;
    };

    void PreloadItem(ePass& pass, const ePreloadStuff* stuff, const eTag& variant);

    void PreloadVariants(const std::string& name, const eTags& set)
    {
        if (!s_fullPreload.Get() || !PreloadHooks().applyVariantSet)
            return;
        for (const char* suffix : {"_x", "_xx"})
            PreloadHooks().applyVariantSet(name + suffix, set);
    }

    void PreloadEntityItems(ePass& pass, eSceneEntity* entity, const eTag& variant)
    {
        if (!entity || !PreloadHooks().entityItems)
            return;
        for (const ePreloadStuff* stuff : PreloadHooks().entityItems(entity))
            PreloadItem(pass, stuff, variant);
    }

    void PreloadEntity(ePass& pass, const std::string& name, const eTag& variant)
    {
        if (!PreloadHooks().loadDefinition)
            return;
        eTags applied;
        eSceneEntity* prototype = PreloadHooks().loadDefinition(name, variant, applied);
        if (!prototype)
        {
            KV_WARNING("Can't preload the '" + name + "' entity");
            return;
        }
        PreloadVariants(name, applied);
        PreloadEntityItems(pass, prototype, variant);
    }

    bool Matches(const ePreloadStuff& candidate, const eTags& wanted, bool exact)
    {
        const eTags& own = candidate.Tags();
        if (exact)
        {
            if (own.size() != wanted.size())
                return false;
            for (size_t i = 0; i < wanted.size(); ++i)
                if (!(own[i] == wanted[i]))
                    return false;
            return true;
        }
        for (const eTag& tag : wanted)
            if (!own.Contains(tag))
                return false;
        return true;
    }

    void PreloadItem(ePass& pass, const ePreloadStuff* stuff, const eTag& variant)
    {
        if (!stuff || !pass.visited.insert({stuff, variant.ToString()}).second)
            return;
        const std::string definition = stuff->DefinitionName();
        if (!definition.empty())
            PreloadEntity(pass, Normalized(definition), variant);
        const eTags& wanted = stuff->ReferencedTags();
        if (wanted.empty() || !PreloadHooks().allItems)
            return;
        for (const ePreloadStuff* candidate : PreloadHooks().allItems())
            if (candidate && Matches(*candidate, wanted, stuff->ExactReference()))
                PreloadItem(pass, candidate, variant);
    }

    void PreloadHuman(ePass& pass, const eTag& type, const eTag& variant)
    {
        ePreloadBreed breed;
        if (!PreloadHooks().findBreed || !PreloadHooks().findBreed(type, breed))
            return;
        PreloadEntity(pass, Normalized(breed.model), variant);
        PreloadBitmap(breed.portrait);
        for (const ePreloadStuff* stuff : breed.items)
            PreloadItem(pass, stuff, variant);
    }

    std::string RegistryName(const char* key)
    {
        eRegistryKey node = eRegistryKey::FromString(key);
        return node.Exists() ? node.Value() : std::string();
    }
}

int32_t PreloadKindWeight(int32_t kind)
{
    switch (kind)
    {
    case kPreloadEntity:
        return 10;
    case kPreloadHuman:
        return 2;
    case kPreloadSceneFile:
        return 4;
    default:
        return 1;
    }
}

ePreloadHooks& PreloadHooks()
{
    static ePreloadHooks hooks;
    return hooks;
}

const std::set<PreloadEntry>& PreloadList()
{
    return PreloadDetail::List();
}

void AddPreloadEntry(const PreloadEntry& entry)
{
    PreloadDetail::List().insert(entry);
}

void AddPreloadEntity(const std::string& name, const eTag& variant)
{
    AddPreloadEntry({1, name, variant, kPreloadEntity});
}

void AddPreloadHuman(const eTag& type, const eTag& variant)
{
    AddPreloadEntry({1, type.ToString(), variant, kPreloadHuman});
}

void ClearPreloadList()
{
    PreloadDetail::List().clear();
}

void ReadPreloadList(const eResourceName& file)
{
    if (!IO::Repository::Exists(file))
        return;
    eSDLReader reader;
    reader.SetErrorMode(eSDLReader::ERROR_EXCEPTION);
    std::vector<PreloadEntry> read;
    try
    {
        reader.OpenResource(file);
        int32_t kind = kPreloadEntity;
        while (!reader.Peek(TOKEN_BLOCK_END) && !reader.Peek(TOKEN_END))
        {
            if (reader.Peek(TOKEN_IDENTIFIER))
            {
                const std::string word = reader.ReadIdentifier(true);
                kind = word == "entity" ? kPreloadEntity : word == "human" ? kPreloadHuman : word == "sound" ? kPreloadSound : kPreloadEntity;
                continue;
            }
            if (read.size() >= PreloadDetail::kMaxListEntries)
            {
                KV_WARNING("Preload list " + file.Path() + " has more than " + std::to_string(PreloadDetail::kMaxListEntries) + " entries: the rest is ignored");
                break;
            }
            read.push_back({1, reader.ReadString(), eTag(), kind});
            kind = kPreloadEntity;
        }
        reader.Close();
    }
    catch (const eSDLError& error)
    {
        KV_WARNING(std::string("Preload list not read: ") + error.what());
        return;
    }
    for (const PreloadEntry& entry : read)
        AddPreloadEntry(entry);
}

void BuildPreloadList()
{
    for (const char* key : {"editor/human_model", "editor/view/cover"})
    {
        const std::string name = PreloadDetail::RegistryName(key);
        if (!name.empty())
            AddPreloadEntity(PreloadDetail::Normalized(name), eTag());
    }
    AddPreloadEntity(PreloadDetail::Normalized("human_for_cover"), eTag());
    if (PreloadHooks().multiplayerCore && PreloadHooks().multiplayerCore())
        ReadPreloadList(eResourceName("/set/multiplayer/preload"));
    Events::Scene::cmScenePreload preload;
    SendEvent(preload);
    for (const PreloadEntry& entry : PreloadDetail::List())
        LoadingProgress().AddExpected(float(PreloadKindWeight(entry.kind)));
}

void PreloadEntity(const std::string& name, const eTag& variant)
{
    PreloadDetail::ePass pass;
    PreloadDetail::PreloadEntity(pass, name, variant);
}

void PreloadHuman(const eTag& type, const eTag& variant)
{
    PreloadDetail::ePass pass;
    PreloadDetail::PreloadHuman(pass, type, variant);
}

void PreloadBitmap(const std::string& name)
{
    if (!name.empty() && PreloadHooks().preloadBitmap)
        PreloadHooks().preloadBitmap(name);
}

void PreloadCaching()
{
    const std::string text = ProgressText("loading/caching");
    LoadingProgress().Update(text, 0.0f);
    struct eInQuant
    {
        eInQuant() { Core::QuantControl().PushInQuant(true); }
        ~eInQuant() { Core::QuantControl().PopInQuant(); }
    } inQuant;
    PreloadDetail::ePass pass;
    if (eScene* scene = CurrentScene())
    {
        // A copy: preloading may add entities to the scene's list.
        const std::vector<eSceneEntity*> entities = scene->Entities();
        for (eSceneEntity* entity : entities)
        {
            PreloadDetail::PreloadEntityItems(pass, entity, eTag());
            std::string name;
            eTags set;
            if (PreloadHooks().entityVariants && PreloadHooks().entityVariants(entity, name, set))
                PreloadDetail::PreloadVariants(name, set);
            LoadingProgress().Update(text, 4.0f);
        }
    }
    for (const PreloadEntry& entry : PreloadDetail::List())
    {
        switch (entry.kind)
        {
        case kPreloadEntity:
            PreloadDetail::PreloadEntity(pass, PreloadDetail::Normalized(entry.name), entry.variant);
            break;
        case kPreloadHuman:
            PreloadDetail::PreloadHuman(pass, eTag(entry.name), entry.variant);
            break;
        case kPreloadSound:
            if (PreloadHooks().preloadSound)
                PreloadHooks().preloadSound(PreloadDetail::Normalized(entry.name));
            break;
        default:
            break;
        }
        LoadingProgress().Update(text, float(entry.count));
    }
    PreloadDetail::List().clear();
}

void LoadItemRemap()
{
    LoadItemRemapFile(CurrentScenePath().FolderFile(eResourceName("remap.set")));
}

void LoadItemRemapFile(const eResourceName& file)
{
    auto& remap = PreloadDetail::Remap();
    remap.clear();
    eTags::SetRemap(&PreloadDetail::RemapTagName);
    if (file.empty() || !IO::Repository::Exists(file))
        return;
    // The file comes with the scene: a broken one is reported and ignored as a whole.
    std::map<std::string, std::string> read;
    eSDLReader reader;
    reader.SetErrorMode(eSDLReader::ERROR_EXCEPTION);
    try
    {
        reader.OpenSigned(file, "item_remap");
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            std::string from = reader.ReadString();
            std::string to = reader.ReadString();
            reader.ReadBlockEnd();
            if (read.size() >= PreloadDetail::kMaxRemapEntries && !read.count(from))
            {
                KV_WARNING("Item remap " + file.Path() + " has more than " + std::to_string(PreloadDetail::kMaxRemapEntries) + " entries: the rest is ignored");
                break;
            }
            read[std::move(from)] = std::move(to);
        }
        reader.Close();
    }
    catch (const eSDLError& error)
    {
        KV_WARNING(std::string("Item remap not read: ") + error.what());
        return;
    }
    remap = std::move(read);
}

std::string RemapItemName(const std::string& name)
{
    const auto& remap = PreloadDetail::Remap();
    auto found = remap.find(name);
    return found == remap.end() ? name : found->second;
}

void ClearItemRemap()
{
    PreloadDetail::Remap().clear();
}

const std::map<std::string, std::string>& ItemRemap()
{
    return PreloadDetail::Remap();
}

void ReloadSceneBitmaps()
{
    const ePreloadHooks& hooks = PreloadHooks();
    eScene* scene = CurrentScene();
    if (!scene)
    {
        if (hooks.flushCaches)
            hooks.flushCaches();
        IO::Repository::TrimCache();
        return;
    }
    auto reload = [&](eSceneEntity* entity) {
        if (!entity || !hooks.collectBitmaps)
            return;
        std::set<std::string> bitmaps;
        hooks.collectBitmaps(entity, bitmaps);
        for (const std::string& bitmap : bitmaps)
        {
            if (hooks.isCommonBitmap && hooks.isCommonBitmap(bitmap))
                KV_WARNING("Skipped reloading of common bitmap '" + bitmap + "'");
            else if (hooks.reloadBitmap)
                hooks.reloadBitmap(bitmap);
        }
    };
    reload(LandEntity());
    for (eSceneEntity* entity : scene->Entities())
        reload(entity);
    Events::Scene::cmBitmapQualityChanged changed;
    SendEvent(changed);
}
}
