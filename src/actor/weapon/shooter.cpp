#include "actor/weapon/shooter.h"

#include <algorithm>
#include <cmath>
#include <strings.h>

#include "actor/actor.h"
#include "actor/damage/linear_table.h"
#include "actor/weapon/aimer.h"
#include "actor/weapon/ammo.h"
#include "actor/weapon/bullet.h"
#include "actor/weapon/bullet_stuff.h"
#include "actor/weapon/weapon_place.h"
#include "actor/weapon/weaponry.h"
#include "base/quant_control.h"
#include "text/randomizer.h"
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


namespace Actor::Weapon
{
    namespace
    {
        constexpr float kTwoPi = 6.2831855f;
        // Gravity in units per quant squared.
        constexpr float kGravity = 1.962e-4f;

        const eStuffWeaponBullet::eStuffWeaponBulletParams* BulletParams(const eWeapon& weapon)
        {
            return dynamic_cast<const eStuffWeaponBullet::eStuffWeaponBulletParams*>(&weapon.AmmoParams());
        }

        float Distance(const GenericVec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
    }

    void eBulletShooter::Firing(bool pressed)
    {
        const int32_t now = Core::CurrentQuant();
        if (seriesEnd == 0 || now >= seriesEnd)
        {
            seriesEnd = 0;
            shotIndex = 0;
        }
        if (!pressed && burstLeft == 0 && !busy)
        {
            eShooter::Firing(false);
            return;
        }
        eAmmo* ammo = weapon ? weapon->Ammo() : nullptr;
        if (burstLeft == 0)
        {
            eShooter::Firing(pressed);
            if (!ammo || !ammo->IsBusy())
            {
                const auto* stuff = dynamic_cast<const eStuffWeaponBullet*>(weapon->Definition());
                burstLeft = stuff ? uint32_t(std::max(stuff->burstMin, 0)) : 0;
            }
        }
        eActor* actor = weapon->Actor();
        const bool wanted = burstLeft != 0 || (weapon->target.IsSet() && actor && actor->IsOperatable());
        if (!CanShoot() || !wanted)
        {
            busy = false;
            return;
        }
        if (weapon->fireMode != eWeapon::FIRE_MANUAL)
        {
            const int32_t state = weapon->AimerState();
            if (state != eAimer::AIMED && state != eAimer::AIMED_MOVING)
                return;
        }
        if (blocked)
            return;
        FireNow();
    }

    void eBulletShooter::FireNow()
    {
        // A shot that made no bullet spent nothing: no round, no count, no burst step.
        if (SpawnBullet(0, {0.0f, 0.0f, 0.0f}, ShotVelocity(true)))
            AfterShot();
    }

    float eBulletShooter::MuzzleSpeed() const
    {
        const eAimer* aimer = weapon ? weapon->Aimer() : nullptr;
        if (aimer && aimer->MuzzleSpeed() >= 0.0f)
            return aimer->MuzzleSpeed();
        const auto* set = weapon ? BulletParams(*weapon) : nullptr;
        return set ? set->speed : 0.0f;
    }

    float eBulletShooter::GravityFactor() const
    {
        const eAimer* aimer = weapon ? weapon->Aimer() : nullptr;
        if (aimer && aimer->GravityFactor() >= 0.0f)
            return aimer->GravityFactor();
        return weapon ? weapon->AmmoParams().gravity : 1.0f;
    }

    float eBulletShooter::SpreadRadius(float distance) const
    {
        if (!weapon || (weapon->flags & eWeapon::FREE_SHOTS))
            return 0.0f;
        const auto* set = BulletParams(*weapon);
        if (!set)
            return 0.0f;
        const eModifier& spread = set->spreading;
        float radius;
        if (spread.radiusTable.empty())
        {
            const float range = weapon->Range();
            float x = range > 0.0f ? distance / range : 0.0f;
            if (!spread.radiusFunction.empty())
                x = Interaction::LinearTableValue(spread.radiusFunction, x);
            radius = x * spread.spreadRadius;
        }
        else
            radius = Interaction::LinearTableValue(spread.radiusTable, distance / 20.0f) * 20.0f;
        if (eActor* actor = weapon->Actor(); actor && actor->Weaponry().IsManual())
        {
            const eWeaponry& weaponry = actor->Weaponry();
            const float divisor = (weapon->flags & eWeapon::ZOOMED) ? weaponry.ManualAccuracyZoom : weaponry.ManualAccuracy;
            if (divisor > 0.0f)
                radius /= divisor;
        }
        const float a = weapon->place ? weapon->place->accuracy.value : 1.0f;
        const float k = weapon->Definition() ? weapon->Definition()->accuracyByMotionK : 1.0f;
        const float divisor = (a - 1.0f) * k + 1.0f;
        return std::fabs(divisor) > 1e-6f ? radius / divisor : radius;
    }

