#include "actor/item/holder.h"

#include <strings.h>
#include <vector>

#include "actor/damage/component.h"
#include "actor/item/inventory_box.h"
#include "actor/item/inventory_location.h"
#include "actor/item/inventory_manager.h"
#include "actor/item/stuff.h"
#include "actor/weapon/weapon.h"
#include "actor/weapon/weapon_place.h"
#include "text/format.h"
#include "core/report.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "entity/game_entity.h"

namespace HolderDetail
{
    enum : int32_t
    {
        kHMask = 38,
    };
    eSDLKeyword* kHolderKeywords = nullptr;
    eSDLKeyword kw38(kHolderKeywords, "Mask", kHMask);

    enum : int32_t
    {
        kABone = 91, kAVolumes, kAPierceAbsorb, kAHeatDamping,
    };
    eSDLKeyword* kArmorKeywords = nullptr;
    eSDLKeyword kw91(kArmorKeywords, "Bone", kABone);
    eSDLKeyword kw92(kArmorKeywords, "Volumes", kAVolumes);
    eSDLKeyword kw93(kArmorKeywords, "PierceAbsorb", kAPierceAbsorb);
    eSDLKeyword kw94(kArmorKeywords, "HeatDamping", kAHeatDamping);

    // Notification of a holder's owner: its item changed.
    constexpr int32_t kNotifyHolderChanged = 18;

    std::vector<Inventory::eHolderRegistration>& Registrations()
    {
        static std::vector<Inventory::eHolderRegistration> list;
        return list;
    }

    template <class T>
    Inventory::eHolder* Make()
    {
        return eReferenced::New<T>();
    }

    const bool kRegistered = [] {
        Inventory::RegisterHolderType("armor", &Make<Inventory::eHolderArmor>);
        Inventory::RegisterHolderType("hand_left", &Make<Inventory::eHolderHandLeft>);
        Inventory::RegisterHolderType("hand_right", &Make<Inventory::eHolderHandRight>);
        Inventory::RegisterHolderType("weapon", &Make<Inventory::eHolderWeapon>);
        return true;
    }();

    Actor::Weapon::ePlace* MainPlace(const eGameEntity* owner)
    {
        return owner ? Actor::Weapon::PlaceOf(*owner, 0) : nullptr;
    }
}

using namespace HolderDetail;

namespace Inventory
{
    void RegisterHolderType(const char* typeWord, eHolderFactory factory)
    {
        auto& list = Registrations();
        list.insert(list.begin(), {typeWord, factory});
    }

    const eHolderRegistration* FindHolderFactory(const char* typeWord)
    {
        for (const eHolderRegistration& r : Registrations())
            if (strcasecmp(r.typeWord, typeWord) == 0)
                return &r;
        return nullptr;
    }

    eHolder* CreateHolder(const char* typeWord, eSDLReader& reader)
    {
        const eHolderRegistration* found = FindHolderFactory(typeWord);
        if (!found)
            reader.ReportError("eInventoryHolder", 0, "unknown holder type");
        eHolder* holder = found->factory();
        holder->typeWord = found->typeWord;
        return holder;
    }

    const eStuffObject& HolderStuff(const eHolderGeneric* holder)
    {
        static const eStuffObject empty;
        const eItem* item = holder ? holder->Item() : nullptr;
        return item ? item->StuffObject() : empty;
    }

    bool IsWeaponItem(const eItem& item) { return item.Stuff() && item.Stuff()->allTags.Contains(eTag("weapon")); }

    // --- eHolder ---

    void eHolder::NotifyOwner()
    {
        if (owner)
            owner->Notify({kNotifyHolderChanged, 0, 0});
    }

    void eHolder::OnItemTaken(eItem& taken)
    {
        item = nullptr;
        NotifyOwner();
    }

    void eHolder::OnItemHeld(eItem& held, bool in)
    {
        item = in ? &held : nullptr;
        NotifyOwner();
    }

    bool eHolder::IsEmpty() const { return !item || item->StuffObject().IsEmpty(); }

    void eHolder::Refresh()
    {
        if (item)
            NotifyOwner();
    }

    void eHolder::ReadBlock(int32_t phase, eSDLReader& reader)
    {
        if (Actor::BodyKeyword(phase, reader, kHolderKeywords) == kHMask)
            Mask.Read(reader, false);
        else
            eResource::ReadBlock(phase, reader);
    }

    void eHolder::CopyFrom(const eResource& source, uint32_t requestFlags)
    {
        eResource::CopyFrom(source, requestFlags);
        const auto* other = dynamic_cast<const eHolder*>(&source);
        if (!other)
            return;
        typeWord = other->typeWord;
        name = other->name;
        Mask = other->Mask;
    }

    // --- Armour ---

    eResource* eHolderArmor::CreateSameClass() const { return eReferenced::New<eHolderArmor>(); }

    void eHolderArmor::CopyFrom(const eResource& source, uint32_t requestFlags)
    {
        eHolder::CopyFrom(source, requestFlags);
        const auto* other = dynamic_cast<const eHolderArmor*>(&source);
        if (!other)
            return;
        Bone = other->Bone;
        Volumes = other->Volumes;
        PierceAbsorb = other->PierceAbsorb;
        HeatDamping = other->HeatDamping;
    }

