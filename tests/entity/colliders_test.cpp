#include <gtest/gtest.h>

#include <string>

#include "core/debug_print.h"
#include "entity/colliders.h"
#include "entity/game_entity.h"
#include "entity_test_support.h"
#include "io/repository.h"
#include "support/temp_tree.h"

namespace
{
    using KvEntityTest::eHeld;

    class CollidersTest : public KvEntityTest::eEntityFixture
    {
    protected:
        void SetUp() override
        {
            eEntityFixture::SetUp();
            savedRegistry = eActorAbles::Registry();
        }
        void TearDown() override
        {
            eColliders::Clear();
            Entity::ActorQueries() = {};
            eActorAbles::Registry() = savedRegistry;
            eEntityFixture::TearDown();
        }

        // Loads a profile list from text; "" when it loaded, else the fatal message.
        std::string Load(const std::string& body)
        {
            data.Resource("set/test_colliders.set", "{colliders\n" + body + "\n}\n");
            return KvDataTest::FatalMessage([] { eColliders::LoadFrom(eResourceName("/set/test_colliders.set")); });
        }

        static bool Has(int32_t set, const char* name)
        {
            const int32_t bit = eActorAbles::BitIndex(eTag(name));
            return (uint32_t(set) >> bit & 1u) != 0;
        }

        static eGameEntity* Make(const char* profile, bool local = false)
        {
            auto* entity = eReferenced::New<eGameEntity>();
            entity->collider = eColliders::Find(eTag(profile));
            entity->flags |= eEntity::SPAWNED;
            entity->SetFlag(eEntity::LOCAL, local);
            return entity;
        }

        std::vector<eTag> savedRegistry;
    };

    TEST_F(CollidersTest, ShippedProfilesLoadWithTheDefaultFirst)
    {
        IO::Repository::MountFolder(eResourceName(KvTest::GameData().string() + "/resource/"), "resource/");
        eColliders::Load();
        ASSERT_GE(eColliders::Count(), 4u);
        EXPECT_EQ(eColliders::Default()->name, eTag("default"));
        for (const char* name : {"local", "human", "human_tpc"})
            EXPECT_NE(eColliders::Find(eTag(name)), nullptr) << name;
        EXPECT_TRUE(eColliders::Find(eTag("human_tpc"))->pointCollider);   // inherited
        EXPECT_TRUE(eColliders::Find(eTag("human_tpc"))->blocking);
        EXPECT_FALSE(eColliders::Find(eTag("default"))->blocking);
    }

    TEST_F(CollidersTest, DerivedSetsAddRemoveAndClear)
    {
        ASSERT_EQ(Load(R"(
            {"base" {CanPush "c"} {ColliderId "base_id"} {Blocking {Speed 4} {Penetration 0.5}} {NoCollideForStable} {RejectColliderByVolume}}
            {"add" FROM "base" {CanPush "a" "B"}}
            {"fresh" from "base" {CanPush clear "a"}}
            {"minus" from "base" {CanPush "-C"}}
            {"self" from "self" {PointCollider 0}}
            {"other" anything {NoContactsAtAll}}
        )"),
                  "");
        const eColliderProfile* add = eColliders::Find(eTag("add"));
        ASSERT_NE(add, nullptr);
        EXPECT_TRUE(Has(add->canPush, "a") && Has(add->canPush, "b") && Has(add->canPush, "c"));
        EXPECT_EQ(add->colliderId, eActorAbles::BitIndex(eTag("base_id")));
        EXPECT_TRUE(add->noCollideForStable);
        EXPECT_FALSE(add->acceptByVolume);
        EXPECT_EQ(add->blockingSpeed, 4.0f);
        EXPECT_EQ(add->blockingPenetration, 0.5f);

        const eColliderProfile* fresh = eColliders::Find(eTag("fresh"));
        EXPECT_EQ(fresh->canPush, 1 << eActorAbles::BitIndex(eTag("a")));
        const eColliderProfile* minus = eColliders::Find(eTag("minus"));
        EXPECT_EQ(minus->canPush, 0);

        // A profile "from" itself finds its own defaults.
        const eColliderProfile* self = eColliders::Find(eTag("self"));
        EXPECT_EQ(self->colliderId, 255);
        EXPECT_FALSE(self->pointCollider);
        EXPECT_TRUE(eColliders::Find(eTag("other"))->noContactsAtAll);
    }

