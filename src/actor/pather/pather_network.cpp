#include "actor/pather/pather_network.h"

#include "actor/pather/pather_profiles.h"
#include "base/console_writer.h"
#include "core/console_variable.h"
#include "geometry/bounding_intersect.h"

namespace
{
    Core::eConsoleValue<int32_t> pro_pnetBuild("pro_pnetBuild", 0);
}

namespace Pather
{
    eNetwork::eNetwork(uint8_t profileIndex, ePatherContextRef ctx) : profile(profileIndex), context(std::move(ctx))
    {
        built = true;
    }

    int32_t eNetwork::AddObstacle(std::shared_ptr<const eBoundingObject> shape, const eObstacleOwner& owner, uint8_t kind)
    {
        const ePatherObstacleKind& k = ObstacleKindAt(kind);
        if (profile < k.costs.size() && k.costs[profile] <= 0.0f)
            return -1;
        int32_t slot;
        if (!freeSlots.empty())
        {
            slot = *freeSlots.begin();
            freeSlots.erase(freeSlots.begin());
        }
        else
        {
            slot = int32_t(obstacles.size());
            obstacles.emplace_back();
        }
        obstacles[size_t(slot)] = std::make_unique<eObstacle>(eObstacle{std::move(shape), owner, kind, false});
        dirty = true;
        return slot;
    }

    void eNetwork::RemoveObstacle(int32_t slot)
    {
        if (slot < 0 || size_t(slot) >= obstacles.size() || !obstacles[size_t(slot)])
            return;
        obstacles[size_t(slot)].reset();
        freeSlots.insert(slot);
        dirty = true;
    }

    void eNetwork::AddTerrainChange(const eBoundingBox2& box) { terrainChanges.push_back(box); }

    void eNetwork::Rebuild()
    {
        if (!HasPending())
            return;
        terrainChanges.clear();
        dirty = false;
        ++rebuilds;
        if (pro_pnetBuild != 0)
            Console::eWriter(Console::e_debug) << "rebuild " << PatherProfileAt(profile).name;
    }

    bool eNetwork::IsBlockedAt(const GenericVec2& point) const
    {
        for (const auto& o : obstacles)
        {
            if (!o || o->disabled || !o->shape)
                continue;
            const ePatherObstacleKind& k = ObstacleKindAt(o->kind);
            const float cost = profile < k.costs.size() ? k.costs[profile] : kBlockedCost;
            if (cost >= kBlockedCost && o->shape->ContainsPoint({point.x, point.y, 0.0f}))
                return true;
        }
        return false;
    }

    void eNetwork::SetObstacleDisabled(int32_t slot, bool disabled)
    {
        if (slot >= 0 && size_t(slot) < obstacles.size() && obstacles[size_t(slot)])
        {
            obstacles[size_t(slot)]->disabled = disabled;
            dirty = true;
        }
    }

    size_t eNetwork::ObstacleCount() const
    {
        return obstacles.size() - freeSlots.size();
    }

    const eObstacleOwner* eNetwork::Owner(int32_t slot) const
    {
        if (slot < 0 || size_t(slot) >= obstacles.size() || !obstacles[size_t(slot)])
            return nullptr;
        return &obstacles[size_t(slot)]->owner;
    }
}
