#pragma once
// The shooter of a weapon: the part that turns a held trigger into shots. The weaponry calls
// Firing once per step with the trigger's state; the shooter counts its shots (the weapon stops
// at its shot limit by that count), knows whether a burst is under way, and starts a reload when
// the trigger is pressed on an empty weapon. Shooters are made by the kind name of the weapon's
// stuff ("weapon_bullet", "weapon_flame", "weapon_bombing", "weapon_throwing").
//
// Simulation ("quant") thread only.

#include <cstdint>

#include "geometry/vector.h"
#include "text/tag.h"

namespace Actor
{
    class eWeapon;

    namespace Weapon
    {
        class eShooter
        {
        public:
            eShooter() = default;
            virtual ~eShooter() = default;
            eShooter(const eShooter&) = delete;
            eShooter& operator=(const eShooter&) = delete;

            // A release is always taken, a press only with ammunition ready to fire; a press on an
            // empty weapon starts its reload.
            virtual void Firing(bool pressed);
            virtual void OnNewActor() {}
            virtual bool ReadyToAim() const { return true; }
            virtual bool IsBursting() const { return false; }
            virtual void StopBurst() {}
            virtual void Init(eWeapon* owner);
            virtual bool CanShoot() const;
            // The trigger is held or a burst is still running.
            bool IsFiring() const { return trigger || IsBursting(); }

            eWeapon* weapon = nullptr;
            int32_t shots = 0;
            bool trigger = false;
            bool busy = false;
            bool blocked = false;
        };

        // Fires bullets: bursts of the definition's "Min" shots, one shot a step at most while
        // the weapon is ready, with the dispersion of the loaded ammunition drawn from the current
        // generator (u for the deflection, then w for its azimuth).
        class eBulletShooter : public eShooter
        {
        public:
            void Firing(bool pressed) override;
            bool IsBursting() const override { return burstLeft != 0; }
            void StopBurst() override { burstLeft = 0; }
            void FireNow();
            // The launch velocity of the next shot (units per quant); without dispersion the
            // draws are taken all the same.
            GenericVec3 ShotVelocity(bool dispersion);
            // The dispersion radius (units) at the distance.
            float SpreadRadius(float distance) const;
            float MuzzleSpeed() const;
            float GravityFactor() const;
            // Makes the bullet at the muzzle; false when none could be made.
            bool SpawnBullet(int32_t id, const GenericVec3& added, const GenericVec3& velocity);
            void AfterShot();

            uint32_t burstLeft = 0;
            int32_t shotIndex = 0;
            int32_t seriesEnd = 0;
        };

        class eBombShooter : public eBulletShooter
        {
        };

        class eFlameShooter : public eBulletShooter
        {
        };

        class eThrowingShooter : public eShooter
        {
        };

        using eShooterFactory = eShooter* (*)();
        struct eShooterRecord
        {
            const char* name;
            eShooterFactory factory;
        };
        // The record of that kind name, case ignored; none for a name without one.
        const eShooterRecord* FindShooterFactory(const eTag& name);
        // The shooter of the weapon's stuff kind, initialised for the weapon. A kind without a
        // record is a programming error: stuff kinds are the program's own.
        eShooter* CreateShooter(eWeapon& weapon);
    }
}
