#pragma once
// The actor: the game entity that belongs to a player and acts. It takes orders through a brain,
// runs a state machine, moves by a chassis, senses through a sensor, takes damage part by part
// through its damage components, counts kills and experience, and carries switchable abilities
// ("ables"). Soldiers derive from it; vehicles, guns and other crewed things are plain actors.
//
// The actor runs on the "quant" thread (or a scene quant worker during the step, touching only its
// own parts) and on "main_loop" for spawning and painting. A definition whose first word is
// "actor" makes one.
//
// The path planner reads a few facts of the actor directly (its player, ids, profile, position,
// placement and the obstacle volumes it brings along); the facts whose owners (brain, chassis,
// collider categories) are not built yet are kept here as plain fields until those owners answer.

#include <cstdint>
#include <memory>
#include <vector>

#include "entity/game_entity.h"

class eBoundingObject;

// Anything that takes orders; the actor is one.
class eOrdered
{
public:
    virtual ~eOrdered() = default;
};

class eActor : public eGameEntity, public eOrdered
{
public:
    // The state word.
    static constexpr uint32_t PATHER_ID_MASK = 0xFF;
    static constexpr uint32_t OPERATABLE = 0x100;
    static constexpr uint32_t MARK_REFRESH = 0x200;
    static constexpr uint32_t OUTLINE_REFRESH = 0x400;
    static constexpr uint32_t ID_CHANGING = 0x800;
    static constexpr uint32_t CAPTURED_BY_USER = 0x1000;
    static constexpr uint32_t AUTO_OPERATABLE = 0x2000;
    static constexpr uint32_t NEVER_FOGGED = 0x8000;
    static constexpr uint32_t SELECTED = 0x40000;
    static constexpr uint32_t OPERATABLE_PENDING = 0x200000;

    // Chassis flags the planner reads.
    enum : uint32_t
    {
        IgnorePatherBounds = 0x1,
        IgnorePatherBoundsAI = 0x2,
    };

    // An obstacle volume the actor brings to the planner.
    struct ePatherVolume
    {
        std::shared_ptr<const eBoundingObject> shape;
        uint8_t flags = 1;        // bit 0 enabled, bit 1 disabled
        bool obstacle = false;    // an obstacle volume
        int32_t networkSlot = -1; // the navigation networks' obstacle slot
    };

    eActor();
    ~eActor() override;

    eResource* CreateSameClass() const override { return eReferenced::New<eActor>(); }
    const char* GetClassName() const override { return "actor"; }
    const char* ClassWord() const override { return "actor"; }
    uint32_t ActorState() const override { return actorState; }

    uint8_t PatherId() const { return uint8_t(actorState & PATHER_ID_MASK); }
    void SetPatherId(uint8_t profile) { actorState = (actorState & ~PATHER_ID_MASK) | profile; }
    bool HasActorState(uint32_t bits) const { return (actorState & bits) != 0; }

    uint32_t actorState = AUTO_OPERATABLE;

    // What the brain will answer (control mode, enemy contact).
    bool userControlled = false;
    bool aiControlled = false;
    bool enemyContact = false;
    // What the chassis will answer.
    bool hasChassis = false;
    uint32_t chassisFlags = 0;
    // The chassis kind (1 foot, 4 railway, 7 helicopter, ...).
    int32_t chassisKind = 0;
    // The collider profile's category sets.
    uint32_t canPush = 0;
    uint32_t canPushBroken = 0;
    std::vector<ePatherVolume> patherVolumes;
    // The first area volume's shape and its first flag byte (top three bits clear: the shape is
    // placed in the world and is brought into the actor's frame by the inverse placement).
    std::shared_ptr<const eBoundingObject> areaShape;
    uint8_t areaFlags = 0;
};
