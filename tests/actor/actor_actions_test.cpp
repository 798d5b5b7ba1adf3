#include "actor_test_support.h"

#include <string>
#include <vector>

#include "actor/actor_actions.h"
#include "actor/actor_conditions.h"
#include "actor/damage/component.h"
#include "entity/interaction/interaction_conditions.h"

namespace KvActorTest
{
    using Interaction::eInfo;

    // A human's facts kept by the test: its kill flags and what the throws and knock-downs asked.
    struct eHumanRecord
    {
        static eHumanRecord& Get()
        {
            static eHumanRecord record;
            return record;
        }
        uint32_t killFlags = 0;
        float flight = 0.0f;
        std::vector<Actor::eThrow> throws;
        std::vector<uint32_t> knockDowns;
    };

    class ActorActions : public eActorFixture
    {
    protected:
        void SetUp() override
        {
            eActorFixture::SetUp();
            eHumanRecord::Get() = {};
            Actor::ActorActionServices().setKillFlags = [](eActor&, uint32_t flags) { eHumanRecord::Get().killFlags = flags; };
            Actor::ActorConditionFacts().killFlags = [](const eActor&) { return eHumanRecord::Get().killFlags; };
            Actor::ActorActionServices().predictThrow = [](const eActor&, const GenericVec3&) { return eHumanRecord::Get().flight; };
            Actor::ActorActionServices().coverLeave = [](eActor&, const Actor::eThrow& t) { eHumanRecord::Get().throws.push_back(t); };
            Actor::ActorActionServices().knockDown = [](eActor&, uint32_t quants) { eHumanRecord::Get().knockDowns.push_back(quants); };
            tank = Copy("tank");
            ASSERT_NE(tank, nullptr);
            human = Copy("tank");
            human->classBits |= eEntity::CLASS_HUMAN;
        }
        void TearDown() override
        {
            Actor::ActorActionServices() = {};
            Actor::ActorConditionFacts() = {};
            for (eActor* actor : {tank, human})
                if (actor)
                    actor->Release();
            XRnd::SyncedGlobalRandomizer().SetSeed(0);
            eActorFixture::TearDown();
        }

        // Runs an action sequence read from text on the info.
        void Run(const std::string& actions, eInfo& info)
        {
            Interaction::eComplexAction sequence;
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(actions);
            sequence.Read(reader);
            reader.Close();
            sequence.Do(info);
        }

