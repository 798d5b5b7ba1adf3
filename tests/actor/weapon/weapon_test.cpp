// A weapon in its place: the shot limit a target kind gives (bursts drawn from the current
// generator), the engagement slots of the weaponry, stopping, bursts on the item's model, the aimer
// kind of a stuff, refused items, and the target command the master sends.

#include "actor/weapon/weapon_test_support.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "actor/brain/brain.h"
#include "actor/damage/damage_settings.h"
#include "actor/item/inventory_item.h"
#include "actor/item/stuff.h"
#include "actor/weapon/aimer.h"
#include "actor/weapon/ammo.h"
#include "actor/weapon/ballistics.h"
#include "actor/weapon/bullet.h"
#include "actor/weapon/shooter.h"
#include "actor/weapon/weapon.h"
#include "actor/weapon/weapon_place.h"
#include "actor/weapon/weaponry.h"
#include "base/quant_control.h"
#include "entity/entity_network.h"
#include "entity/game_entity.h"
#include "text/randomizer.h"

namespace KvWeaponTest
{
    using namespace KvActorTest;

    // A model that keeps the interaction events raised on it.
    class eRecordingModel : public eGameEntity
    {
    public:
        void RaiseInteraction(const eTag& eventName) override { raised.push_back(eventName.ToString()); }
        std::vector<std::string> raised;
    };

