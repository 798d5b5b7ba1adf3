#include "actor/weapon/weapon.h"

#include <cmath>

#include "actor/actor.h"
#include "actor/locomotion/chassis.h"
#include "actor/weapon/aimer.h"
#include "actor/weapon/ammo.h"
#include "actor/weapon/crew_placer.h"
#include "actor/weapon/shooter.h"
#include "actor/weapon/weapon_place.h"
#include "actor/weapon/weaponry.h"
#include "base/quant_control.h"
#include "base/syncer.h"
#include "core/console_variable.h"
#include "core/report.h"
#include "entity/command/command_encoding.h"
#include "entity/command/entity_command.h"
#include "entity/entity_network.h"
#include "entity/game_entity.h"
#include "scene/difficulty.h"
#include "text/format.h"
#include "l10n/localization_manager.h"

namespace WeaponDetail
{
    Core::eConsoleInt g_autoLockTarget("g_autoLockTarget", 0);
    constexpr const char* kWeaponObjectSource = "eWeapon";
    constexpr float kSpreadEpsilon = 1e-5f;
    constexpr size_t kMaxSlots = 64;

    class eWeaponTargetCommand : public Entity::eEntityCommand<eActor, Actor::kWeaponTargetCommand>
    {
    public:
        std::string placeName;
        bool throwing = false;
        bool hasTarget = false;
        eTarget target;
        uint8_t kind = 0;
        uint8_t mode = 0;
        int32_t limit = 0;
        bool lookAt = false;
        GenericVec3 lookAtPoint{};
        uint8_t stopMode = 0;

    protected:
        void WriteFields(IO::eStream& stream) const override
        {
            Entity::WriteText(stream, placeName);
            Entity::WriteBool(stream, throwing);
            Entity::WriteBool(stream, hasTarget);
            if (!hasTarget)
            {
                stream.WriteValue(stopMode);
                return;
            }
            target.WriteTo(stream);
            stream.WriteValue(kind);
            stream.WriteValue(mode);
            stream.WriteValue(limit);
            Entity::WriteBool(stream, lookAt);
            if (lookAt)
                Entity::WriteVec3(stream, lookAtPoint);
        }
        bool ReadFields(IO::eStream& stream) override
        {
            if (!Entity::ReadText(stream, placeName, 256) || !Entity::ReadBool(stream, throwing) ||
                !Entity::ReadBool(stream, hasTarget))
                return false;
            if (!hasTarget)
                return Entity::ReadPlain(stream, stopMode) && stopMode <= 2;
            if (!target.ReadFrom(stream) || !Entity::ReadPlain(stream, kind) || !Entity::ReadPlain(stream, mode) ||
                !Entity::ReadPlain(stream, limit) || !Entity::ReadBool(stream, lookAt))
                return false;
            if (lookAt && !Entity::ReadVec3(stream, lookAtPoint))
                return false;
            if (lookAt && !(std::isfinite(lookAtPoint.x) && std::isfinite(lookAtPoint.y) && std::isfinite(lookAtPoint.z)))
                return false;
            return kind <= Actor::eWeapon::KIND_UNTIL_STOPPED && mode <= Actor::eWeapon::FIRE_ORDERED;
        }
        bool ExecuteOn(eActor& actor) override
        {
            Actor::eWeaponry& weaponry = actor.Weaponry();
            Actor::eWeapon* weapon = nullptr;
            if (throwing)
                weapon = weaponry.ThrowWeapon();
            else if (Actor::Weapon::ePlace* place = weaponry.FindPlace(eTag(placeName)))
                weapon = place->weapon;
            if (!weapon)
                return true;
            if (!hasTarget)
                weapon->Stop(stopMode);
            else if (mode == Actor::eWeapon::FIRE_MANUAL)
                weapon->AimManual(target, lookAt ? &lookAtPoint : nullptr, false);
            else
                weapon->SetTarget(target, kind, mode, limit);
            return true;
        }
    };

    KV_ENTITY_COMMAND(eWeaponTargetCommand);
}