        std::string ReadError(const std::string& actions)
        {
            try
            {
                Interaction::eComplexAction sequence;
                eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
                reader.OpenText(actions);
                sequence.Read(reader);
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
        eActor* human = nullptr;
    };

    TEST(ActorActionRegistry, HoldsTheActorKeywordsBesideTheHealthDamage)
    {
        const char* const keywords[] = {
            "component", "components", "damage_report", "take_off", "stuff_detonate", "spawn_human", "die",
            "chassis_work", "weapon_work", "stunned", "crew_enable", "kill_crew", "clear_inventory", "holder_drop",
            "talk", "attack_save", "attack_load", "able", "throw_off", "crew_throw_off", "throw_on_ground",
            "knockdown", "reset_manual_control", "kill_flags", "drop_orders", "movement_limit", "movement_type",
            "animate_place", "auto_operatable", "smoke", "set_idle_animation", "unlink", "crew_emit", "player",
            "unlink_trailer", "health_damage_pierce", "vehicle_health_damage_blast"};
        for (const char* keyword : keywords)
        {
            int found = 0;
            for (const Interaction::eActionRecord* record = Interaction::ActionRegistry(); record; record = record->next)
                found += std::string(record->keyword) == keyword ? 1 : 0;
            EXPECT_EQ(found, 1) << keyword;
        }
    }

    TEST_F(ActorActions, ReadingErrorsAreDataErrors)
    {
        struct eCase
        {
            const char* actions;
            const char* error;
        };
        const eCase cases[] = {
            {"{movement_limit none}", "Invalid movement mode"},
            {"{movement_limit gallop}", "Invalid movement mode"},
            {"{movement_type none}", "Invalid movement type"},
            {"{kill_flags pistol laser}", "Invalid human kill flags"},
            {"{component fix}", "Invalid component state"},
            {R"({components "track" mend})", "Invalid component state"},
            {R"({able "no_such_able_at_all"})", "invalid ability"},
            {"{throw_off up 2 sideways 3}", "invalid parameter"},
            {R"({crew_enable seat "gunner"})", "unexpected token"},
            {"{player 300}", "invalid parameter"},
            {"{movement_limit SNEAK} {movement_type Crawl} {kill_flags reset pistol}", ""},
        };
        for (const eCase& c : cases)
            EXPECT_NE(ReadError(c.actions).find(c.error), std::string::npos) << c.actions << " gave " << ReadError(c.actions);
        EXPECT_EQ(ReadError("{movement_limit SNEAK} {movement_type Crawl} {kill_flags reset pistol}"), "");
    }

    TEST_F(ActorActions, ComponentStatesBreakOnlyWhatWorks)
    {
        Component("left_track").state = Actor::COMPONENT_DESTROYED;
        struct eCase
        {
            const char* actions;
            const char* component;
            int32_t engine, track, body;
        };
        const eCase cases[] = {
            {"{component break}", "left_track", 0, 2, 0},
            {"{component break}", "engine", 1, 2, 0},
            {"{component repair}", "left_track", 1, 0, 0},
            {"{component destroy}", nullptr, 1, 0, 0},
            {"{components break}", nullptr, 1, 1, 1},
            {R"({components "track" destroy})", nullptr, 1, 2, 1},
            {"{components repair}", nullptr, 0, 0, 0},
        };
        for (const eCase& c : cases)
        {
            eInfo info(tank);
            if (c.component)
                info.SetComponent(&Component(c.component));
            Run(c.actions, info);
            EXPECT_EQ(Component("engine").state, c.engine) << c.actions;
            EXPECT_EQ(Component("left_track").state, c.track) << c.actions;
            EXPECT_EQ(Component("body").state, c.body) << c.actions;
        }
        // Several chosen components mark the info for the "component multiple" test.
        eInfo several(tank);
        Run("{components repair}", several);
        EXPECT_TRUE(several.Has(Interaction::INFO_COMPONENTS));
        eInfo one(tank);
        Run(R"({components "track" repair})", one);
        EXPECT_FALSE(one.Has(Interaction::INFO_COMPONENTS));
    }

    TEST_F(ActorActions, KillFlagsAddOrClear)
    {
        struct eCase
        {
            const char* actions;
            uint32_t before, after;
        };
        const eCase cases[] = {
            {"{kill_flags pistol rifle}", 0x100, 0x109},
            {"{kill_flags blast reset pistol}", 0x100, 0x101},
            {"{kill_flags reset}", 0x3FF, 0},
        };
        for (const eCase& c : cases)
        {
            eHumanRecord::Get().killFlags = c.before;
            eInfo info(human);
            Run(c.actions, info);
            EXPECT_EQ(eHumanRecord::Get().killFlags, c.after) << c.actions;
        }
        // Not for a vehicle.
        eHumanRecord::Get().killFlags = 0;
        eInfo onTank(tank);
        Run("{kill_flags pistol}", onTank);
        EXPECT_EQ(eHumanRecord::Get().killFlags, 0u);
    }

    TEST_F(ActorActions, ThrowsFlyDieAndDrawInOrder)
    {
        XRnd::eRandomizer& generator = XRnd::SyncedGlobalRandomizer();
        Entity::eGeneratorScope scope(generator);
        struct eCase
        {
            const char* actions;
            float flight;
            size_t throws;
            uint32_t flags;
            uint32_t draws;
        };
        const eCase cases[] = {
            // No force, no flight, no death: nothing.
            {"{throw_off up 3}", 0.0f, 0, 0, 0},
            // A flight: knocked down 4.5 +- 1.5 (one draw).
            {"{throw_off up 3}", 500.0f, 1, 0, 1},
            {"{throw_off up 3 1 dir 2 0.5 forward 1 turn 90 5}", 500.0f, 1, 0, 4},
            // A flight beyond 2.5 s ignores "rnd_die": "die" decides and no knock-down is drawn.
            {"{throw_off up 3 die rnd_die 0.5}", 3000.0f, 1, 1, 0},
            {"{throw_off up 3 rnd_die 0.5}", 3000.0f, 1, 0, 1},
            {"{throw_off force die 1 rotate_to_dir}", 0.0f, 1, 5, 0},
        };
        for (const eCase& c : cases)
        {
            eHumanRecord::Get().throws.clear();
            eHumanRecord::Get().flight = c.flight;
            eInfo info(human);
            const uint32_t before = generator.Count();
            Run(c.actions, info);
            EXPECT_EQ(generator.Count() - before, c.draws) << c.actions;
            ASSERT_EQ(eHumanRecord::Get().throws.size(), c.throws) << c.actions;
            if (c.throws)
            {
                EXPECT_EQ(eHumanRecord::Get().throws[0].flags, c.flags) << c.actions;
            }
        }
        // 3 m/s up is 0.06 world units per millisecond.
        eHumanRecord::Get().throws.clear();
        eHumanRecord::Get().flight = 100.0f;
        eInfo info(human);
        Run("{throw_off up 3}", info);
        ASSERT_EQ(eHumanRecord::Get().throws.size(), 1u);
        EXPECT_FLOAT_EQ(eHumanRecord::Get().throws[0].velocity.z, 0.06f);
    }

    TEST_F(ActorActions, ActorSwitches)
    {
        const int32_t able = eActorAbles::BitIndex(eTag("action_test_able"));
        eInfo info(tank);
        Run(R"({able "action_test_able" action_test_able 0 "action_test_able"} {player 3} {auto_operatable 0})", info);
        EXPECT_TRUE(tank->ables.Test(able));
        EXPECT_EQ(tank->Player(), 3);
        EXPECT_FALSE(tank->HasActorState(eActor::AUTO_OPERATABLE));
        Run(R"({able "action_test_able" 0} {auto_operatable})", info);
        EXPECT_FALSE(tank->ables.Test(able));
        EXPECT_TRUE(tank->HasActorState(eActor::AUTO_OPERATABLE));

        Run("{die}", info);
        EXPECT_TRUE(Actor::Vitality(*tank)->IsDead());
        // Impregnability 2 does not die.
        human->state = (human->state & ~0x18000u) | 0x10000u;
        eInfo onHuman(human);
        Run("{die} {knockdown 2}", onHuman);
        EXPECT_FALSE(Actor::Vitality(*human)->IsDead());
        EXPECT_EQ(eHumanRecord::Get().knockDowns, (std::vector<uint32_t>{2000}));
    }
}
