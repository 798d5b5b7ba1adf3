#include "actor/weapon/weapon_place.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "actor/actor.h"
#include "actor/damage/component.h"
#include "actor/item/holder.h"
#include "actor/item/inventory_item.h"
#include "actor/item/stuff.h"
#include "actor/weapon/ammo.h"
#include "actor/weapon/weapon.h"
#include "actor/weapon/weapon_stuff.h"
#include "actor/weapon/weaponry.h"
#include "base/quant_control.h"
#include "base/syncer.h"
#include "entity/bone.h"
#include "entity/entity_spawn.h"
#include "entity/skeleton.h"
#include "scene/scene.h"
#include "text/format.h"
#include "core/report.h"
#include "data/active_template.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"

namespace WeaponPlaceDetail
{
    enum : int32_t
    {
        kPRotate = 92, kPForesight, kPShooter, kPRestoreIK, kPSequentialAim, kPWeapon, kPAmmo, kPLinkBone, kPLinkAnimation,
        kPBarrels, kPGunner, kPCharger, kPBasic, kPType, kPStationaryFiring, kPAccuracyByMotion, kPSealable, kPAimBone,
        kPAIInManual, kPBullets,
    };
    eSDLKeyword* kPlaceKeywords = nullptr;
    eSDLKeyword kw92(kPlaceKeywords, "Rotate", kPRotate);
    eSDLKeyword kw93(kPlaceKeywords, "Foresight", kPForesight);
    eSDLKeyword kw94(kPlaceKeywords, "Shooter", kPShooter);
    eSDLKeyword kw95(kPlaceKeywords, "RestoreIKAfterAim", kPRestoreIK);
    eSDLKeyword kw96(kPlaceKeywords, "SequentialAim", kPSequentialAim);
    eSDLKeyword kw97(kPlaceKeywords, "Weapon", kPWeapon);
    eSDLKeyword kw98(kPlaceKeywords, "Ammo", kPAmmo);
    eSDLKeyword kw99(kPlaceKeywords, "LinkBone", kPLinkBone);
    eSDLKeyword kw100(kPlaceKeywords, "LinkAnimation", kPLinkAnimation);
    eSDLKeyword kw101(kPlaceKeywords, "Barrels", kPBarrels);
    eSDLKeyword kw102(kPlaceKeywords, "Gunner", kPGunner);
    eSDLKeyword kw103(kPlaceKeywords, "Charger", kPCharger);
    eSDLKeyword kw104(kPlaceKeywords, "Basic", kPBasic);
    eSDLKeyword kw105(kPlaceKeywords, "Type", kPType);
    eSDLKeyword kw106(kPlaceKeywords, "StationaryFiring", kPStationaryFiring);
    eSDLKeyword kw107(kPlaceKeywords, "AccuracyByMotion", kPAccuracyByMotion);
    eSDLKeyword kw108(kPlaceKeywords, "Sealable", kPSealable);
    eSDLKeyword kw109(kPlaceKeywords, "AimBone", kPAimBone);
    eSDLKeyword kw110(kPlaceKeywords, "AI_In_Manual", kPAIInManual);
    eSDLKeyword kw111(kPlaceKeywords, "Bullets", kPBullets);

    constexpr const char* kPlaceSource = "eWeaponPlace";

    void PlaceWorkCommand(ActiveTemplate::eArgs& args)
    {
        std::vector<std::string> words;
        for (args.Next(); args.Kind() != ActiveTemplate::eArgs::END && words.size() < 3; args.Next())
            words.push_back(args.Kind() == ActiveTemplate::eArgs::STRING ? args.GetString() : args.Text());
        Actor::Weapon::SetPlacesWork(words);
    }

    const ActiveTemplate::eAtomRegistration placeWorkAtom("g_place_work", &PlaceWorkCommand, "\"<<place_name>>\" [0, 1]");
    constexpr float kKmhToUnitsPerQuant = 20.0f * 1000.0f / 3600000.0f;
    constexpr float kDegreesPerSecondToRadiansPerQuant = 3.14159265f / 180.0f / 1000.0f;
    // Actor notifications raised by a place.
    constexpr int32_t kNotifyLinks = 7;
    constexpr int32_t kNotifyWeaponSetUp = 16;
    constexpr int32_t kNotifyProperties = 24;

}

