#include "actor_test_support.h"

#include <string>
#include <vector>

#include "actor/actor_conditions.h"
#include "entity/interaction/interaction_conditions.h"

namespace KvActorTest
{
    using Interaction::eInfo;

    class ActorConditions : public eActorFixture
    {
    protected:
        void SetUp() override
        {
            eActorFixture::SetUp();
            tank = Copy("tank");
            ASSERT_NE(tank, nullptr);
        }
        void TearDown() override
        {
            Actor::ActorConditionFacts() = {};
            if (tank)
                tank->Release();
            eActorFixture::TearDown();
        }

        bool Holds(const std::string& condition, eInfo& info)
        {
            Interaction::eAction_If branch;
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(condition + R"( {tally "yes"} else {tally "no"})");
            branch.Read(reader);
            reader.Close();
            Calls().clear();
            branch.Do(info);
            EXPECT_EQ(Calls().size(), 1u) << condition;
            return !Calls().empty() && Calls()[0].rfind("tally yes", 0) == 0;
        }

        std::string ReadError(const std::string& condition)
        {
            try
            {
                Interaction::eAction_If branch;
                eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
                reader.OpenText(condition + R"( {tally "yes"})");
                branch.Read(reader);
                reader.Close();
            }
            catch (const eSDLError& error)
            {
                return error.Message();
            }
            return "";
        }

        Actor::eComponent& Component(const char* name) { return *Actor::FindComponent(tank->components, eTag(name)); }

        eActor* tank = nullptr;
    };

    TEST(ActorConditionRegistry, HoldsEveryConditionKeyword)
    {
        const char* const keywords[] = {
            "volume", "volume_any", "material", "volume_bone_level", "volume_armored", "component", "stuff", "no_stuff",
            "min_energy", "move_forward", "move_backward", "turn_left", "turn_right", "min_speed", "contact_velocity",
            "effector", "mine_effector", "friendly_fire", "effector_velocity", "hit_side", "name", "can_crush", "rand",
            "true", "false", "tagged", "prop", "bone", "tex_mod", "active", "linked", "fallen", "simulating",
            "impregnable", "mined", "burned", "stuff_filled", "stuff_activated", "min_mass", "explosive_amount",
            "velocity", "altitude", "water_level", "air", "under_water", "terrain_pp", "terrain_fx", "fogged",
            "cannon_state", "has_place", "crew_in_place", "place", "weaponry_sealed", "able", "operatable", "inactive",
            "boarding", "swimming", "lying", "standing", "squatting", "in_cover", "cover_type", "user_control",
            "user_squad", "chassis", "dead", "senseless", "personage", "work", "broken", "destroyed",
            "idle_low_health", "hold_strap", "kill_flags", "difficulty", "gamemode", "season", "flora_regenerate",
            "sunlight", "rain"};
        std::vector<std::string> seen;
        for (const Interaction::eConditionRecord* record = Interaction::ConditionRegistry(); record; record = record->next)
            seen.emplace_back(record->keyword);
        for (const char* keyword : keywords)
        {
            EXPECT_NE(Interaction::FindCondition(keyword), nullptr) << keyword;
            EXPECT_EQ(std::count(seen.begin(), seen.end(), keyword), 1) << keyword;
        }
        EXPECT_EQ(seen.size(), std::size(keywords));
        EXPECT_NE(Interaction::FindCondition("WORK"), nullptr);
    }

    TEST_F(ActorConditions, ComponentStatesByInfoByTagsAndByCount)
    {
        Component("left_track").state = Actor::COMPONENT_BROKEN;
        Component("engine").state = Actor::COMPONENT_DESTROYED;
        struct eCase
        {
            const char* condition;
            const char* component;
            bool holds;
        };
        const eCase cases[] = {
            // Without a component or volume the state tests hold.
            {"work", nullptr, true},
            {"broken", nullptr, true},
            {"work", "body", true},
            {"broken", "body", false},
            {"broken", "left_track", true},
            {"destroyed", "engine", true},
            {R"(broken "track")", nullptr, true},
            {R"(work "track")", nullptr, false},
            {R"(destroyed "track" 1)", nullptr, false},
            {R"(broken "track" 1)", nullptr, true},
            {R"(broken "track" 2)", nullptr, false},
            {R"(component "track")", "left_track", true},
            {R"(component "track")", "engine", false},
            {R"(component "track")", nullptr, false},
            {"component multiple", nullptr, false},
        };
        for (const eCase& c : cases)
        {
            eInfo info(tank);
            if (c.component)
                info.SetComponent(&Component(c.component));
            EXPECT_EQ(Holds(c.condition, info), c.holds) << c.condition << " on " << (c.component ? c.component : "-");
        }
        eInfo several(tank);
        several.SetBit(Interaction::INFO_COMPONENTS, true);
        EXPECT_TRUE(Holds("component multiple", several));
    }

    TEST_F(ActorConditions, ActorFactsAndTheirAbsence)
    {
        Actor::ActorConditionFacts().posture = [](const eActor&) { return 1; };
        Actor::ActorConditionFacts().coverType = [](const eActor&) { return 0; };
        struct eCase
        {
            const char* condition;
            bool holds;
        };
        const eCase cases[] = {
            {"lying", true},
            {"standing", false},
            {"in_cover", true},
            // An unlisted cover type reads as "none".
            {R"(cover_type "under_the_bed")", true},
            {R"(cover_type "look_left")", false},
            {"dead", false},
            {"operatable", false},
            {"inactive", false},
            {"personage", false},
            {R"(able "condition_test_able")", false},
            // Human conditions on a vehicle.
            {"kill_flags blast", false},
            {"hold_strap", false},
        };
        for (const eCase& c : cases)
        {
            eInfo info(tank);
            EXPECT_EQ(Holds(c.condition, info), c.holds) << c.condition;
        }
        Actor::Vitality(*tank)->Die(true);
        tank->ables.Set(eActorAbles::BitIndex(eTag("condition_test_able")));
        eInfo info(tank);
        EXPECT_TRUE(Holds("dead", info));
        EXPECT_TRUE(Holds(R"(able "condition_test_able")", info));

        // Actor conditions on a plain game entity and on no entity are false.
        auto* plain = eReferenced::New<eGameEntity>();
        for (const char* condition : {"lying", "in_cover", "work", "dead"})
        {
            eInfo onPlain(plain);
            EXPECT_FALSE(Holds(condition, onPlain)) << condition;
            eInfo empty;
            EXPECT_FALSE(Holds(condition, empty)) << condition;
        }
        plain->Release();
    }

    TEST_F(ActorConditions, ReadingErrorsName)
    {
        EXPECT_NE(ReadError("component broken").find("unexpected token"), std::string::npos);
        EXPECT_NE(ReadError("kill_flags fire").find("unexpected token"), std::string::npos);
        EXPECT_EQ(ReadError("kill_flags Blast"), "");
        EXPECT_EQ(ReadError(R"(work "track" 2)"), "");
    }
}
