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

class eActor;
class eSyncer;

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

    class eWeaponry : public ePart
    {
    public:
        virtual bool HasWeapons() const { return false; }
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
        virtual bool NeedsUpdate() const { return false; }
        virtual void OnSpawned() {}
        virtual void Sync(eSyncer& syncer) const {}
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
        virtual void Reset(uint32_t resetFlags) {}
        virtual void OnOperatableChanged(bool operatable) {}
        virtual void OnSpawned() {}
        virtual void Sync(eSyncer& syncer) const {}

        uint32_t flags = 0;
        uint32_t controlMode = CONTROL_AI;
        uint32_t fireMode = 0;
        uint32_t holdMode = 0;
        std::vector<std::unique_ptr<Order::eOrder>> orders;
    };

    // The shared empty parts, built on first use and never released.
    eCover& SharedCover();
    eSensor& SharedSensor();
    eWeaponry& SharedWeaponry();
    eChassis& SharedChassis();
}
