#pragma once
// The parts an actor drives: cover, sensor, weaponry and chassis (the brain lives in
// actor/brain/brain.h). Their subsystems (perception, weapons, locomotion) are later work; what
// stands here is the interface the actor and the brain call, in the order they call it, with
// nothing behind it.
//
// Every actor starts pointing at one shared empty instance of each part (the brain excepted, which
// may be absent), so the actor calls a part without testing for it. A part counts as real when it
// is not the shared one; real parts are counted resources owned by their actor.

#include <cstdint>
#include <string>

#include <memory>
#include <vector>

#include "actor/order/order.h"
#include "data/resource.h"
#include "geometry/vector.h"

class eActor;
class eEntity;
class eSDLReader;
class eSyncer;
namespace IO
{
    class eStream;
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

        // What the brain reads of the picture. A subject's word holds its flags in the low 32 bits
        // and its state bits 0-10 in bits 32-42.
        struct eSubject
        {
            uint64_t state = 0;
            eEntity* entity = nullptr;
        };
        // List 1 the first (the sensed subjects), list 2 the second.
        virtual const std::vector<eSubject>& Subjects(int32_t list) const
        {
            static const std::vector<eSubject> none;
            return none;
        }
        virtual float SecondsSinceIncomingFire() const { return 1e30f; }
        virtual void RefreshLists() {}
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

    class eBrain;

    // Passes over the rest of a block (its own inner blocks whole): blocks of parts that have not
    // joined yet, and named blocks nobody registered.
    void SkipRestOfBlock(eSDLReader& reader);

    // The shared empty parts, built on first use and never released.
    eCover& SharedCover();
    eSensor& SharedSensor();
    eWeaponry& SharedWeaponry();
    eChassis& SharedChassis();
}
