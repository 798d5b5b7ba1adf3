#include "entity/entity_preload.h"

#include "entity/entity.h"
#include "entity/entity_raw.h"
#include "entity/skeleton.h"
#include "scene/scene_preload.h"

#include <set>
#include <string>

namespace EntityPreloadDetail
{
    // Preload entries carry resource names ("/entity/tank.def" as well as "tank"); the definition
    // index is keyed by title.
    std::string DefinitionTitle(const std::string& name)
    {
        if (name.find('/') == std::string::npos && name.find('.') == std::string::npos)
            return name;
        return eResourceName(name).Part(eResourceName::Title).Path();
    }

    eSkeleton* PrototypeSkeleton(const std::string& name, eEntity*& prototype)
    {
        prototype = LoadRawEntity(DefinitionTitle(name));
        return prototype ? prototype->skeleton : nullptr;
    }

    // The skeleton's current set as the scene's preload sees it: the selected modification, then the
    // second one, each when present.
    eTags CurrentSet(const eSkeleton& skeleton)
    {
        eTags set;
        if (!skeleton.texMods.name.IsEmpty())
            set.Add(skeleton.texMods.name);
        if (!skeleton.texMods.defaultName.IsEmpty())
            set.Add(skeleton.texMods.defaultName);
        return set;
    }

    void Apply(eSkeleton& skeleton, const eTag& selected, const eTag& second)
    {
        eViewTexMod set;
        set.name = selected;
        set.defaultName = second;
        // Silent and at once: the point of preloading is that the textures load now, on the
        // loading thread, not at the first frame that shows the entity.
        skeleton.SetTexMods(set, true, false);
    }
}

namespace Entity
{
    void InstallPreloadHooks()
    {
        using namespace EntityPreloadDetail;
        Scene::ePreloadHooks& hooks = Scene::PreloadHooks();
        hooks.loadDefinition = [](const std::string& name, const eTag& variant, eTags& applied) -> Scene::eSceneEntity* {
            eEntity* prototype = nullptr;
            eSkeleton* skeleton = PrototypeSkeleton(name, prototype);
            if (!prototype)
                return nullptr;
            if (!skeleton)
                return prototype;
            eTag wanted = variant;
            if (!wanted.IsEmpty() && !skeleton->HasTexMod(wanted))
            {
                // A variant the model does not offer falls back to what its saved set selects.
                skeleton->texMods = skeleton->savedTexMods;
                wanted = skeleton->texMods.name;
            }
            Apply(*skeleton, wanted, skeleton->texMods.defaultName);
            applied = CurrentSet(*skeleton);
            return prototype;
        };
        hooks.applyVariantSet = [](const std::string& name, const eTags& set) {
            const std::string title = DefinitionTitle(name);
            if (!FindDefinitionPath(title))
                return false;
            eEntity* prototype = nullptr;
            eSkeleton* skeleton = PrototypeSkeleton(title, prototype);
            if (!skeleton)
                return false;
            Apply(*skeleton, set.empty() ? eTag() : set[0], set.size() > 1 ? set[1] : eTag());
            return true;
        };
        hooks.entityVariants = [](Scene::eSceneEntity* sceneEntity, std::string& name, eTags& set) {
            eEntity* entity = dynamic_cast<eEntity*>(sceneEntity);
            if (!entity || !entity->skeleton || entity->resourceId.empty())
                return false;
            name = DefinitionTitle(entity->resourceId.Path());
            set = CurrentSet(*entity->skeleton);
            return true;
        };
        hooks.collectBitmaps = [](Scene::eSceneEntity* sceneEntity, std::set<std::string>& bitmaps) {
            eEntity* entity = dynamic_cast<eEntity*>(sceneEntity);
            if (!entity || !entity->skeleton)
                return;
            for (const eResourceName& texture : entity->skeleton->textures)
                if (!texture.empty())
                    bitmaps.insert(texture.Path());
        };
        hooks.flushCaches = [] { ReleaseRawEntities(false); };
    }
}
