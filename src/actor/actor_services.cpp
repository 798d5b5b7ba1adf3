#include "actor/actor_services.h"

#include "actor/damage/component.h"
#include "actor/damage/health_damage.h"
#include "actor/squad/squad.h"
#include "scene/scene_services.h"

namespace Actor
{
    void InstallActorServices()
    {
        Interaction::InstallDamageCommandHandlers();
        Scene::SetServiceHook(Scene::eService::LoadDamageCoefficients, [](const char*) { LoadComponentCategories(); });
        InstallSquadServices();
    }
}