using namespace WeaponPlaceDetail;

namespace Actor
{
    namespace Weapon
    {
        // --- Accuracy by motion ---

        void eAccuracyByMotion::Update(const GenericVec3& position, const GenericVec3& direction, int32_t now, int32_t stepLength)
        {
            if (!sampled)
            {
                sampled = true;
                previousPosition = position;
                previousDirection = direction;
                lastDirectionTime = now;
                value = 1.0f;
                return;
            }
            const float step = float(std::max(stepLength, 1));
            linear.Add(now, Length(previousPosition - position) / step);
            previousPosition = position;
            const float dt = float(now - lastDirectionTime) * 0.001f;
            if (dt >= 0.1f)
            {
                const float c = std::clamp(previousDirection.x * direction.x + previousDirection.y * direction.y +
                                               previousDirection.z * direction.z,
                                           -1.0f, 1.0f);
                angular.Add(now, std::acos(c) / (dt * 1000.0f));
                previousDirection = direction;
                lastDirectionTime = now;
            }
            float l = std::min(maxLinearSpeed, linear.Mean());
            if (std::fabs(l) < 1e-5f)
                l = 0.0f;
            float a = std::min(maxAngularSpeed, angular.Mean());
            if (std::fabs(a) < kDegreesPerSecondToRadiansPerQuant)
                a = 0.0f;
            if (l == 0.0f && a == 0.0f && std::fabs(value - 1.0f) <= 1e-5f)
            {
                value = 1.0f;
                return;
            }
            l = maxLinearSpeed != 0.0f ? l / maxLinearSpeed : 0.0f;
            a = maxAngularSpeed != 0.0f ? a / maxAngularSpeed : 0.0f;
            const float target = std::min((byLinearSpeed - 1.0f) * l + 1.0f, (byAngularSpeed - 1.0f) * a + 1.0f);
            const float floor = std::min(byLinearSpeed, byAngularSpeed);
            const float d = target - value;
            // A zero time makes the change immediate.
            if (d > 0.0f)
                value += orderTime > 0.0f ? std::min((1.0f - floor) / orderTime * step, d) : d;
            else
                value += disorderTime > 0.0f ? std::max((floor - 1.0f) / disorderTime * step, d) : d;
        }

        void eAccuracyByMotion::Read(eSDLReader& reader, int32_t now)
        {
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                reader.ReadBlockStart();
                const std::string word = reader.ReadIdentifier(true);
                auto number = [&reader] { return ReadFiniteNumber(reader, kPlaceSource); };
                auto times = [](float seconds) { return seconds * 1000.0f; };
                if (word == "maxlinearspeed")
                    maxLinearSpeed = number() * kKmhToUnitsPerQuant;
                else if (word == "bylinearspeed" || word == "byangularspeed")
                {
                    const float by = number();
                    if (by > 1.0f)
                        reader.ReportError(kPlaceSource, 0, "Accuracy must be <= 1");
                    (word == "bylinearspeed" ? byLinearSpeed : byAngularSpeed) = by;
                }
                else if (word == "maxangularspeed")
                    maxAngularSpeed = number() * kDegreesPerSecondToRadiansPerQuant;
                else if (word == "disordertime")
                    disorderTime = times(number());
                else if (word == "ordertime")
                    orderTime = times(number());
                else if (word == "value")
                {
                    value = number();
                    sampled = true;
                    lastDirectionTime = now;
                }
                else if (word == "prevposition" || word == "prevdirection")
                {
                    GenericVec3& v = word == "prevposition" ? previousPosition : previousDirection;
                    v.x = number();
                    v.y = number();
                    v.z = number();
                }
                else
                    reader.ReportError(kPlaceSource, 0, "unexpected token");
                reader.ReadBlockEnd();
            }
        }

