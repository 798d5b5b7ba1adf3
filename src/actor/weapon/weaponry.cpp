#include "actor/weapon/weaponry.h"

#include <algorithm>

#include "actor/actor.h"
#include "actor/damage/component.h"
#include "actor/item/inventory_box.h"
#include "actor/item/inventory_manager.h"
#include "actor/item/stuff.h"
#include "actor/locomotion/chassis.h"
#include "actor/vitality.h"
#include "actor/weapon/aimer.h"
#include "actor/weapon/ammo.h"
#include "actor/weapon/crew_placer.h"
#include "actor/weapon/shooter.h"
#include "actor/weapon/weapon.h"
#include "actor/weapon/weapon_place.h"
#include "actor/weapon/weapon_stuff.h"
#include "base/quant_control.h"
#include "base/syncer.h"
#include "core/report.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/game_entity.h"

namespace WeaponryDetail
{
    enum : int32_t
    {
        kWPlace = 72, kWState, kWNumber, kWCurrent, kWManualAccuracy, kWManualAccuracyZoom, kWRestoreIKTime,
        kWTpcInstantAiming, kWAnimatedAiming, kWUseLookatAiming, kWAimingReferenceBone, kWSealed,
    };
    eSDLKeyword* kWeaponryKeywords = nullptr;
    eSDLKeyword kw72(kWeaponryKeywords, "Place", kWPlace);
    eSDLKeyword kw73(kWeaponryKeywords, "State", kWState);
    eSDLKeyword kw74(kWeaponryKeywords, "Number", kWNumber);
    eSDLKeyword kw75(kWeaponryKeywords, "Current", kWCurrent);
    eSDLKeyword kw76(kWeaponryKeywords, "ManualAccuracy", kWManualAccuracy);
    eSDLKeyword kw77(kWeaponryKeywords, "ManualAccuracyZoom", kWManualAccuracyZoom);
    eSDLKeyword kw78(kWeaponryKeywords, "RestoreIKTime", kWRestoreIKTime);
    eSDLKeyword kw79(kWeaponryKeywords, "TpcInstantAiming", kWTpcInstantAiming);
    eSDLKeyword kw80(kWeaponryKeywords, "AnimatedAiming", kWAnimatedAiming);
    eSDLKeyword kw81(kWeaponryKeywords, "UseLookatAiming", kWUseLookatAiming);
    eSDLKeyword kw82(kWeaponryKeywords, "AimingReferenceBone", kWAimingReferenceBone);
    eSDLKeyword kw83(kWeaponryKeywords, "Sealed", kWSealed);

    constexpr const char* kWeaponrySource = "eWeaponry";
    constexpr int32_t kNotifyAllStopped = 22;
    constexpr int32_t kNotifyWeaponChanged = 27;
    constexpr int32_t kNotifyAmmoChanged = 28;

}

using namespace WeaponryDetail;

namespace Actor
{
    eWeaponry::eWeaponry() = default;

    eWeaponry::~eWeaponry()
    {
        delete throwWeapon;
        for (Weapon::ePlace* place : places)
            place->Release();
    }

    eResource* eWeaponry::CreateSameClass() const { return eReferenced::New<eWeaponry>(); }

    void eWeaponry::CopyFrom(const eResource& source, uint32_t requestFlags)
    {
        ePart::CopyFrom(source, requestFlags);
        const auto* other = dynamic_cast<const eWeaponry*>(&source);
        if (!other)
            return;
        currentPlace = other->currentPlace;
        ManualAccuracy = other->ManualAccuracy;
        ManualAccuracyZoom = other->ManualAccuracyZoom;
        RestoreIKTime = other->RestoreIKTime;
        TpcInstantAiming = other->TpcInstantAiming;
        AnimatedAiming = other->AnimatedAiming;
        UseLookatAiming = other->UseLookatAiming;
        for (Weapon::ePlace* place : other->places)
            places.push_back(static_cast<Weapon::ePlace*>(place->Instantiate(2)));
    }

