#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "actor/actor_preload.h"
#include "actor/item/stuff.h"
#include "actor/weapon/ballistics.h"
#include "actor/damage/damage_settings.h"
#include "actor_test_support.h"
#include "entity/entity_preload.h"
#include "entity/entity_spawn.h"
#include "scene/scene_preload.h"
#include "support/scene_step.h"

namespace
{
    using namespace KvActorTest;

    class ActorPreload : public eActorFixture
    {
    protected:
        void SetUp() override
        {
            eActorFixture::SetUp();
            InstallBattleServices();
            data.Resource("set/stuff/round.ammo", R"({item {Entity "/entity/items/shell.def"} {Inventory {Size 1 1}}})");
            data.Resource("set/stuff/mag.clip", R"({item {Inventory {Size 1 2}} {Filling "round" 30}})");
            // Fills with itself: the walk must still end.
            data.Resource("set/stuff/loop.clip", R"({item {Inventory {Size 1 1}} {Filling "loop" 2}})");
            data.Resource("set/stuff/grenade.item", R"({item {Entity "/entity/items/grenade.def"} {Inventory {Size 1 1}}})");
            Define("items/grenade.def", R"({game_entity})");
            Define("items/shell.def", R"({game_entity})");
            Define("units/carrier.def", R"({actor {Volume "body" {Box 4 4 18}}
                {Extender inventory {hand_right} {box {size 6 4} {weight 12} {item "grenade" 2} {item "mag" 1} {item "loop" 1}}}})");
            Damage::LoadSettings();
            eStuffs::Load();
            Scene::PreloadHooks() = {};
            Entity::InstallPreloadHooks();
            Actor::InstallPreloadHooks();
        }
        void TearDown() override
        {
            Scene::PreloadHooks() = {};
            Scene::ClearPreloadList();
            eStuffs::Clear();
            eActorFixture::TearDown();
        }

        static std::set<std::string> Definitions(const std::vector<const Scene::ePreloadStuff*>& items)
        {
            std::set<std::string> names;
            for (const Scene::ePreloadStuff* item : items)
                names.insert(item->DefinitionName());
            return names;
        }
    };

    TEST_F(ActorPreload, TheHooksFindDefinitionsByNameOrPathAndTheItemsAnEntityCarries)
    {
        Scene::ePreloadHooks& hooks = Scene::PreloadHooks();
        eTags applied;
        EXPECT_NE(hooks.loadDefinition("grenade", eTag(), applied), nullptr);
        EXPECT_NE(hooks.loadDefinition("/entity/items/grenade.def", eTag(), applied), nullptr) << "preload entries are resource names";
        EXPECT_EQ(hooks.loadDefinition("no_such_thing", eTag(), applied), nullptr);
        EXPECT_FALSE(hooks.applyVariantSet("grenade_x", eTags()));

        Scene::eScene* scene = KvTest::CreateCurrentScene();
        Core::QuantControl().PushInQuant(true);
        eEntitySpawnInfo request;
        request.SetDefinition("carrier").SetPosition({0, 0, 0});
        Scene::eSceneEntity* carrier = request.Spawn();
        Core::QuantControl().PopInQuant();
        ASSERT_NE(carrier, nullptr);
        const std::set<std::string> carried = Definitions(hooks.entityItems(carrier));
        EXPECT_TRUE(carried.count("/entity/items/grenade.def")) << "the box's grenades";
        EXPECT_TRUE(carried.count("")) << "the magazine names no model of its own";

        // Every definition is offered once, the magazine referring to its rounds by tag.
        const std::vector<const Scene::ePreloadStuff*> all = hooks.allItems();
        EXPECT_EQ(all.size(), eStuffs::Count());
        EXPECT_EQ(all, hooks.allItems()) << "the same view per definition, so a pass can tell what it walked";
        auto mag = std::find_if(all.begin(), all.end(), [](const Scene::ePreloadStuff* item) { return item->Tags().Contains(eTag("mag")); });
        ASSERT_NE(mag, all.end());
        EXPECT_TRUE((*mag)->ReferencedTags().Contains(eTag("round")));

        // The walk from the carrier's definition reaches the grenade through its box and the shell
        // through the magazine's rounds, and ends although an item fills itself.
        std::vector<std::string> loaded;
        auto load = hooks.loadDefinition;
        hooks.loadDefinition = [&](const std::string& name, const eTag& variant, eTags& set) {
            loaded.push_back(name);
            return load(name, variant, set);
        };
        Scene::AddPreloadEntity("carrier", eTag());
        Scene::PreloadCaching();
        EXPECT_TRUE(Scene::PreloadList().empty());
        for (const char* name : {"/entity/items/grenade.def", "/entity/items/shell.def"})
            EXPECT_EQ(std::count(loaded.begin(), loaded.end(), name), 1) << name;
        scene->SceneDestroy();
        Scene::SetCurrentScene(nullptr);
        scene->Release();
    }
}