namespace Actor
{
    eWeapon::eWeapon(Weapon::ePlace* place) : place(place)
    {
        if (place)
            name = place->name;
    }

    eWeapon::~eWeapon()
    {
        EndBurst();
        burstEnd = 0;
        ReleaseSlot();
        if (params)
            params->Release();
        params = nullptr;
        delete aimer;
        delete shooter;
        if (ammo && !ammo->IsShared())
            delete ammo;
        aimer = nullptr;
        shooter = nullptr;
        ammo = nullptr;
        SetItem(nullptr, false);
    }

    void eWeapon::SetItem(Inventory::eItem* newItem, bool owns)
    {
        if (item && OwnsItem() && item != newItem)
        {
            item->SetHolderLink(nullptr);
            item->DeleteEntity();
            delete item;
        }
        item = newItem;
        flags = (newItem && owns) ? uint16_t(flags | OWNS_ITEM) : uint16_t(flags & ~OWNS_ITEM);
        if (!newItem)
            return;
        const eStuffWeapon* definition = GetStuffWeapon(newItem->Stuff());
        if (!definition)
        {
            // Items come from saves and mods too: a wrong one is refused, not the end of the game.
            WarningString(eReportPlace{WeaponDetail::kWeaponObjectSource, 0},
                        eFormat("Attempting to create Weapon from non-weapon Stuff \"%1%\". Item: \"%2%\"")
                            .Arg(newItem->Stuff() ? newItem->Stuff()->IdentityTags().ToString(' ') : std::string())
                            .Arg(newItem->Describe())
                            .Text());
            stuff = nullptr;
            return;
        }
        const bool stuffChanged = definition != stuff;
        stuff = definition;
        if (stuffChanged || !aimer)
        {
            delete aimer;
            aimer = Weapon::CreateAimer(this, AimerKind());
            delete shooter;
            shooter = Weapon::CreateShooter(*this);
        }
        if (!params && stuff->params)
        {
            params = stuff->params;
            params->AddRef();
        }
        if (!ammo)
            ammo = Weapon::eAmmo::Create(this, stuff->type);
        if (OwnsItem())
            item->MoveToHolder(this);
        if (actor)
            BindAimer();
    }

    void eWeapon::OnItemTaken(Inventory::eItem& taken)
    {
        EndBurst();
        taken.SetHolderLink(nullptr);
        item = nullptr;
        flags &= ~OWNS_ITEM;
        if (place)
            place->RemoveWeapon(&taken);
    }

    void eWeapon::OnItemHeld(Inventory::eItem& held, bool in)
    {
        if (in)
            return;
        EndBurst();
        Stop(1);
        if (&held == item)
        {
            item = nullptr;
            flags &= ~OWNS_ITEM;
        }
    }

    void eWeapon::CopyFrom(const eWeapon& other)
    {
        if (other.item)
        {
            auto* copy = new Inventory::eItem(other.item->StuffObject());
            copy->SetCharge(other.item->Charge());
            SetItem(copy, true);
        }
        if (other.ownParams && other.params)
        {
            if (params)
                params->Release();
            params = other.params->Clone();
            ownParams = true;
        }
    }

    void eWeapon::SetAmmoKind(const eTag& kind)
    {
        if (!ammo)
            ammo = Weapon::eAmmo::Create(this, kind);
    }

    void eWeapon::BindActor(eActor* owner)
    {
        actor = owner;
        if (aimer)
            aimer->Prepare();
    }

    void eWeapon::BindAimer()
    {
        if (aimer && actor)
            aimer->BindBones();
    }

    bool eWeapon::CanFire() const
    {
        if (!stuff || !place || !place->IsEnabled())
            return false;
        if (Entity::ePlacer* placer = Entity::PlacerOf(actor); placer && placer->IsGunnerPlaceEmptying(place->gunners))
            return false;
        return aimer && aimer->HasBones();
    }

    bool eWeapon::IsReady() const { return !ammo || (!ammo->IsBusy() && ammo->deadline == 0); }

    bool eWeapon::IsEngaged() const { return CanFire() && target.IsSet(); }