    GenericVec3 eBulletShooter::ShotVelocity(bool dispersion)
    {
        const eAimer* aimer = weapon->Aimer();
        GenericVec3 d = aimer ? aimer->MuzzleDirection() : GenericVec3{0.0f, 0.0f, -1.0f};
        const float dl = Distance(d);
        d = dl > 0.0f ? GenericVec3{d.x / dl, d.y / dl, d.z / dl} : GenericVec3{0.0f, 0.0f, -1.0f};
        const GenericVec3 muzzle = aimer ? aimer->MuzzlePosition() : GenericVec3{};
        const GenericVec3 aim = aimer ? aimer->AimPoint() : GenericVec3{};
        const float distance = Distance({aim.x - muzzle.x, aim.y - muzzle.y, aim.z - muzzle.z});
        const auto* set = BulletParams(*weapon);
        const eModifier* spread = set ? &set->spreading : nullptr;
        float b = 1.0f;
        if (spread && !spread->burstAccuracy.empty())
        {
            const size_t i = std::min(size_t(std::max(shotIndex, 0)), spread->burstAccuracy.size() - 1);
            b = 1.0f / std::max(spread->burstAccuracy[i], 0.01f);
        }
        const float radius = dispersion ? SpreadRadius(distance) : 0.0f;
        const float alpha = std::atan2(radius, distance);
        XRnd::eRandomizer& generator = XRnd::CurrentRandomizer();
        const float u = generator.Unit();
        const float power = spread ? spread->spreadPower : 1.0f;
        const float f = std::pow(u * b, power * 0.5f);
        const float phi = generator.Unit() * kTwoPi;
        const float delta = f * alpha;
        // The pattern's shape: squashed sideways or vertically, its centre raised.
        const float q = spread ? spread->spreadXYRatio : 1.0f;
        const float sideways = q <= 1.0f ? q : 1.0f;
        const float vertical = q <= 1.0f ? 1.0f : 1.0f / q;
        const float theta = std::acos(std::clamp(d.z, -1.0f, 1.0f)) - (spread ? spread->spreadYAdjust : 0.0f);
        const float yaw = std::atan2(d.y, d.x);
        const float speed = MuzzleSpeed();
        const float lx = std::sin(delta) * std::cos(phi) * vertical;
        const float ly = std::sin(delta) * std::sin(phi) * sideways;
        const float lz = std::cos(delta);
        // Local z onto the polar angle theta in the vertical plane, then the yaw about the vertical.
        const float px = lx * std::cos(theta) + lz * std::sin(theta);
        const float pz = -lx * std::sin(theta) + lz * std::cos(theta);
        const float cy = std::cos(yaw), sy = std::sin(yaw);
        return {speed * (px * cy - ly * sy), speed * (px * sy + ly * cy), speed * pz};
    }

    bool eBulletShooter::SpawnBullet(int32_t id, const GenericVec3& added, const GenericVec3& velocity)
    {
        eActor* actor = weapon->Actor();
        const eAimer* aimer = weapon->Aimer();
        if (!actor || !aimer || !aimer->MuzzleBone())
        {
            KV_WARNING("Can't find fxBone in weapon " + (weapon->Item() ? weapon->Item()->Describe() : std::string()) +
                       " held by " + (actor ? actor->Describe() : std::string()));
            return false;
        }
        const GenericVec3 at = aimer->MuzzlePosition();
        eStuff* loaded = weapon->Ammo() ? weapon->Ammo()->LoadedStuff() : nullptr;
        if (!dynamic_cast<eStuffBullet*>(loaded))
        {
            KV_WARNING("Invalid bullet ammo for weapon " + (weapon->Item() ? weapon->Item()->Describe() : std::string()) +
                       " (owned by " + actor->Describe() + ")");
            return false;
        }
        eBullet* bullet = eBullet::Create(actor, loaded);
        bullet->weaponStuff = GetStuffWeaponBullet(const_cast<eStuffWeapon*>(weapon->Definition()));
        bullet->SetParams(BulletParams(*weapon));
        if (id != 0)
            bullet->SetNetworkId(id);
        bullet->Init(at, {added.x + velocity.x, added.y + velocity.y, added.z + velocity.z}, aimer->GravityFactor());
        const GenericVec3 target = weapon->target.Position();
        bullet->SetMissDistance(Distance({target.x - at.x, target.y - at.y, target.z - at.z}));
        if (weapon->flags & eWeapon::FREE_SHOTS)
            bullet->flags |= eBullet::NO_DISTANCE;
        if (weapon->fireMode == eWeapon::FIRE_MANUAL)
            bullet->flags |= eBullet::HITS_ALLIES;
        return true;
    }

    void eBulletShooter::AfterShot()
    {
        weapon->flags &= ~eWeapon::AIM_SWAY;
        weapon->StartBurst();
        eActor* actor = weapon->Actor();
        if (actor)
            actor->Weaponry().NoteShot(*weapon);
        if (burstLeft != 0 && --burstLeft == 0)
            Firing(false);
        if (eAmmo* ammo = weapon->Ammo())
        {
            ammo->OnShot();
            if (ammo->NeedsReload() && actor && actor->tags.Contains(eTag("vehicle")))
            {
                ammo->Reload(false);
                burstLeft = 0;
            }
            ammo->RefreshView();
        }
        ++shots;
        ++shotIndex;
        const auto* set = BulletParams(*weapon);
        seriesEnd = Core::CurrentQuant() + Core::SecondsToQuants(set ? set->spreading.burstRecoveryTime : 0.0f);
    }
}
