#include "actor/weapon/ammo.h"

#include <algorithm>
#include <cmath>

#include "actor/actor.h"
#include "actor/fsm/fsm.h"
#include "actor/human_abilities.h"
#include "actor/item/inventory_box.h"
#include "actor/item/inventory_item.h"
#include "actor/item/inventory_location.h"
#include "actor/item/inventory_manager.h"
#include "actor/item/stuff.h"
#include "actor/actor_parts.h"
#include "actor/weapon/crew_placer.h"
#include "actor/weapon/weapon.h"
#include "actor/weapon/weapon_place.h"
#include "actor/weapon/weapon_stuff.h"
#include "base/quant_control.h"
#include "base/syncer.h"
#include "core/report.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/command/command_encoding.h"
#include "entity/command/entity_command.h"
#include "entity/entity_network.h"
#include "entity/game_entity.h"
#include "entity/skeleton.h"
#include "text/tag.h"

namespace AmmoDetail
{
    constexpr const char* kAmmoSource = "eAmmo";
    constexpr int32_t kNotifyAmmoChanged = 28;
    constexpr int32_t kNotifyReloadStarted = 39;
    constexpr uint16_t kAmmoLoadCommand = 15;
    // Longer than any reload or recovery a definition asks for: a saved value beyond it is damage.
    constexpr float kMaxSavedSeconds = 3600.0f;

    class eAmmoLoadCommand : public Entity::eEntityCommand<eActor, kAmmoLoadCommand>
    {
    public:
        uint8_t mode = 0;
        std::string placeName;
        eTags stuffTags;
        int32_t amount = 0;
        int32_t charge = 0;
        bool toItem = false;

    protected:
        void WriteFields(IO::eStream& stream) const override
        {
            stream.WriteValue(mode);
            Entity::WriteText(stream, placeName);
            if (mode == Actor::Weapon::eAmmo::CMD_LOAD_STUFF)
            {
                Entity::WriteTagSet(stream, stuffTags);
                return;
            }
            stream.WriteValue(amount);
            stream.WriteValue(charge);
            Entity::WriteBool(stream, toItem);
        }
        bool ReadFields(IO::eStream& stream) override
        {
            if (!Entity::ReadPlain(stream, mode) || mode > Actor::Weapon::eAmmo::CMD_FINISH_UNLOAD ||
                !Entity::ReadText(stream, placeName, 256))
                return false;
            if (mode == Actor::Weapon::eAmmo::CMD_LOAD_STUFF)
                return Entity::ReadTagSet(stream, stuffTags);
            return Entity::ReadPlain(stream, amount) && Entity::ReadPlain(stream, charge) && Entity::ReadBool(stream, toItem);
        }
        bool ExecuteOn(eActor& actor) override
        {
            return Actor::Weapon::ExecuteAmmoCommand(actor, mode, eTag(placeName), amount, charge, toItem,
                                                     mode == Actor::Weapon::eAmmo::CMD_LOAD_STUFF ? &stuffTags : nullptr);
        }
    };

    KV_ENTITY_COMMAND(eAmmoLoadCommand);

    bool IsOrdinaryClient() { return Entity::IsServerProcessClient(); }
}

namespace Actor::Weapon
{
    eAmmo::~eAmmo() = default;

    eBulletAmmo::~eBulletAmmo() { SetItemLock(false); }

    eAmmo* eAmmo::NoAmmo()
    {
        static eAmmo* shared = new eAmmo(nullptr);
        return shared;
    }

    eAmmo* eAmmo::Create(eWeapon* weapon, const eTag& kind)
    {
        static const eTag kFlame("weapon_flame"), kThrowing("weapon_throwing");
        const eStuffWeapon* stuff = weapon ? weapon->Definition() : nullptr;
        if (kind != kFlame && kind != kThrowing && (!stuff || stuff->fillingTags.empty()))
            return NoAmmo();
        if (kind == kFlame)
            return new eFlamethrowerAmmo(weapon);
        return new eBulletAmmo(weapon);
    }

    Inventory::eItem* eAmmo::Item() const { return weapon ? weapon->Item() : nullptr; }

    const eStuffWeapon* eAmmo::Definition() const { return weapon ? weapon->Definition() : nullptr; }

    eActor* eAmmo::Actor() const { return weapon ? weapon->Actor() : nullptr; }