        void eAccuracyByMotion::Write(eSDLWriter& writer) const
        {
            writer.BeginBlock().WriteWord("value").WriteFloat(value).EndBlock();
            // Three plain numbers each, as the reader takes them (not a {pos} block).
            for (const auto& [word, v] : {std::pair{"prevposition", previousPosition}, std::pair{"prevdirection", previousDirection}})
                writer.BeginBlock().WriteWord(word).WriteFloat(v.x).WriteFloat(v.y).WriteFloat(v.z).EndBlock();
        }

        // --- ePlace ---

        ePlace::ePlace() = default;

        ePlace::~ePlace()
        {
            ReleaseCrews();
            DeleteWeapon();
        }

        Entity::ePlacer* ePlace::Placer() const { return Entity::PlacerOf(actor); }

        void ePlace::ReleaseCrews()
        {
            if (Entity::ePlacer* placer = Placer())
                for (const eCrewPlaces* crew : {&gunners, &chargers, &commanders})
                    placer->ReleaseCrew(*crew);
        }

        void ePlace::DeleteWeapon()
        {
            eWeapon* gone = weapon;
            weapon = nullptr;
            delete gone;
        }

        eResource* ePlace::CreateSameClass() const { return eReferenced::New<ePlace>(); }

        void ePlace::CopyFrom(const eResource& source, uint32_t requestFlags)
        {
            eResource::CopyFrom(source, requestFlags);
            const auto* other = dynamic_cast<const ePlace*>(&source);
            if (!other)
                return;
            name = other->name;
            Type = other->Type;
            Foresight = other->Foresight;
            Shooter = other->Shooter;
            AimBone = other->AimBone;
            LinkBone = other->LinkBone;
            LinkAnimation = other->LinkAnimation;
            flags = other->flags;
            Barrels = other->Barrels;
            gunners = other->gunners;
            chargers = other->chargers;
            commanders = other->commanders;
            accuracy = other->accuracy;
            if (other->weapon && other->weapon->OwnsItem())
            {
                DeleteWeapon();
                weapon = new eWeapon(this);
                weapon->CopyFrom(*other->weapon);
            }
        }

        void ePlace::ReadBlock(int32_t phase, eSDLReader& reader)
        {
            switch (Actor::BodyKeyword(phase, reader, kPlaceKeywords))
            {
            case 0: eResource::ReadBlock(phase, reader); break;
            case kPRotate: flags |= ROTATE; break;
            case kPForesight: Foresight = eTag(reader.ReadString()); break;
            case kPShooter: Shooter = eTag(reader.ReadString()); break;
            case kPRestoreIK: flags |= RESTORE_IK_AFTER_AIM; break;
            case kPSequentialAim:
                flags = (reader.ReadInteger() & 1) ? (flags | SEQUENTIAL_AIM) : (flags & ~SEQUENTIAL_AIM);
                break;
            case kPWeapon:
            {
                DeleteWeapon();
                if (reader.Peek(TOKEN_BLOCK_END))
                    break;
                eStuffObject object;
                object.Read(reader);
                if (!object.stuff)
                    break;
                if (!GetStuffWeapon(object.stuff))
                    reader.ReportError(kPlaceSource, 0,
                                       eFormat("Attempting to create Weapon from non-weapon Stuff \"%1%\". Item: \"%2%\"")
                                           .Arg(object.stuff->IdentityTags().ToString(' '))
                                           .Arg(object.Id())
                                           .Text());
                weapon = new eWeapon(this);
                weapon->SetItem(new Inventory::eItem(object), true);
                if (pendingCharge >= 0)
                    weapon->Item()->SetCharge(pendingCharge);
                break;
            }
            case kPAmmo:
                // The ammunition's own state comes with the ammunition; the weapon it belongs to
                // is made here so that the state has a home.
            {
                const eTag kind = reader.Peek(TOKEN_STRING) ? eTag(reader.ReadString()) : eTag();
                if (!weapon)
                    weapon = new eWeapon(this);
                if (!kind.IsEmpty())
                    weapon->SetAmmoKind(kind);
                Weapon::eAmmo* ammo = weapon->Ammo();
                if (ammo && !ammo->IsShared())
                    ammo->ReadState(reader);
                else
                    Actor::SkipRestOfBlock(reader);
                break;
            }
            case kPLinkBone: LinkBone = eTag(reader.ReadString()); break;
            case kPLinkAnimation: LinkAnimation = eTag(reader.ReadString()); break;
            case kPBarrels:
                Barrels = reader.ReadInteger();
                if (Barrels < 1 || Barrels > 64)
                    reader.ReportError(kPlaceSource, 0, "bad barrel count");
                break;
            case kPGunner: gunners.Read(reader); break;
            case kPCharger: chargers.Read(reader); break;
            case kPBasic:
            {
                const bool on = reader.Peek(TOKEN_NUMBER) ? reader.ReadInteger() != 0 : true;
                flags = on ? (flags | BASIC) : (flags & ~BASIC);
                break;
            }
            case kPType: Type = eTag(reader.ReadString()); break;
            case kPStationaryFiring: flags |= STATIONARY_FIRING; break;
            case kPAccuracyByMotion: accuracy.Read(reader, Core::CurrentQuant()); break;
            case kPSealable: Actor::SkipRestOfBlock(reader); break;
            case kPAimBone: AimBone = eTag(reader.ReadString()); break;
            case kPAIInManual: flags |= AI_IN_MANUAL; break;
            case kPBullets:
            {
                const int32_t bullets = reader.ReadInteger();
                if (weapon && weapon->Item())
                    weapon->Item()->SetCharge(std::max(bullets, 0));
                break;
            }
            default: Actor::UnexpectedToken(reader, kPlaceSource);
            }
        }

