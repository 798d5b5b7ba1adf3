#include "actor/pather/pather_context.h"

#include "entity/interaction/spatial_storage.h"
#include "scene/heightmap.h"
#include "scene/territory.h"

namespace Pather
{
    namespace
    {
        eNetworkTable& DefaultTable()
        {
            static eNetworkTable table;
            return table;
        }

        eNetworkTable& AsyncTable()
        {
            static eNetworkTable table;
            return table;
        }

        ePatherContextRef& AsyncInstance()
        {
            static ePatherContextRef instance;
            return instance;
        }
    }

    eNetworkTable& eDefaultPatherContext::Networks() { return DefaultTable(); }

    Scene::eHeightmap* eDefaultPatherContext::Heightmap()
    {
        // Looked up on every call: the terrain may replace its heightmap.
        Scene::eTerritory* terrain = Scene::SceneTerrain();
        return terrain ? &terrain->Heightmap() : nullptr;
    }

    eSpatialStorage& eDefaultPatherContext::SpatialStorage() { return ObstacleStorage(); }

    eNetworkTable& eAsyncPatherContext::Networks() { return AsyncTable(); }
    Scene::eHeightmap* eAsyncPatherContext::Heightmap() { return AsyncHeightmap().get(); }
    eSpatialStorage& eAsyncPatherContext::SpatialStorage() { return AsyncSpatialStorage(); }

    ePatherContextRef DefaultPatherContext()
    {
        static const ePatherContextRef instance = std::make_shared<eDefaultPatherContext>();
        return instance;
    }

    ePatherContextRef AsyncPatherContext() { return AsyncInstance(); }

    void CreateAsyncPatherContext()
    {
        if (!AsyncInstance())
            AsyncInstance() = std::make_shared<eAsyncPatherContext>();
        if (!AsyncHeightmap())
            AsyncHeightmap() = std::make_shared<Scene::eHeightmap>();
    }

    std::shared_ptr<Scene::eHeightmap>& AsyncHeightmap()
    {
        static std::shared_ptr<Scene::eHeightmap> copy;
        return copy;
    }

    void ResetAsyncHeightmap() { AsyncHeightmap() = std::make_shared<Scene::eHeightmap>(); }

    eSpatialStorage& AsyncSpatialStorage()
    {
        static eSpatialStorage storage(2);
        return storage;
    }
}
