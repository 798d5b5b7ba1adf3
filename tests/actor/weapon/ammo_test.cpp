// A weapon's ammunition: reloads that take their time (and nothing from an AI's box), loads from
// the player's supplies, unloading into a weapon's own reserve, the next kind of ammunition, the
// recovery after a shot, the saved state, and the master's command 15.

#include "actor/weapon/weapon_test_support.h"

#include <cstring>

#include "actor/brain/brain.h"
#include "actor/damage/damage_settings.h"
#include "actor/item/inventory_box.h"
#include "actor/item/inventory_item.h"
#include "actor/item/inventory_manager.h"
#include "actor/item/stuff.h"
#include "actor/weapon/ammo.h"
#include "actor/weapon/ballistics.h"
#include "actor/weapon/weapon.h"
#include "actor/weapon/weapon_place.h"
#include "actor/weapon/weaponry.h"
#include "base/quant_control.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity_network.h"
#include "io/stream.h"

namespace KvAmmoTest
{
    using namespace KvActorTest;
    using Actor::Weapon::eAmmo;

    class Ammo : public KvWeaponTest::eWeaponFixture
    {
    protected:
        void SetUp() override
        {
            eWeaponFixture::SetUp();
            data.Resource("set/stuff/mg.weapon", R"({weapon_bullet {Automatic} {Foresight "muzzle"} {Filling "belt" 30}
                {RecoveryTime 0.1} {RechargeTime 2}})");
            data.Resource("set/stuff/bolt.weapon", R"({weapon_bullet {Foresight "muzzle"} {Filling "belt" 5} {RecoveryTime 1}})");
            data.Resource("set/stuff/gun.weapon", R"({weapon_bullet {Foresight "muzzle"} {Filling "shell" 2 10} {RechargeTime 1}})");
            data.Resource("set/stuff/x.belt.ammo", R"({item {Tag "stackable"} {Inventory {Size 1 1}}})");
            data.Resource("set/stuff/y.belt.ammo", R"({item {Tag "stackable"} {Inventory {Size 1 1}}})");
            data.Resource("set/stuff/z.belt.ammo", R"({item {Tag "stackable"} {Inventory {Size 1 1}}})");
            data.Resource("set/stuff/he.shell.ammo", R"({item {Inventory {Size 1 1}}})");
            LoadStuff();
            Core::QuantControl().SetStep(40);
        }
        // An actor with one place holding the weapon, loaded with `charge` rounds of `loaded`, and
        // a box with what `box` lists; with `user` the player controls it.
        eActor* Armed(const char* weapon, const char* loaded, int32_t charge, const std::string& box, bool user)
        {
            Define("units/armed.def", std::string(R"({actor {Skeleton {Bone {Name "muzzle"}}}
                {Extender inventory {box {size 8 4} {weight 100} )") + box + R"(}}
                {Weaponry {Place "main" {Weapon ")" + weapon + R"("}}}})");
            eActor* actor = Copy("armed");
            if (!actor)
                return nullptr;
            actor->Weaponry().SetActor(actor);
            Actor::eWeapon* w = actor->Weaponry().FindPlace(eTag("main"))->weapon;
            w->Item()->SetFilling(loaded ? eStuffs::FindByTags(eTags(loaded, ' '), false) : nullptr, 0);
            w->Item()->SetCharge(charge);
            if (user)
            {
                actor->SetBrain(eReferenced::New<Actor::eBrain>());
                actor->Brain()->SetControl(Actor::eBrain::CONTROL_USER);
            }
            return actor;
        }
        static Actor::eWeapon& WeaponOf(eActor& actor) { return *actor.Weaponry().FindPlace(eTag("main"))->weapon; }
        static void Pass(int32_t milliseconds)
        {
            Core::QuantControl().SetStep(milliseconds);
            Core::QuantControl().AdvanceCounter();
        }
        static std::vector<int32_t> Amounts(eActor& actor)
        {
            std::vector<int32_t> amounts;
            for (const Inventory::eItem* item : GetInventoryBox(&actor)->Items())
                amounts.push_back(item->Amount());
            return amounts;
        }
    };

    TEST_F(Ammo, AnActorOfTheAiReloadsAfterTheRechargeTimeWithoutSpendingAnything)
    {
        eHeld<eActor> gunner(Armed("mg", "x belt", 0, "", false));
        ASSERT_NE(gunner.get(), nullptr);
        eAmmo& ammo = *WeaponOf(*gunner).Ammo();
        EXPECT_TRUE(ammo.NeedsReload());
        ammo.Reload(false);
        ASSERT_TRUE(ammo.IsLoading());
        EXPECT_FALSE(WeaponOf(*gunner).IsReady());
        EXPECT_EQ(ammo.deadline, Core::CurrentQuant() + 2000);
        Pass(1960);
        ammo.Quant();
        EXPECT_TRUE(ammo.IsLoading()) << "40 ms short of the recharge time";
        Pass(40);
        ammo.Quant();
        EXPECT_FALSE(ammo.IsLoading());
        EXPECT_EQ(ammo.Charge(), 30);
        EXPECT_FALSE(ammo.NeedsReload());

        ammo.Reload(false);
        EXPECT_FALSE(ammo.IsLoading()) << "a full weapon does not reload";
    }

    TEST_F(Ammo, APlayersActorLoadsFromItsSuppliesInTheirOrder)
    {
        eHeld<eActor> gunner(Armed("mg", "x belt", 10, R"({item "x belt" 10})", true));
        ASSERT_NE(gunner.get(), nullptr);
        // A second stack of the same rounds in a cell of its own.
        Inventory::eBox* box = GetInventoryBox(gunner.get());
        Inventory::eItem* rest = box->PutAt(new Inventory::eItem(eStuffObject(eStuffs::FindByTags(eTags("x belt", ' '), false), 50)),
                                 Inventory::eCell{4, 2}, 50);
        EXPECT_EQ(rest, nullptr);
        ASSERT_EQ(Amounts(*gunner), (std::vector<int32_t>{10, 50}));
        eAmmo& ammo = *WeaponOf(*gunner).Ammo();
        EXPECT_EQ(eAmmo::AvailableAmmo(gunner.get(), WeaponOf(*gunner).Item()), 70) << "60 in the box and 10 loaded";
        ammo.Reload(false);
        ASSERT_TRUE(ammo.IsLoading());
        Pass(2000);
        ammo.Quant();
        EXPECT_EQ(ammo.Charge(), 30);
        EXPECT_EQ(Amounts(*gunner), (std::vector<int32_t>{40})) << "the first stack used up, 10 off the second";

        // Empty, with no rounds of the loaded kind but another kind at hand: the weapon switches.
        eHeld<eActor> other(Armed("mg", "x belt", 0, R"({item "y belt" 5})", true));
        eAmmo& switching = *WeaponOf(*other).Ammo();
        switching.Reload(false);
        EXPECT_TRUE(switching.IsLoading());
        EXPECT_EQ(switching.LoadedStuff(), eStuffs::FindByTags(eTags("y belt", ' '), false));
        Pass(2000);
        switching.Quant();
        EXPECT_EQ(switching.Charge(), 5);
    }

    TEST_F(Ammo, UnloadingIntoTheWeaponsReserveKeepsEveryRoundAndNoMore)
    {
        struct Case
        {
            int32_t reserve, charge, expected;
        };
        // Load size 2, capacity 10: the rounds go back into the reserve, at most 10.
        const Case kCases[] = {{3, 2, 5}, {9, 2, 10}, {0, 1, 1}, {0, 0, 0}};
        for (const Case& c : kCases)
        {
            eHeld<eActor> gun(Armed("gun", "he shell", c.charge, "", true));
            ASSERT_NE(gun.get(), nullptr);
            Inventory::eItem* item = WeaponOf(*gun).Item();
            item->SetFillingAmount(c.reserve);
            WeaponOf(*gun).Ammo()->FinishUnload(0, false, false);
            EXPECT_EQ(item->StuffObject().fillingAmount, c.expected) << c.reserve << " + " << c.charge;
            EXPECT_EQ(item->Charge(), 0);
        }
        eHeld<eActor> full(Armed("gun", "he shell", 2, "", true));
        EXPECT_FALSE(WeaponOf(*full).Ammo()->CanReload()) << "a full weapon with a reserve of its own";
    }

    TEST_F(Ammo, TheNextKindFollowsTheLoadedOneAndWrapsAround)
    {
        struct Case
        {
            const char* loaded;
            const char* box;
            const char* next;   // none: nullptr
        };
        const Case kCases[] = {
            {"z belt", R"({item "x belt" 1} {item "y belt" 1} {item "z belt" 1})", "x belt"},
            {"x belt", R"({item "x belt" 1} {item "y belt" 1} {item "z belt" 1})", "y belt"},
            {"x belt", R"({item "x belt" 1} {item "x belt" 2})", nullptr},
            {"x belt", R"({item "y belt" 1})", "y belt"},
            {"x belt", R"({item "y belt" 1} {item "z belt" 1})", nullptr},
        };
        for (const Case& c : kCases)
        {
            eHeld<eActor> gunner(Armed("mg", c.loaded, 5, c.box, false));
            ASSERT_NE(gunner.get(), nullptr);
            const eStuff* expected = c.next ? eStuffs::FindByTags(eTags(c.next, ' '), false) : nullptr;
            EXPECT_EQ(WeaponOf(*gunner).Ammo()->NextAmmoStuff(), expected) << c.loaded << " / " << c.box;
        }
    }

    TEST_F(Ammo, AShotSpendsARoundAndWaitsTheRecoveryTimeWhileRoundsAreLeft)
    {
        struct Case
        {
            const char* weapon;
            int32_t charge;
            bool freeShots;
            int32_t chargeAfter, wait;
        };
        const Case kCases[] = {
            {"mg", 3, false, 2, 100},
            {"mg", 1, false, 0, 0},
            {"bolt", 3, true, 3, 0},
            {"mg", 3, true, 3, 100},
        };
        for (const Case& c : kCases)
        {
            eHeld<eActor> gunner(Armed(c.weapon, "x belt", c.charge, "", false));
            Actor::eWeapon& weapon = WeaponOf(*gunner);
            if (c.freeShots)
                weapon.flags |= Actor::eWeapon::FREE_SHOTS;
            weapon.Ammo()->OnShot();
            EXPECT_EQ(weapon.Ammo()->Charge(), c.chargeAfter) << c.weapon << " " << c.charge;
            EXPECT_EQ(weapon.Ammo()->deadline, c.wait ? Core::CurrentQuant() + c.wait : 0) << c.weapon << " " << c.charge;
            EXPECT_EQ(weapon.IsReady(), c.wait == 0);
        }
    }

    TEST_F(Ammo, TheSavedStateRestartsAReloadAndRefusesWhatItDoesNotKnow)
    {
        eHeld<eActor> gunner(Armed("mg", "x belt", 0, "", false));
        eAmmo& ammo = *WeaponOf(*gunner).Ammo();
        ammo.Reload(false);
        IO::eMemoryStream out;
        {
            eSDLWriter writer(out);
            ammo.WriteState(writer);
            writer.Close();
        }
        EXPECT_EQ(out.Content(), "{recovering 2}\r\n{loading}\r\n");

        eHeld<eActor> back(Armed("mg", "x belt", 0, "", false));
        eAmmo& restored = *WeaponOf(*back).Ammo();
        eSDLReader reader;
        reader.OpenText(out.Content() + "{reload}");
        restored.ReadState(reader);
        EXPECT_EQ(restored.deadline, Core::CurrentQuant() + 2000);
        EXPECT_TRUE(restored.flags & eAmmo::RELOAD_NEXT_STEP);
        restored.Quant();
        EXPECT_TRUE(restored.IsLoading()) << "the reload starts again on the next step";
        EXPECT_EQ(restored.deadline, Core::CurrentQuant() + 2000) << "keeping the saved deadline";

        for (const char* bad : {"{unloading}", "{recovering nan}", "{recovering 1e9}", "{recovering -1}", "{recovering 1"})
        {
            eSDLReader hostile(eSDLReader::ERROR_EXCEPTION);
            EXPECT_THROW(
                {
                    hostile.OpenText(bad);
                    restored.ReadState(hostile);
                    hostile.Close();
                },
                eSDLError)
                << bad;
        }
    }

    TEST_F(Ammo, TheMasterSendsEveryStartAndCompletionAndClientsApplyThemForced)
    {
        eHeld<eActor> master(Armed("mg", "x belt", 0, "", false));
        eHeld<eActor> replica(Armed("mg", "x belt", 0, "", false));
        Entity::RegisterEntity(master.get(), false);
        Entity::RegisterEntity(replica.get(), false);
        std::vector<Entity::eCommand> sent;
        Entity::NetworkRole().serverProcessMaster = true;
        Entity::SetCommandSink([&sent](const Entity::eCommand& command) {
            if (command.id == 15)
                sent.push_back(command);
        });
        eAmmo& ammo = *WeaponOf(*master).Ammo();
        ammo.Reload(false);
        Pass(2000);
        ammo.Quant();
        ASSERT_EQ(sent.size(), 2u) << "the start and the completion";
        EXPECT_EQ(sent[0].payload[4], eAmmo::CMD_RELOAD);
        EXPECT_EQ(sent[1].payload[4], eAmmo::CMD_FINISH_LOAD);

        Entity::NetworkRole() = {};
        Entity::NetworkRole().serverProcessClient = true;
        auto retarget = [&](Entity::eCommand command) {
            const int32_t id = int32_t(replica->id);
            std::memcpy(command.payload.data(), &id, sizeof(id));
            return command;
        };
        eAmmo& theirs = *WeaponOf(*replica).Ammo();
        theirs.Reload(false);
        EXPECT_FALSE(theirs.IsLoading()) << "a client starts nothing of its own";
        ASSERT_TRUE(Entity::ExecuteReceivedCommand(retarget(sent[0]), true));
        EXPECT_TRUE(theirs.IsLoading());
        ASSERT_TRUE(Entity::ExecuteReceivedCommand(retarget(sent[1]), true));
        EXPECT_FALSE(theirs.IsLoading());
        EXPECT_EQ(theirs.Charge(), 30);

        Entity::eCommand unknownMode = retarget(sent[0]);
        unknownMode.payload[4] = 5;
        Entity::eCommand shorter = retarget(sent[1]);
        shorter.payload.pop_back();
        // Mode 2 with tags that name no stuff.
        Entity::eCommand noStuff = retarget(sent[0]);
        noStuff.payload.resize(5);
        for (uint8_t b : {uint8_t(4), uint8_t('m'), uint8_t('a'), uint8_t('i'), uint8_t('n'), uint8_t(3), uint8_t('a'),
                          uint8_t('b'), uint8_t('c')})
            noStuff.payload.push_back(b);
        noStuff.payload[4] = eAmmo::CMD_LOAD_STUFF;
        for (const Entity::eCommand* bad : {&unknownMode, &shorter, &noStuff})
            EXPECT_FALSE(Entity::ExecuteReceivedCommand(*bad, true));
        EXPECT_FALSE(Entity::ExecuteReceivedCommand(retarget(sent[0]), false)) << "only from the master";
        EXPECT_FALSE(theirs.IsLoading());
        Entity::UnregisterEntity(master.get());
        Entity::UnregisterEntity(replica.get());
    }
}
