// The weaponry of an actor: what the interface asks of an entity's weapons (kinds, ammunition),
// the hand-throwing weapon made for a throwable in the right hand, and the rebuild a step defers.

#include "actor/actor_test_support.h"

#include "actor/damage/damage_settings.h"
#include "actor/item/holder.h"
#include "actor/item/inventory_box.h"
#include "actor/item/inventory_manager.h"
#include "actor/item/stuff.h"
#include "actor/weapon/ballistics.h"
#include "actor/weapon/weapon.h"
#include "actor/weapon/weapon_place.h"

namespace KvWeaponryTest
{
    using namespace KvActorTest;

    class Weaponry : public eActorFixture
    {
    protected:
        void SetUp() override
        {
            eActorFixture::SetUp();
            data.Resource("set/stuff/dummy_checker", R"({item {Tag "dummy"} {Inventory {Size 1 1}}})");
            data.Resource("set/stuff/rifle.weapon", R"({weapon_throwing {Inventory {Size 4 1}} {Filling "round" 5}})");
            data.Resource("set/stuff/sniper.rifle.weapon", R"({weapon_throwing {Inventory {Size 4 1}} {Filling "heavy" 5}})");
            data.Resource("set/stuff/pistol.weapon", R"({weapon_throwing {Preloaded} {Inventory {Size 1 1}} {Filling "round" 8}})");
            data.Resource("set/stuff/round.ammo", R"({item {Tag "stackable"} {Inventory {Size 1 1} {Weight 0.5}}})");
            data.Resource("set/stuff/thrower.hand.weapon", R"({weapon_throwing})");
            data.Resource("set/stuff/grenade.item", R"({item {Tag "throwable"} {Inventory {Size 1 1}}})");
            eWeaponDamageCurves::Load();
            Damage::LoadSettings();
            eStuffs::Load();
            ASSERT_TRUE(eStuffs::LoadErrors().empty()) << eStuffs::LoadErrors().front();
        }
        void TearDown() override
        {
            eStuffs::Clear();
            eWeaponDamageCurves::Clear();
            Damage::ResetSettings();
            eActorFixture::TearDown();
        }
    };

    TEST_F(Weaponry, KindsAndAmmunitionOfTheWeaponsInTheBox)
    {
        struct Case
        {
            const char* box;
            const char* kind;
            bool withAmmo, has;
        };
        const Case kCases[] = {
            {R"({item "rifle"} {item "round" 3})", "rifle", true, true},
            {R"({item "rifle"})", "rifle", false, true},
            {R"({item "rifle"})", "rifle", true, false},
            {R"({item "pistol"})", "pistol", true, true},
            {R"({item "sniper"} {item "round" 3})", "sniper", true, false},
            {R"({item "round" 3})", "round", false, false},
            {"", "rifle", false, false},
        };
        for (const Case& c : kCases)
        {
            Define("units/carrier.def", std::string(R"({actor {Extender inventory {box {size 8 4} {weight 10} )") + c.box + "}}}");
            eHeld<eActor> carrier(Copy("carrier"));
            ASSERT_NE(carrier.get(), nullptr);
            EXPECT_EQ(Actor::HasWeaponOfKind(carrier.get(), eTag(c.kind), c.withAmmo), c.has) << c.box << " / " << c.kind;
        }
        Define("units/armed.def", R"({actor {Extender inventory {box {size 8 4} {weight 10} {item "rifle"} {item "sniper"} {item "pistol"}}}})");
        eHeld<eActor> armed(Copy("armed"));
        const std::vector<eTag> kinds = {eTag("mgun"), eTag("sniper"), eTag("pistol"), eTag("rifle")};
        EXPECT_EQ(Actor::WeaponKindsMask(armed.get(), kinds, false), 0b1110u);
        EXPECT_EQ(Actor::WeaponKindsMask(armed.get(), kinds, true), 0b0100u) << "only the loaded pistol";
        EXPECT_EQ(Actor::WeaponKindsMask(nullptr, kinds, false), 0u);
        std::vector<eTag> many(80, eTag("sniper"));
        EXPECT_EQ(Actor::WeaponKindsMask(armed.get(), many, false), ~uint64_t(0)) << "64 kinds at most";
        EXPECT_EQ(Actor::ReloadProgress(nullptr), 1.0f);
    }