    void eWeaponry::ReadBlock(int32_t phase, eSDLReader& reader)
    {
        switch (Actor::BodyKeyword(phase, reader, kWeaponryKeywords))
        {
        case kWPlace:
        {
            const eTag placeName(reader.ReadString());
            Weapon::ePlace* place = FindPlace(placeName);
            if (!place)
            {
                if (places.size() >= kMaxPlaces)
                    reader.ReportError(kWeaponrySource, 0, "too many weapon places");
                place = eReferenced::New<Weapon::ePlace>();
                place->name = placeName;
                if (places.empty())
                    place->flags |= Weapon::ePlace::BASIC;
                places.push_back(place);
            }
            if (currentPlace == -1)
                currentPlace = 0;
            place->Read(reader);
            break;
        }
        case kWState:
        {
            Weapon::ePlace* place = places.empty() ? nullptr : places.front();
            if (reader.Peek(TOKEN_STRING))
            {
                const eTag placeName(reader.ReadString());
                if (places.size() > 1)
                    place = FindPlace(placeName);
            }
            if (place)
                place->Read(reader);
            else
                Actor::SkipRestOfBlock(reader);
            break;
        }
        case kWNumber:
        {
            Warning(eReportPlace{kWeaponrySource, 0}, "Current weapon place with index is obsolete, resave.");
            const int32_t index = reader.ReadInteger();
            currentPlace = index;
            if (index < 0 || size_t(index) >= places.size())
            {
                Warning(eReportPlace{kWeaponrySource, 0}, "Current weapon place invalid");
                currentPlace = places.empty() ? -1 : 0;
            }
            break;
        }
        case kWCurrent: currentPlace = PlaceIndex(FindPlace(eTag(reader.ReadString()))); break;
        case kWManualAccuracy: ManualAccuracy = ReadFiniteNumber(reader, kWeaponrySource); break;
        case kWManualAccuracyZoom: ManualAccuracyZoom = ReadFiniteNumber(reader, kWeaponrySource); break;
        case kWRestoreIKTime: RestoreIKTime = reader.ReadInteger(); break;
        case kWTpcInstantAiming: TpcInstantAiming = true; break;
        case kWAnimatedAiming: AnimatedAiming = true; break;
        case kWUseLookatAiming: UseLookatAiming = true; break;
        case kWAimingReferenceBone: break;
        case kWSealed: Actor::SkipRestOfBlock(reader); break;
        default: ePart::ReadBlock(phase, reader); break;
        }
    }

    void eWeaponry::Write(eSDLWriter& writer, const eResource* prototype)
    {
        const auto* base = dynamic_cast<const eWeaponry*>(prototype);
        writer.PushKeywords(kWeaponryKeywords);
        if (currentPlace > 0)
            if (const Weapon::ePlace* place = CurrentPlace())
                writer.WriteKeywordBlock(kWCurrent).WriteString(place->name.ToString()).EndBlock().NewLine();
        for (size_t i = 0; i < places.size(); ++i)
        {
            writer.WriteKeywordBlock(kWState);
            if (places.size() > 1)
                writer.WriteString(places[i]->name.ToString());
            places[i]->Write(writer, base && i < base->places.size() ? base->places[i] : nullptr);
            writer.EndBlock().NewLine();
        }
        writer.PopKeywords();
    }

    void eWeaponry::SetAccuracy(int32_t weapon, const eWeaponAccuracy& accuracy) {}

    bool eWeaponry::IsUsable(int32_t weapon) const
    {
        return weapon >= 0 && size_t(weapon) < weapons.size() && weapons[size_t(weapon)]->CanFire();
    }

    const eTags* eWeaponry::WeaponTags(int32_t weapon) const
    {
        if (weapon < 0 || size_t(weapon) >= weapons.size() || !weapons[size_t(weapon)]->Item())
            return nullptr;
        const eStuff* stuff = weapons[size_t(weapon)]->Item()->Stuff();
        return stuff ? &stuff->allTags : nullptr;
    }

    Weapon::ePlace* eWeaponry::FindPlace(const eTag& placeName) const
    {
        for (Weapon::ePlace* place : places)
            if (place->name == placeName)
                return place;
        return nullptr;
    }

    int32_t eWeaponry::PlaceIndex(const Weapon::ePlace* place) const
    {
        const auto it = std::find(places.begin(), places.end(), place);
        return it == places.end() ? -1 : int32_t(it - places.begin());
    }

    Weapon::ePlace* eWeaponry::CurrentPlace() const
    {
        return currentPlace >= 0 && size_t(currentPlace) < places.size() ? places[size_t(currentPlace)] : nullptr;
    }

    eWeapon* eWeaponry::CurrentWeapon() const
    {
        if (const Weapon::ePlace* place = CurrentPlace(); place && place->weapon)
            return place->weapon;
        return weapons.empty() ? nullptr : weapons.front();
    }

