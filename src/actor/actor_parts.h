#pragma once
// The parts an actor drives: cover, sensor, weaponry, chassis and brain, and the orders a brain
// runs. Their subsystems (perception, weapons, locomotion, AI brains, orders) are later work; what
// stands here is the interface the actor calls, in the order it calls it, with nothing behind it.
//
// Every actor starts pointing at one shared empty instance of each part (the brain excepted, which
// may be absent), so the actor calls a part without testing for it. A part counts as real when it
// is not the shared one; real parts are counted resources owned by their actor.

#include <cstdint>
#include <string>

#include <memory>
#include <vector>

#include "data/resource.h"
#include "geometry/vector.h"

class eActor;
class eSyncer;
namespace IO
{
    class eStream;
}

namespace Locomotion
{
    class ePath;
}
namespace Actor
{
    class eSquad;
}

namespace Order
{
    // An order given to an actor; the brain owns every order it accepts.
    class eOrder
    {
    public:
        virtual ~eOrder() = default;
        virtual const char* Name() const { return "order"; }
        // The order ends without running further (refused, or dropped by its owner).
        virtual void Stop() {}
        // A copy to hand to another actor; null for orders that cannot be copied.
        virtual eOrder* Clone() const { return nullptr; }
        // Orders a squad hands from its commander to the others (moves).
        virtual bool IsSquadMove() const { return false; }
        // Answers a query about what the order is doing; false when it has no answer.
        virtual bool Query(struct eQuery& query) const { return false; }
    };

    // A question to an actor's active order. Kind 2 asks for the movement path and where on it the
    // actor is: its segment and parameter, and a further distance along it worth looking at.
    struct eQuery
    {
        static constexpr int32_t MOVEMENT_PATH = 2;
        int32_t kind = 0;
        int32_t segment = -1;
        float parameter = 0.0f;
        float distance = 0.0f;
        Locomotion::ePath* path = nullptr;
    };

    // The order flags record (its first word holds the flags).
    struct eOrderFlags
    {
        // Hands the order over even to a linked actor.
        static constexpr uint32_t FORCE = 0x8;
        uint32_t flags = 0;
    };
}

namespace Actor
{
    class ePart : public eResource
    {
    public:
        eActor* owner = nullptr;
    };

    class eCover : public ePart
    {
    public:
        virtual bool HoldsCoverObject() const { return false; }
        virtual void OnSpawned() {}
    };

    class eSensor : public ePart
    {
    public:
        virtual void PreQuant() {}
        // True when the sensor's picture changed.
        virtual bool Step() { return false; }
        // A stimulus of a kind at a place, with the entity that caused it when known.
        virtual void Stimulus(int32_t kind, const eActor* attacker) {}
        virtual void OnSpawned() {}
        virtual void Sync(eSyncer& syncer) const {}
    };

    // What a vehicle's crew and the difficulty make of its weapons' aim.
    struct eWeaponAccuracy
    {
        float accuracy = 1.0f;
        float sway = 1.0f;
        float swayControl = 1.0f;
        float recoil = 1.0f;
    };

    class eWeaponry : public ePart
    {
    public:
        virtual bool HasWeapons() const { return false; }
        // The number of weapons and the accuracy one of them takes (its aimer, sway and recoil).
        virtual int32_t WeaponCount() const { return 0; }
        virtual void SetAccuracy(int32_t weapon, const eWeaponAccuracy& accuracy) {}
        virtual void Step() {}
        virtual void StopAll() {}
        virtual bool IsManual() const { return false; }
        virtual void Sync(eSyncer& syncer) const {}
    };

    class eChassis : public ePart
    {
    public:
        // Chassis flags the actor reads.
        static constexpr uint32_t NOTE_PENDING = 0x400;
        static constexpr uint32_t FREE_OBSTACLE_BLOCKED = 0x2000;

        virtual void ClearStep() {}
        virtual void Step() {}
        // Turns this step's state changes into notifications.
        virtual void NoteStep() {}
        virtual bool IsManual() const { return false; }
        // Whether the chassis can drive its actor at all (the shared empty one cannot).
        virtual bool CanMove() const { return owner != nullptr; }
        virtual bool NeedsUpdate() const { return false; }
        virtual void OnSpawned() {}
        virtual void Sync(eSyncer& syncer) const {}