    TEST_F(CollidersTest, MalformedFilesAreFatal)
    {
        struct eCase
        {
            const char* body;
            const char* message;
        };
        const eCase cases[] = {
            {R"({"a" from "later"} {"later"})", "parent collider later not found"},
            {R"({"a" {Speed 3}})", "unexpected token"},
            {R"({"a" {Blocking {CanPush "x"}}})", "unexpected token"},
            {R"({"a" {CanPush everything "x"}})", "unexpected token"},
        };
        for (const eCase& c : cases)
            EXPECT_EQ(Load(c.body), c.message) << c.body;

        eColliders::Clear();
        EXPECT_EQ(KvDataTest::FatalMessage([] { eColliders::Default(); }), "no default collider profile");
    }

    TEST_F(CollidersTest, AModsBrokenFileIsRefusedAndKeepsTheProfilesAndNames)
    {
        ASSERT_EQ(Load(R"({"default" {ColliderId "object"}} {"vehicle" from "default"})"), "");
        const size_t names = eActorAbles::Registry().size();
        struct eCase
        {
            const char* body;
            const char* message;
        };
        const eCase cases[] = {
            {R"({"a" {ColliderId "fresh"}} {"b" from "nowhere"})", "parent collider nowhere not found"},
            {R"({"a" {CollideWith "n1" "n2"}} {"a" {Speed 3}})", "unexpected token"},
            {R"({"a")", "Collider profiles not loaded"},
        };
        // A mod mounted over "/set/" brings the file: outside input, refused with a warning.
        data.Tree().Write("mod/set/colliders.set", "");
        IO::Repository::MountFolder(eResourceName(data.Tree().Root().string() + "/mod/set/"), "resource/set/");
        for (const eCase& c : cases)
        {
            data.Tree().Write("mod/set/colliders.set", std::string("{colliders\n") + c.body + "\n}\n");
            Debug::eOutputCapture capture;
            EXPECT_EQ(KvDataTest::FatalMessage([] { eColliders::LoadFrom(eResourceName("/set/colliders.set")); }), "")
                << c.body;
            EXPECT_NE(capture.Text().find(c.message), std::string::npos) << c.body << ": " << capture.Text();
            ASSERT_EQ(eColliders::Count(), 2u) << c.body;
            EXPECT_NE(eColliders::Find(eTag("vehicle")), nullptr);
            EXPECT_EQ(eActorAbles::Registry().size(), names) << "a refused file leaves no collider names behind";
        }
    }

    TEST_F(CollidersTest, TheThirtyThirdNameOverflows)
    {
        eActorAbles::Registry().clear();
        std::string names;
        for (int i = 0; i < 32; ++i)
            names += " \"n" + std::to_string(i) + "\"";
        EXPECT_EQ(Load("{\"a\" {CollideWith" + names + "}}"), "");
        EXPECT_EQ(eColliders::Find(eTag("a"))->collideWith, -1);
        EXPECT_EQ(Load("{\"a\" {CollideWith" + names + "} {ColliderId \"one_more\"}}"),
                  "Number of tagged flags overflow (32 is maximum)");
    }

