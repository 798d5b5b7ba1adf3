#pragma once
// The aimer of a weapon: the part that points the carrying actor's bones at the weapon's target
// and tells the weaponry how far the aiming has come (the aiming states below). Every weapon owns
// one, made by kind name from its stuff; the kind decides how the firing direction is found.
//
// This base holds what every kind shares: the kind name, the requester identity towards the
// skeleton's chains, the aiming state the weaponry writes, the bones it aims with and the
// held-chain mark. Bones are found by name on the actor's skeleton each time they are asked for,
// so a skeleton that changes under the aimer never leaves it holding a bone that is gone.
//
// Simulation ("quant") thread only.

#include <cstdint>

#include "geometry/vector.h"
#include "text/tag.h"

class eBone;

namespace Actor
{
    class eWeapon;

    namespace Weapon
    {
        class eAimer
        {
        public:
            enum eState : int32_t
            {
                CANNOT_FIRE = 1,
                NO_TARGET = 2,
                AIMED_MOVING = 3,
                AIMED = 4,
                NOT_READY = 5,
                CANNOT_AIM = 6,
                TURN_BODY = 7,
                PREPARING = 8,
            };

            explicit eAimer(const eTag& name);
            virtual ~eAimer();
            eAimer(const eAimer&) = delete;
            eAimer& operator=(const eAimer&) = delete;

            // The place's bone name when it gives one, else the stuff's.
            virtual eTag ForesightBoneName() const;
            virtual eTag AimBoneName() const;
            // The kinds set up their ballistic values for the actor and the loaded ammunition.
            virtual void Prepare() {}
            // Looks the bones up again (the weapon was linked, or its stuff changed).
            virtual void BindBones();
            // Mode 0 keeps the state; any other leaves it without a target.
            virtual void Reset(int32_t mode);
            // One aiming step at the weapon's target: the state it reached. Until the skeleton's
            // aiming chains join, the muzzle's firing direction turns onto the aim point at once.
            virtual int32_t Aim();
            // The muzzle speed and the gravity factor of the next shot; -1: the parameter set's.
            virtual float MuzzleSpeed() const { return -1.0f; }
            virtual float GravityFactor() const { return -1.0f; }
            void HoldChain() { SetChainHeld(true); }
            void SetChainHeld(bool held) { chainHeld = held; }

            void SetWeapon(eWeapon* owner) { weapon = owner; }
            // Both the muzzle bone and the aim bone are on the actor's skeleton.
            bool HasBones() const;
            eBone* MuzzleBone() const;
            eBone* AimBone() const;
            // The muzzle bone's world position; the origin without one.
            GenericVec3 MuzzlePosition() const;
            // The firing direction of the last aiming step (unit length).
            const GenericVec3& MuzzleDirection() const { return lastDirection; }
            const GenericVec3& AimPoint() const { return aimPoint; }
            const eTag& Name() const { return name; }
            int32_t RequesterId() const { return requesterId; }
            bool ChainHeld() const { return chainHeld; }

            GenericVec3 lastDirection{0.0f, 0.0f, -1.0f};
            GenericVec3 aimPoint{};
            uint32_t relaxUntil = 0;
            int32_t state = 0;
            bool heldBack = false;
            bool waiting = false;

        protected:
            eBone* FindOnActor(const eTag& boneName) const;

            eWeapon* weapon = nullptr;
            bool chainHeld = false;
            eTag name;
            int32_t requesterId = 0;
        };

        // The aimer of that kind name ("sniper", "prepare", "weapon_bullet", "weapon_throwing",
        // "weapon_bombing", "weapon_launcher") for the weapon (may be none). Any other name is a
        // programming error: the weapon takes the name from its stuff's registered kind.
        eAimer* CreateAimer(eWeapon* weapon, const eTag& name);
        // The next requester identity; never 0, and after -1 it starts again at 1.
        int32_t NextAimerRequesterId();
    }
}
