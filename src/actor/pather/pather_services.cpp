#include "actor/pather/pather_services.h"

#include "actor/pather/async_pather_manager.h"
#include "actor/pather/collision_resolver.h"
#include "actor/pather/pather_profiles.h"
#include "entity/obstacle_registry.h"
#include "scene/scene_services.h"

namespace Pather
{
    void InstallPatherServices()
    {
        Scene::SetServiceHook(Scene::eService::LoadPatherSettings, [](const char* file) {
            LoadPatherProfiles(file ? file : "/set/pather.set");
            LoadPatherObstacles("obstacles");
        });
        // The tracks of a battle end with it, however its movers ended.
        Scene::SetServiceHook(Scene::eService::SetupPathNetwork, [](const char*) { StartPather(); });
        Scene::SetServiceHook(Scene::eService::PathPlannerStep, [](const char*) { RebuildPatherNetworks(); });
        Scene::SetServiceHook(Scene::eService::ClearPathNetwork, [](const char*) {
            StopPather();
            CollisionResolver().Clear();
        });
        InstallPatherMirrors();
        // Resting entities hand their obstacle areas to every network of both contexts.
        ObstacleHooks().add = [](std::shared_ptr<const eBoundingObject> shape, const eObstacleOwnerDescription& owner, uint8_t kind) {
            if (!shape)
                return -1;
            eObstacleOwner record{int32_t(owner.entityId), owner.entity, owner.isActor, owner.isActor && owner.actorFlag,
                                  owner.description};
            return AddPatherObstacle(*shape, record, kind);
        };
        ObstacleHooks().remove = [](int32_t handle) { QueuePatherUpdate(handle); };
    }
}