    void eHolderArmor::ReadBlock(int32_t phase, eSDLReader& reader)
    {
        switch (Actor::BodyKeyword(phase, reader, kArmorKeywords))
        {
        case kABone: Bone = eTag(reader.ReadString()); break;
        case kAVolumes: Volumes.Read(reader, false); break;
        case kAPierceAbsorb: PierceAbsorb = ReadFiniteNumber(reader, "eInventoryHolderArmor"); break;
        case kAHeatDamping: HeatDamping = ReadFiniteNumber(reader, "eInventoryHolderArmor"); break;
        default: eHolder::ReadBlock(phase, reader); break;
        }
    }

    void eHolderArmor::OnItemHeld(eItem& held, bool in)
    {
        eHolder::OnItemHeld(held, in);
        RefreshModel();
    }

    void eHolderArmor::Refresh()
    {
        eHolder::Refresh();
        if (item)
            RefreshModel();
    }

    void eHolderArmor::RefreshModel()
    {
        // The armour model hangs from the wearer's bone once skeleton links join the inventory;
        // without a bone there is nothing to show, and the protection holds either way.
    }

    bool eHolderArmor::Covers(const eTag& volume) const
    {
        return !IsEmpty() && !Volumes.empty() && Volumes.Contains(volume) && item->Stuff()->allTags.Contains(eTag("armor"));
    }

    // --- Hands ---

    eResource* eHolderHandLeft::CreateSameClass() const { return eReferenced::New<eHolderHandLeft>(); }

    void eHolderHandLeft::OnItemHeld(eItem& held, bool in)
    {
        Show(held, in);
        eHolder::OnItemHeld(held, in);
    }

    void eHolderHandLeft::Show(eItem& shown, bool on)
    {
        // The hand link ("left_hand" by "handle") comes with the placement links; the world
        // object is hidden until then.
        if (!on && shown.Entity())
            shown.StowEntity();
    }

    void eHolderHandLeft::Refresh() { eHolder::Refresh(); }

    eResource* eHolderHandRight::CreateSameClass() const { return eReferenced::New<eHolderHandRight>(); }

    void eHolderHandRight::OnItemHeld(eItem& held, bool in)
    {
        if (IsWeaponItem(held))
        {
            if (Actor::Weapon::ePlace* place = MainPlace(owner))
            {
                if (in)
                    place->SetWeaponItem(&held);
                else
                    place->RemoveWeapon(&held);
            }
        }
        else
            Show(held, in);
        eHolder::OnItemHeld(held, in);
    }

    void eHolderHandRight::Show(eItem& shown, bool on)
    {
        if (IsWeaponItem(shown))
        {
            if (Actor::Weapon::ePlace* place = MainPlace(owner))
                place->SetLinked(&shown, on);
            return;
        }
        if (!on && shown.Entity())
            shown.StowEntity();
    }

    void eHolderHandRight::OnItemTaken(eItem& taken)
    {
        eHolder::OnItemTaken(taken);
        eHolder* left = GetLeftHandHolder(owner);
        if (left && !left->IsEmpty())
        {
            eTransfer swap("SwapHands");
            swap.entity = owner;
            swap.Execute();
        }
    }

    // --- Weapon ---

    eResource* eHolderWeapon::CreateSameClass() const { return eReferenced::New<eHolderWeapon>(); }

    void eHolderWeapon::Refresh()
    {
        eHolder::Refresh();
        place = owner ? Actor::Weapon::FindPlace(*owner, name) : nullptr;
    }

    void eHolderWeapon::Show(eItem& shown, bool on)
    {
        if (place)
            place->SetLinked(&shown, on);
    }

    bool eHolderWeapon::IsEmpty() const
    {
        if (!place)
            return eHolder::IsEmpty();
        return !(place->weapon && place->weapon->Item());
    }

    void eHolderWeapon::OnItemHeld(eItem& held, bool in)
    {
        if (in)
        {
            if (!IsEmpty())
            {
                const eItem* current = place ? place->weapon->Item() : item;
                WarningString(eReportPlace{"eInventoryHolderWeapon", 0},
                              eFormat("HolderWeapon: set user \"%1%\" for \"%2%\" ignored, already used by \"%3%\" (owner %4%)")
                                  .Arg(name.ToString())
                                  .Arg(held.Describe())
                                  .Arg(current ? current->Describe() : std::string())
                                  .Arg(DescribeEntity(owner))
                                  .Text());
                // The refused item goes back to being stored in its box.
                held.SetHolderLink(nullptr);
                if (held.Box())
                    held.SetPlaceKind(eItem::STORED);
                else
                    held.SetPlaceKind(eItem::NOT_PLACED);
                return;
            }
            if (place)
                place->SetWeaponItem(&held);
        }
        else if (place)
            place->RemoveWeapon(&held);
        eHolder::OnItemHeld(held, in);
    }
}

namespace HolderDetail
{
    const Inventory::eHolderArmor* CoveringArmor(const eGameEntity* entity, const eTag& volume)
    {
        for (Inventory::eHolder* holder : GetInventoryManager(entity).Holders())
            if (auto* armor = dynamic_cast<const Inventory::eHolderArmor*>(holder); armor && armor->Covers(volume))
                return armor;
        return nullptr;
    }
}

float ArmorPierceAbsorb(const eGameEntity* entity, const eTag& volume)
{
    const Inventory::eHolderArmor* armor = HolderDetail::CoveringArmor(entity, volume);
    return armor ? armor->PierceAbsorb : 0.0f;
}

float ArmorHeatDamping(const eGameEntity* entity, const eTag& volume)
{
    const Inventory::eHolderArmor* armor = HolderDetail::CoveringArmor(entity, volume);
    return armor ? armor->HeatDamping : 1.0f;
}
