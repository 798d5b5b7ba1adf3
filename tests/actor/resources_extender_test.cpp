// The resources extender: regeneration on its 0.3 s schedule, the values scaled by the human's
// abilities, the master's sync command, and the "Resources" block read and written against the
// definition.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "actor/human_abilities.h"
#include "actor/resources_extender.h"
#include "actor_test_support.h"
#include "base/quant_control.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity_network.h"
#include "io/stream.h"

namespace KvResourcesTest
{
    using Actor::eResourcesExtender;
    using KvActorTest::eHeld;

    float& AbilityFactor()
    {
        static float factor = 1.0f;
        return factor;
    }

    bool TestAbilities(const eActor&, const eTag& ability, float& factor)
    {
        if (ability != eTag("Resources"))
            return false;
        factor = AbilityFactor();
        return true;
    }

    class Resources : public KvActorTest::eActorFixture
    {
    protected:
        void SetUp() override
        {
            eActorFixture::SetUp();
            AbilityFactor() = 1.0f;
            Define("humans/sapper.def", R"({actor {Props "human"} {Extender vitality {Health {current 100}}}
                {Extender resources {Resources {max 100} {current 40} {income 10}}}})");
            Core::QuantControl().SetCounter(1000);
        }
        void TearDown() override
        {
            Human::AbilityFactorSource() = nullptr;
            Core::QuantControl().SetCounter(0);
            eActorFixture::TearDown();
        }
        static eResourcesExtender& Pool(eActor& actor)
        {
            eResourcesExtender* pool = Actor::FindResources(actor);
            EXPECT_NE(pool, nullptr);
            return *pool;
        }
        static void Update(eResourcesExtender& pool, int32_t quant)
        {
            Core::QuantControl().SetCounter(quant);
            pool.OnEvent({Entity::EE_UPDATE, 0});
        }
        static std::string Written(eActor& actor, const eActor& prototype)
        {
            IO::eMemoryStream out;
            {
                eSDLWriter writer(out);
                Pool(actor).Write(writer, Actor::FindResources(prototype));
                writer.Close();
            }
            return out.Content();
        }
    };

    TEST_F(Resources, RegenerationRunsOnItsScheduleUpToTheMaximumAndNotForTheDead)
    {
        eHeld<eActor> sapper(Copy("sapper"));
        eResourcesExtender& pool = Pool(*sapper);
        EXPECT_TRUE(pool.Listens(Entity::EE_UPDATE));
        EXPECT_EQ(pool.current, 40.0f) << "a copy takes the definition's values";
        Actor::CurrentUnit() = sapper.get();
        const int32_t events = sapper->interfaceEvents;

        // The first step regenerates at once; then one period per step, catching up after a
        // long step.
        struct Step
        {
            int32_t quant;
            float current;
            int32_t nextTick;
        };
        const Step steps[] = {{1000, 43, 1300}, {1100, 43, 1300}, {1300, 46, 1600}, {2500, 49, 1900}, {2500, 52, 2200}, {2500, 55, 2500},
                              {2500, 58, 2800}, {2600, 58, 2800}};
        for (const Step& s : steps)
        {
            Update(pool, s.quant);
            EXPECT_FLOAT_EQ(pool.current, s.current) << "at quant " << s.quant;
            EXPECT_EQ(pool.nextTick, s.nextTick) << "at quant " << s.quant;
        }
        EXPECT_EQ(sapper->interfaceEvents - events, 6) << "one interface event per change";

        pool.current = 99.0f;
        Update(pool, 2800);
        EXPECT_EQ(pool.current, 100.0f) << "never above the maximum";
        Update(pool, 3100);
        EXPECT_EQ(pool.current, 100.0f);

        // The dead do not regenerate, but their schedule runs on.
        pool.current = 10.0f;
        Actor::Vitality(*sapper)->vitalityFlags |= Actor::eVitalityExtender::DEAD;
        Update(pool, 3400);
        EXPECT_EQ(pool.current, 10.0f);
        EXPECT_EQ(pool.nextTick, 3700);
        Actor::Vitality(*sapper)->vitalityFlags &= ~Actor::eVitalityExtender::DEAD;

        // A negative income drains toward 0, never below; without income nothing changes.
        pool.income = -50.0f;
        Update(pool, 3700);
        EXPECT_FLOAT_EQ(pool.current, 0.0f);
        pool.income = 0.0f;
        pool.current = 30.0f;
        const int32_t before = sapper->interfaceEvents;
        Update(pool, 4000);
        EXPECT_EQ(pool.current, 30.0f);
        EXPECT_EQ(sapper->interfaceEvents, before) << "no change, no event";
    }

    TEST_F(Resources, ScaledValuesFollowTheHumansAbility)
    {
        eHeld<eActor> sapper(Copy("sapper"));
        sapper->classBits |= eEntity::CLASS_HUMAN;
        eResourcesExtender& pool = Pool(*sapper);
        EXPECT_EQ(pool.ScaledValue(), 40.0f) << "without abilities the values are their own";
        Human::AbilityFactorSource() = &TestAbilities;
        AbilityFactor() = 2.0f;
        EXPECT_EQ(pool.ScaledValue(), 80.0f);
        EXPECT_EQ(pool.ScaledMax(), 200.0f);
        EXPECT_EQ(pool.ScaledIncome(), 10.0f) << "the regeneration ability is another";
        pool.SetScaledValue(30.0f);
        EXPECT_EQ(pool.current, 15.0f);
        // Regeneration adds the scaled income in scaled units.
        Update(pool, 1000);
        EXPECT_FLOAT_EQ(pool.ScaledValue(), 33.0f);

        // A zero or broken factor cannot turn the values into infinities.
        for (float broken : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()})
        {
            AbilityFactor() = broken;
            pool.SetScaledValue(1.0f);
            EXPECT_TRUE(std::isfinite(pool.current)) << broken;
            EXPECT_GT(pool.ScaledMax(), 0.0f) << broken;
        }
        AbilityFactor() = 1.0f;
        pool.max = 0.0f;
        EXPECT_EQ(pool.ScaledMax(), 0.00001f);

        // Only humans have abilities.
        eHeld<eActor> tank(Copy("tank"));
        eHeld<eResourcesExtender> tankPool(eReferenced::New<eResourcesExtender>());
        tankPool->owner = tank.get();
        AbilityFactor() = 2.0f;
        EXPECT_EQ(tankPool->ScaledValue(), 100.0f);
        tankPool->owner = nullptr;
    }

    TEST_F(Resources, TheMasterSendsEachChangeAndClientsTakeItFromTheCommandOnly)
    {
        eHeld<eActor> sapper(Copy("sapper"));
        eResourcesExtender& pool = Pool(*sapper);
        pool.SetScaledValue(20.0f);
        EXPECT_TRUE(KvEntityTest::SentCommands().empty()) << "single player sends nothing";

        Entity::NetworkRole().serverProcessMaster = true;
        Entity::RegisterEntity(sapper.get(), false);
        pool.SetScaledValue(25.0f);
        pool.SetScaledValue(25.0f);
        Update(pool, 1000);
        ASSERT_EQ(KvEntityTest::SentCommands().size(), 2u) << "one per change";
        const Entity::eCommand command = KvEntityTest::SentCommands()[1];
        EXPECT_EQ(command.id, Actor::kResourceExtenderSyncCommand);

        // On a client the pool never regenerates by itself and follows the master.
        Entity::NetworkRole() = {};
        Entity::NetworkRole().serverProcessClient = true;
        eHeld<eResourcesExtender> mirror(eReferenced::New<eResourcesExtender>());
        EXPECT_FALSE(mirror->Listens(Entity::EE_UPDATE));
        pool.current = 0.0f;
        EXPECT_TRUE(Entity::ExecuteReceivedCommand(command, true));
        EXPECT_EQ(pool.current, 28.0f);
        EXPECT_EQ(KvEntityTest::SentCommands().size(), 2u) << "the client sends nothing further";

        // From another peer, cut short, a byte too many, or not a number: refused, unchanged.
        EXPECT_FALSE(Entity::ExecuteReceivedCommand(command, false));
        Entity::eCommand shorter = command;
        shorter.payload.pop_back();
        Entity::eCommand longer = command;
        longer.payload.push_back(0);
        Entity::eCommand nan = command;
        const float bad = std::numeric_limits<float>::infinity();
        std::memcpy(nan.payload.data() + nan.payload.size() - sizeof(float), &bad, sizeof(float));
        for (const Entity::eCommand* refused : {&shorter, &longer, &nan})
            EXPECT_FALSE(Entity::ExecuteReceivedCommand(*refused, true));
        EXPECT_EQ(pool.current, 28.0f);
        Entity::UnregisterEntity(sapper.get());
    }

    TEST_F(Resources, TheBlockHoldsWhatDiffersFromTheDefinitionAndReadsBack)
    {
        eHeld<eActor> prototype(Copy("sapper"));
        eHeld<eActor> sapper(Copy("sapper"));
        EXPECT_EQ(Written(*sapper, *prototype), "{Resources}\r\n");
        Pool(*sapper).current = 12.5f;
        Pool(*sapper).income = 0.0f;
        const std::string text = Written(*sapper, *prototype);
        EXPECT_EQ(text, "{Resources {current 12.5}{income 0}}\r\n");

        eHeld<eActor> back(Copy("sapper"));
        eSDLReader reader;
        reader.OpenText(text);
        Pool(*back).Read(reader);
        EXPECT_EQ(Pool(*back).current, 12.5f);
        EXPECT_EQ(Pool(*back).income, 0.0f);
        EXPECT_EQ(Pool(*back).max, 100.0f);
        EXPECT_EQ(Written(*back, *prototype), text);

        struct Case
        {
            const char* name;
            const char* text;
            const char* message;
        };
        const Case cases[] = {
            {"unknown sub-block", "{Resources {capacity 3}}", "unexpected token"},
            {"missing number", "{Resources {max}}", ""},
            {"not a number", "{Resources {current nan}}", ""},
            {"two numbers", "{Resources {max 1 2}}", ""},
            {"unclosed", "{Resources {max 3}", ""},
        };
        for (const Case& c : cases)
        {
            eSDLReader hostile(eSDLReader::ERROR_EXCEPTION);
            try
            {
                hostile.OpenText(c.text);
                Pool(*back).Read(hostile);
                hostile.Close();
                ADD_FAILURE() << c.name << ": read without error";
            }
            catch (const eSDLError& error)
            {
                EXPECT_NE(error.Message().find(c.message), std::string::npos) << c.name << ": " << error.Message();
            }
        }
    }

    TEST_F(Resources, OnAnythingButAnActorThePoolWarnsAndStaysIdle)
    {
        eHeld<eEntity> crate(FromText(R"({game_entity {Extender resources {Resources {current 1} {income 5}}}})"));
        ASSERT_NE(crate.get(), nullptr);
        auto* pool = Actor::FindResources(*static_cast<eGameEntity*>(crate.get()));
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(KvEntityTest::CountLines("Resources extender can be used only with Actor"), 1);
        EXPECT_FALSE(pool->Listens(Entity::EE_UPDATE));
        pool->OnEvent({Entity::EE_UPDATE, 0});
        EXPECT_EQ(pool->current, 1.0f);
    }
}
