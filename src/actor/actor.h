#pragma once
// What the path planner reads of an actor: its player, its numbers, its pather profile, where it
// stands, who controls it, what it may push aside and the obstacle volumes it brings along. The
// actor proper (state machine, squads, damage, extenders) fills these in as it grows.

#include "geometry/matrix.h"
#include "geometry/vector.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class eBoundingObject;

class eActor
{
public:
    // Chassis flags the planner reads.
    enum : uint32_t
    {
        IgnorePatherBounds = 0x1,
        IgnorePatherBoundsAI = 0x2,
    };

    struct eVolume
    {
        std::shared_ptr<const eBoundingObject> shape;
        uint8_t flags = 1;        // bit 0 enabled, bit 1 disabled
        bool obstacle = false;    // an obstacle volume
        int32_t networkSlot = -1; // the navigation networks' obstacle slot
    };

    int32_t entityId = -1;
    uint8_t player = 255;
    uint16_t mid = 0;
    uint8_t patherId = 0;
    GenericVec3 position;
    std::string name;
    bool userControlled = false;
    bool aiControlled = false;
    // The brain currently senses an enemy.
    bool enemyContact = false;
    bool hasChassis = false;
    uint32_t chassisFlags = 0;
    // The collider profile's category sets.
    uint32_t canPush = 0;
    uint32_t canPushBroken = 0;
    std::vector<eVolume> volumes;
    // The chassis kind (1 foot, 4 railway, 7 helicopter, ...).
    int32_t chassisKind = 0;
    Matrix4x3 placement;
    // The first area volume's shape and its first flag byte (top three bits clear: the shape is
    // placed in the world and is brought into the actor's frame by the inverse placement).
    std::shared_ptr<const eBoundingObject> areaShape;
    uint8_t areaFlags = 0;
};
