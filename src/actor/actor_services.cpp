#include "actor/actor_services.h"

#include "actor/damage/component.h"
#include "actor/damage/health_damage.h"
#include "actor/order/animation_orders.h"
#include "actor/squad/squad.h"
#include "scene/scene_services.h"

namespace Actor
{
    void InstallActorServices()
    {
        Interaction::InstallDamageCommandHandlers();
        Order::InstallAnimationCommandHandlers();
        Scene::SetServiceHook(Scene::eService::LoadDamageCoefficients, [](const char*) { LoadComponentCategories(); });
        InstallSquadServices();
    }
}
