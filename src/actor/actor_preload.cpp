#include "actor/actor_preload.h"

#include "actor/actor.h"
#include "actor/item/holder.h"
#include "actor/item/inventory_box.h"
#include "actor/item/inventory_item.h"
#include "actor/item/inventory_manager.h"
#include "actor/item/stuff.h"
#include "actor/weapon/weapon.h"
#include "actor/weapon/weaponry.h"
#include "entity/game_entity.h"
#include "scene/scene_preload.h"

#include <map>
#include <memory>
#include <mutex>

namespace ActorPreloadDetail
{
    // What the scene preload reads of an item definition. The view reads the definition live, so a
    // view outliving a reload of the definitions still answers for whatever now sits at its address.
    class eStuffView : public Scene::ePreloadStuff
    {
    public:
        explicit eStuffView(const eStuff* stuff) : stuff(stuff) {}
        std::string DefinitionName() const override { return stuff->entity; }
        // An item refers to what fills it (a magazine to its rounds, a launcher to its shells).
        const eTags& ReferencedTags() const override { return stuff->fillingTags; }
        bool ExactReference() const override { return false; }
        const eTags& Tags() const override { return stuff->IdentityTags(); }

    private:
        const eStuff* stuff;
    };

    // One view per definition, so a preload pass can tell the items it already walked.
    const Scene::ePreloadStuff* ViewOf(const eStuff* stuff)
    {
        static std::mutex lock;
        static std::map<const eStuff*, std::unique_ptr<eStuffView>> views;
        if (!stuff)
            return nullptr;
        std::lock_guard<std::mutex> guard(lock);
        std::unique_ptr<eStuffView>& view = views[stuff];
        if (!view)
            view = std::make_unique<eStuffView>(stuff);
        return view.get();
    }

    void AddItem(std::vector<const Scene::ePreloadStuff*>& out, const Inventory::eItem* item)
    {
        if (item)
            if (const Scene::ePreloadStuff* view = ViewOf(item->StuffObject().stuff))
                out.push_back(view);
    }
}

namespace Actor
{
    void InstallPreloadHooks()
    {
        using namespace ActorPreloadDetail;
        Scene::ePreloadHooks& hooks = Scene::PreloadHooks();
        hooks.entityItems = [](Scene::eSceneEntity* sceneEntity) {
            std::vector<const Scene::ePreloadStuff*> items;
            const eGameEntity* entity = dynamic_cast<const eGameEntity*>(sceneEntity);
            if (!entity)
                return items;
            const Inventory::eManager& inventory = GetInventoryManager(entity);
            if (const Inventory::eBox* box = inventory.Box())
                for (const Inventory::eItem* item : box->Items())
                    AddItem(items, item);
            for (const Inventory::eHolder* holder : inventory.Holders())
                if (holder)
                    AddItem(items, holder->Item());
            if (const eActor* actor = dynamic_cast<const eActor*>(entity))
                for (const eWeapon* weapon : actor->Weaponry().Weapons())
                    if (weapon)
                        AddItem(items, weapon->Item());
            return items;
        };
        hooks.allItems = [] {
            std::vector<const Scene::ePreloadStuff*> items;
            items.reserve(eStuffs::Count());
            for (size_t i = 0; i < eStuffs::Count(); ++i)
                if (const Scene::ePreloadStuff* view = ViewOf(eStuffs::At(i)))
                    items.push_back(view);
            return items;
        };
    }
}
