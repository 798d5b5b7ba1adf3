#pragma once
// Where game entities hand their obstacle shapes to the path planner. The planner lives above the
// entities and installs the two calls; with none installed no network takes an obstacle (index -1).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class eBoundingObject;

namespace Pather
{
    // Who an obstacle belongs to, as the planner's networks record it.
    struct eObstacleOwnerDescription
    {
        uint32_t entityId = 0;
        bool isActor = false;
        bool actorFlag = false;
        std::string description;
        const void* entity = nullptr;
    };

    struct eObstacleHooks
    {
        // The shape is a world-coordinate clone the planner keeps; the result is the obstacle's index.
        std::function<int32_t(std::shared_ptr<const eBoundingObject> shape, const eObstacleOwnerDescription& owner, uint8_t obstacleId)> add;
        std::function<void(int32_t index)> remove;
    };
    eObstacleHooks& ObstacleHooks();

    int32_t AddObstacle(std::shared_ptr<const eBoundingObject> shape, const eObstacleOwnerDescription& owner, uint8_t obstacleId);
    void RemoveObstacle(int32_t index);
}