    TEST_F(Weaponry, AThrowableInTheRightHandGetsTheHandThrowingWeapon)
    {
        Define("units/thrower.def", R"({actor {Extender inventory {hand_right} {box {size 4 4} {weight 10} {item "grenade" 2}}}
            {Weaponry {Place "hands" {Weapon "rifle"}} {Place "throw" {Basic 0}}}})");
        eHeld<eActor> soldier(Copy("thrower"));
        ASSERT_NE(soldier.get(), nullptr);
        Actor::eWeaponry& weaponry = soldier->Weaponry();
        weaponry.SetActor(soldier.get());
        EXPECT_EQ(weaponry.Weapons().size(), 1u);
        EXPECT_EQ(weaponry.ThrowWeapon(), nullptr) << "made on first need only";

        Inventory::eItem* grenade = GetInventoryBox(soldier.get())->ItemByIndex(0);
        ASSERT_NE(grenade, nullptr);
        grenade->MoveToHolder(GetRightHandHolder(soldier.get()));
        weaponry.Rebuild();
        ASSERT_EQ(weaponry.Weapons().size(), 2u);
        Actor::eWeapon* thrower = weaponry.ThrowWeapon();
        ASSERT_NE(thrower, nullptr);
        EXPECT_EQ(weaponry.Weapons().back(), thrower) << "after the places' weapons";
        EXPECT_EQ(thrower->place, weaponry.Places().front()) << "belongs to the first place";
        EXPECT_EQ(weaponry.Places().front()->weapon, weaponry.Weapons().front()) << "which does not hold it";
        ASSERT_NE(thrower->Item(), nullptr);
        EXPECT_TRUE(thrower->Item()->Stuff()->allTags.Contains(eTag("thrower")));
        EXPECT_EQ(thrower->Item()->StuffObject().filling, grenade->Stuff());
        EXPECT_EQ(thrower->Item()->StuffObject().fillingAmount, 1);
        EXPECT_EQ(weaponry.PrepareThrowWeapon(grenade->Stuff()), thrower) << "one hand-throwing weapon";

        thrower->target.SetPoint({50.0f, 0.0f, 0.0f});
        thrower->fireMode = 1;
        grenade->MoveToHolder(nullptr);
        weaponry.Rebuild();
        EXPECT_EQ(weaponry.Weapons().size(), 1u) << "gone from the list with the throwable";
        EXPECT_FALSE(thrower->target.IsSet()) << "and stopped";
        EXPECT_EQ(weaponry.ThrowWeapon(), thrower) << "kept for the next throwable";
    }

    TEST_F(Weaponry, APlaceLosingItsWeaponLeavesTheListAndABareWeaponryDoesNothing)
    {
        Define("units/gunner.def", R"({actor {Weaponry {Place "a" {Weapon "rifle"}} {Place "b" {Weapon "pistol"}}}})");
        eHeld<eActor> soldier(Copy("gunner"));
        Actor::eWeaponry& weaponry = soldier->Weaponry();
        weaponry.SetActor(soldier.get());
        ASSERT_EQ(weaponry.Weapons().size(), 2u);
        Actor::Weapon::ePlace* second = weaponry.Places()[1];
        const uint16_t before = weaponry.Revision();
        second->RemoveWeapon(second->weapon->Item());
        ASSERT_EQ(weaponry.Weapons().size(), 1u);
        EXPECT_EQ(weaponry.Weapons().front(), weaponry.Places()[0]->weapon);
        EXPECT_GT(weaponry.Revision(), before);
        weaponry.SetCurrentPlace(1);
        EXPECT_EQ(weaponry.CurrentWeapon(), weaponry.Places()[0]->weapon) << "an empty current place falls back to the first weapon";

        Define("units/empty.def", R"({actor})");
        eHeld<eActor> bare(Copy("empty"));
        EXPECT_EQ(bare->Weaponry().CurrentWeapon(), nullptr);
        EXPECT_EQ(bare->Weaponry().MainWeapon(), nullptr);
        bare->Weaponry().SetTrigger(true);
        EXPECT_EQ(bare->Weaponry().manual, 0u) << "no places: the trigger does nothing";
    }
}