    TEST_F(CollidersTest, PairRulesFollowTheirOrder)
    {
        ASSERT_EQ(Load(R"(
            {"crate" {ColliderId "crate"} {CollideWith "crate" "tank" "anon"}}
            {"anon" {CollideWith "crate"}}
            {"stable" from "crate" {NoCollideForStable}}
            {"ghost" from "crate" {NoContactsAtAll}}
            {"tank" {ColliderId "tank"} {CollideWith "crate"} {NoContactWith "crate"} {CanPush "tank"}}
            {"smasher" {ColliderId "smasher"} {CanPushBroken "tank"}}
        )"),
                  "");
        eHeld<eGameEntity> crate(Make("crate")), other(Make("crate")), anon(Make("anon")), stable(Make("stable"));
        eHeld<eGameEntity> local(Make("crate", true)), tank(Make("tank")), ghost(Make("ghost"));
        eHeld<eGameEntity> enemyTank(Make("tank")), smasher(Make("smasher"));

        EXPECT_TRUE(crate->CanCollideWith(*other));
        // A profile without an id is in nobody's sets.
        EXPECT_FALSE(crate->CanCollideWith(*anon));
        EXPECT_TRUE(anon->CanCollideWith(*crate));
        // A local entity collides with a synchronised one, never the reverse.
        EXPECT_TRUE(local->CanCollideWith(*crate));
        EXPECT_FALSE(crate->CanCollideWith(*local));
        EXPECT_TRUE(crate->SuppressesContactWith(*local));
        EXPECT_FALSE(local->SuppressesContactWith(*crate));
        // Only a simulating stable-shy entity collides.
        EXPECT_FALSE(stable->CanCollideWith(*crate));
        stable->state |= eGameEntity::SIMULATING;
        EXPECT_TRUE(stable->CanCollideWith(*crate));
        // Entities outside the scene or deleted are never collided with.
        other->flags |= eEntity::DELETED;
        EXPECT_FALSE(crate->CanCollideWith(*other));
        // Hanging on a linker in link kind 2 stops collisions unless the state word allows them.
        Entity::ActorQueries().linkKind = [](const eGameEntity& e) { return e.id == 9 ? 2 : 0; };
        tank->id = 9;
        EXPECT_FALSE(crate->CanCollideWith(*tank));
        tank->state |= eGameEntity::COLLIDES_WHEN_LINKED;
        EXPECT_TRUE(crate->CanCollideWith(*tank));

        EXPECT_TRUE(ghost->SuppressesContactWith(*crate));
        EXPECT_TRUE(tank->SuppressesContactWith(*crate));
        // CanPush needs an actor that is not manned, or a manned enemy of an actor.
        EXPECT_FALSE(tank->SuppressesContactWith(*enemyTank));
        enemyTank->classBits |= eEntity::CLASS_ACTOR;
        EXPECT_TRUE(tank->SuppressesContactWith(*enemyTank));
        Entity::ActorQueries().manned = [](const eGameEntity&) { return true; };
        EXPECT_FALSE(tank->SuppressesContactWith(*enemyTank));
        tank->classBits |= eEntity::CLASS_ACTOR;
        Entity::ActorQueries().relation = [](const eGameEntity&, const eGameEntity&) { return 1; };
        EXPECT_TRUE(tank->SuppressesContactWith(*enemyTank));
        // CanPushBroken needs a destroyed actor.
        EXPECT_FALSE(smasher->SuppressesContactWith(*enemyTank));
        enemyTank->SetTags(eTags("destroyed", ','));
        EXPECT_TRUE(smasher->SuppressesContactWith(*enemyTank));
    }

    TEST_F(CollidersTest, BlockingHoldsBackOnlySlowShallowActors)
    {
        ASSERT_EQ(Load(R"(
            {"walker" {ColliderId "walker"} {Blocking {Speed 9} {Penetration 0.5}}}
            {"limp" {Blocking}}
        )"),
                  "");
        static int blocked = 0;
        blocked = 0;
        Entity::ActorQueries().setChassisBlocked = [](eGameEntity&) { ++blocked; };
        eHeld<eGameEntity> walker(Make("walker")), limp(Make("limp")), crate(Make("walker"));
        walker->classBits |= eEntity::CLASS_ACTOR;
        limp->classBits |= eEntity::CLASS_ACTOR;
        walker->state &= ~eGameEntity::AT_REST;
        limp->state &= ~eGameEntity::AT_REST;

        eContactPairSides pair;
        pair.side[0] = walker.get();
        pair.side[1] = crate.get();
        pair.depth = 9.9f;   // below 20 x 0.5
        EXPECT_TRUE(CheckBlocking(pair, 0));
        EXPECT_EQ(blocked, 1);
        EXPECT_FALSE(CheckBlocking(pair, 1));   // no actor
        pair.depth = 10.0f;
        EXPECT_FALSE(CheckBlocking(pair, 0));
        pair.depth = 1.0f;
        walker->state |= eGameEntity::AT_REST;
        EXPECT_FALSE(CheckBlocking(pair, 0));

        // Blocking without limits never blocks.
        pair.side[0] = limp.get();
        pair.depth = 0.0f;
        EXPECT_FALSE(CheckBlocking(pair, 0));
        EXPECT_EQ(blocked, 1);
    }
}
