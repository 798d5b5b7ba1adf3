#include "actor/weapon/weapon.h"

#include "actor/weapon/weapon_place.h"
#include "actor/weapon/weapon_stuff.h"
#include "base/syncer.h"

namespace Actor
{
    eWeapon::~eWeapon() { SetItem(nullptr, false); }

    void eWeapon::SetItem(Inventory::eItem* newItem, bool owns)
    {
        if (item && ownsItem && item != newItem)
        {
            item->SetHolderLink(nullptr);
            item->DeleteEntity();
            delete item;
        }
        item = newItem;
        ownsItem = newItem && owns;
    }

    void eWeapon::OnItemTaken(Inventory::eItem& taken)
    {
        taken.SetHolderLink(nullptr);
        item = nullptr;
        ownsItem = false;
        if (place)
            place->RemoveWeapon(&taken);
    }

    void eWeapon::OnItemHeld(Inventory::eItem& held, bool in)
    {
        if (in)
            return;
        Stop(1);
        if (&held == item)
        {
            item = nullptr;
            ownsItem = false;
        }
    }

    const eStuffWeapon* eWeapon::Definition() const { return item ? dynamic_cast<const eStuffWeapon*>(item->Stuff()) : nullptr; }

    bool eWeapon::CanFire() const { return place && place->IsEnabled() && Definition(); }

    void eWeapon::Stop(int32_t mode)
    {
        ready = false;
        if (mode == 0)
            return;
        fireMode = 0;
        target.Reset();
    }

    void eWeapon::CopyFrom(const eWeapon& other)
    {
        if (other.item)
        {
            auto* copy = new Inventory::eItem(other.item->StuffObject());
            copy->SetCharge(other.item->Charge());
            SetItem(copy, true);
        }
        target.Assign(other.target);
        fireMode = other.fireMode;
    }

    void eWeapon::Sync(eSyncer& syncer) const
    {
        syncer.SyncInt("fireMode", &fireMode, "eWeapon", 1);
        syncer.SyncInt("aimer.state", &aimerState, "eWeapon", 2);
        const int32_t charge = item ? item->Charge() : -1;
        syncer.SyncInt("item->Charge()", &charge, "eWeapon", 3);
        target.Sync(syncer);
    }
}