    bool eWeapon::IsThrowing() const { return stuff && stuff->type == eTag("weapon_throwing"); }

    const eStuffWeapon::eStuffWeaponParams& eWeapon::AmmoParams() const
    {
        static const eStuffWeapon::eStuffWeaponParams kNone;
        const eStuffWeapon::eParamsByAmmo* set = params ? params : (stuff ? stuff->params : nullptr);
        if (!set)
            return kNone;
        const eStuff* loaded = ammo ? ammo->LoadedStuff() : nullptr;
        static const eTags kNoTags;
        return eStuffWeapon::ParamsByAmmo(*set, loaded ? loaded->allTags : kNoTags);
    }

    float eWeapon::Range() const
    {
        if (IsThrowing())
            if (const eStuff* loaded = ammo ? ammo->LoadedStuff() : nullptr; loaded && loaded->throwable)
                return eStuffWeapon::RangeFor(*stuff, loaded);
        return AmmoParams().aimRange;
    }

    float eWeapon::RangeTo(const eGameEntity* entity) const { return Range() + (entity ? entity->Radius() : 0.0f); }

    void eWeapon::UseOwnParams(bool own)
    {
        if (!stuff || !stuff->params)
            return;
        if (own && !ownParams)
        {
            if (params)
                params->Release();
            params = stuff->params->Clone();
            ownParams = true;
        }
        else if (!own && ownParams)
        {
            if (params)
                params->Release();
            params = stuff->params;
            params->AddRef();
            ownParams = false;
        }
    }

    bool eWeapon::HasOwnParams() const { return ownParams; }

    std::string eWeapon::DisplayText() const
    {
        eStuff* loaded = ammo ? ammo->LoadedStuff() : nullptr;
        if (IsThrowing() && OwnsItem())
        {
            if (loaded)
                return loaded->DisplayText();
        }
        else if (stuff)
            return const_cast<eStuffWeapon*>(stuff)->DisplayText();
        return LocalizeUtf8("desc/stuff/empty");
    }

    eTag eWeapon::AimerKind() const
    {
        if (!stuff)
            return eTag("weapon_bullet");
        static const eTag kBullet("weapon_bullet"), kFlame("weapon_flame"), kSniper("sniper"), kPrepare("prepare");
        if (stuff->type != kBullet && stuff->type != kFlame)
            return stuff->type;
        if (stuff->allTags.Contains(kSniper))
            return kSniper;
        if (stuff->allTags.Contains(kPrepare))
            return kPrepare;
        return kBullet;
    }

    void eWeapon::CheckAimerKind(const eTag& kind)
    {
        const eTag wanted = kind.IsEmpty() ? AimerKind() : kind;
        if (aimer && aimer->Name() == wanted)
            return;
        const int32_t keptMode = fireMode;
        const int32_t keptKind = targetKind;
        eTarget kept;
        kept.Assign(target);
        Stop(1);
        delete aimer;
        aimer = Weapon::CreateAimer(this, wanted);
        aimer->Prepare();
        if (actor)
            aimer->BindBones();
        fireMode = keptMode;
        target.Assign(kept);
        targetKind = keptKind;
    }

    int32_t eWeapon::AimerState() const { return aimer ? aimer->state : 0; }

    void eWeapon::SetAimerState(int32_t state)
    {
        if (aimer)
            aimer->state = state;
    }

    int32_t eWeapon::ShotsFor(int32_t kind)
    {
        auto burst = [this](int32_t which) {
            const eValueSpread pair = stuff->BurstLength(which);
            // One draw only when the burst has a spread, so that fixed bursts leave the series alone.
            const float drawn = std::fabs(pair.spread) < WeaponDetail::kSpreadEpsilon ? pair.value : pair.Draw();
            return drawn + 0.5f;
        };
        switch (kind)
        {
        case KIND_SINGLE: return 1;
        case KIND_SHORT_BURST: return int32_t(burst(0));
        case KIND_LONG_BURST: return int32_t(burst(1));
        case KIND_BY_DISTANCE:
        {
            const GenericVec3 muzzle = aimer ? aimer->MuzzlePosition() : GenericVec3{};
            const GenericVec3 at = target.Position();
            const float dx = at.x - muzzle.x, dy = at.y - muzzle.y, dz = at.z - muzzle.z;
            const float d2 = dx * dx + dy * dy + dz * dz;
            const float range = Range();
            const float nearRange = stuff->RangeKoef() * range;
            if (d2 <= nearRange * nearRange)
                return int32_t(burst(1));
            if (d2 <= range * range)
                return int32_t(burst(0));
            return 1;
        }
        default: return 0;
        }
    }

