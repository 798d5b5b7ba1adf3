#pragma once
// Scene preloading: while a scene loads, the caches are filled so that the battle does not stall on
// first use. The scene manager builds the preload list (definitions, human types and sounds; any
// receiver of cmScenePreload adds its own), and after the scene initialisation PreloadCaching loads
// every definition with its texture variant, the items those entities carry and the items those
// items refer to. The same module keeps the item remap that renames definitions and tags of older
// scene files while they are read ("remap.set" beside the map), and reloads the textures of the
// scene's entities when the texture quality changes.
//
// Definitions, skeletons, items, breeds, sounds and bitmaps belong to subsystems above the scene:
// they answer through the hooks of ePreloadHooks; an empty hook preloads nothing of its kind.
//
// Threads: the list and the remap are filled and used by the thread that runs the load body (one
// load at a time); the bitmap reload runs on main_loop.

#include "base/event.h"
#include "text/tag.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class eResourceName;

namespace Events::Scene
{
    using cmBitmapQualityChanged = eGenericEvent<4074>;
}

namespace Scene
{
    class eSceneEntity;

    struct PreloadEntry
    {
        int32_t count = 1;
        std::string name;
        eTag variant;
        int32_t kind = 1;

        // Ordered by name, then by the variant's text.
        bool operator<(const PreloadEntry& other) const
        {
            if (name != other.name)
                return name < other.name;
            return variant.ToString() < other.variant.ToString();
        }
    };

    enum ePreloadKind : int32_t
    {
        kPreloadEntity = 1,
        kPreloadHuman = 2,
        kPreloadSound = 3,
        kPreloadSceneFile = 4,
    };

    // The weight of an entry of this kind in the loading progress.
    int32_t PreloadKindWeight(int32_t kind);

    // What the preload reads of an item record: the definition it names, the tags that refer to
    // further items (exactly, or as a subset of theirs) and its own tags.
    class ePreloadStuff
    {
    public:
        virtual ~ePreloadStuff() = default;
        virtual std::string DefinitionName() const = 0;
        virtual const eTags& ReferencedTags() const = 0;
        virtual bool ExactReference() const = 0;
        virtual const eTags& Tags() const = 0;
    };

    // A human type as the preload needs it.
    struct ePreloadBreed
    {
        std::string model = "skeleton";
        std::string portrait;
        std::vector<const ePreloadStuff*> items;
    };

    struct ePreloadHooks
    {
        // Loads the prototype of a definition, applies the variant to its skeleton and refreshes its
        // visuals. Null when the definition does not exist; `applied` gets the skeleton's set.
        std::function<eSceneEntity*(const std::string& name, const eTag& variant, eTags& applied)> loadDefinition;
        // For a definition that exists: its skeleton applies the set and refreshes its visuals.
        std::function<bool(const std::string& name, const eTags& set)> applyVariantSet;
        // A scene entity's definition name and its skeleton's current texture-modification set.
        std::function<bool(eSceneEntity* entity, std::string& name, eTags& set)> entityVariants;
        // The items an entity carries (its inventory and, for actors, its weaponry).
        std::function<std::vector<const ePreloadStuff*>(eSceneEntity* entity)> entityItems;
        // Every item record in the global list, in order.
        std::function<std::vector<const ePreloadStuff*>()> allItems;
        std::function<bool(const eTag& type, ePreloadBreed& breed)> findBreed;
        std::function<void(const std::string& name)> preloadSound;
        std::function<void(const std::string& name)> preloadBitmap;
        std::function<bool()> multiplayerCore;
        // Texture quality: flush the definition caches; the bitmaps an entity's views use; whether a
        // bitmap is common (flag 0x400000); reload one bitmap.
        std::function<void()> flushCaches;
        std::function<void(eSceneEntity* entity, std::set<std::string>& bitmaps)> collectBitmaps;
        std::function<bool(const std::string& bitmap)> isCommonBitmap;
        std::function<void(const std::string& bitmap)> reloadBitmap;
    };
    ePreloadHooks& PreloadHooks();

    // The preload list.
    const std::set<PreloadEntry>& PreloadList();
    void AddPreloadEntity(const std::string& name, const eTag& variant);
    void AddPreloadHuman(const eTag& type, const eTag& variant);
    void AddPreloadEntry(const PreloadEntry& entry);
    // Reads a list file (optional kind word, quoted name); a missing file is no error.
    void ReadPreloadList(const eResourceName& file);
    void BuildPreloadList();
    void PreloadCaching();
    void ClearPreloadList();

    // The steps of PreloadCaching, for the subsystems that preload on their own.
    void PreloadEntity(const std::string& name, const eTag& variant);
    void PreloadHuman(const eTag& type, const eTag& variant);
    void PreloadBitmap(const std::string& name);

    // The item remap of the current load.
    void LoadItemRemap();
    void LoadItemRemapFile(const eResourceName& file);
    std::string RemapItemName(const std::string& name);
    void ClearItemRemap();
    const std::map<std::string, std::string>& ItemRemap();

    void ReloadSceneBitmaps();
}