    bool eAmmo::IsReloadable() const
    {
        const eStuffWeapon* stuff = Definition();
        return weapon && stuff && !weapon->IsThrowing() && !(stuff->flags & eStuffWeapon::kAmmoLocked);
    }

    bool eAmmo::HasNoAmmoSystem() const
    {
        if (!weapon || !Definition())
            return true;
        const Inventory::eItem* item = Item();
        const eStuff* filling = item ? item->StuffObject().filling : nullptr;
        return filling && filling->allTags.Contains(eTag("dummy"));
    }

    eStuff* eAmmo::LoadedStuff() const
    {
        const Inventory::eItem* item = Item();
        return HasNoAmmoSystem() || !item ? nullptr : item->StuffObject().filling;
    }

    eStuff* eAmmo::LoadedStuffUnlessUnloading() const { return IsUnloading() ? nullptr : LoadedStuff(); }

    int32_t eAmmo::FillingAmount() const
    {
        const Inventory::eItem* item = Item();
        return item ? item->StuffObject().fillingAmount : 0;
    }

    int32_t eAmmo::Charge() const
    {
        const Inventory::eItem* item = Item();
        return item ? item->Charge() : 0;
    }

    bool eAmmo::NeedsReload() const { return HasNoAmmoSystem() || (Charge() == 0 && !IsLoading()); }

    int32_t eAmmo::LoadSize() const
    {
        const eStuffWeapon* stuff = Definition();
        return stuff ? stuff->fillingSize : 0;
    }

    int32_t eAmmo::Capacity() const
    {
        const eStuffWeapon* stuff = Definition();
        return stuff ? stuff->fillingLimit : 0;
    }

    bool eAmmo::CanReload() const
    {
        if (!IsReloadable())
            return false;
        return !(Charge() >= LoadSize() && LoadSize() < Capacity());
    }

    int32_t eAmmo::FullDuration() const
    {
        const eStuffWeapon* stuff = Definition();
        if (deadline == 0 || !stuff || !stuff->params || !stuff->params->defaults)
            return 0;
        const eStuffWeapon::eStuffWeaponParams& set = *stuff->params->defaults;
        return Core::SecondsToQuants(IsBusy() ? set.rechargeTime : set.recoveryTime);
    }

    bool eAmmo::EngageCrew()
    {
        if (flags & CREW_ENGAGED)
            return true;
        Entity::ePlacer* placer = Entity::PlacerOf(Actor());
        // An actor without crew rules works its weapons itself.
        if (!placer || !weapon->place)
        {
            flags |= CREW_ENGAGED;
            return true;
        }
        if (!placer->EngageCrew(weapon->place->chargers, 0))
            return false;
        flags |= CREW_ENGAGED;
        return true;
    }

    void eAmmo::ReleaseCrew()
    {
        flags &= ~CREW_ENGAGED;
        if (Entity::ePlacer* placer = Entity::PlacerOf(Actor()); placer && weapon && weapon->place)
            placer->ReleaseCrew(weapon->place->chargers);
    }

    void eAmmo::StartTimer()
    {
        eActor* actor = Actor();
        if (actor)
            actor->Notify({AmmoDetail::kNotifyReloadStarted, 0, 0});
        flags &= ~(UNLOAD_STATE_REACHED | RELOAD_STATE_REACHED);
        float seconds = weapon->AmmoParams().rechargeTime;
        float bonus = 0.0f;
        if (actor && actor->IsHuman() && Human::ApplyAbility(*actor, eTag("reload"), bonus) && std::isfinite(bonus))
            seconds -= bonus * seconds;
        deadline = Core::CurrentQuant() + Core::SecondsToQuants(seconds);
        SetItemLock(true);
        if (actor)
            actor->Notify({AmmoDetail::kNotifyAmmoChanged, 0, 0});
    }

    void eAmmo::SendCommand(uint8_t mode, int32_t amount, int32_t charge, bool toItem, const eStuff* stuff) const
    {
        eActor* actor = Actor();
        if (!actor || !Entity::IsServerProcessMaster())
            return;
        AmmoDetail::eAmmoLoadCommand command;
        command.SetTarget(actor);
        command.mode = mode;
        command.placeName = weapon->place ? weapon->place->name.ToString() : std::string();
        if (stuff)
            command.stuffTags = stuff->IdentityTags();
        command.amount = amount;
        command.charge = charge;
        command.toItem = toItem;
        command.Send();
    }