    void eWeapon::SetTarget(const eTarget& newTarget, int32_t kind, int32_t mode, int32_t limit)
    {
        if (!CanFire())
            return;
        if (!newTarget.IsSet())
        {
            Stop(1);
            return;
        }
        fireMode = mode;
        flags &= ~LIMIT_REACHED;
        targetKind = kind;
        if (limit >= 0)
            shotLimit = limit;
        else if (kind == KIND_UNTIL_STOPPED)
            shotLimit = 0;
        else
        {
            // The distance of a by-distance burst is measured to the new target.
            eTarget previous;
            previous.Assign(target);
            target.Assign(newTarget);
            int32_t n = ShotsFor(kind);
            target.Assign(previous);
            int32_t added = 1;
            if (stuff->flags & (eStuffWeapon::kAutomatic | eStuffWeapon::kAutomaticAI))
            {
                float shots = float(n);
                if (actor)
                    actor->ApplyModifiers(Scene::DF_BURST, shots);
                added = std::isfinite(shots) ? int32_t(std::fmax(shots, 1.0f)) : 1;
            }
            shotLimit = (shooter ? shooter->shots : 0) + added;
        }
        Engage(newTarget, nullptr, false);
    }

    void eWeapon::AimManual(const eTarget& newTarget, const GenericVec3* point, bool force)
    {
        if (!newTarget.IsSet())
        {
            Stop(1);
            return;
        }
        if (int32_t(WeaponDetail::g_autoLockTarget) != 0 && shooter && shooter->busy)
            return;
        fireMode = FIRE_MANUAL;
        targetKind = KIND_UNSPECIFIED;
        shotLimit = 0;
        Engage(newTarget, point, force);
    }

    void eWeapon::Engage(const eTarget& newTarget, const GenericVec3* point, bool force)
    {
        if (!stuff)
            return;
        const bool wasEngaged = IsEngaged();
        Stop(0);
        target.Assign(newTarget);
        if (point)
        {
            lookAtPoint = *point;
            lookAt = true;
        }
        if (actor && engagementSlot < 0)
        {
            uint64_t& slots = actor->Weaponry().engagedSlots;
            size_t slot = 0;
            while (slot < WeaponDetail::kMaxSlots && (slots >> slot) & 1u)
                ++slot;
            if (slot < WeaponDetail::kMaxSlots)
            {
                slots |= uint64_t(1) << slot;
                engagementSlot = int32_t(slot);
            }
        }
        if (aimer)
            aimer->HoldChain();
        if (actor && wasEngaged != IsEngaged())
            actor->Notify({kNotifyEngagedChanged, 0, 0});
        if ((force || fireMode != FIRE_MANUAL) && Entity::IsServerProcessMaster())
            SendTarget(-1);
    }

    void eWeapon::ReleaseSlot()
    {
        if (engagementSlot >= 0 && actor)
            actor->Weaponry().engagedSlots &= ~(uint64_t(1) << engagementSlot);
        engagementSlot = -1;
    }

