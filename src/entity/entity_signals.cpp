#include "entity/entity_signals.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "entity/game_entity.h"
#include "entity/interaction/spatial_area.h"
#include "entity/interaction/spatial_storage.h"
#include "geometry/bounding_object.h"
#include "scene/scene_signals.h"

void eGameEntity::OnSignal(const Scene::SignalNotice& notice)
{
    NotifyExtenders(uint64_t(reinterpret_cast<uintptr_t>(&notice)));
}

namespace Entity
{
    void InstallSignalHooks()
    {
        Scene::eSignalHooks& hooks = Scene::SignalHooks();
        // The source's own area is not a shortcut here: its partners are what overlaps the source,
        // not what lies within the signal's radius, so the sphere always goes to the pyramid.
        hooks.query = [](const GenericVec3& centre, float radius, int32_t, std::vector<Scene::eRegisteredEntity*>& owners) {
            eSpatialStorage& storage = ContactStorage();
            if (!storage.IsEnabled() || !(radius > 0.0f))
                return;
            eBoundingSphere3 sphere(centre, radius);
            eSpatialQuery query(&storage, &sphere, 0, ~0u);
            thread_local std::vector<::eArea*> found;
            found.clear();
            query.Collect(found);
            const size_t first = owners.size();
            // Several areas of one entity (its main area and its obstacles) give it once, at the
            // place of its lowest area ID.
            for (::eArea* area : found)
            {
                if (!area->owner)
                    continue;
                Scene::eRegisteredEntity* owner = area->owner;
                if (std::find(owners.begin() + std::ptrdiff_t(first), owners.end(), owner) == owners.end())
                    owners.push_back(owner);
            }
        };
        hooks.listens = [](const Scene::eRegisteredEntity& entity) {
            const auto* game = dynamic_cast<const eGameEntity*>(&entity);
            return game && game->ListensToSignals();
        };
        hooks.threshold = [](const Scene::eRegisteredEntity& entity) {
            const auto* game = dynamic_cast<const eGameEntity*>(&entity);
            return game ? game->signalThreshold : 0.0f;
        };
        hooks.deliver = [](Scene::eRegisteredEntity& entity, const Scene::SignalNotice& notice) {
            if (auto* game = dynamic_cast<eGameEntity*>(&entity))
                game->OnSignal(notice);
        };
    }
}