        void ePlace::Write(eSDLWriter& writer, const eResource* prototype)
        {
            const auto* base = dynamic_cast<const ePlace*>(prototype);
            writer.PushKeywords(kPlaceKeywords);
            if (weapon && weapon->Item())
            {
                const Inventory::eItem* item = weapon->Item();
                if (weapon->OwnsItem())
                {
                    const Inventory::eItem* theirs = base && base->weapon ? base->weapon->Item() : nullptr;
                    if (!theirs || !(theirs->StuffObject() == item->StuffObject()))
                    {
                        writer.WriteKeywordBlock(kPWeapon);
                        item->StuffObject().Write(writer);
                        writer.EndBlock().NewLine();
                    }
                    if (item->Stuff() && item->Stuff()->fillingSize != 0 && item->Stuff()->fillingSize != item->Charge())
                        writer.WriteKeywordBlock(kPBullets).WriteInt32(item->Charge()).EndBlock().NewLine();
                }
                if (const Weapon::eAmmo* ammo = weapon->Ammo();
                    ammo && !ammo->IsShared() && (ammo->IsLoading() || ammo->deadline - Core::CurrentQuant() >= 1))
                {
                    writer.WriteKeywordBlock(kPAmmo);
                    ammo->WriteState(writer);
                    writer.EndBlock().NewLine();
                }
                if (std::fabs(accuracy.value - 1.0f) > 1e-5f)
                {
                    writer.WriteKeywordBlock(kPAccuracyByMotion);
                    accuracy.Write(writer);
                    writer.EndBlock().NewLine();
                }
            }
            else if (base && base->weapon)
                writer.WriteKeywordBlock(kPWeapon).EndBlock().NewLine();
            writer.PopKeywords();
        }

        void ePlace::Notify(int32_t kind)
        {
            if (actor)
                actor->Notify({kind, 0, 0});
        }

        void ePlace::Bind(eActor* owner)
        {
            ReleaseCrews();
            actor = owner;
            if (weapon)
            {
                if (weapon->Item())
                    OnWeaponSet(weapon->Item());
                else
                    DeleteWeapon();
            }
            if (Entity::ePlacer* placer = Placer())
            {
                placer->AddCrewTask(gunners, 3);
                placer->AddCrewTask(chargers, 2);
                placer->AddCrewTask(commanders, 4);
            }
        }

