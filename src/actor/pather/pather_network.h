#pragma once
// The navigation network of one pather profile, one per profile with the "Network" flag in each
// pather context. This holds what the rest of the planner asks of a network: its obstacles (each
// network keeps its own slots), the terrain changes and dirty state awaiting a rebuild, the blocked
// test of a point and switching a mover's own obstacles off around a search. The convex nodes and
// portals of the full network grow here.

#include "actor/pather/pather_context.h"
#include "geometry/bounding_object.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace Pather
{
    // Who an obstacle belongs to.
    struct eObstacleOwner
    {
        int32_t entityId = -1;
        const void* entity = nullptr;
    };

    class eNetwork
    {
    public:
        eNetwork(uint8_t profileIndex, ePatherContextRef context);
        virtual ~eNetwork() = default;

        // The network's own slot of the obstacle; -1 when the profile's cost for the kind is 0 or
        // less (the obstacle does not hinder it).
        int32_t AddObstacle(std::shared_ptr<const eBoundingObject> shape, const eObstacleOwner& owner, uint8_t kind);
        void RemoveObstacle(int32_t slot);
        void AddTerrainChange(const eBoundingBox2& box);
        // Applies pending changes; nothing when there are none.
        void Rebuild();
        void MarkDirty() { dirty = true; }

        // True when an enabled blocking obstacle covers the point.
        virtual bool IsBlockedAt(const GenericVec2& point) const;
        virtual void SetObstacleDisabled(int32_t slot, bool disabled);

        size_t ObstacleCount() const;
        bool HasPending() const { return dirty || !terrainChanges.empty(); }
        int32_t RebuildCount() const { return rebuilds; }
        uint8_t ProfileIndex() const { return profile; }
        const eObstacleOwner* Owner(int32_t slot) const;

        bool built = false;

    private:
        struct eObstacle
        {
            std::shared_ptr<const eBoundingObject> shape;
            eObstacleOwner owner;
            uint8_t kind = 255;
            bool disabled = false;
        };

        uint8_t profile;
        ePatherContextRef context;
        std::vector<std::unique_ptr<eObstacle>> obstacles;
        std::set<int32_t> freeSlots;
        std::vector<eBoundingBox2> terrainChanges;
        bool dirty = false;
        int32_t rebuilds = 0;
    };
}