        // The settings the movement commands carry (modes -1..7, types -1..3). A "forced" change
        // comes from a received command: it applies even on an ordinary client of the server
        // process, where the chassis refuses changes of its own.
        virtual int32_t GetMovementMode() const { return -1; }
        virtual void SetMovementMode(int32_t mode, bool forced) {}
        virtual int32_t GetMovementModeLimit() const { return -1; }
        virtual void SetMovementModeLimit(int32_t limit, bool forced) {}
        virtual int32_t GetMovementType() const { return 0; }
        virtual void SetMovementType(int32_t type, bool forced) {}
        virtual float GetMovementSpeed() const { return 0.0f; }
        virtual void SetMovementSpeed(float speed, bool forced) {}
        virtual void OnMovementTypeChange(int32_t type, bool forced) {}
        virtual void OnTerrainChanged(uint16_t terrainType, bool forced) {}
        // The synchronised state (heading x, heading y and speed, then what the class adds), of
        // StateSize bytes; LoadState takes a peer's bytes, checks them all before it applies any,
        // and answers false for a form it refuses.
        virtual uint32_t StateSize() const { return 0; }
        virtual void SaveState(IO::eStream& stream) const {}
        virtual bool LoadState(IO::eStream& stream) { return true; }
        // The foot chassis's settings.
        virtual bool IsFoot() const { return false; }
        virtual int32_t GetStaminaMovementModeLimit() const { return -1; }
        virtual void SetStaminaMovementModeLimit(int32_t limit, bool forced) {}
        virtual void SetModeSynced(int32_t mode, float speed, float parameter) {}
        uint32_t flags = 0;
    };

    class eBrain : public ePart
    {
    public:
        // Brain flag bits the actor reads.
        static constexpr uint32_t FLAG_CAPABILITY0 = 1u << 6;
        static constexpr uint32_t FLAG_CAPABILITY1 = 1u << 17;
        static constexpr uint32_t FLAG_SITUATION = 1u << 25;
        // Control modes.
        static constexpr uint32_t CONTROL_AI = 0;
        static constexpr uint32_t CONTROL_USER = 1;

        virtual void PreQuant() {}
        virtual void SituationUpdate() {}
        virtual void Quant() {}
        // Takes the order over.
        virtual void AddOrder(Order::eOrder* order, const Order::eOrderFlags& flags) { orders.emplace_back(order); }
        // 1 the orders, 4 the route, 0x400 the squad move (and a leader's squad order).
        virtual void Reset(uint32_t resetFlags);
        virtual void OnOperatableChanged(bool operatable) {}
        virtual void OnSpawned() {}
        virtual void Sync(eSyncer& syncer) const {}

        // The squad side of the brain. The brain points back to its actor's squad; the squad
        // drives the flags and goals below, which the brain's own steps act on.
        static constexpr uint32_t SQUAD_STAY_HERE = 0x1;
        static constexpr uint32_t SQUAD_STAY_IN_COVER = 0x2;
        static constexpr uint32_t SQUAD_MOVE = 0x4;
        static constexpr uint32_t SQUAD_ROUTE_LEG = 0x8;
        static constexpr uint32_t SQUAD_REGROUP = 0x10;
        Actor::eSquad* Squad() const { return squad; }
        // Leaves the old squad first (its RemoveMember), then points to the new one.
        virtual void SetSquad(Actor::eSquad* newSquad);
        virtual bool IsSquadLeader() const;
        virtual void SetSquadMoveGoal(const GenericVec2& goal);
        virtual void ClearSquadMove();
        virtual void ClearRoute() {}
        virtual void RequestRegroup(bool on);
        virtual void SetHoldMode(uint32_t mode) { holdMode = mode & 3; }
        // The order stack's current order (the first order held), or null.
        virtual Order::eOrder* CurrentOrder() const { return orders.empty() ? nullptr : orders.front().get(); }
        virtual bool HasPendingOrders() const { return false; }
        bool HasSquadMove() const { return (squadFlags & SQUAD_MOVE) != 0; }

        uint32_t flags = 0;
        uint32_t controlMode = CONTROL_AI;
        uint32_t fireMode = 0;
        uint32_t holdMode = 0;
        std::vector<std::unique_ptr<Order::eOrder>> orders;
        Actor::eSquad* squad = nullptr;
        uint32_t squadFlags = 0;
        GenericVec2 squadGoal{};
        GenericVec2 formationSlot{};
        // Movement type and mode (4 bits each; 0xF none).
        uint8_t movementType = 0xF;
        uint8_t movementMode = 0xF;
    };

    // The shared empty parts, built on first use and never released.
    eCover& SharedCover();
    eSensor& SharedSensor();
    eWeaponry& SharedWeaponry();
    eChassis& SharedChassis();
}
