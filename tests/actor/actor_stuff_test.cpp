// The parts an actor is assembled from: the brain a definition names, its client variant on an
// ordinary client of a server process, and the shared empty parts of an actor without blocks.

#include <gtest/gtest.h>

#include <string>

#include "actor_test_support.h"
#include "entity/entity_network.h"

namespace KvActorStuffTest
{
    using KvActorTest::eHeld;

    template <int Kind>
    struct eKindBrain : Actor::eBrain
    {
        const char* ClassName() const override { return kNames[Kind]; }
        static constexpr const char* kNames[] = {"stufftest_scout", "stufftest_scout_client", "stufftest_guard"};
    };

    // The registry is a list of static records read for the whole run: a registration must outlive
    // every later lookup, so these are made once and never go.
    Actor::eBrainRegistration stuffScoutRegistration{"stufftest_scout", []() -> Actor::eBrain* { return eReferenced::New<eKindBrain<0>>(); }};
    Actor::eBrainRegistration stuffScoutClientRegistration{"stufftest_scout_client", []() -> Actor::eBrain* { return eReferenced::New<eKindBrain<1>>(); }};
    Actor::eBrainRegistration stuffGuardRegistration{"stufftest_guard", []() -> Actor::eBrain* { return eReferenced::New<eKindBrain<2>>(); }};

    class ActorStuff : public KvActorTest::eActorFixture
    {
    };

    TEST_F(ActorStuff, OnlyAnOrdinaryClientTakesTheClientVariantOfANamedBrain)
    {
        struct Case
        {
            const char* role;
            const char* named;
            const char* made;
        };
        const Case cases[] = {
            {"single", "stufftest_scout", "stufftest_scout"},
            {"master", "stufftest_scout", "stufftest_scout"},
            {"client", "stufftest_scout", "stufftest_scout_client"},
            {"client", "stufftest_guard", "stufftest_guard"},
        };
        for (const Case& c : cases)
        {
            Entity::NetworkRole() = {};
            Entity::NetworkRole().serverProcessMaster = std::string(c.role) == "master";
            Entity::NetworkRole().serverProcessClient = std::string(c.role) == "client";
            eHeld<eEntity> actor(FromText(std::string(R"({actor {Brain ")") + c.named + R"("}})"));
            auto* read = dynamic_cast<eActor*>(actor.get());
            ASSERT_NE(read, nullptr) << c.role << " " << c.named;
            ASSERT_NE(read->Brain(), nullptr) << c.role << " " << c.named;
            EXPECT_STREQ(read->Brain()->ClassName(), c.made) << c.role << " " << c.named;
        }
        Entity::NetworkRole() = {};
    }

    TEST_F(ActorStuff, AnActorWithoutPartBlocksSharesTheEmptyPartsAndHasNoBrain)
    {
        eHeld<eEntity> first(FromText("{actor}"));
        eHeld<eEntity> second(FromText("{actor}"));
        auto* a = dynamic_cast<eActor*>(first.get());
        auto* b = dynamic_cast<eActor*>(second.get());
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->Brain(), nullptr);
        EXPECT_FALSE(a->HasRealSensor());
        EXPECT_FALSE(a->HasRealFsm());
        EXPECT_FALSE(a->HasRealWeaponry());
        EXPECT_EQ(&a->Sensor(), &b->Sensor());
        EXPECT_EQ(&a->Chassis(), &b->Chassis());
        EXPECT_EQ(&a->Weaponry(), &b->Weaponry());
        EXPECT_EQ(a->Fsm(), b->Fsm());
    }
}
