#include "actor/pather/pather_services.h"

#include "actor/pather/async_pather_manager.h"
#include "actor/pather/collision_resolver.h"
#include "actor/pather/pather_profiles.h"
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
    }
}
