#include "actor/actor_services.h"

#include "actor/actor_preload.h"
#include "actor/damage/armor.h"
#include "actor/damage/component.h"
#include "actor/damage/damage_settings.h"
#include "actor/damage/health_damage.h"
#include "actor/item/inventory_location.h"
#include "actor/item/stuff.h"
#include "actor/order/animation_orders.h"
#include "actor/order/basic_orders.h"
#include "actor/squad/squad.h"
#include "actor/weapon/ballistics.h"
#include "actor/weapon/bullet.h"
#include "base/engine_init.h"
#include "scene/scene_services.h"

namespace Actor
{
    void InstallActorServices()
    {
        Interaction::InstallDamageCommandHandlers();
        Order::InstallAnimationCommandHandlers();
        Order::InstallBasicOrderCommandHandlers();
        Inventory::InstallInventoryCommandHandlers();
        Scene::SetServiceHook(Scene::eService::LoadDamageCoefficients, [](const char*) {
            LoadComponentCategories();
            Damage::LoadSettings();
        });
        InstallSquadServices();
        InstallPreloadHooks();
        Damage::InstallDamageServices();
        Damage::InstallArmorServices();
        InstallBulletServices();
        eStuffs::InstallSceneLookup();
        Core::SetEngineStep("settings:ballistics", [] { eWeaponDamageCurves::Load(); });
        // The item definitions convert their damage values with the file's factors.
        Core::SetEngineStep("settings:stuffs", [] {
            Damage::LoadSettings();
            eStuffs::Load();
        });
        Core::SetEngineStep("unload:stuffs", [] { eStuffs::Clear(); });
        Core::SetEngineStep("unload:ballistics", [] { eWeaponDamageCurves::Clear(); });
    }
}