        void ePlace::SetWeaponItem(Inventory::eItem* item)
        {
            if (!item)
                return;
            if (!weapon)
                weapon = new eWeapon(this);
            weapon->SetItem(item, false);
            OnWeaponSet(item);
        }

        void ePlace::OnWeaponSet(Inventory::eItem* item)
        {
            if (Actor::eWeaponry* weaponry = actor ? &actor->Weaponry() : nullptr)
                weaponry->Rebuild();
            SetLinked(item, true);
            Notify(kNotifyProperties);
            Notify(kNotifyWeaponSetUp);
        }

        void ePlace::RemoveWeapon(Inventory::eItem* item)
        {
            if (state & LINKED)
                SetLinked(item, false);
            if (weapon && weapon->Item() == item && !weapon->OwnsItem())
                weapon->SetItem(nullptr, false);
            DeleteWeapon();
            if (actor)
                actor->Weaponry().Rebuild();
            Notify(kNotifyProperties);
        }

        void ePlace::SetLinked(Inventory::eItem* item, bool linked)
        {
            if (bool(state & LINKED) == linked)
                return;
            state = linked ? (state | LINKED) : (state & ~LINKED);
            if (linked)
                LinkWeapon(item, eTag(), eTag());
            else
                UnlinkWeapon(item);
        }

        bool ePlace::LinkWeapon(Inventory::eItem* item, const eTag& bone, const eTag& itemBone)
        {
            const eTag linkBone = bone.IsEmpty() ? LinkBone : bone;
            if (!item || linkBone.IsEmpty() || !item->Stuff() || item->Stuff()->entity.empty())
                return false;
            // Only a weapon is linked as one: anything else is refused before a model spawns.
            const auto* definition = dynamic_cast<const eStuffWeapon*>(item->Stuff());
            if (!definition)
            {
                WarningString(eReportPlace{kPlaceSource, 0},
                              eFormat("Error! trying to link a non-weapon item %1% as weapon").Arg(item->Describe()).Text());
                return false;
            }
            eBone* host = actor && actor->skeleton ? actor->skeleton->FindBone(linkBone) : nullptr;
            if (!host)
                return true;
            PushSpawnName(eFormat("place-%1%").Arg(name.ToString()).Text());
            // The item stays where it is held: its model comes into the world beside it.
            if (eGameEntity* entity = item->WorldEntity(actor))
            {
                if (weapon && weapon->OwnsItem())
                    entity->flags &= ~eEntity::STOREABLE;
                eBone* own = !itemBone.IsEmpty() && entity->skeleton ? entity->skeleton->FindBone(itemBone) : nullptr;
                Entity::LinkToBone(*entity, *host, own);
                if (eBone* sight = !definition->foresight.IsEmpty() && entity->skeleton ? entity->skeleton->FindBone(definition->foresight) : nullptr)
                {
                    // The aimer finds the muzzle among the actor's bones, under the place's name.
                    sight->Detach();
                    eBone::AttachTo(sight, host);
                    if (!Foresight.IsEmpty())
                        sight->name = Foresight;
                }
            }
            Notify(kNotifyLinks);
            actor->RaiseInteraction(eTag("link_weapon"));
            PopSpawnName();
            return true;
        }

        void ePlace::UnlinkWeapon(Inventory::eItem* item)
        {
            if (!actor || !item)
                return;
            actor->RaiseInteraction(eTag("unlink_weapon"));
            eBone* host = !LinkBone.IsEmpty() && actor->skeleton ? actor->skeleton->FindBone(LinkBone) : nullptr;
            if (host && !host->Children().empty())
            {
                host->DetachChildren();
                Notify(kNotifyLinks);
            }
            if (eGameEntity* entity = item->Entity())
            {
                Entity::UnlinkFromBone(*entity);
                entity->flags |= eEntity::STOREABLE;
            }
        }

        bool ePlace::TryEngageGunners()
        {
            Entity::ePlacer* placer = Placer();
            if (gunnerHold == 0 || gunnerHold <= Core::CurrentQuant())
            {
                state |= GUNNERS_ENGAGED;
                gunnerHold = 0;
                if (placer)
                    placer->EngageCrew(gunners, 1);
            }
            return !placer || placer->IsCrewPresent(gunners);
        }