    eWeapon* eWeaponry::MainWeapon() const
    {
        if (!places.empty() && places.front()->weapon)
            return places.front()->weapon;
        return weapons.empty() ? nullptr : weapons.front();
    }

    void eWeaponry::SetCurrentPlace(int32_t index)
    {
        if (index == currentPlace)
            return;
        currentPlace = index;
        if (owner)
        {
            owner->Notify({kNotifyAmmoChanged, 0, 0});
            owner->Notify({kNotifyWeaponChanged, 0, 0});
        }
    }

    void eWeaponry::SetActor(eActor* actor)
    {
        owner = actor;
        for (Weapon::ePlace* place : places)
            if (place->Owner() != actor)
                place->Bind(actor);
        Rebuild();
    }

    void eWeaponry::RebuildIfChanged()
    {
        bool dropped = false;
        for (Weapon::ePlace* place : places)
            dropped = place->DropIfLinkBoneLost() || dropped;
        if (dropped)
            Rebuild();
    }

    void eWeaponry::Rebuild()
    {
        ++revision;
        if (rebuildLock != 0)
        {
            rebuildLock = -1;
            return;
        }
        weapons.clear();
        for (Weapon::ePlace* place : places)
            if (place->weapon)
            {
                if (place->weapon->Actor() != owner)
                    place->weapon->BindActor(owner);
                weapons.push_back(place->weapon);
            }
        const eStuff* throwable = ThrowableInHand();
        if (throwWeapon)
            throwWeapon->Stop(throwable ? 1 : 2);
        if (throwable && !places.empty())
        {
            LoadThrowWeapon(throwable);
            if (throwWeapon)
            {
                if (throwWeapon->Actor() != owner)
                    throwWeapon->BindActor(owner);
                weapons.push_back(throwWeapon);
            }
        }
    }

    void eWeaponry::LoadThrowWeapon(const eStuff* throwable)
    {
        if (!throwWeapon)
        {
            if (places.empty())
                return;
            eStuff* thrower = eStuffs::FindByTags(eTags("thrower hand", ' '), false);
            if (!thrower)
                return;
            throwWeapon = new eWeapon(places.front());
            throwWeapon->SetItem(new Inventory::eItem(eStuffObject(thrower, 1)), true);
        }
        if (Inventory::eItem* item = throwWeapon->Item())
            item->SetFilling(const_cast<eStuff*>(throwable), 1);
    }

    eWeapon* eWeaponry::PrepareThrowWeapon(const eStuff* throwable)
    {
        if (throwable)
            LoadThrowWeapon(throwable);
        return throwWeapon;
    }

    void eWeaponry::RefreshThrowWeapon()
    {
        if (throwWeapon)
            if (const eStuff* throwable = ThrowableInHand())
                LoadThrowWeapon(throwable);
    }

    void eWeaponry::Quant()
    {
        for (eWeapon* weapon : weapons)
            weapon->Quant();
        rebuildLock = 1;
        // A place that fires only standing keeps the actor where it is while its shooter fires.
        stationaryFiring = std::any_of(weapons.begin(), weapons.end(), [](const eWeapon* weapon) {
            return weapon->CanFire() && weapon->Shooter() && weapon->Shooter()->IsFiring() && weapon->place &&
                   weapon->place->Has(Weapon::ePlace::STATIONARY_FIRING);
        });
        const int32_t now = Core::CurrentQuant();
        for (eWeapon* weapon : weapons)
        {
            Weapon::ePlace* place = weapon->place;
            if (!weapon->CanFire())
            {
                weapon->SetAimerState(AIM_CANNOT_FIRE);
                if (place)
                    place->EndGunnerStep();
                continue;
            }
            if (weapon->fireMode != 0)
                lastTargetTime = now;
            const bool targeted = weapon->target.IsSet();
            // A weapon whose gunners are not at their places waits, engaged as it was.
            if (targeted && place && !place->TryEngageGunners())
                continue;
            int32_t state = AIM_NO_TARGET;
            if (targeted && weapon->Aimer())
            {
                state = weapon->Aimer()->Aim();
                if ((state == Weapon::eAimer::AIMED || state == Weapon::eAimer::AIMED_MOVING) && weapon->targetKind != 0)
                    weapon->SetReady(true);
            }
            weapon->SetAimerState(state);
            if (Weapon::eShooter* shooter = weapon->Shooter())
                shooter->Firing(weapon->IsReadyFlag() && !(weapon->Aimer() && weapon->Aimer()->heldBack));
            const eStuffWeapon* definition = weapon->Definition();
            const bool automatic = definition && (definition->flags & eStuffWeapon::kAutomatic) != 0;
            const bool automaticAI = definition && (definition->flags & eStuffWeapon::kAutomaticAI) != 0;
            // A weapon that is not automatic (for whoever steers it) is triggered again for every shot.
            if ((!automatic && !automaticAI) || (automaticAI && owner && owner->Chassis().IsManual()))
                weapon->SetReady(false);
            if (place)
                place->EndGunnerStep();
        }
        // A burst lasts until one recovery time after its last shot.
        for (eWeapon* weapon : weapons)
            weapon->CheckBurstEnd();
        // Under direct control an empty current weapon reloads without waiting for the trigger.
        if (eWeapon* current = owner && Actor::IsUnderManualControl(*owner) ? CurrentWeapon() : nullptr)
            if (Weapon::eAmmo* ammo = current->Ammo(); ammo && ammo->NeedsReload())
            {
                const eStuffWeapon* definition = current->Definition();
                if ((definition && (definition->flags & eStuffWeapon::kAutoReload)) ||
                    current->fireMode != eWeapon::FIRE_MANUAL)
                    ammo->Reload(false);
            }
        AmmoOutIndicator();
        if (rebuildLock == -1)
        {
            rebuildLock = 0;
            Rebuild();
        }
        rebuildLock = 0;
    }