    void eWeapon::Stop(int32_t mode)
    {
        if (!stuff)
            return;
        ReleaseSlot();
        if (target.IsSet())
            target.Detach();
        lookAt = false;
        aimPoint = {};
        if (manualTarget.IsSet())
            manualTarget.Detach();
        manualLookAt = false;
        manualAimPoint = {};
        if (aimer)
            aimer->Reset(mode);
        if (mode == 0)
            return;
        // A full stop forgets the target altogether: a detached target would still aim at its point.
        target.Reset();
        manualTarget.Reset();
        fireMode = FIRE_NONE;
        targetKind = KIND_UNSPECIFIED;
        shotLimit = 0;
        flags &= ~(READY | FREE_SHOTS | AIM_SWAY);
        if (shooter)
        {
            shooter->Firing(false);
            shooter->blocked = false;
        }
        if (actor)
            actor->Notify({kNotifyEngagedChanged, 0, 0});
        if (Entity::IsServerProcessMaster())
            SendTarget(mode);
    }

    void eWeapon::SetManualTarget(const eTarget& newTarget, const GenericVec3* point)
    {
        manualTarget.Assign(newTarget);
        manualLookAt = point != nullptr;
        if (point)
            manualLookAtPoint = *point;
    }

    void eWeapon::StartBurst()
    {
        eGameEntity* model = item ? item->Entity() : nullptr;
        if (!model)
            return;
        flags |= BURSTING;
        const int32_t now = Core::CurrentQuant();
        const int32_t recovery = Core::SecondsToQuants(AmmoParams().recoveryTime);
        if (burstEnd != 0 && burstEnd + Core::QuantControl().Step() >= now)
        {
            burstEnd = now + recovery;
            return;
        }
        burstEnd = now + recovery;
        model->RaiseInteraction(eTag("start_burst"));
    }

    void eWeapon::EndBurst()
    {
        eGameEntity* model = item ? item->Entity() : nullptr;
        if (!model || burstEnd == 0)
            return;
        flags &= ~BURSTING;
        model->RaiseInteraction(eTag("end_burst"));
        burstEnd = 0;
    }

    void eWeapon::CheckBurstEnd()
    {
        if (burstEnd != 0 && Core::CurrentQuant() >= burstEnd)
            EndBurst();
    }

    void eWeapon::Quant()
    {
        if (!stuff)
            return;
        if (!target.IsSet() && engagementSlot >= 0)
            Stop(1);
        if (ammo && !ammo->HasNoAmmoSystem())
        {
            const bool direct = place && place->IsEnabled() && actor && actor->Chassis().IsManual();
            if (!(flags & BURST_CUT) && shooter && shooter->IsBursting() && !direct)
            {
                flags |= BURST_CUT;
                shooter->StopBurst();
            }
            else if (flags & BURST_CUT)
            {
                Entity::ePlacer* placer = Entity::PlacerOf(actor);
                if (CanFire() && (!placer || !place || placer->HasCrew(place->chargers)))
                {
                    flags &= ~BURST_CUT;
                    ammo->Reload(false);
                }
            }
            ammo->Quant();
        }
        if (shotLimit != 0 && shooter && shooter->shots >= shotLimit)
        {
            Stop(1);
            flags |= LIMIT_REACHED;
            shotLimit = 0;
        }
    }

    void eWeapon::SendTarget(int32_t stopMode) const
    {
        if (!actor)
            return;
        WeaponDetail::eWeaponTargetCommand command;
        command.SetTarget(actor);
        command.placeName = place ? place->name.ToString() : std::string();
        command.throwing = IsThrowing();
        command.hasTarget = stopMode < 0;
        if (stopMode >= 0)
            command.stopMode = uint8_t(stopMode);
        else
        {
            command.target.Assign(target);
            command.kind = uint8_t(targetKind);
            command.mode = uint8_t(fireMode);
            command.limit = shotLimit;
            command.lookAt = lookAt;
            command.lookAtPoint = lookAtPoint;
        }
        command.Send();
    }

    void eWeapon::Sync(eSyncer& syncer) const
    {
        syncer.SyncUInt16("state", &flags, WeaponDetail::kWeaponObjectSource, 1);
        target.Sync(syncer);
        if (lookAt)
        {
            const float point[3] = {lookAtPoint.x, lookAtPoint.y, lookAtPoint.z};
            syncer.SyncVector("target_synced.look_at_target", point, WeaponDetail::kWeaponObjectSource, 2);
        }
        if (ammo && !ammo->IsShared())
            ammo->Sync(syncer);
    }
}