    void eAmmo::Reload(bool force)
    {
        if (!weapon)
            return;
        if (!force)
        {
            if (AmmoDetail::IsOrdinaryClient())
                return;
            if (!CanReload() || IsBusy() || Charge() == LoadSize())
                return;
            eActor* actor = Actor();
            if (actor && Actor::IsUserControlled(actor))
            {
                const bool squad = actor->IsHuman();
                const eStuff* loaded = LoadedStuff();
                if (loaded && CollectAmmo(actor, loaded->IdentityTags(), false, squad).total > 0)
                {
                    // Rounds of the loaded kind are at hand: load them below.
                }
                else
                {
                    const eSupplies other = CollectAmmo(actor, Definition()->fillingTags, false, squad);
                    if (other.total > 0 && !other.supplies.empty() && Charge() < 1)
                    {
                        eStuff* found = other.supplies.front().container ? other.supplies.front().item->StuffObject().filling
                                                                         : other.supplies.front().item->Stuff();
                        LoadStuff(found, false);
                    }
                    return;
                }
            }
        }
        if (EngageCrew())
        {
            StartTimer();
            flags |= LOADING;
            if (!force)
                SendCommand(CMD_RELOAD, 0, 0, false, nullptr);
        }
        if (!IsLoading())
            ReleaseCrew();
    }

    void eAmmo::LoadStuff(eStuff* stuff, bool force)
    {
        if (!weapon || !Item())
            return;
        if (!force)
        {
            if (AmmoDetail::IsOrdinaryClient() || !CanReload())
                return;
            if (IsUnloading())
                FinishUnload(0, false, false);
            if (IsLoading())
                FinishLoad(0, 0, false);
            if (!Unload(false))
                return;
            if (!NeedsReload())
                FinishUnload(0, false, false);
        }
        if (!EngageCrew())
            return;
        Item()->SetFilling(stuff, Item()->StuffObject().fillingAmount);
        StartTimer();
        flags |= LOADING;
        if (!force)
            SendCommand(CMD_LOAD_STUFF, 0, 0, false, stuff);
    }

    bool eAmmo::Unload(bool force)
    {
        if (!weapon)
            return false;
        if (!force)
        {
            if (AmmoDetail::IsOrdinaryClient() || !CanReload() || IsBusy())
                return false;
            if (HasNoAmmoSystem() || (Charge() == 0 && !IsLoading()))
            {
                if (eActor* actor = Actor())
                    actor->Notify({AmmoDetail::kNotifyAmmoChanged, 0, 0});
                return true;
            }
        }
        if (!EngageCrew())
        {
            ReleaseCrew();
            return false;
        }
        flags |= UNLOADING;
        StartTimer();
        if (!force)
            SendCommand(CMD_UNLOAD, 0, 0, false, nullptr);
        return true;
    }