        void ePlace::EndGunnerStep()
        {
            if (!(state & GUNNERS_ENGAGED))
                if (Entity::ePlacer* placer = Placer())
                    placer->ReleaseCrew(gunners);
            state &= ~GUNNERS_ENGAGED;
        }

        bool ePlace::HasGunnerOccupant() const
        {
            const Entity::ePlacer* placer = Placer();
            if (!placer)
                return false;
            for (const Entity::ePlace& seat : placer->places)
                if (seat.IsManned() && gunners.Names(seat.name))
                    return true;
            return false;
        }

        void ePlace::HoldGunners(float seconds)
        {
            Entity::ePlacer* placer = Placer();
            if (placer && placer->IsCrewEngaged(gunners))
            {
                placer->ReleaseCrew(gunners);
                state &= ~GUNNERS_ENGAGED;
                if (weapon)
                    weapon->Stop(1);
            }
            if (seconds != 0.0f && std::isfinite(seconds))
                gunnerHold = Core::CurrentQuant() + int32_t(std::clamp(seconds, -1e6f, 1e6f) * 1000.0f);
        }

        bool ePlace::GunnerCrewAvailable() const
        {
            const Entity::ePlacer* placer = Placer();
            return !placer || placer->CrewAvailable(gunners);
        }

        bool ePlace::CanTurnActor() const
        {
            // Cover and a bound chassis are asked when they can refuse a turn; until then the
            // place's own word decides.
            return (flags & ROTATE) != 0 && actor;
        }

        bool ePlace::DropIfLinkBoneLost()
        {
            if (!weapon)
                return false;
            // Only a running scene blows turrets off; while it loads, bones come and go.
            if (LinkBone.IsEmpty() || !actor || !Scene::CurrentScene() || Scene::IsSceneDestroying())
                return false;
            if (!actor->HasFlag(eEntity::SPAWNED) || actor->HasFlag(eEntity::DELETED) || actor->HasFlag(eEntity::JUNK))
                return false;
            if (actor->skeleton && actor->skeleton->FindBone(LinkBone))
                return false;
            DeleteWeapon();
            Notify(kNotifyProperties);
            return true;
        }

        void ePlace::Sync(eSyncer& syncer) const
        {
            syncer.SyncUInt8("flags", &flags, kPlaceSource, 1);
            syncer.SyncFloat("accuracy.value", &accuracy.value, kPlaceSource, 2);
            if (weapon)
                weapon->Sync(syncer);
        }

        bool SetPlacesWork(const std::vector<std::string>& words)
        {
            const bool named = words.size() == 2;
            if (words.empty() || words.size() > 2 || (words.back() != "0" && words.back() != "1"))
                return false;
            const bool on = words.back() == "1";
            std::vector<eActor*> selection;
            if (Scene::eScene* scene = Scene::CurrentScene())
                for (const auto& [id, registered] : scene->Actors())
                    if (auto* actor = dynamic_cast<eActor*>(registered); actor && actor->HasActorState(eActor::SELECTED))
                        selection.push_back(actor);
            if (selection.empty() && Actor::CurrentUnit())
                selection.push_back(Actor::CurrentUnit());
            for (eActor* actor : selection)
                for (ePlace* place : actor->Weaponry().Places())
                {
                    if (named && place->name != eTag(words.front()))
                        continue;
                    place->SetEnabled(on);
                    if (named)
                        break;
                }
            return true;
        }

        ePlace* PlaceOf(const eGameEntity& entity, size_t index)
        {
            const auto* actor = dynamic_cast<const eActor*>(&entity);
            if (!actor)
                return nullptr;
            const auto& places = actor->Weaponry().Places();
            return index < places.size() ? places[index] : nullptr;
        }

        ePlace* FindPlace(const eGameEntity& entity, const eTag& placeName)
        {
            const auto* actor = dynamic_cast<const eActor*>(&entity);
            return actor ? actor->Weaponry().FindPlace(placeName) : nullptr;
        }
    }
}