    void eWeaponry::AmmoOutIndicator()
    {
        auto* actor = owner;
        if (!actor)
            return;
        static const eTag kWeapon("weapon");
        bool hasAmmunition = false;
        if (Inventory::eBox* box = GetInventoryBox(actor))
            for (const Inventory::eItem* item : box->Items())
                if (item->Stuff() && item->Stuff()->allTags.Contains(kWeapon) && HasAvailableAmmo(actor, *item))
                {
                    hasAmmunition = true;
                    break;
                }
        const Actor::eVitalityExtender* vitality = Actor::Vitality(*actor);
        const bool able = vitality && !(vitality->vitalityFlags & 0x7);
        const bool out = ammoOutEnabled && able && !hasAmmunition;
        const int32_t now = Core::CurrentQuant();
        if (!ammoOutRaised)
        {
            if (out && Actor::IsUserControlled(actor) && actor->tags.Contains(eTag("ammo_out_indicator")))
            {
                if (ammoOutTime != 0 && ammoOutTime <= now && now - ammoOutTime > 1000)
                {
                    actor->RaiseInteraction(eTag("start_ammo_out"));
                    ammoOutRaised = true;
                    ammoOutTime = 0;
                }
                else if (ammoOutTime == 0 || ammoOutTime > now)
                    ammoOutTime = now;
            }
        }
        else if (!out)
        {
            ammoOutRaised = false;
            actor->RaiseInteraction(eTag("stop_ammo_out"));
        }
    }

    void eWeaponry::SetTrigger(bool pressed)
    {
        if (places.empty())
            return;
        eWeapon* weapon = CurrentWeapon();
        manual = pressed ? (manual | MANUAL_TRIGGER) : (manual & ~MANUAL_TRIGGER);
        if (!weapon)
            return;
        Weapon::ePlace* place = weapon->place;
        Entity::ePlacer* placer = Entity::PlacerOf(owner);
        if (!pressed)
        {
            if (placer && place)
                placer->ReleaseCrew(place->gunners);
            weapon->SetReady(false);
            return;
        }
        if (placer && place)
        {
            // The gunner stays at his place while the player fires.
            if (placer->IsGunnerPlaceEmptying(place->gunners))
                placer->SetEmptying(place->gunners, false);
            if (!placer->HasCrew(place->gunners))
                return;
            placer->EngageCrew(place->gunners, 1);
        }
        // The trigger is pulled once the aimer has its bones; until aimers join, at once.
        weapon->SetReady(weapon->CanFire());
    }

    bool eWeaponry::IsInstantAiming() const
    {
        return (manual & MANUAL_AIMING) != 0 && TpcInstantAiming && owner && owner->Chassis().IsThirdPerson();
    }

    void eWeaponry::StopAll()
    {
        for (eWeapon* weapon : weapons)
            weapon->Stop(1);
    }

