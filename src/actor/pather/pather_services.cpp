#include "actor/pather/pather_services.h"

#include "actor/pather/async_pather_manager.h"
#include "actor/pather/collision_resolver.h"
#include "actor/pather/pather_profiles.h"
#include "actor/pather/pather_network.h"
#include "actor/pather/path_task.h"
#include "base/syncer.h"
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
        // The step's launched path jobs are answered before it ends, so their owners read them at
        // the next step on every machine, and the rebuild's changes come after them.
        Scene::SetServiceHook(Scene::eService::PathPlannerStep, [](const char*) {
            AwaitLaunchedTasks();
            RebuildPatherNetworks();
        });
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
        // The simulation side's networks and tracks are battle state; the planner's copies are not
        // (their splits draw from the planner thread's own generator).
        Scene::Queries().checkPather = [](eSyncer& syncer) {
            uint32_t networks = 0;
            for (const eNetwork* network : DefaultPatherContext()->Networks())
                if (network)
                {
                    networks = networks * 31u + network->Checksum();
                }
            syncer.SyncUInt("Pather::Networks()", &networks, __FILE__, __LINE__);
            const uint32_t tracks = CollisionResolver().Checksum();
            syncer.SyncUInt("Pather::CollisionResolver()", &tracks, __FILE__, __LINE__);
        };
    }
}
