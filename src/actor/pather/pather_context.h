#pragma once
// Pather contexts: the data a path question reads (navigation networks, the terrain heightmap and
// the broad-phase storage of entity areas) behind one interface, so that the same search runs on
// the simulation side over the live data and on the planner thread over its private copy. There are
// exactly two: the default context (live data) and the asynchronous one (the planner's copy). Every
// request holds a shared reference to one of them.
//
// The default context exists from start-up, so a request made before any scene still has one; a
// context without terrain answers no heightmap, and the costs that would read it are nothing.
//
// The context objects never change once made; the data they hand out has no lock of its own and is
// used only on the thread that owns it (simulation for the default, the planner for the copy).

#include <cstdint>
#include <memory>
#include <vector>

class eSpatialStorage;
namespace Scene
{
    class eHeightmap;
}

namespace Pather
{
    class eNetwork;
    // Indexed by pather profile; a profile without a network has an empty entry. The table owns
    // its networks: whoever empties it deletes them. An obstacle added to the table gets one handle,
    // under which each network keeps its own slot (networks whose profile ignores the obstacle's
    // kind hold none), so the owner keeps a single number however the networks differ.
    class eNetworkTable : public std::vector<eNetwork*>
    {
    public:
        // Per handle: the slot in each network (by profile index, -1 none).
        std::vector<std::vector<int32_t>> obstacleSlots;
        std::vector<int32_t> freeHandles;   // kept sorted: the lowest free handle is reused first
    };

    class ePatherContext
    {
    public:
        virtual ~ePatherContext() = default;
        virtual eNetworkTable& Networks() = 0;
        // Null when there is no terrain.
        virtual Scene::eHeightmap* Heightmap() = 0;
        virtual eSpatialStorage& SpatialStorage() = 0;
        virtual bool IsAsync() const = 0;
    };

    class eDefaultPatherContext : public ePatherContext
    {
    public:
        eNetworkTable& Networks() override;
        Scene::eHeightmap* Heightmap() override;
        eSpatialStorage& SpatialStorage() override;
        bool IsAsync() const override { return false; }
    };

    class eAsyncPatherContext : public ePatherContext
    {
    public:
        eNetworkTable& Networks() override;
        Scene::eHeightmap* Heightmap() override;
        eSpatialStorage& SpatialStorage() override;
        bool IsAsync() const override { return true; }
    };

    using ePatherContextRef = std::shared_ptr<ePatherContext>;

    ePatherContextRef DefaultPatherContext();
    // Empty until the planner first starts with asynchronous planning.
    ePatherContextRef AsyncPatherContext();
    // Makes the asynchronous context and its heightmap copy when they do not exist yet.
    void CreateAsyncPatherContext();
    // The planner's heightmap copy (null when none) and its replacement by a new empty one.
    std::shared_ptr<Scene::eHeightmap>& AsyncHeightmap();
    void ResetAsyncHeightmap();
    eSpatialStorage& AsyncSpatialStorage();
}
