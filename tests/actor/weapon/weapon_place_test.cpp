// Weapon places with their crews: the gunners a place engages while its weapon has a target, the
// tasks the placer keeps, holding the gunners back, and the filling bones of an item's model.

#include "actor/actor_test_support.h"

#include <cmath>
#include <limits>

#include "actor/damage/damage_settings.h"
#include "actor/item/inventory_item.h"
#include "actor/item/stuff.h"
#include "actor/weapon/aimer.h"
#include "actor/weapon/ballistics.h"
#include "actor/weapon/crew_placer.h"
#include "actor/weapon/weapon.h"
#include "actor/weapon/weapon_place.h"
#include "base/quant_control.h"
#include "data/active_template.h"
#include "data/sdl_writer.h"
#include "io/stream.h"
#include "entity/bone.h"
#include "entity/entity_spawn.h"
#include "entity/game_entity.h"
#include "entity/skeleton.h"
#include "scene/scene.h"
#include "scene/scene_players.h"
#include "support/scene_step.h"

namespace KvWeaponPlaceTest
{
    using namespace KvActorTest;

    class WeaponPlace : public eActorFixture
    {
    protected:
        void SetUp() override
        {
            eActorFixture::SetUp();
            data.Resource("set/stuff/rifle.weapon", R"({weapon_throwing {Automatic} {Foresight "muzzle"} {Inventory {Size 4 1}}})");
            data.Resource("set/stuff/belt.box", R"({item {FillingVisible "round"} {Filling "cartridge" 4}})");
            data.Resource("set/stuff/cartridge.ammo", R"({item {Inventory {Size 1 1}}})");
            eWeaponDamageCurves::Load();
            Damage::LoadSettings();
            eStuffs::Load();
            ASSERT_TRUE(eStuffs::LoadErrors().empty()) << eStuffs::LoadErrors().front();
            Define("vehicles/gun.def", R"({actor {Volume "hull" {Box 10 10 10}} {Skeleton {Bone {Name "body"} {Bone {Name "muzzle"}}}}
                {Placer {Crew} {Place "gunner"} {Place "loader"} {Place "commander"}}
                {Weaponry {Place "main" {Gunner "gunner" "loader" minworkers 2} {Weapon "rifle"}}}})");
        }
        void TearDown() override
        {
            eStuffs::Clear();
            eWeaponDamageCurves::Clear();
            Damage::ResetSettings();
            eActorFixture::TearDown();
        }
    };

    TEST_F(WeaponPlace, GunnersAreEngagedOnlyWhileTheWeaponHasATargetAndTheCrewIsSeated)
    {
        struct Case
        {
            const char* name;
            bool gunner, loader, loaderLeaving, locked, targeted;
            bool engaged;   // the gunner crew's task after one step
            int32_t aimer;
            bool waiting;   // the step ended early for the weapon: its engagement is as it was
        };
        // Binding engaged the crews; a weapon whose crew is short waits and lets nobody go.
        const Case kCases[] = {
            {"no target: the gunners are released", true, true, false, false, false, false, Actor::eWeaponry::AIM_NO_TARGET, false},
            {"target and full crew", true, true, false, false, true, true, Actor::Weapon::eAimer::AIMED, false},
            {"one short of minworkers", true, false, false, false, true, true, 0, true},
            {"the loader is leaving", true, true, true, false, true, true, 0, true},
            {"a locked placer has no crew", true, true, false, true, true, true, 0, true},
        };
        for (const Case& c : kCases)
        {
            SCOPED_TRACE(c.name);
            eHeld<eActor> gun(Copy("gun"));
            ASSERT_NE(gun.get(), nullptr);
            Entity::ePlacer* placer = Entity::PlacerOf(gun.get());
            ASSERT_NE(placer, nullptr);
            gun->Weaponry().SetActor(gun.get());
            Actor::Weapon::ePlace* place = gun->Weaponry().FindPlace(eTag("main"));
            ASSERT_NE(place, nullptr);
            ASSERT_NE(place->weapon, nullptr);
            EXPECT_EQ(placer->TaskCount(), 3u) << "binding registers the gunner, charger and commander crews";
            placer->Seat(eTag("gunner"), c.gunner);
            placer->Seat(eTag("loader"), c.loader, c.loaderLeaving);
            placer->locked = c.locked;
            if (c.targeted)
                place->weapon->target.SetPoint({100.0f, 0.0f, 0.0f});
            place->weapon->SetAimerState(0);
            gun->Weaponry().Quant();
            EXPECT_EQ(placer->IsCrewEngaged(place->gunners), c.engaged);
            EXPECT_EQ(place->weapon->AimerState(), c.aimer) << "a weapon without its crew waits as it was";
            EXPECT_EQ((place->state & Actor::Weapon::ePlace::GUNNERS_ENGAGED) != 0, c.waiting) << "the step's mark";
            if (c.waiting)
            {
                placer->locked = false;
                placer->Seat(eTag("loader"), true);
                gun->Weaponry().Quant();
                EXPECT_EQ(place->weapon->AimerState(), Actor::Weapon::eAimer::AIMED) << "seated again, the weapon aims";
            }
        }
    }

    TEST_F(WeaponPlace, HeldGunnersStayOffUntilTheHoldPasses)
    {
        eHeld<eActor> gun(Copy("gun"));
        ASSERT_NE(gun.get(), nullptr);
        Entity::ePlacer* placer = Entity::PlacerOf(gun.get());
        gun->Weaponry().SetActor(gun.get());
        Actor::Weapon::ePlace* place = gun->Weaponry().FindPlace(eTag("main"));
        placer->Seat(eTag("gunner"), true);
        placer->Seat(eTag("loader"), true);
        EXPECT_TRUE(place->HasGunnerOccupant());
        EXPECT_TRUE(place->GunnerCrewAvailable());
        place->weapon->target.SetPoint({100.0f, 0.0f, 0.0f});
        place->weapon->fireMode = 1;
        gun->Weaponry().Quant();
        ASSERT_TRUE(placer->IsCrewEngaged(place->gunners));

        place->HoldGunners(2.0f);
        EXPECT_FALSE(placer->IsCrewEngaged(place->gunners));
        EXPECT_FALSE(place->weapon->target.IsSet()) << "holding stops the weapon";
        EXPECT_EQ(place->gunnerHold, Core::CurrentQuant() + 2000);
        place->weapon->target.SetPoint({100.0f, 0.0f, 0.0f});
        gun->Weaponry().Quant();
        EXPECT_FALSE(placer->IsCrewEngaged(place->gunners)) << "held back";
        place->gunnerHold = Core::CurrentQuant();
        gun->Weaponry().Quant();
        EXPECT_TRUE(placer->IsCrewEngaged(place->gunners)) << "the hold has passed";
        EXPECT_EQ(place->gunnerHold, 0);

        place->HoldGunners(std::numeric_limits<float>::quiet_NaN());
        EXPECT_EQ(place->gunnerHold, 0) << "a broken hold time holds nothing";
    }

    TEST_F(WeaponPlace, ActorsWithoutAPlacerAlwaysHaveTheirCrewAndReleasingForgetsTheTasks)
    {
        Define("units/rifleman.def", R"({actor {Weaponry {Place "hands" {Weapon "rifle"}}}})");
        eHeld<eActor> soldier(Copy("rifleman"));
        ASSERT_NE(soldier.get(), nullptr);
        soldier->Weaponry().SetActor(soldier.get());
        Actor::Weapon::ePlace* place = soldier->Weaponry().FindPlace(eTag("hands"));
        ASSERT_NE(place, nullptr);
        EXPECT_EQ(Entity::PlacerOf(soldier.get()), nullptr);
        EXPECT_TRUE(place->TryEngageGunners());
        EXPECT_TRUE(place->GunnerCrewAvailable());
        EXPECT_FALSE(place->HasGunnerOccupant());
        EXPECT_FALSE(place->DropIfLinkBoneLost()) << "no link bone, nothing to lose";

        eHeld<eActor> gun(Copy("gun"));
        Entity::ePlacer* placer = Entity::PlacerOf(gun.get());
        gun->Weaponry().SetActor(gun.get());
        gun->Weaponry().SetActor(gun.get());
        EXPECT_EQ(placer->TaskCount(), 3u) << "binding again registers no second set";
    }

    TEST_F(WeaponPlace, CrewsAndPlacersRefuseWhatAModGetsWrong)
    {
        struct Case
        {
            const char* text;
            const char* error;
        };
        const Case kCases[] = {
            {R"({actor {Weaponry {Place "p" {Gunner "a" "b" minworkers 3}}}})", "bad minworkers"},
            {R"({actor {Weaponry {Place "p" {Gunner "a" minworkers -1}}}})", "bad minworkers"},
            {R"({actor {Weaponry {Place "p" {Gunner "a" maxworkers 1}}}})", "unexpected token"},
            {R"({actor {Placer {Place "a" {Attach 1 none}}}})", "Invalid cover type"},
            {R"({actor {Placer {Place "a" Sealed}}})", "unexpected token"},
        };
        for (const Case& c : kCases)
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(c.text);
            try
            {
                eEntity* read = ReadDefinition(reader, "probe");
                if (read)
                    read->Release();
                ADD_FAILURE() << c.text << " read";
            }
            catch (const eSDLError& error)
            {
                EXPECT_NE(error.Message().find(c.error), std::string::npos) << c.text << ": " << error.Message();
            }
        }
    }

    TEST_F(WeaponPlace, FillingBonesShowTheFillingFromTheOffsetOn)
    {
        eHeld<eBone> root(eReferenced::New<eBone>());
        std::vector<eBone*> rounds;
        for (const char* name : {"round00", "round01", "round02", "round03"})
        {
            auto* bone = eReferenced::New<eBone>();
            bone->name = eTag(name);
            eBone::AttachTo(bone, root.get());
            rounds.push_back(bone);
        }
        eStuffObject belt(eStuffs::FindByTags(eTags("belt", ' '), false), 1);
        ASSERT_NE(belt.stuff, nullptr);
        ASSERT_EQ(belt.stuff->fillingSize, 4);
        struct Case
        {
            int32_t amount, offset;
            const char* shown;   // one mark per bone 00..03
        };
        const Case kCases[] = {
            {1, 2, "..x."}, {0, 0, "...."}, {4, 1, "xxxx"}, {2, 3, "x..x"}, {3, -1, "xx.x"}, {9, 0, "xxxx"},
        };
        for (const Case& c : kCases)
        {
            belt.fillingAmount = c.amount;
            ShowFillingBones(root.get(), belt, c.offset);
            std::string marks;
            for (const eBone* bone : rounds)
                marks += bone->HasFlag(eBone::ENABLED) ? 'x' : '.';
            EXPECT_EQ(marks, c.shown) << "amount " << c.amount << ", offset " << c.offset;
        }
        ShowFillingBone(root.get(), belt.stuff, 6, false);
        EXPECT_FALSE(rounds[2]->HasFlag(eBone::ENABLED)) << "one bone, numbered modulo the size";
        ShowFillingBone(root.get(), belt.stuff, 6, true);
        EXPECT_TRUE(rounds[2]->HasFlag(eBone::ENABLED));
        eStuffObject plain(eStuffs::FindByTags(eTags("rifle", ' '), false), 1);
        ShowFillingBones(root.get(), plain, 0);
        ShowFillingBones(nullptr, belt, 0);
        EXPECT_TRUE(rounds[2]->HasFlag(eBone::ENABLED)) << "no visible filling, nothing changes";
    }

    TEST_F(WeaponPlace, ALinkedWeaponHangsItsModelAndSightFromTheLinkBone)
    {
        data.Resource("set/stuff/carbine.weapon", R"({weapon_throwing {Entity "/entity/items/carbine.def"} {Foresight "muzzle"}})");
        data.Resource("set/stuff/flag.item", R"({item {Entity "/entity/items/carbine.def"}})");
        eStuffs::Clear();
        eStuffs::Load();
        Define("items/carbine.def", R"({game_entity {Skeleton {Bone {Name "stock"} {Bone {Name "muzzle"} {Position 0 0 1}}}}})");
        Define("units/armed.def", R"({actor {Skeleton {Bone {Name "pelvis"} {Bone {Name "hand"}}}}
            {Weaponry {Place "hands" {LinkBone "hand"} {Foresight "sight"} {Weapon "carbine"}}
                      {Place "nowhere" {LinkBone "tail"} {Weapon "carbine"}}}})");
        KvTest::ResetSimulation(0, false, 7);
        Scene::eScene* scene = KvTest::CreateCurrentScene();
        Scene::InitScenePlayers();
        Core::QuantControl().PushInQuant(true);
        eEntitySpawnInfo request;
        request.SetDefinition("armed").SetPosition({0.0f, 0.0f, 0.0f}).SetDirection({1, 0, 0});
        auto* soldier = dynamic_cast<eActor*>(request.Spawn());
        Core::QuantControl().PopInQuant();
        ASSERT_NE(soldier, nullptr);
        soldier->Weaponry().SetActor(soldier);
        Actor::Weapon::ePlace* hands = soldier->Weaponry().FindPlace(eTag("hands"));
        Actor::Weapon::ePlace* nowhere = soldier->Weaponry().FindPlace(eTag("nowhere"));
        ASSERT_TRUE(hands && hands->weapon && nowhere && nowhere->weapon);
        Inventory::eItem* carbine = hands->weapon->Item();
        eGameEntity* model = carbine->Entity();
        ASSERT_NE(model, nullptr) << "the model came into the world";
        EXPECT_TRUE(model->IsLinked());
        EXPECT_FALSE(model->HasFlag(eEntity::STOREABLE)) << "the place's own item is never stored";
        eBone* hand = soldier->skeleton->FindBone(eTag("hand"));
        ASSERT_NE(hand, nullptr);
        ASSERT_EQ(hand->Children().size(), 1u);
        EXPECT_EQ(hand->Children().front()->name, eTag("sight")) << "the muzzle hangs from the hand under the place's name";
        EXPECT_EQ(model->skeleton->FindBone(eTag("muzzle")), nullptr);
        EXPECT_EQ(nowhere->weapon->Item()->Entity(), nullptr) << "no link bone on the actor: nothing spawns";
        EXPECT_NE(nowhere->state & Actor::Weapon::ePlace::LINKED, 0);

        Inventory::eItem flag(eStuffObject(eStuffs::FindByTags(eTags("flag", ' '), false), 1));
        EXPECT_FALSE(hands->LinkWeapon(&flag, eTag(), eTag()));
        EXPECT_EQ(flag.Entity(), nullptr) << "refused before anything spawns";

        hands->SetLinked(carbine, false);
        EXPECT_FALSE(model->IsLinked());
        EXPECT_TRUE(model->HasFlag(eEntity::STOREABLE));
        EXPECT_TRUE(hand->Children().empty()) << "the sight went with the weapon";

        scene->SceneDestroy();
        Scene::SetCurrentScene(nullptr);
        scene->Release();
        Scene::ResetScenePlayers();
    }

    TEST_F(WeaponPlace, PlaceWorkSwitchesThePlacesOfTheActorUnderControl)
    {
        Define("vehicles/twin.def", R"({actor {Weaponry {Place "main" {Weapon "rifle"}} {Place "coax" {Weapon "rifle"}} {Place "coax"}}})");
        eHeld<eActor> twin(Copy("twin"));
        ASSERT_NE(twin.get(), nullptr);
        twin->Weaponry().SetActor(twin.get());
        Actor::CurrentUnit() = twin.get();
        struct Case
        {
            std::vector<std::string> words;
            bool done;
            const char* enabled;   // main, coax
        };
        const Case kCases[] = {
            {{"0"}, true, "00"},       {{"1"}, true, "11"},         {{"coax", "0"}, true, "10"}, {{"main", "0"}, true, "00"},
            {{"coax", "1"}, true, "01"}, {{"turret", "1"}, true, "01"}, {{"main", "2"}, false, "01"}, {{"x"}, false, "01"},
            {{}, false, "01"},         {{"main", "1", "1"}, false, "01"},
        };
        for (const Case& c : kCases)
        {
            EXPECT_EQ(Actor::Weapon::SetPlacesWork(c.words), c.done);
            std::string enabled;
            for (const Actor::Weapon::ePlace* place : twin->Weaponry().Places())
                enabled += place->IsEnabled() ? '1' : '0';
            EXPECT_EQ(enabled, c.enabled) << ::testing::PrintToString(c.words);
        }
        Actor::Weapon::ePlace* main = twin->Weaponry().Places().front();
        main->SetEnabled(false);
        EXPECT_FALSE(main->weapon->CanFire()) << "a switched-off place does not fire";
        const ActiveTemplate::eAtom* atom = ActiveTemplate::FindAtom("g_place_work");
        ASSERT_NE(atom, nullptr);
        EXPECT_EQ(atom->hint, "\"<<place_name>>\" [0, 1]");
        Actor::CurrentUnit() = nullptr;
    }

    TEST_F(WeaponPlace, AccuracyFallsWhileTheWeaponMovesAndRecoversWhenStill)
    {
        Actor::Weapon::eAccuracyByMotion still;
        still.maxLinearSpeed = 1.0f;
        still.byLinearSpeed = 0.5f;
        for (int32_t now = 0; now <= 2000; now += 20)
            still.Update({5.0f, 5.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, now, 20);
        EXPECT_EQ(still.value, 1.0f) << "standing still keeps it exactly";

        // Half a degree per second of turning is no turning.
        Actor::Weapon::eAccuracyByMotion turning;
        turning.maxAngularSpeed = 0.001f;
        turning.byAngularSpeed = 0.2f;
        for (int32_t now = 0; now <= 2000; now += 20)
        {
            const float angle = float(now) * 0.5f * 3.14159265f / 180.0f / 1000.0f;
            turning.Update({}, {std::cos(angle), std::sin(angle), 0.0f}, now, 20);
        }
        EXPECT_EQ(turning.value, 1.0f);

        // Moving at the most: down by 0.5 a second to 0.5; stopped: up by 0.25 a second back to 1.
        Actor::Weapon::eAccuracyByMotion moving;
        moving.maxLinearSpeed = 1.0f;
        moving.byLinearSpeed = 0.5f;
        moving.disorderTime = 1000.0f;
        moving.orderTime = 2000.0f;
        int32_t now = 0;
        float x = 0.0f;
        auto step = [&](float speed) {
            now += 20;
            x += speed * 20.0f;
            moving.Update({x, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, now, 20);
        };
        moving.Update({x, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, now, 20);
        for (int i = 0; i < 25; ++i)
            step(1.0f);
        EXPECT_NEAR(moving.value, 0.75f, 1e-4f);
        for (int i = 0; i < 40; ++i)
            step(1.0f);
        EXPECT_NEAR(moving.value, 0.5f, 1e-5f) << "never below its target";
        for (int i = 0; i < 5; ++i)
            step(0.0f);
        const float stopped = moving.value;
        for (int i = 0; i < 50; ++i)
            step(0.0f);
        EXPECT_NEAR(moving.value - stopped, 0.25f, 1e-4f);
        for (int i = 0; i < 200; ++i)
            step(0.0f);
        EXPECT_EQ(moving.value, 1.0f);
    }

    TEST_F(WeaponPlace, AccuracyStateReadsAsSampledAndRefusesBadLimits)
    {
        struct Case
        {
            const char* text;
            const char* error;
        };
        const Case kCases[] = {
            {"{value 0.5} {prevposition 1 2 3} {prevdirection 0 1 0}", ""},
            {"{bylinearspeed 1.5}", "Accuracy must be <= 1"},
            {"{byangularspeed 2}", "Accuracy must be <= 1"},
            {"{speed 1}", "unexpected token"},
            {"{value nan}", "Number expected!"},
            {"{prevposition 1 2}", "Number expected!"},
        };
        for (const Case& c : kCases)
        {
            Actor::Weapon::eAccuracyByMotion record;
            std::string error;
            try
            {
                eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
                reader.OpenText(c.text);
                record.Read(reader, 300);
                reader.Close();
            }
            catch (const eSDLError& e)
            {
                error = e.Message();
            }
            EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
            if (*c.error)
                EXPECT_FALSE(error.empty()) << c.text;
            else
            {
                EXPECT_TRUE(record.sampled) << "the first step measures from the saved position";
                EXPECT_EQ(record.lastDirectionTime, 300);
                EXPECT_EQ(record.value, 0.5f);
                EXPECT_EQ(record.previousPosition.y, 2.0f);
            }
        }

        // What is written reads back into the same state.
        Actor::Weapon::eAccuracyByMotion saved;
        saved.value = 0.25f;
        saved.previousPosition = {6.5f, -2.0f, 0.125f};
        saved.previousDirection = {0.0f, 1.0f, 0.0f};
        IO::eMemoryStream out;
        {
            eSDLWriter writer(out);
            saved.Write(writer);
            writer.Close();
        }
        Actor::Weapon::eAccuracyByMotion loaded;
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        reader.OpenText(out.Content());
        EXPECT_NO_THROW(loaded.Read(reader, 0)) << out.Content();
        EXPECT_EQ(loaded.value, saved.value);
        EXPECT_EQ(loaded.previousPosition.x, 6.5f);
        EXPECT_EQ(loaded.previousPosition.z, 0.125f);
        EXPECT_EQ(loaded.previousDirection.y, 1.0f);
    }
}