    eStuff* eAmmo::NextAmmoStuff() const
    {
        const eStuffWeapon* stuff = Definition();
        if (!stuff || stuff->fillingSize < stuff->fillingLimit || !Actor())
            return nullptr;
        const eSupplies found = CollectAmmo(Actor(), stuff->fillingTags, true, true);
        std::vector<eStuff*> kinds;
        for (const eSupply& supply : found.supplies)
        {
            eStuff* kind = supply.container ? supply.item->StuffObject().filling : supply.item->Stuff();
            if (kind && std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
                kinds.push_back(kind);
        }
        const eStuff* loaded = LoadedStuff();
        if (kinds.size() == 1)
            return kinds.front() == loaded ? nullptr : kinds.front();
        const auto it = std::find(kinds.begin(), kinds.end(), loaded);
        if (it == kinds.end())
            return nullptr;
        return std::next(it) == kinds.end() ? kinds.front() : *std::next(it);
    }

    void eAmmo::SwitchAmmo()
    {
        if (!CanReload())
            return;
        if (eStuff* next = NextAmmoStuff())
            LoadStuff(next, false);
    }

    bool eAmmo::StateReached(const eTag& state, uint16_t reachedFlag)
    {
        if (flags & reachedFlag)
            return true;
        eActor* actor = Actor();
        Actor::eFsm* fsm = actor ? actor->Fsm() : nullptr;
        // Without a state machine there is no animation to wait for.
        const bool reached = !fsm || !actor->HasRealFsm() || state.IsEmpty() || fsm->Request(1, state, "eAmmo::Quant", 2, "none");
        if (reached)
            flags |= reachedFlag;
        return reached;
    }

    void eAmmo::Quant()
    {
        if (!weapon)
            return;
        if (flags & REFRESH_VIEW)
        {
            flags &= ~REFRESH_VIEW;
            RefreshView();
        }
        if (flags & RELOAD_NEXT_STEP)
        {
            const int32_t kept = deadline;
            Reload(false);
            deadline = kept;
            flags &= ~RELOAD_NEXT_STEP;
        }
        const int32_t now = Core::CurrentQuant();
        const eStuffWeapon* stuff = Definition();
        if (IsUnloading())
        {
            if (!StateReached(stuff ? stuff->unloadState : eTag(), UNLOAD_STATE_REACHED) || now < deadline)
                return;
            FinishUnload(0, false, false);
            return;
        }
        if (IsLoading())
        {
            if (!StateReached(stuff ? stuff->reloadState : eTag(), RELOAD_STATE_REACHED) || now < deadline)
                return;
            FinishLoad(0, 0, false);
            return;
        }
        if (deadline != 0 && now >= deadline)
        {
            deadline = 0;
            ReleaseCrew();
            if (eActor* actor = Actor())
                actor->Notify({AmmoDetail::kNotifyAmmoChanged, 0, 0});
        }
    }

    void eAmmo::OnShot()
    {
        Inventory::eItem* item = Item();
        if (HasNoAmmoSystem() || !item || (Charge() == 0 && !IsLoading()))
        {
            flags &= ~(BY_PLAYER | KEEP_BY_PLAYER);
            return;
        }
        if (!(flags & KEEP_BY_PLAYER))
            flags &= ~BY_PLAYER;
        const bool consume = !(weapon->flags & eWeapon::FREE_SHOTS);
        if (consume)
            item->SetCharge(item->Charge() - 1);
        const eStuffWeapon* stuff = Definition();
        const bool automatic = stuff && (stuff->flags & (eStuffWeapon::kAutomatic | eStuffWeapon::kAutomaticAI));
        if (item->Charge() > 0 && (consume || automatic))
            deadline = Core::CurrentQuant() + Core::SecondsToQuants(weapon->AmmoParams().recoveryTime);
        if (eActor* actor = Actor())
            actor->Notify({AmmoDetail::kNotifyAmmoChanged, 0, 0});
    }

    void eAmmo::RefreshView()
    {
        // The magazine's look follows the filling bones of the item's model.
        Inventory::eItem* item = Item();
        if (HasNoAmmoSystem() || !item || !item->StuffObject().filling)
            return;
        eGameEntity* model = item->Entity();
        if (model && model->skeleton)
            ShowFillingBones(model->skeleton, item->StuffObject(), 0);
    }

    void eAmmo::FinishNow(bool forced)
    {
        if (IsUnloading())
            FinishUnload(0, false, forced);
        else if (IsLoading())
            FinishLoad(0, 0, forced);
    }

    void eAmmo::FinishUnload(int32_t amount, bool toItem, bool forced)
    {
        if (!weapon)
            return;
        if (!forced && AmmoDetail::IsOrdinaryClient())
            return;
        Inventory::eItem* item = Item();
        eActor* actor = Actor();
        eStuff* loaded = item ? item->StuffObject().filling : nullptr;
        if (item && actor && Actor::IsUserControlled(actor))
        {
            const bool reserve = forced ? !toItem : LoadSize() < Capacity();
            if (reserve)
            {
                // The rounds go back into the weapon's reserve, never beyond what it can hold.
                if (!forced)
                    amount = std::min(item->StuffObject().fillingAmount + item->Charge(), std::max(item->Stuff()->fillingLimit, 0));
                item->SetFillingAmount(std::max(amount, 0));
                toItem = false;
            }
            else
            {
                if (!forced)
                    amount = item->Charge();
                if (loaded && amount > 0)
                    Inventory::eLocation::OfEntity(actor).PutItem(new Inventory::eItem(eStuffObject(loaded, amount)));
                toItem = true;
            }
        }
        else
        {
            amount = 0;
            toItem = false;
        }
        if (!forced)
            SendCommand(CMD_FINISH_UNLOAD, amount, 0, toItem, nullptr);
        if (item)
            item->SetCharge(0);
        flags &= ~UNLOADING;
        SetItemLock(false);
        if (item && item->StuffObject().filling)
            RefreshView();
        if (actor)
            actor->Notify({AmmoDetail::kNotifyAmmoChanged, 0, 0});
    }

    void eAmmo::FinishLoad(int32_t amount, int32_t newCharge, bool forced)
    {
        if (!weapon)
            return;
        if (!forced && AmmoDetail::IsOrdinaryClient())
            return;
        flags &= ~LOADING;
        SetItemLock(false);
        Inventory::eItem* item = Item();
        eActor* actor = Actor();
        if (!forced && item)
        {
            const int32_t needed = std::max(LoadSize() - item->Charge(), 0);
            int32_t taken = needed;
            const eStuff* loaded = item->StuffObject().filling;
            if (actor && Actor::IsUserControlled(actor))
            {
                taken = 0;
                if (loaded && needed > 0)
                {
                    const eSupplies found = CollectAmmo(actor, loaded->IdentityTags(), true, true);
                    for (const eSupply& supply : found.supplies)
                    {
                        const int32_t want = needed - taken;
                        if (want <= 0)
                            break;
                        if (supply.container)
                        {
                            const int32_t take = std::min(want, supply.item->StuffObject().fillingAmount);
                            supply.item->SetFillingAmount(supply.item->StuffObject().fillingAmount - take);
                            taken += take;
                        }
                        else
                        {
                            const int32_t take = std::min(want, supply.item->Amount());
                            Inventory::eItem* part = supply.item->Split(take);
                            if (part)
                            {
                                part->DeleteEntity();
                                delete part;
                            }
                            taken += take;
                        }
                    }
                }
            }
            item->SetCharge(item->Charge() + taken);
            SendCommand(CMD_FINISH_LOAD, taken, item->Charge(), false, nullptr);
        }
        else if (item)
            item->SetCharge(std::max(newCharge, 0));
        RefreshView();
        if (actor)
            actor->Notify({AmmoDetail::kNotifyAmmoChanged, 0, 0});
    }

    void eAmmo::SetItemLock(bool on)
    {
        if (bool(flags & ITEM_LOCKED) == on)
            return;
        flags = on ? uint16_t(flags | ITEM_LOCKED) : uint16_t(flags & ~ITEM_LOCKED);
        if (Inventory::eItem* item = Item())
            item->Reserve(eSharedObject::eOwner::Of(this), on);
    }

    void eAmmo::ReadState(eSDLReader& reader)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const std::string entry = reader.ReadIdentifier();
            if (entry == "recovering")
            {
                const float seconds = ReadFiniteNumber(reader, AmmoDetail::kAmmoSource);
                if (seconds < 0.0f || seconds > AmmoDetail::kMaxSavedSeconds)
                    reader.ReportError(AmmoDetail::kAmmoSource, 0, "recovery time out of range");
                deadline = Core::CurrentQuant() + Core::SecondsToQuants(seconds);
                reader.ReadBlockEnd();
            }
            else if (entry == "loading")
            {
                flags |= RELOAD_NEXT_STEP;
                Actor::SkipRestOfBlock(reader);
                reader.ReadBlockEnd();
            }
            else if (entry == "reload")
            {
                Actor::SkipRestOfBlock(reader);
                reader.ReadBlockEnd();
            }
            else
                reader.ReportError(AmmoDetail::kAmmoSource, 0, "unexpected token");
        }
    }

    void eAmmo::WriteState(eSDLWriter& writer) const
    {
        const int32_t now = Core::CurrentQuant();
        if (deadline - now >= 1)
            writer.BeginBlock().WriteWord("recovering").WriteFloat(float(deadline - now) * 0.001f).EndBlock().NewLine();
        if (IsLoading())
            writer.BeginBlock().WriteWord("loading").EndBlock().NewLine();
    }

    void eAmmo::Sync(eSyncer& syncer) const
    {
        const int32_t charge = Charge();
        syncer.SyncInt("item->Charge()", &charge, AmmoDetail::kAmmoSource, 1);
        syncer.SyncInt("deadline", &deadline, AmmoDetail::kAmmoSource, 2);
        syncer.SyncUInt16("flags", &flags, AmmoDetail::kAmmoSource, 3);
    }

    eAmmo::eSupplies eAmmo::CollectAmmo(eGameEntity* entity, const eTags& tags, bool all, bool squad)
    {
        eSupplies result;
        auto* actor = dynamic_cast<eActor*>(entity);
        if (!actor)
            return result;
        const bool soldier = actor->IsHuman();
        static const eTag kWeapon("weapon");
        if (soldier)
        {
            Inventory::eSquadSearch search(*actor, squad);
            eTags weaponTags;
            weaponTags.Add(kWeapon);
            while (search.Next(weaponTags, [&tags](const Inventory::eItem& item) {
                const eStuff* stuff = item.Stuff();
                return stuff && stuff->fillingSize < stuff->fillingLimit && stuff->fillingTags.ContainsAll(tags) &&
                       item.StuffObject().fillingAmount > 0;
            }))
            {
                Inventory::eItem* item = search.Current().Item();
                if (!item)
                    continue;
                result.supplies.push_back({true, item});
                result.total += item->StuffObject().fillingAmount;
                if (!all)
                    return result;
            }
        }
        Inventory::eSquadSearch search(*actor, squad && soldier);
        while (search.Next(tags, [](const Inventory::eItem& item) {
            const eStuff* stuff = item.Stuff();
            return stuff && !(stuff->fillingSize < stuff->fillingLimit);
        }))
        {
            Inventory::eItem* item = search.Current().Item();
            if (!item)
                continue;
            result.supplies.push_back({false, item});
            result.total += item->Amount();
            if (!all)
                break;
        }
        return result;
    }

    eAmmo::eSupplies eAmmo::CollectAmmoForWeapon(eGameEntity* entity, const eWeapon& weapon, bool byLoaded, bool all,
                                                 bool squad)
    {
        const eStuffWeapon* stuff = weapon.Definition();
        if (byLoaded)
        {
            const eStuff* loaded = weapon.Ammo() ? weapon.Ammo()->LoadedStuff() : nullptr;
            return loaded ? CollectAmmo(entity, loaded->IdentityTags(), all, squad) : eSupplies{};
        }
        return stuff ? CollectAmmo(entity, stuff->fillingTags, all, squad) : eSupplies{};
    }

    int32_t eAmmo::AvailableAmmo(eGameEntity* entity, const Inventory::eItem* weaponItem)
    {
        if (!weaponItem || !weaponItem->Stuff())
            return 0;
        const eStuff* stuff = weaponItem->Stuff();
        const eStuffWeapon* definition = GetStuffWeapon(stuff);
        if (stuff->allTags.Contains(eTag("rocketlauncher")) && definition && (definition->flags & eStuffWeapon::kAmmoLocked) &&
            stuff->fillingSize == 1)
        {
            int32_t count = 0;
            if (const Inventory::eBox* box = GetInventoryBox(entity))
                for (const Inventory::eItem* item : box->Items())
                {
                    const eStuffWeapon* other = GetStuffWeapon(item->Stuff());
                    if (other && item->Stuff()->allTags.ContainsAll(stuff->IdentityTags()) &&
                        (other->flags & eStuffWeapon::kAmmoLocked) && item->Charge() > 0)
                        ++count;
                }
            return count;
        }
        const eStuff* filling = weaponItem->StuffObject().filling;
        if (!filling)
            return 0;
        int32_t total = CollectAmmo(entity, filling->IdentityTags(), true, true).total;
        if (!(stuff->allTags.Contains(eTag("hand")) && stuff->allTags.Contains(eTag("right"))))
            total += weaponItem->Charge();
        return total;
    }

    bool ExecuteAmmoCommand(eActor& actor, uint8_t mode, const eTag& placeName, int32_t amount, int32_t charge, bool toItem,
                            const eTags* stuffTags)
    {
        ePlace* place = actor.Weaponry().FindPlace(placeName);
        eWeapon* weapon = place ? place->weapon : nullptr;
        eAmmo* ammo = weapon ? weapon->Ammo() : nullptr;
        if (!ammo || ammo->IsShared())
            return true;
        switch (mode)
        {
        case eAmmo::CMD_RELOAD: ammo->Reload(true); return true;
        case eAmmo::CMD_UNLOAD: ammo->Unload(true); return true;
        case eAmmo::CMD_LOAD_STUFF:
        {
            eStuff* stuff = stuffTags ? eStuffs::FindByTags(*stuffTags, false) : nullptr;
            if (!stuff)
            {
                KV_WARNING("ammunition command refused: unknown stuff");
                return false;
            }
            ammo->LoadStuff(stuff, true);
            return true;
        }
        case eAmmo::CMD_FINISH_LOAD: ammo->FinishLoad(amount, charge, true); return true;
        case eAmmo::CMD_FINISH_UNLOAD: ammo->FinishUnload(amount, toItem, true); return true;
        default: KV_WARNING("ammunition command refused: unknown mode"); return false;
        }
    }
}