    class Weapon : public KvWeaponTest::eWeaponFixture
    {
    protected:
        void SetUp() override
        {
            eWeaponFixture::SetUp();
            data.Resource("set/stuff/mg.weapon", R"({weapon_bullet {Automatic} {Foresight "muzzle"} {Filling "belt" 30}
                {Range 100 200} {RecoveryTime 0.1} {RechargeTime 2} {Speed 800} {Burst {Short 3} {Long 10 2} {RangeKoef 0.5}}})");
            data.Resource("set/stuff/bolt.weapon", R"({weapon_bullet {Foresight "muzzle"} {Filling "belt" 5} {Range 100 200}
                {Burst {Short 3} {Long 10 2}}})");
            data.Resource("set/stuff/sniper.rifle.weapon", R"({weapon_bullet {Foresight "muzzle"} {Filling "belt" 5}})");
            data.Resource("set/stuff/flare.prepare.weapon", R"({weapon_flame {Foresight "muzzle"}})");
            data.Resource("set/stuff/thrower.hand.weapon", R"({weapon_throwing {Foresight "muzzle"}})");
            data.Resource("set/stuff/belt.ammo", R"({item {Tag "stackable"} {Inventory {Size 1 1}}})");
            data.Resource("set/stuff/stone.item", R"({item {Inventory {Size 1 1}}})");
            data.Resource("set/stuff/round.belt.ammo", R"({bullet})");
            LoadStuff();
            Define("units/gunner.def", R"({actor {Skeleton {Bone {Name "body"} {Bone {Name "muzzle"}}}}
                {Weaponry {Place "a" {Weapon "mg"}} {Place "b" {Weapon "mg"}} {Place "c" {Weapon "bolt"}}}})");
        }
        eActor* Gunner()
        {
            eActor* actor = Copy("gunner");
            if (actor)
                actor->Weaponry().SetActor(actor);
            return actor;
        }
        static Actor::eWeapon* WeaponOf(eActor& actor, const char* place)
        {
            Actor::Weapon::ePlace* found = actor.Weaponry().FindPlace(eTag(place));
            return found ? found->weapon : nullptr;
        }
        static eTarget PointAt(float x)
        {
            eTarget target;
            target.SetPoint({x, 0.0f, 0.0f});
            return target;
        }
    };

    TEST_F(Weapon, TheTargetKindGivesTheShotLimitWithBurstsDrawnOnlyWhenTheyHaveASpread)
    {
        struct Case
        {
            const char* name;
            const char* place;
            int32_t kind;
            float distance;
            int32_t lo, hi;   // shots added to the shooter's count of 5 (0: no limit)
            uint32_t draws;
        };
        // The range is 100 m (2,000 units), its near half 1,000 units.
        const Case kCases[] = {
            {"single", "a", 1, 100.0f, 1, 1, 0},
            {"short burst without spread: mean + 0.5 truncated", "a", 2, 100.0f, 3, 3, 0},
            {"long burst drawn within its spread", "a", 3, 100.0f, 8, 12, 1},
            {"by distance, within the near fraction: long", "a", 4, 500.0f, 8, 12, 1},
            {"by distance, within the range: short", "a", 4, 1500.0f, 3, 3, 0},
            {"by distance, beyond the range: one", "a", 4, 5000.0f, 1, 1, 0},
            {"unspecified: at least one shot", "a", 0, 100.0f, 1, 1, 0},
            {"a weapon that is not automatic adds one", "c", 3, 100.0f, 1, 1, 1},
        };
        for (const Case& c : kCases)
        {
            SCOPED_TRACE(c.name);
            eHeld<eActor> gunner(Gunner());
            ASSERT_NE(gunner.get(), nullptr);
            Actor::eWeapon* weapon = WeaponOf(*gunner, c.place);
            ASSERT_NE(weapon, nullptr);
            ASSERT_TRUE(weapon->CanFire());
            weapon->Shooter()->shots = 5;
            XRnd::eRandomizer& generator = XRnd::CurrentRandomizer();
            const uint32_t before = generator.Count();
            weapon->SetTarget(PointAt(c.distance), c.kind, Actor::eWeapon::FIRE_BRAIN, -1);
            EXPECT_EQ(generator.Count() - before, c.draws);
            EXPECT_GE(weapon->shotLimit, 5 + c.lo);
            EXPECT_LE(weapon->shotLimit, 5 + c.hi);
            EXPECT_EQ(weapon->fireMode, Actor::eWeapon::FIRE_BRAIN);
            EXPECT_EQ(weapon->targetKind, c.kind);
            EXPECT_TRUE(weapon->IsEngaged());
        }
        eHeld<eActor> gunner(Gunner());
        Actor::eWeapon* weapon = WeaponOf(*gunner, "a");
        weapon->SetTarget(PointAt(100.0f), Actor::eWeapon::KIND_UNTIL_STOPPED, Actor::eWeapon::FIRE_ORDERED, -1);
        EXPECT_EQ(weapon->shotLimit, 0) << "until stopped: no limit";
        weapon->SetTarget(PointAt(100.0f), Actor::eWeapon::KIND_SINGLE, Actor::eWeapon::FIRE_ORDERED, 7);
        EXPECT_EQ(weapon->shotLimit, 7) << "a given limit is taken as it is";
    }

    TEST_F(Weapon, EngagedWeaponsTakeTheLowestFreeSlotAndStoppingFreesIt)
    {
        Define("units/four.def", R"({actor {Skeleton {Bone {Name "muzzle"}}}
            {Weaponry {Place "a" {Weapon "mg"}} {Place "b" {Weapon "mg"}} {Place "c" {Weapon "mg"}}}})");
        eHeld<eActor> gunner(Copy("four"));
        gunner->Weaponry().SetActor(gunner.get());
        Actor::eWeapon* a = WeaponOf(*gunner, "a");
        Actor::eWeapon* b = WeaponOf(*gunner, "b");
        Actor::eWeapon* c = WeaponOf(*gunner, "c");
        a->SetTarget(PointAt(10.0f), 1, Actor::eWeapon::FIRE_BRAIN, -1);
        b->SetTarget(PointAt(10.0f), 1, Actor::eWeapon::FIRE_BRAIN, -1);
        c->SetTarget(PointAt(10.0f), 1, Actor::eWeapon::FIRE_BRAIN, -1);
        EXPECT_EQ(a->engagementSlot, 0);
        EXPECT_EQ(b->engagementSlot, 1);
        EXPECT_EQ(c->engagementSlot, 2);
        a->Stop(1);
        EXPECT_EQ(a->engagementSlot, -1);
        EXPECT_EQ(gunner->Weaponry().engagedSlots, 0b110u);
        a->SetTarget(PointAt(10.0f), 1, Actor::eWeapon::FIRE_BRAIN, -1);
        EXPECT_EQ(a->engagementSlot, 0) << "the freed slot is taken again";
        a->SetTarget(PointAt(20.0f), 1, Actor::eWeapon::FIRE_BRAIN, -1);
        EXPECT_EQ(a->engagementSlot, 0) << "a new target keeps the weapon's slot";
        EXPECT_EQ(gunner->Weaponry().engagedSlots, 0b111u);
    }

    TEST_F(Weapon, StoppingAndTheShotLimit)
    {
        eHeld<eActor> gunner(Gunner());
        Actor::eWeapon* weapon = WeaponOf(*gunner, "a");
        weapon->SetTarget(PointAt(10.0f), 2, Actor::eWeapon::FIRE_BRAIN, -1);
        weapon->Stop(0);
        EXPECT_TRUE(weapon->target.IsSet()) << "a soft stop keeps the target's point";
        EXPECT_EQ(weapon->fireMode, Actor::eWeapon::FIRE_BRAIN);
        EXPECT_EQ(weapon->engagementSlot, -1);

        weapon->SetTarget(PointAt(10.0f), 2, Actor::eWeapon::FIRE_BRAIN, -1);
        weapon->SetTarget(eTarget(), 2, Actor::eWeapon::FIRE_BRAIN, -1);
        EXPECT_FALSE(weapon->target.IsSet()) << "a target of no kind stops the weapon";
        EXPECT_EQ(weapon->fireMode, Actor::eWeapon::FIRE_NONE);

        weapon->SetTarget(PointAt(10.0f), 2, Actor::eWeapon::FIRE_BRAIN, -1);
        const int32_t limit = weapon->shotLimit;
        weapon->Shooter()->shots = limit - 1;
        weapon->Quant();
        EXPECT_TRUE(weapon->target.IsSet());
        weapon->Shooter()->shots = limit;
        weapon->Quant();
        EXPECT_FALSE(weapon->target.IsSet()) << "stopped at its shot limit";
        EXPECT_TRUE(weapon->flags & Actor::eWeapon::LIMIT_REACHED);
        EXPECT_EQ(weapon->shotLimit, 0);

        gunner->Weaponry().FindPlace(eTag("a"))->SetEnabled(false);
        weapon->SetTarget(PointAt(10.0f), 2, Actor::eWeapon::FIRE_BRAIN, -1);
        EXPECT_FALSE(weapon->target.IsSet()) << "a disabled place takes no target";
    }

    TEST_F(Weapon, ABurstStartsOnceAndEndsOneRecoveryTimeAfterItsLastShot)
    {
        eHeld<eActor> gunner(Gunner());
        Actor::eWeapon* weapon = WeaponOf(*gunner, "a");
        eHeld<eRecordingModel> model(eReferenced::New<eRecordingModel>());
        weapon->StartBurst();
        weapon->Item()->SetEntity(model.get());
        Core::QuantControl().SetStep(40);
        weapon->StartBurst();
        Core::QuantControl().AdvanceCounter();
        weapon->StartBurst();
        const int32_t end = weapon->burstEnd;
        EXPECT_EQ(end, Core::CurrentQuant() + 100) << "the recovery time of 0.1 s";
        weapon->CheckBurstEnd();
        Core::QuantControl().SetStep(100);
        Core::QuantControl().AdvanceCounter();
        weapon->CheckBurstEnd();
        EXPECT_EQ(model->raised, (std::vector<std::string>{"start_burst", "end_burst"}));
        EXPECT_EQ(weapon->burstEnd, 0);
        EXPECT_FALSE(weapon->flags & Actor::eWeapon::BURSTING);
        weapon->Item()->DetachEntity();
    }

    TEST_F(Weapon, TheAimerKindFollowsTheStuff)
    {
        struct Case
        {
            const char* stuff;
            const char* aimer;
            const char* shooter;
        };
        const Case kCases[] = {
            {"mg", "weapon_bullet", "weapon_bullet"},
            {"sniper", "sniper", "weapon_bullet"},
            {"flare", "prepare", "weapon_flame"},
            {"thrower", "weapon_throwing", "weapon_throwing"},
        };
        for (const Case& c : kCases)
        {
            Actor::eWeapon weapon(nullptr);
            weapon.SetItem(new Inventory::eItem(eStuffObject(eStuffs::FindByTags(eTags(c.stuff, ' '), false), 1)), true);
            ASSERT_NE(weapon.Aimer(), nullptr) << c.stuff;
            EXPECT_EQ(weapon.Aimer()->Name().ToString(), c.aimer) << c.stuff;
            EXPECT_EQ(weapon.AimerKind().ToString(), c.aimer);
            EXPECT_TRUE(Actor::Weapon::FindShooterFactory(eTag(c.shooter))) << c.stuff;
        }
        eHeld<eActor> gunner(Gunner());
        Actor::eWeapon* weapon = WeaponOf(*gunner, "a");
        weapon->SetTarget(PointAt(10.0f), 3, Actor::eWeapon::FIRE_ORDERED, -1);
        weapon->CheckAimerKind(eTag("sniper"));
        EXPECT_EQ(weapon->Aimer()->Name().ToString(), "sniper");
        EXPECT_TRUE(weapon->target.IsSet()) << "the target survives the aimer's change";
        EXPECT_EQ(weapon->fireMode, Actor::eWeapon::FIRE_ORDERED);
        EXPECT_EQ(weapon->targetKind, 3);
        EXPECT_NE(Actor::Weapon::NextAimerRequesterId(), 0);
    }

    TEST_F(Weapon, AnItemThatIsNoWeaponIsRefused)
    {
        Actor::eWeapon weapon(nullptr);
        weapon.SetItem(new Inventory::eItem(eStuffObject(eStuffs::FindByTags(eTags("stone", ' '), false), 1)), true);
        EXPECT_EQ(weapon.Definition(), nullptr);
        EXPECT_EQ(weapon.Aimer(), nullptr);
        EXPECT_FALSE(weapon.CanFire());
        weapon.SetTarget(PointAt(1.0f), 1, 2, -1);
        EXPECT_FALSE(weapon.target.IsSet());
    }

    TEST_F(Weapon, AnAimedWeaponFiresItsBurstOneShotAStepAndStopsAtItsLimit)
    {
        ResetBullets();
        eHeld<eActor> gunner(Gunner());
        // Only an operable actor fires at its target.
        gunner->actorState |= eActor::AUTO_OPERATABLE;
        gunner->SetBrain(eReferenced::New<Actor::eBrain>());
        gunner->UpdateOperatable();
        ASSERT_TRUE(gunner->IsOperatable());
        Actor::eWeapon* weapon = WeaponOf(*gunner, "a");
        weapon->Item()->SetFilling(eStuffs::FindByTags(eTags("round belt", ' '), false), 0);
        weapon->Item()->SetCharge(30);
        weapon->SetTarget(PointAt(600.0f), Actor::eWeapon::KIND_SHORT_BURST, Actor::eWeapon::FIRE_BRAIN, -1);
        ASSERT_EQ(weapon->shotLimit, 3);
        XRnd::eRandomizer& generator = XRnd::CurrentRandomizer();
        std::vector<int32_t> charges;
        for (int32_t step = 0; step < 12; ++step)
        {
            const uint32_t before = generator.Count();
            const size_t bullets = BulletCount();
            Core::QuantControl().SetStep(200);
            Core::QuantControl().AdvanceCounter();
            gunner->Weaponry().Quant();
            if (BulletCount() > bullets)
            {
                EXPECT_GE(generator.Count() - before, 2u) << "the deflection and its azimuth";
                const eBullet* bullet = BulletAt(BulletCount() - 1);
                EXPECT_GT(bullet->anchorVelocity.x, 0.0f) << "towards the target";
            }
            charges.push_back(weapon->Ammo()->Charge());
        }
        EXPECT_EQ(BulletCount(), 3u);
        EXPECT_EQ(weapon->Shooter()->shots, 3);
        EXPECT_EQ(weapon->Ammo()->Charge(), 27);
        EXPECT_FALSE(weapon->target.IsSet()) << "stopped at its shot limit";
        EXPECT_TRUE(weapon->flags & Actor::eWeapon::LIMIT_REACHED);
        EXPECT_EQ(charges.front(), 29) << "one shot in the first step";

        // Without bullet ammunition a trigger makes no bullet.
        weapon->Item()->SetFilling(nullptr, 0);
        weapon->SetTarget(PointAt(600.0f), Actor::eWeapon::KIND_SINGLE, Actor::eWeapon::FIRE_BRAIN, -1);
        Core::QuantControl().AdvanceCounter();
        gunner->Weaponry().Quant();
        EXPECT_EQ(BulletCount(), 3u);
        EXPECT_EQ(weapon->Shooter()->shots, 3) << "no shot counted";
        EXPECT_EQ(weapon->Ammo()->Charge(), 27) << "and no round spent";
        ClearBullets();
        gunner->SetBrain(nullptr);
    }

    TEST_F(Weapon, AStandingOnlyPlaceHoldsTheActorWhileItFiresAndDirectControlReloadsAtOnce)
    {
        ResetBullets();
        Define("units/standing.def", R"({actor {Skeleton {Bone {Name "body"} {Bone {Name "muzzle"}}}}
            {Weaponry {Place "a" {Weapon "mg"} {StationaryFiring}} {Place "b" {Weapon "mg"}}}})");
        struct Case
        {
            const char* place;
            bool holds;
        };
        for (const Case& c : {Case{"a", true}, Case{"b", false}})
        {
            eHeld<eActor> gunner(Copy("standing"));
            gunner->Weaponry().SetActor(gunner.get());
            gunner->actorState |= eActor::AUTO_OPERATABLE;
            gunner->SetBrain(eReferenced::New<Actor::eBrain>());
            gunner->UpdateOperatable();
            Actor::eWeapon* weapon = WeaponOf(*gunner, c.place);
            weapon->Item()->SetFilling(eStuffs::FindByTags(eTags("round belt", ' '), false), 0);
            weapon->Item()->SetCharge(30);
            weapon->SetTarget(PointAt(600.0f), Actor::eWeapon::KIND_SHORT_BURST, Actor::eWeapon::FIRE_BRAIN, -1);
            std::vector<bool> firing;
            for (int32_t step = 0; step < 8; ++step)
            {
                Core::QuantControl().SetStep(200);
                Core::QuantControl().AdvanceCounter();
                gunner->Weaponry().Quant();
                firing.push_back(gunner->Weaponry().IsFiring());
            }
            EXPECT_EQ(weapon->Shooter()->shots, 3) << c.place;
            EXPECT_FALSE(firing.front()) << c.place << ": the trigger is pulled in the first step";
            EXPECT_EQ(firing[1], c.holds) << c.place << ": held while the shooter fires";
            EXPECT_FALSE(firing.back()) << c.place << ": free again once the burst is over";
            ClearBullets();
            gunner->SetBrain(nullptr);
        }

        // An empty current weapon waits for the trigger, unless the actor is under direct control.
        eHeld<eActor> gunner(Gunner());
        Actor::eWeapon* weapon = WeaponOf(*gunner, "a");
        weapon->Item()->SetFilling(eStuffs::FindByTags(eTags("round belt", ' '), false), 0);
        weapon->Item()->SetCharge(0);
        ASSERT_TRUE(weapon->Ammo()->NeedsReload());
        gunner->Weaponry().Quant();
        EXPECT_FALSE(weapon->Ammo()->IsLoading());
        gunner->Weaponry().manual |= Actor::eWeaponry::MANUAL_AIMING;
        gunner->Weaponry().Quant();
        EXPECT_TRUE(weapon->Ammo()->IsLoading()) << "direct control reloads the current weapon";
        gunner->Weaponry().manual = 0;
    }

    class WeaponCommand : public Weapon
    {
    protected:
        void BeMaster()
        {
            Entity::NetworkRole().serverProcessMaster = true;
            Entity::SetCommandSink([this](const Entity::eCommand& command) {
                if (command.id == Actor::kWeaponTargetCommand)
                    sent.push_back(command);
            });
        }
        std::vector<Entity::eCommand> sent;
    };

    TEST_F(WeaponCommand, TheMasterSendsTargetsAndStopsThatReceiversApply)
    {
        eHeld<eActor> master(Gunner());
        eHeld<eActor> replica(Gunner());
        ASSERT_NE(replica.get(), nullptr);
        Entity::RegisterEntity(master.get(), false);
        Entity::RegisterEntity(replica.get(), false);
        BeMaster();
        Actor::eWeapon* weapon = WeaponOf(*master, "b");
        weapon->SetTarget(PointAt(300.0f), Actor::eWeapon::KIND_LONG_BURST, Actor::eWeapon::FIRE_ORDERED, 12);
        const GenericVec3 look{1.0f, 2.0f, 3.0f};
        weapon->AimManual(PointAt(40.0f), &look, false);
        const size_t beforeManual = sent.size();
        ASSERT_EQ(beforeManual, 1u) << "direct-control aiming is not sent unless forced";
        weapon->AimManual(PointAt(40.0f), &look, true);
        ASSERT_EQ(sent.size(), 2u);
        weapon->Stop(1);
        ASSERT_EQ(sent.size(), 3u);
        Entity::NetworkRole() = {};

        // Aimed at the replica: the payload's first four bytes are the target's entity reference.
        auto retarget = [&](Entity::eCommand command) {
            const int32_t id = int32_t(replica->id);
            std::memcpy(command.payload.data(), &id, sizeof(id));
            return command;
        };
        Actor::eWeapon* theirs = WeaponOf(*replica, "b");
        ASSERT_TRUE(Entity::ExecuteReceivedCommand(retarget(sent[0]), true));
        EXPECT_EQ(theirs->shotLimit, 12);
        EXPECT_EQ(theirs->targetKind, Actor::eWeapon::KIND_LONG_BURST);
        EXPECT_EQ(theirs->fireMode, Actor::eWeapon::FIRE_ORDERED);
        EXPECT_FLOAT_EQ(theirs->target.Position().x, 300.0f);
        ASSERT_TRUE(Entity::ExecuteReceivedCommand(retarget(sent[1]), true));
        EXPECT_EQ(theirs->fireMode, Actor::eWeapon::FIRE_MANUAL);
        EXPECT_TRUE(theirs->lookAt);
        EXPECT_FLOAT_EQ(theirs->lookAtPoint.z, 3.0f);
        ASSERT_TRUE(Entity::ExecuteReceivedCommand(retarget(sent[2]), true));
        EXPECT_FALSE(theirs->target.IsSet());

        // Malformed payloads change nothing and are refused.
        Entity::eCommand good = retarget(sent[0]);
        struct Bad
        {
            const char* name;
            std::function<void(std::vector<uint8_t>&)> spoil;
        };
        const size_t tail = good.payload.size();
        const Bad kBad[] = {
            {"short", [](std::vector<uint8_t>& p) { p.resize(p.size() - 3); }},
            {"trailing", [](std::vector<uint8_t>& p) { p.push_back(0); }},
            {"kind 6", [tail](std::vector<uint8_t>& p) { p[tail - 7] = 6; }},
            {"mode 4", [tail](std::vector<uint8_t>& p) { p[tail - 6] = 4; }},
        };
        for (const Bad& bad : kBad)
        {
            Entity::eCommand spoiled = good;
            bad.spoil(spoiled.payload);
            theirs->Stop(1);
            EXPECT_FALSE(Entity::ExecuteReceivedCommand(spoiled, true)) << bad.name;
            EXPECT_FALSE(theirs->target.IsSet()) << bad.name;
        }
        Entity::eCommand stop = retarget(sent[2]);
        stop.payload.back() = 3;
        EXPECT_FALSE(Entity::ExecuteReceivedCommand(stop, true)) << "stop mode 3";
        Entity::eCommand manual = retarget(sent[1]);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        std::memcpy(manual.payload.data() + manual.payload.size() - 4, &nan, 4);
        EXPECT_FALSE(Entity::ExecuteReceivedCommand(manual, true)) << "a look-at point that is not finite";
        EXPECT_FALSE(Entity::ExecuteReceivedCommand(good, false)) << "only the master gives targets";
        EXPECT_FALSE(theirs->target.IsSet());
        Entity::UnregisterEntity(master.get());
        Entity::UnregisterEntity(replica.get());
    }
}
