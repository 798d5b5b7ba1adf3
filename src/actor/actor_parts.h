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
class eTags;
namespace IO
{
    class eStream;
}
namespace Cover
{
    struct eSector;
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
        // Steps out of the cover the actor is in (nothing when it is in none); the reason goes to
        // the cover's trace.
        virtual void Leave(const char* reason) {}
        // Takes the actor into a place of the cover map it has reached.
        virtual void MoveTo(const Cover::eSector& place, const char* reason) {}
    };

    class eSensor : public ePart
    {
    public:
        eResource* CreateSameClass() const override { return eReferenced::New<eSensor>(); }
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

    // The weapon set (actor/weapon/weaponry.h).
    class eWeaponry;

    // The chassis (actor/locomotion/chassis.h).
    class eChassis;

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
