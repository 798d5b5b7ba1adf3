// The field gun: crew moves between the place sets of its three states, the places each state
// enables, the barrel's turn limit, the change detection that paces the push animations, the
// state order, the master's state command and what a client makes of it, and the block read and
// written against the definition.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "actor/cannon_extender.h"
#include "actor/order/order.h"
#include "actor/order/order_services.h"
#include "actor_test_support.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity_network.h"
#include "entity/interaction/revolute_bone.h"
#include "entity/placer.h"
#include "entity/skeleton.h"
#include "io/stream.h"
#include "support/temp_tree.h"

namespace KvCannonTest
{
    using Entity::eCannonExtender;
    using KvActorTest::eHeld;

    const char* const kGun = R"({actor {Props "cannon"} {Volume "hull" {Box 10 10 10}}
        {Placer {Place "gunner"} {Place "commander"} {Place "loader"} {Place "driver1"} {Place "driver2"} {Place "seat1"} {Place "seat2"}}
        {Extender cannon {animation {switch "close"} {move "push_l" "push_r"} {fire "shoot"}}
            {attack {workers "gunner" "commander" "loader"}} {move {workers "driver1" "driver2"}} {rotate_ik_Limit 45}}})";

    class Cannon : public KvActorTest::eActorFixture
    {
    protected:
        void SetUp() override
        {
            eActorFixture::SetUp();
            Define("vehicles/fieldgun.def", kGun);
            Define("units/gunner.def", R"({actor {Volume "body" {Box 4 4 18}}})");
            Entity::InstallCannonServices();
        }
        void TearDown() override
        {
            Entity::NetworkRole() = {};
            eActorFixture::TearDown();
        }

        // A spawned gun with a free-turning barrel bone.
        static eActor* Gun()
        {
            eActor* gun = Copy("fieldgun");
            if (!gun)
                return nullptr;
            gun->flags |= eEntity::SPAWNED;
            gun->EnsureSkeleton();
            auto* barrel = eReferenced::New<eRevoluteBone>();
            barrel->name = eTag("basis");
            eBone::AttachTo(barrel, gun->skeleton);
            return gun;
        }
        static eCannonExtender& Of(eActor& gun)
        {
            eCannonExtender* cannon = Entity::CannonExtenderOf(&gun);
            EXPECT_NE(cannon, nullptr);
            return *cannon;
        }
        static eGameEntity* At(eActor& gun, const char* place)
        {
            Entity::ePlace* found = Entity::PlacerOf(&gun)->GetPlace(eTag(place));
            return found ? found->occupant.Get() : nullptr;
        }
        static bool Enabled(eActor& gun, const char* place) { return !Entity::PlacerOf(&gun)->GetPlace(eTag(place))->Has(Entity::ePlace::DISABLED); }
    };

    TEST_F(Cannon, StateChangesMoveTheCrewBetweenPlaceSetsAndEnableOnlyTheStatesPlaces)
    {
        eHeld<eActor> gun(Gun());
        ASSERT_NE(gun.get(), nullptr);
        eCannonExtender& cannon = Of(*gun);
        Entity::ePlacer* placer = Entity::PlacerOf(gun.get());
        ASSERT_NE(placer, nullptr);
        eHeld<eActor> a(Copy("gunner"));
        eHeld<eActor> b(Copy("gunner"));
        eHeld<eActor> c(Copy("gunner"));
        ASSERT_TRUE(placer->Include(a.get(), placer->IndexOfPlace(eTag("gunner"))));
        ASSERT_TRUE(placer->Include(b.get(), placer->IndexOfPlace(eTag("commander"))));
        ASSERT_TRUE(placer->Include(c.get(), placer->IndexOfPlace(eTag("loader"))));

        struct Step
        {
            int32_t state;
            const char* aAt;
            const char* bAt;
            const char* enabled;    // one place of the state's set
            const char* disabled;   // one place of another set
        };
        // Three fire places and two move places: the loader stays where he is.
        const Step kSteps[] = {
            {eCannonExtender::StateMove, "driver1", "driver2", "driver1", "gunner"},
            {eCannonExtender::StateTrailing, "seat1", "seat2", "seat2", "driver1"},
            {eCannonExtender::StateMove, "driver1", "driver2", "driver2", "seat1"},
            {eCannonExtender::StateFire, "gunner", "commander", "gunner", "driver2"},
        };
        for (const Step& s : kSteps)
        {
            SCOPED_TRACE(s.state);
            cannon.SetState(s.state);
            EXPECT_EQ(cannon.state, s.state);
            EXPECT_EQ(At(*gun, s.aAt), a.get());
            EXPECT_EQ(At(*gun, s.bAt), b.get());
            EXPECT_EQ(At(*gun, "loader"), c.get());
            EXPECT_TRUE(Enabled(*gun, s.enabled));
            EXPECT_FALSE(Enabled(*gun, s.disabled));
            EXPECT_EQ(cannon.Listens(Entity::EE_UPDATE), s.state != eCannonExtender::StateTrailing) << "a towed gun is not updated";
        }

        // A state no gun has: the common steps, no place enabled, nobody moved.
        cannon.SetState(7);
        EXPECT_EQ(At(*gun, "gunner"), a.get());
        for (const char* place : {"gunner", "driver1", "seat1"})
            EXPECT_FALSE(Enabled(*gun, place)) << place;
        placer->EmptyAll();
    }

    TEST_F(Cannon, AGunThatHasNotSpawnedOnlyStoresItsStateAndAMovingGunWithoutCrewDropsToFire)
    {
        eHeld<eActor> gun(Gun());
        eCannonExtender& cannon = Of(*gun);
        Entity::ePlacer* placer = Entity::PlacerOf(gun.get());
        eHeld<eActor> a(Copy("gunner"));
        placer->Include(a.get(), placer->IndexOfPlace(eTag("gunner")));

        gun->flags &= ~eEntity::SPAWNED;
        cannon.SetState(eCannonExtender::StateMove);
        EXPECT_EQ(cannon.state, eCannonExtender::StateMove);
        EXPECT_EQ(At(*gun, "gunner"), a.get()) << "before spawning the crew stays";

        gun->flags |= eEntity::SPAWNED;
        cannon.state = eCannonExtender::StateFire;
        cannon.SetState(eCannonExtender::StateMove);
        ASSERT_EQ(At(*gun, "driver1"), a.get());
        cannon.OnEvent({Entity::EE_UPDATE, 0});
        EXPECT_EQ(cannon.state, eCannonExtender::StateMove) << "manned, it keeps rolling";
        placer->Exclude(placer->IndexOfPlace(eTag("driver1")));
        cannon.OnEvent({Entity::EE_UPDATE, 0});
        EXPECT_EQ(cannon.state, eCannonExtender::StateFire) << "the crew has left";
    }

    TEST_F(Cannon, TheBarrelTurnsWithinTheLimitOnlyInFireAndTheOrderWaitsForTheSwitch)
    {
        eHeld<eActor> gun(Gun());
        eCannonExtender& cannon = Of(*gun);
        auto* barrel = dynamic_cast<eRevoluteBone*>(gun->skeleton->FindBone(eTag("basis")));
        ASSERT_NE(barrel, nullptr);
        EXPECT_NEAR(cannon.rotateLimit, 0.785398f, 1e-5f);
        cannon.ApplyRotateLimit();
        EXPECT_NEAR(barrel->maxAngle, 0.785398f, 1e-5f);
        EXPECT_NEAR(barrel->minAngle, -0.785398f, 1e-5f);
        cannon.rotateLimit = -1.0f;
        cannon.ApplyRotateLimit();
        EXPECT_NEAR(barrel->maxAngle, 3.14159265f, 1e-5f) << "without a limit the barrel turns freely";

        // Limbering folds the barrel's turn into the gun and holds the barrel straight.
        barrel->angle = 0.5f;
        cannon.SetState(eCannonExtender::StateMove);
        EXPECT_NEAR(gun->placement.x.x, std::cos(0.5f), 1e-5f);
        EXPECT_NEAR(gun->placement.x.y, std::sin(0.5f), 1e-5f);
        EXPECT_EQ(barrel->angle, 0.0f);
        EXPECT_EQ(barrel->maxAngle, 0.0f);

        struct Case
        {
            const char* name;
            bool disabled;
            int32_t state;
            int32_t wanted;
            int32_t first;   // the order's first answer
            int32_t after;   // the gun's state after it
        };
        const Case kCases[] = {
            {"to its own state: done at once", false, 0, 0, 1, 0},
            {"to another state: switches and waits", false, 0, 1, 0, 1},
            {"a disabled gun refuses", true, 0, 1, 2, 0},
            {"a towed gun refuses", false, 2, 1, 2, 2},
        };
        for (const Case& c : kCases)
        {
            SCOPED_TRACE(c.name);
            cannon.disabled = c.disabled;
            cannon.state = c.state;
            std::unique_ptr<Order::eOrder> order(Order::OrderServices().makeCannonStateOrder(c.wanted));
            auto* single = dynamic_cast<Order::eSingleOrder*>(order.get());
            ASSERT_NE(single, nullptr);
            EXPECT_STREQ(order->Name(), "eCannonState");
            order->SetOwner(gun.get());
            EXPECT_EQ(single->Exec(0), c.first);
            EXPECT_EQ(cannon.state, c.after);
            if (c.first == 0)
            {
                EXPECT_EQ(single->Exec(1), 1) << "no switch animation runs: the state is reached";
            }
        }
    }

    TEST_F(Cannon, ChangesAreNoticedBeyondTwoPercent)
    {
        struct Case
        {
            float value, last;
            bool changed;
            float lastAfter;
        };
        const Case kCases[] = {
            {1.0f, 1.0f, false, 1.0f},      {1.0f, 1.000005f, false, 1.000005f}, {0.0f, 0.5f, true, 0.0f},
            {1.01f, 1.0f, false, 1.0f},     {1.03f, 1.0f, true, 1.03f},          {-1.0f, 1.0f, true, -1.0f},
            {0.000001f, 0.01f, true, 0.0f},
        };
        for (const Case& c : kCases)
        {
            float last = c.last;
            EXPECT_EQ(Entity::HasChangedNoticeably(c.value, last), c.changed) << c.value << " after " << c.last;
            EXPECT_EQ(last, c.lastAfter) << c.value << " after " << c.last;
        }
    }

    TEST_F(Cannon, TheMasterSendsItsStateAndAClientTakesOnlyStatesAGunHas)
    {
        eHeld<eActor> gun(Gun());
        eCannonExtender& cannon = Of(*gun);
        Entity::RegisterEntity(gun.get(), false);
        Entity::NetworkRole().serverProcessMaster = true;
        cannon.SetState(eCannonExtender::StateMove);
        auto sent = KvEntityTest::SentCommands();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].id, eCannonExtender::kStateCommand);
        const Entity::eCommand move = sent[0];

        Entity::NetworkRole() = {};
        Entity::NetworkRole().serverProcessClient = true;
        cannon.state = eCannonExtender::StateFire;
        EXPECT_FALSE(Entity::ExecuteReceivedCommand(move, false)) << "only the master decides";
        EXPECT_EQ(cannon.state, eCannonExtender::StateFire);
        Entity::eCommand wrong = move;
        wrong.payload[4] = 3;
        Entity::eCommand shorter = move;
        shorter.payload.pop_back();
        for (const Entity::eCommand* refused : {&wrong, &shorter})
        {
            EXPECT_FALSE(Entity::ExecuteReceivedCommand(*refused, true));
        }
        EXPECT_EQ(cannon.state, eCannonExtender::StateFire);
        EXPECT_TRUE(Entity::ExecuteReceivedCommand(move, true));
        EXPECT_EQ(cannon.state, eCannonExtender::StateMove);
        EXPECT_EQ(KvEntityTest::SentCommands().size(), 1u) << "the client sends nothing";
        Entity::UnregisterEntity(gun.get());
    }

    TEST_F(Cannon, TheBlockReadsWritesBackAndRefusesBadData)
    {
        eHeld<eActor> gun(Gun());
        eCannonExtender& cannon = Of(*gun);
        EXPECT_EQ(cannon.fireCrew.names.size(), 3u);
        EXPECT_EQ(cannon.moveAnimations.size(), 2u);
        EXPECT_EQ(cannon.trailingCrew.names.size(), 2u) << "the default seats";

        const auto write = [](eCannonExtender& extender, const eResource* prototype) {
            IO::eMemoryStream out;
            {
                eSDLWriter writer(out);
                extender.Write(writer, prototype);
                writer.Close();
            }
            return out.Content();
        };
        const std::string full = write(cannon, nullptr);
        eHeld<eCannonExtender> copy(eReferenced::New<eCannonExtender>());
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(full);
            copy->Read(reader);
        }
        EXPECT_EQ(write(*copy, nullptr), full) << full;
        EXPECT_EQ(write(cannon, &cannon), "") << "nothing differs from itself";

        struct Case
        {
            const char* text;
            const char* error;
        };
        const Case kCases[] = {
            {R"({bogus 1})", "unexpected token"},
            {R"({animation {dance "a"}})", "unexpected token"},
            {R"({trailing {obstacle "x"}})", "unexpected token"},
            {R"({rotate_ik_Limit nan})", ""},
            {R"({move {workers "a" minworkers 5}})", "bad minworkers"},
            {R"({animation {move "a")", ""},
            {R"({state "sideways"})", "unknown cannon state"},
        };
        for (const Case& c : kCases)
        {
            eHeld<eCannonExtender> bad(eReferenced::New<eCannonExtender>());
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            std::string error = "none";
            try
            {
                reader.OpenText(c.text);
                bad->Read(reader);
                reader.Close();
            }
            catch (const eSDLError& e)
            {
                error = e.Message();
            }
            EXPECT_NE(error, "none") << c.text;
            EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
        }
        eHeld<eCannonExtender> named(eReferenced::New<eCannonExtender>());
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        reader.OpenText(R"({state "Trailing"} {rotate_ik_Limit -5})");
        named->Read(reader);
        EXPECT_EQ(named->state, eCannonExtender::StateTrailing) << "names are read without regard to case";
        EXPECT_LT(named->rotateLimit, 0.0f) << "a negative limit is none";
    }

    TEST_F(Cannon, ASavedStateOrderForAStateNoGunHasIsRefused)
    {
        struct Case
        {
            const char* text;
            bool refused;
        };
        const Case kCases[] = {{"2", false}, {"3", true}, {"-1", true}, {"2147483647", true}};
        for (const Case& c : kCases)
        {
            std::unique_ptr<Order::eOrder> order(Order::OrderServices().makeCannonStateOrder(0));
            ASSERT_NE(order, nullptr);
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(c.text);
            bool refused = false;
            try
            {
                order->Read(reader);
            }
            catch (const eSDLError&)
            {
                refused = true;
            }
            EXPECT_EQ(refused, c.refused) << c.text;
        }
    }

    TEST_F(Cannon, TheShippedFieldGunReadsItsCrewAndLimbers)
    {
        std::ifstream in(KvTest::GameData() / "resource" / "entity/vehicles/field_gun.def", std::ios::binary);
        ASSERT_TRUE(in.good());
        data.Resource("entity/vehicles/field_gun.def", std::string(std::istreambuf_iterator<char>(in), {}));
        IndexDefinitions();
        eHeld<eActor> gun(Copy("field_gun"));
        ASSERT_NE(gun.get(), nullptr);
        eCannonExtender& cannon = Of(*gun);
        EXPECT_EQ(cannon.fireCrew.names.size(), 2u);
        EXPECT_EQ(cannon.moveCrew.minWorkers, 1);
        EXPECT_NEAR(cannon.rotateLimit, 30.0f * 0.017453292f, 1e-6f);
        EXPECT_EQ(cannon.fireAnimations.size(), 2u);
        EXPECT_EQ(gun->Chassis().Kind(), Actor::eChassis::KindWheel);
        ASSERT_NE(gun->skeleton, nullptr);
        EXPECT_NE(gun->skeleton->FindBone(eTag("pivot_front")), nullptr);

        Entity::ePlacer* placer = Entity::PlacerOf(gun.get());
        ASSERT_NE(placer, nullptr);
        eHeld<eActor> a(Copy("gunner"));
        ASSERT_TRUE(placer->Include(a.get(), placer->IndexOfPlace(eTag("commander"))));
        gun->flags |= eEntity::SPAWNED;
        cannon.SetState(eCannonExtender::StateMove);
        EXPECT_EQ(At(*gun, "driver2"), a.get());
        EXPECT_TRUE(cannon.IsSwitchable());
        placer->EmptyAll();
    }
}
