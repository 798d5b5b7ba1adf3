#include "actor/weapon/shooter.h"

#include <strings.h>

#include "actor/weapon/aimer.h"
#include "actor/weapon/ammo.h"
#include "actor/weapon/weapon.h"
#include "actor/weapon/weapon_stuff.h"
#include "core/report.h"
#include "text/format.h"

namespace Actor::Weapon
{
    namespace
    {
        template <class T>
        eShooter* Make()
        {
            return new T();
        }
        const eShooterRecord kShooters[] = {
            {"weapon_throwing", &Make<eThrowingShooter>},
            {"weapon_bombing", &Make<eBombShooter>},
            {"weapon_flame", &Make<eFlameShooter>},
            {"weapon_bullet", &Make<eBulletShooter>},
        };
    }

    void eShooter::Init(eWeapon* owner)
    {
        weapon = owner;
        shots = 0;
        trigger = false;
        busy = false;
        blocked = false;
    }

    bool eShooter::CanShoot() const
    {
        if (!weapon || !weapon->Aimer() || !weapon->Aimer()->MuzzleBone())
            return false;
        const eAmmo* ammo = weapon->Ammo();
        return weapon->IsReady() && (!ammo || !ammo->NeedsReload()) && weapon->CanFire();
    }

    void eShooter::Firing(bool pressed)
    {
        eAmmo* ammo = weapon ? weapon->Ammo() : nullptr;
        if (pressed == trigger)
        {
            if (!pressed)
                return;
        }
        else
        {
            if (!pressed || !ammo || (!ammo->NeedsReload() && !ammo->IsBusy()))
                trigger = pressed;
            if (!pressed)
                return;
        }
        if (!ammo || !ammo->NeedsReload() || ammo->IsBusy())
            return;
        const eStuffWeapon* stuff = weapon->Definition();
        if ((stuff && (stuff->flags & eStuffWeapon::kAutoReload)) || weapon->fireMode != eWeapon::FIRE_MANUAL)
            ammo->Reload(false);
    }

    const eShooterRecord* FindShooterFactory(const eTag& name)
    {
        for (const eShooterRecord& record : kShooters)
            if (strcasecmp(record.name, name.Text()) == 0)
                return &record;
        return nullptr;
    }

    eShooter* CreateShooter(eWeapon& weapon)
    {
        const eStuffWeapon* stuff = weapon.Definition();
        const eTag kind = stuff ? stuff->type : eTag();
        const eShooterRecord* record = FindShooterFactory(kind);
        if (!record)
            FatalErrorString(eReportPlace{"eShooter", 0}, eFormat("Unknown shooter %1%").Arg(kind.ToString()).Text(),
                             APP_ERROR);
        eShooter* shooter = record->factory();
        shooter->Init(&weapon);
        return shooter;
    }
}
