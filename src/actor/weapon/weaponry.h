#pragma once
// The weaponry: the weapon set of one actor. An ordered list of weapon places (the first is the
// main place), the weapons that sit in them, the current place and the direct-control state. Once
// per step it drives every weapon, decides what each aimer has to do (nothing, wait for a
// preparing animation, aim) and tells the shooters whether to pull, and tells the player when a
// soldier has run out of ammunition. Read from the actor definition's "Weaponry" block, written
// into saved scenes as the state of its places, copied with the actor.
//
// Actors without a "Weaponry" block share one default weaponry with no places. Simulation
// ("quant") thread, but for reading and writing during loading and saving.

#include <cstdint>
#include <vector>

#include "actor/actor_parts.h"
#include "text/tag.h"

class eGameEntity;
class eStuff;
class eStuffWeapon;
namespace Inventory
{
    class eItem;
}

namespace Actor
{
    class eWeapon;
    namespace Weapon
    {
        class ePlace;
    }

    class eWeaponry : public ePart
    {
    public:
        // Aimer states the step stores.
        enum eAimerState : int32_t
        {
            AIM_CANNOT_FIRE = 1,
            AIM_NO_TARGET = 2,
            AIM_PREPARING = 8,
        };
        static constexpr uint32_t MANUAL_TRIGGER = 0x1;
        static constexpr uint32_t MANUAL_AIMING = 0x2;

        eWeaponry();
        ~eWeaponry() override;

        void ReadBlock(int32_t phase, eSDLReader& reader) override;
        void Write(eSDLWriter& writer, const eResource* prototype) override;
        eResource* CreateSameClass() const override;
        void CopyFrom(const eResource& source, uint32_t requestFlags) override;
        // Every actor has its own places and weapons.
        bool NeedsOwnCopy(uint32_t requestFlags) const override { return true; }

        // What the actor and the brain ask of any weaponry.
        virtual bool HasWeapons() const { return !weapons.empty(); }
        virtual int32_t WeaponCount() const { return int32_t(weapons.size()); }
        virtual void SetAccuracy(int32_t weapon, const eWeaponAccuracy& accuracy);
        // Whether a weapon can be used now, and its tags (the gunners' rules read them).
        virtual bool IsUsable(int32_t weapon) const;
        virtual const eTags* WeaponTags(int32_t weapon) const;
        virtual void Step() { Quant(); }
        virtual bool IsManual() const { return (manual & MANUAL_AIMING) != 0; }
        // The actor's movement asks it: true during a step in which a weapon of a place that fires
        // only standing is firing.
        virtual bool IsFiring() const { return stationaryFiring; }
        virtual void Sync(eSyncer& syncer) const;

        Weapon::ePlace* FindPlace(const eTag& placeName) const;
        int32_t PlaceIndex(const Weapon::ePlace* place) const;
        Weapon::ePlace* CurrentPlace() const;
        eWeapon* CurrentWeapon() const;
        eWeapon* MainWeapon() const;
        void SetCurrentPlace(int32_t index);
        void SelectPlace(const Weapon::ePlace* place) { SetCurrentPlace(PlaceIndex(place)); }
        void SetActor(eActor* actor);
        void Rebuild();
        // Every place checks its link bone; a rebuild when one dropped its weapon.
        void RebuildIfChanged();
        void Quant();
        // Direct control's trigger: engages the current weapon's gunners and readies it, or lets
        // them go.
        void SetTrigger(bool pressed);
        bool IsInstantAiming() const;
        virtual void StopAll();
        void StopMode(int32_t fireMode);
        void StopAllAndNotify();
        void OnActorDestroyed();
        void NoteShot(const eWeapon& weapon);
        const eStuff* ThrowableInHand() const;
        // The weapon that throws what the right hand holds, made on first need in the first
        // place (which does not hold it), loaded with one unit of the throwable.
        eWeapon* PrepareThrowWeapon(const eStuff* throwable);
        void RefreshThrowWeapon();
        eWeapon* ThrowWeapon() const { return throwWeapon; }

        const std::vector<Weapon::ePlace*>& Places() const { return places; }
        const std::vector<eWeapon*>& Weapons() const { return weapons; }
        int32_t CurrentIndex() const { return currentPlace; }
        uint16_t Revision() const { return revision; }
        bool IsShared() const { return shared; }

        uint64_t engagedSlots = 0;
        bool firstStep = true;
        float ManualAccuracy = 1.0f;
        float ManualAccuracyZoom = 1.0f;
        int32_t RestoreIKTime = 0;
        uint32_t manual = 0;
        bool stationaryFiring = false;
        bool TpcInstantAiming = false;
        bool AnimatedAiming = false;
        bool UseLookatAiming = false;
        int32_t lastTargetTime = 0;
        int32_t lastShotTime = 0;
        const eStuffWeapon* lastShotStuff = nullptr;
        bool shared = false;
        bool ammoOutRaised = false;
        bool ammoOutEnabled = true;
        int32_t ammoOutTime = 0;

        // More places than any actor has is a mod gone wrong.
        static constexpr size_t kMaxPlaces = 32;

    private:
        void AmmoOutIndicator();
        void LoadThrowWeapon(const eStuff* throwable);
        eWeapon* throwWeapon = nullptr;   // owned
        std::vector<Weapon::ePlace*> places;   // one count each
        std::vector<eWeapon*> weapons;
        int32_t rebuildLock = 0;
        int32_t currentPlace = -1;
        uint16_t revision = 0;
    };

    // A weapon item can be fired: it holds a round or the entity's box holds its filling.
    bool HasAvailableAmmo(const eGameEntity* entity, const Inventory::eItem& weapon);
    // Whether the entity's box holds a weapon of the kind (with ammunition, when asked); the
    // interface asks for kinds such as "sniper" or "pistol".
    bool HasWeaponOfKind(const eGameEntity* entity, const eTag& kind, bool withAmmo);
    // Bit i: the box holds a weapon of kind i (of the first 64).
    uint64_t WeaponKindsMask(const eGameEntity* entity, const std::vector<eTag>& kinds, bool withAmmo);
    // How far the weapon's reload has come, 1 when none runs.
    float ReloadProgress(const eWeapon* weapon);
}
