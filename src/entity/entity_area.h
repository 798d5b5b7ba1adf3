#pragma once
// How a game entity's areas follow it and how its obstacle shapes are made.
//
// Areas are bounding shapes kept in entity coordinates and copied into world coordinates whenever
// the entity moves: kind 1 areas follow the position only (MoveBounding), kind 2 areas the whole
// placement (TransformBounding). The main area's shape is an eBoundingHandler: an axis-aligned box
// that, unlike a plain box, may be turned, growing to enclose its turned self.
//
// Obstacle shapes are built in world coordinates from the volume points that pass the height test:
// a circle, unless a rectangle of one of 90 orientations is strictly smaller.
//
// Everything here is plain float arithmetic in a fixed order on the calling thread's own data.

#include <memory>
#include <span>
#include <vector>

#include "geometry/bounding_object.h"
#include "geometry/matrix.h"
#include "text/tag.h"

class eArea;

// The main area's box: a box that turns by growing (type code 0x50).
class eBoundingHandler : public eBoundingBox3
{
public:
    eBoundingHandler() = default;
    explicit eBoundingHandler(const Box3& box) : eBoundingBox3(box) {}

    std::unique_ptr<eBoundingObject> Clone() const override { return std::make_unique<eBoundingHandler>(*this); }
    int TypeCode() const override { return kBoundingHandler; }
};

namespace Entity
{
    // One obstacle area of a game entity: a shape in world coordinates that blocks paths while it is
    // registered with the planner.
    struct eArea
    {
        static constexpr uint32_t ENABLED = 0x1;
        static constexpr uint32_t EDITOR_DISABLED = 0x2;
        static constexpr uint32_t STORAGE_OBSTACLES = 0x8;   // storage kind 2
        static constexpr uint32_t ALLOCATED = 0x100;
        static constexpr uint32_t OWN_WORLD_COPY = 0x200;
        static constexpr int32_t MASK_OBSTACLE = 0x40;

        uint32_t flags = ENABLED | STORAGE_OBSTACLES | ALLOCATED | OWN_WORLD_COPY;
        int32_t maskA = MASK_OBSTACLE;
        int32_t maskB = 0;
        uint8_t obstacleId = 255;
        eTag name;
        eTags areaTags;
        std::shared_ptr<const eBoundingArea> shape;
        // The clone the planner holds while the obstacle is registered.
        std::shared_ptr<const eBoundingObject> patherShape;
        int32_t obstacleIndex = -1;
        // The area's id in the obstacle storage, -1 while it is not stored.
        int32_t storageId = -1;

        bool IsLive() const { return (flags & ENABLED) && !(flags & EDITOR_DISABLED); }
        bool IsObstacle() const { return (maskA & MASK_OBSTACLE) != 0; }
    };

    // The main area: the entity's body for the live spatial storage, an eBoundingHandler around its
    // volumes kept in entity coordinates and turned into the world with the entity's placement.
    struct eMainArea
    {
        static constexpr uint32_t STORAGE_LIVE = 0x4;   // storage kind 1
        static constexpr uint32_t QUERY_OPTION = 0x10;
        static constexpr uint32_t FOLLOWS_PLACEMENT = 2u << 5;
        static constexpr uint32_t CHANGED = 0x800;
        static constexpr int32_t MASK_BODY = 0x1;
        static constexpr int32_t MASK_BOX = 0x10;
        static constexpr int32_t MASK_LOCAL = 0x100;

        uint32_t flags = eArea::ENABLED | STORAGE_LIVE | QUERY_OPTION | FOLLOWS_PLACEMENT | eArea::OWN_WORLD_COPY;
        int32_t maskA = MASK_BODY;
        int32_t maskB = 0;
        eTag name;
        eTags areaTags;
        // Null until the areas are built.
        std::unique_ptr<eBoundingHandler> shape;
        eBoundingHandler world;
        // The entry in the contact storage, made when the area is first stored; its shape is
        // `world`, so the entity must not move while the entry lives (entities never do).
        std::shared_ptr<::eArea> query;

        bool IsLive() const { return (flags & eArea::ENABLED) && !(flags & eArea::EDITOR_DISABLED); }
    };

    // destination := source under the placement, points and lengths scaled first. Both of one
    // type; boxes (other than the handler) and lozenges cannot turn. Mismatches are fatal.
    void TransformBounding(const eBoundingObject& source, const Matrix4x3& placement, eBoundingObject& destination, float scale);
    // destination := scale x source + position; every type but the plain boxes and the lozenge.
    void MoveBounding(const eBoundingObject& source, const GenericVec3& position, eBoundingObject& destination, float scale);

    // The obstacle height test: every point within reach of a soldier's legs and body. Heights are
    // above the terrain under each point.
    bool CountsAsObstacle(std::span<const GenericVec3> points, bool ignoreHeight);
    // The circle around the points' mean, or the smaller rectangle of 90 orientations.
    std::unique_ptr<eBoundingArea> ObstacleShape(std::span<const GenericVec3> points);
    // The bounds of points given in entity coordinates, grown by 10 units; the empty box at the
    // origin without points.
    Box3 MainAreaBox(std::span<const GenericVec3> entityPoints);

    constexpr float kObstacleLowest = 24.0f;    // 1.2 m
    constexpr float kObstacleHighest = 8.0f;    // 0.4 m
    constexpr float kMainAreaMargin = 10.0f;
}
