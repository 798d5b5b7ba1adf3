#pragma once
// A weapon: what a weapon place makes of the weapon item put into it. It holds the item (its own
// when the definition's "Weapon" block made it, the holder's otherwise) and ties together the
// parts that work it: the aimer that points the actor's bones, the shooter that turns a held
// trigger into shots, the ammunition state, and the definition's parameter sets by ammunition.
// It keeps the target it fires at with the fire mode, the kind of target (single shot, bursts,
// until stopped) and the shooter's shot count at which it stops, the engagement slot it holds in
// its weaponry, and the burst that raises "start_burst" and "end_burst" on the item's model.
//
// Every change of target made on the master of a networked game travels as entity command 12;
// direct-control aiming does not (the shots' own commands carry it), unless forced.
//
// Simulation ("quant") thread only.

#include <cstdint>

#include "actor/item/holder.h"
#include "actor/target.h"
#include "actor/weapon/weapon_stuff.h"
#include "geometry/vector.h"

class eActor;
class eStuffWeapon;
class eSyncer;

namespace Actor
{
    namespace Weapon
    {
        class ePlace;
        class eAimer;
        class eAmmo;
        class eShooter;
    }

    class eWeapon : public Inventory::eHolderGeneric
    {
    public:
        enum eFireMode : int32_t
        {
            FIRE_NONE = 0,
            FIRE_MANUAL = 1,
            FIRE_BRAIN = 2,
            FIRE_ORDERED = 3,
        };
        enum eTargetKind : int32_t
        {
            KIND_UNSPECIFIED = 0,
            KIND_SINGLE = 1,
            KIND_SHORT_BURST = 2,
            KIND_LONG_BURST = 3,
            KIND_BY_DISTANCE = 4,
            KIND_UNTIL_STOPPED = 5,
        };
        enum eFlags : uint16_t
        {
            READY = 0x0002,
            LIMIT_REACHED = 0x0004,
            FREE_SHOTS = 0x0008,
            AIM_SWAY = 0x0010,
            OWNS_ITEM = 0x0020,
            ZOOMED = 0x0040,
            BURSTING = 0x0080,
            BURST_CUT = 0x0100,
        };
        // Notifications the weapon raises on its actor.
        static constexpr int32_t kNotifyEngagedChanged = 37;

        explicit eWeapon(Weapon::ePlace* place);
        ~eWeapon() override;
        eWeapon(const eWeapon&) = delete;
        eWeapon& operator=(const eWeapon&) = delete;

        // Takes the item; with owns the weapon deletes it when it goes. An item whose stuff is not
        // a weapon definition is refused (logged) and leaves the weapon without one.
        void SetItem(Inventory::eItem* newItem, bool owns);
        Inventory::eItem* Item() const override { return item; }
        void OnItemTaken(Inventory::eItem& taken) override;
        void OnItemHeld(Inventory::eItem& held, bool in) override;
        bool OwnsItem() const { return (flags & OWNS_ITEM) != 0; }
        void CopyFrom(const eWeapon& other);
        // Makes the ammunition state for the kind when there is none yet.
        void SetAmmoKind(const eTag& kind);
        void BindActor(eActor* owner);
        void BindAimer();

        const eStuffWeapon* Definition() const { return stuff; }
        eActor* Actor() const { return actor; }
        Weapon::eAimer* Aimer() const { return aimer; }
        Weapon::eAmmo* Ammo() const { return ammo; }
        Weapon::eShooter* Shooter() const { return shooter; }

        // The stuff is there, the place enabled, no gunner place emptying, the aimer's bones found.
        bool CanFire() const;
        // The ammunition is neither unloading nor loading nor recovering from a shot.
        bool IsReady() const;
        bool IsEngaged() const;
        bool IsThrowing() const;
        bool IsReadyFlag() const { return (flags & READY) != 0; }
        void SetReady(bool on) { flags = on ? uint16_t(flags | READY) : uint16_t(flags & ~READY); }
        // The parameter set for the loaded ammunition; the definition's default set without one.
        const eStuffWeapon::eStuffWeaponParams& AmmoParams() const;
        float Range() const;
        float RangeTo(const eGameEntity* entity) const;
        // The mission modifiers scale a weapon's own copy of the parameters, never the definition's.
        void UseOwnParams(bool own);
        bool HasOwnParams() const;
        std::string DisplayText() const;
        eTag AimerKind() const;
        void CheckAimerKind(const eTag& kind);
        int32_t AimerState() const;
        void SetAimerState(int32_t state);

        // A negative limit counts the shots from the target kind (drawn for bursts).
        void SetTarget(const eTarget& newTarget, int32_t kind, int32_t mode, int32_t limit);
        void AimManual(const eTarget& newTarget, const GenericVec3* lookAt, bool force);
        void Engage(const eTarget& newTarget, const GenericVec3* lookAt, bool force);
        // Mode 0 keeps the fire mode and the shot limit; 1 stops fully; 2 as 1 for a weapon whose
        // throwable is gone.
        void Stop(int32_t mode);
        void SetManualTarget(const eTarget& newTarget, const GenericVec3* lookAt);
        void StartBurst();
        void EndBurst();
        void CheckBurstEnd();
        void Quant();
        void Sync(eSyncer& syncer) const;

        Weapon::ePlace* place;
        eTarget target;
        GenericVec3 lookAtPoint{};
        GenericVec3 aimPoint{};
        bool lookAt = false;
        eTarget manualTarget;
        GenericVec3 manualLookAtPoint{};
        GenericVec3 manualAimPoint{};
        bool manualLookAt = false;
        int32_t fireMode = FIRE_NONE;
        int32_t targetKind = KIND_UNSPECIFIED;
        int32_t shotLimit = 0;
        int32_t engagementSlot = -1;
        int32_t burstEnd = 0;
        uint16_t flags = 0;

    private:
        void ReleaseSlot();
        void SendTarget(int32_t stopMode) const;
        int32_t ShotsFor(int32_t kind);

        eActor* actor = nullptr;
        const eStuffWeapon* stuff = nullptr;
        eStuffWeapon::eParamsByAmmo* params = nullptr;   // one counted reference
        Weapon::eAimer* aimer = nullptr;
        Weapon::eAmmo* ammo = nullptr;
        Weapon::eShooter* shooter = nullptr;
        Inventory::eItem* item = nullptr;
        bool ownParams = false;
    };

    // Entity command 12: a weapon's new target, or its stop, from the master.
    constexpr uint16_t kWeaponTargetCommand = 12;
}
