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
    constexpr uint8_t kNoObstacleKind = 255;

    // An obstacle area carries its obstacle kind and category to the planner in the area's owner
    // value; an area without that mark has no kind.
    constexpr uint64_t kObstacleValueMark = 1ull << 16;
    constexpr uint64_t ObstacleValue(uint8_t kind, uint8_t category)
    {
        return uint64_t(kind) | (uint64_t(category) << 8) | kObstacleValueMark;
    }
    constexpr uint8_t ObstacleKindOf(uint64_t value) { return (value & kObstacleValueMark) ? uint8_t(value) : kNoObstacleKind; }
    constexpr uint8_t ObstacleCategoryOf(uint64_t value) { return uint8_t(value >> 8); }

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
