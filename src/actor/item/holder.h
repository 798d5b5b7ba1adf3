#pragma once
// Holders: named slots of an entity's inventory that hold at most one item and give it a meaning.
// A hand carries the item in the hand, an armour holder protects some of the wearer's volumes,
// a weapon holder hands its item to the weapon place of the same name. The inventory manager
// creates them from the entity definition by type word, gives them their owner and name, and
// finds them by name; items tell them when they come and go.
//
// Simulation thread only. A holder never owns its item: the item leaves it before it goes.

#include <cstdint>

#include "actor/item/inventory_item.h"
#include "data/resource.h"
#include "text/tag.h"

class eGameEntity;

namespace Actor
{
    namespace Weapon
    {
        class ePlace;
    }
}

namespace Inventory
{
    // What an item expects of whatever holds it.
    class eHolderGeneric
    {
    public:
        // The held item lost its world entity and leaves without going anywhere else.
        virtual void OnItemTaken(eItem& item) {}
        // Held: the item has just come in; not held: it is going out.
        virtual void OnItemHeld(eItem& item, bool held) {}
        virtual void Show(eItem& item, bool shown) {}
        virtual eItem* Item() const { return nullptr; }
        virtual ~eHolderGeneric() = default;

        eTag name;
    };

    class eHolder : public eHolderGeneric, public eResource, public eShared
    {
    public:
        void OnItemTaken(eItem& item) override;
        void OnItemHeld(eItem& item, bool held) override;
        eItem* Item() const override { return item; }
        virtual void OnOwnerChanged() {}
        virtual bool IsEmpty() const;
        virtual void Refresh();

        void ReadBlock(int32_t phase, eSDLReader& reader) override;
        void CopyFrom(const eResource& source, uint32_t requestFlags) override;

        const char* TypeWord() const { return typeWord; }
        bool IsBusy() const { return Reserved(); }

        const char* typeWord = nullptr;
        eTags Mask;
        eGameEntity* owner = nullptr;

    protected:
        void NotifyOwner();
        eItem* item = nullptr;
    };

    class eHolderArmor : public eHolder
    {
    public:
        void OnItemHeld(eItem& item, bool held) override;
        void Refresh() override;
        void ReadBlock(int32_t phase, eSDLReader& reader) override;
        eResource* CreateSameClass() const override;
        void CopyFrom(const eResource& source, uint32_t requestFlags) override;

        void RefreshModel();
        bool Covers(const eTag& volume) const;

        eTag Bone;
        eTags Volumes;
        float PierceAbsorb = 0.0f;
        float HeatDamping = 1.0f;
    };

    class eHolderHandLeft : public eHolder
    {
    public:
        void OnItemHeld(eItem& item, bool held) override;
        void Show(eItem& item, bool shown) override;
        void Refresh() override;
        eResource* CreateSameClass() const override;
    };

    class eHolderHandRight : public eHolder
    {
    public:
        void OnItemTaken(eItem& item) override;
        void OnItemHeld(eItem& item, bool held) override;
        void Show(eItem& item, bool shown) override;
        eResource* CreateSameClass() const override;
    };

    class eHolderWeapon : public eHolder
    {
    public:
        void OnItemHeld(eItem& item, bool held) override;
        void Show(eItem& item, bool shown) override;
        bool IsEmpty() const override;
        void Refresh() override;
        eResource* CreateSameClass() const override;

        Actor::Weapon::ePlace* place = nullptr;
    };

    using eHolderFactory = eHolder* (*)();
    struct eHolderRegistration
    {
        const char* typeWord;
        eHolderFactory factory;
    };
    // Later registrations are found first; words compare without regard to case.
    void RegisterHolderType(const char* typeWord, eHolderFactory factory);
    const eHolderRegistration* FindHolderFactory(const char* typeWord);
    // A new holder (count 1) of the registered kind; "unknown holder type" (an error in the reader's
    // mode) for a word nobody registered.
    eHolder* CreateHolder(const char* typeWord, eSDLReader& reader);

    const eStuffObject& HolderStuff(const eHolderGeneric* holder);
    bool IsWeaponItem(const eItem& item);
}

// The protection of the first armour holder (in the manager's order) covering the volume: 0 and 1.0
// when none does.
float ArmorPierceAbsorb(const eGameEntity* entity, const eTag& volume);
float ArmorHeatDamping(const eGameEntity* entity, const eTag& volume);