    void eWeaponry::StopMode(int32_t fireMode)
    {
        for (eWeapon* weapon : weapons)
            if (weapon->fireMode == fireMode)
                weapon->Stop(1);
    }

    void eWeaponry::StopAllAndNotify()
    {
        StopAll();
        if (owner)
            owner->Notify({kNotifyAllStopped, 0, 0});
    }

    void eWeaponry::OnActorDestroyed()
    {
        for (eWeapon* weapon : weapons)
            weapon->Stop(0);
    }

    void eWeaponry::NoteShot(const eWeapon& weapon)
    {
        lastShotTime = Core::CurrentQuant();
        lastShotStuff = weapon.Definition();
    }

    const eStuff* eWeaponry::ThrowableInHand() const
    {
        const eStuff* stuff = GetRightHandStuff(owner);
        return stuff && stuff->allTags.Contains(eTag("throwable")) ? stuff : nullptr;
    }

    void eWeaponry::Sync(eSyncer& syncer) const
    {
        const int32_t level = Entity::SyncLevel();
        if (level < 0 || level == 1)
            return;
        syncer.SyncInt("currentPlace", &currentPlace, kWeaponrySource, 1);
        const uint32_t placeCount = uint32_t(places.size());
        syncer.SyncUInt("static_cast<uint32_t>(places.size())", &placeCount, kWeaponrySource, 2);
        const uint32_t weaponCount = uint32_t(weapons.size());
        syncer.SyncUInt("static_cast<uint32_t>(weapons.size())", &weaponCount, kWeaponrySource, 3);
        syncer.SyncUInt("manual.all", &manual, kWeaponrySource, 4);
        // The actor's movement holds still on it in the next step.
        syncer.SyncBool("stationaryFiring", &stationaryFiring, kWeaponrySource, 5);
        if (level == 0 || level >= 3)
            for (const Weapon::ePlace* place : places)
                place->Sync(syncer);
    }

    bool HasAvailableAmmo(const eGameEntity* entity, const Inventory::eItem& weapon)
    {
        if (weapon.Charge() >= 1)
            return true;
        const eStuff* stuff = weapon.Stuff();
        const Inventory::eBox* box = GetInventoryBox(entity);
        if (!stuff || stuff->fillingTags.empty() || !box)
            return false;
        for (const Inventory::eItem* other : box->Items())
            if (other->Stuff() && other->Amount() > 0 && other->Stuff()->allTags.ContainsAll(stuff->fillingTags))
                return true;
        return false;
    }

    uint64_t WeaponKindsMask(const eGameEntity* entity, const std::vector<eTag>& kinds, bool withAmmo)
    {
        static const eTag kWeapon("weapon");
        const Inventory::eBox* box = GetInventoryBox(entity);
        if (!box)
            return 0;
        uint64_t mask = 0;
        const size_t count = std::min<size_t>(kinds.size(), 64);
        for (const Inventory::eItem* item : box->Items())
        {
            const eStuff* stuff = item->Stuff();
            if (!stuff || !stuff->allTags.Contains(kWeapon) || (withAmmo && !HasAvailableAmmo(entity, *item)))
                continue;
            for (size_t i = 0; i < count; ++i)
                if (stuff->allTags.Contains(kinds[i]))
                    mask |= uint64_t(1) << i;
        }
        return mask;
    }

    bool HasWeaponOfKind(const eGameEntity* entity, const eTag& kind, bool withAmmo)
    {
        static const eTag kWeapon("weapon");
        const Inventory::eBox* box = GetInventoryBox(entity);
        if (!box)
            return false;
        // The first weapon of the kind decides.
        for (const Inventory::eItem* item : box->Items())
        {
            const eStuff* stuff = item->Stuff();
            if (stuff && stuff->allTags.Contains(kWeapon) && stuff->allTags.Contains(kind))
                return !withAmmo || HasAvailableAmmo(entity, *item);
        }
        return false;
    }

    float ReloadProgress(const eWeapon* weapon)
    {
        const Weapon::eAmmo* ammo = weapon ? weapon->Ammo() : nullptr;
        if (!ammo || !ammo->IsBusy() || ammo->deadline == 0)
            return 1.0f;
        const int32_t full = ammo->FullDuration();
        if (full <= 0)
            return 1.0f;
        const float left = float(ammo->deadline - Core::CurrentQuant()) / float(full);
        return std::clamp(1.0f - left, 0.0f, 1.0f);
    }
}
