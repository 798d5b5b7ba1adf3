#pragma once
// A weapon: what a weapon place makes of the item put into it. It holds the item (its own when the
// definition's "Weapon" block made it, the holder's otherwise) and the target it is given, and
// answers the holder contract for its item. Aiming, loading and firing join with the shooters;
// until then a weapon can be set up, targeted, stepped and stopped, and never fires.
//
// Simulation thread only.

#include <cstdint>

#include "actor/item/holder.h"
#include "actor/target.h"

class eStuffWeapon;
class eSyncer;

namespace Actor
{
    namespace Weapon
    {
        class ePlace;
    }

    class eWeapon : public Inventory::eHolderGeneric
    {
    public:
        explicit eWeapon(Weapon::ePlace* place) : place(place) {}
        ~eWeapon() override;
        eWeapon(const eWeapon&) = delete;
        eWeapon& operator=(const eWeapon&) = delete;

        // Takes the item; with owns the weapon deletes it when it goes.
        void SetItem(Inventory::eItem* newItem, bool owns);
        Inventory::eItem* Item() const override { return item; }
        void OnItemTaken(Inventory::eItem& taken) override;
        void OnItemHeld(Inventory::eItem& held, bool in) override;
        bool OwnsItem() const { return ownsItem; }

        const eStuffWeapon* Definition() const;
        // A weapon fires only from an enabled place, with a weapon definition behind its item.
        bool CanFire() const;
        void Quant() {}
        // Mode 0 keeps the target, others drop it with the fire mode.
        void Stop(int32_t mode);
        void CopyFrom(const eWeapon& other);
        void Sync(eSyncer& syncer) const;

        Weapon::ePlace* place;
        eTarget target;
        int32_t fireMode = 0;
        bool ready = false;
        int32_t aimerState = 0;

    private:
        Inventory::eItem* item = nullptr;
        bool ownsItem = false;
    };
}
