#include <gtest/gtest.h>

#include "actor/actor_observation.h"
#include "base/quant_control.h"
#include "entity/entity_network.h"
#include "io/stream.h"
#include "scene/scene_players.h"
#include "text/randomizer.h"

namespace KvActorObservationTest
{
    class ActorObservation : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            Core::QuantControl().ResetAll();
            Scene::InitScenePlayers();
            Scene::SetPlayerCount(3);
            Entity::NetworkRole() = {};
        }
        void TearDown() override
        {
            Scene::ResetScenePlayers();
            Entity::NetworkRole() = {};
        }
        static void AdvanceTo(int32_t quant)
        {
            Core::QuantControl().SetStep(quant - Core::CurrentQuant());
            Core::QuantControl().AdvanceCounter();
        }
    };

    TEST_F(ActorObservation, AnUnmaskFadesInOverAThirdOfASecondAndOutAgain)
    {
        eActorObservation observation;
        AdvanceTo(1000);
        EXPECT_EQ(observation.Factor(1), 0.0f);
        observation.Unmask(1, 500);
        EXPECT_TRUE(observation.IsObservedBy(1));
        EXPECT_FALSE(observation.IsObservedBy(2));
        EXPECT_EQ(observation.NextChange(), 0) << "the earlier of itself and the unmask's end";
        AdvanceTo(1150);
        EXPECT_FLOAT_EQ(observation.Factor(1), 0.5f);
        AdvanceTo(1400);
        EXPECT_FLOAT_EQ(observation.Factor(1), 1.0f);
        AdvanceTo(1500);
        EXPECT_TRUE(observation.Update());
        EXPECT_FALSE(observation.IsObservedBy(1));
        AdvanceTo(1575);
        EXPECT_FLOAT_EQ(observation.Factor(1), 0.75f);
        EXPECT_EQ(observation.Factor(99), 1.0f) << "no such player";
    }

    TEST_F(ActorObservation, AFadeThatRestartsMidwayStartsFromItsCurrentValue)
    {
        eActorObservation observation;
        AdvanceTo(1000);
        observation.SetObserved(1, true);
        AdvanceTo(1100);
        EXPECT_NEAR(observation.Factor(1), 1.0f / 3.0f, 1e-6f);
        observation.SetObserved(1, false);
        EXPECT_NEAR(observation.Factor(1) , 1.0f / 3.0f, 1e-6f) << "cached for the quant";
        AdvanceTo(1101);
        EXPECT_NEAR(observation.Factor(1), 1.0f / 3.0f - 1.0f / 300.0f, 1e-5f);
    }

    TEST_F(ActorObservation, AlliesShareWhatTheyObserve)
    {
        eActorObservation observation;
        Scene::Diplomacy().SetRelation(1, 2, 2);
        observation.SetObserved(2, true);
        EXPECT_TRUE(observation.IsObservedBy(1));
        EXPECT_FALSE(observation.IsObservedBy(0));
    }

    TEST_F(ActorObservation, EveryUpdateDrawsOneSynchronisedNumber)
    {
        eActorObservation observation;
        XRnd::eRandomizer generator(5, "test", 1);
        XRnd::eRandomizer& previous = XRnd::SetCurrentRandomizer(generator);
        for (int i = 0; i < 4; ++i)
            observation.Update();
        XRnd::SetCurrentRandomizer(previous);
        EXPECT_EQ(generator.Count(), 4u);
        EXPECT_GE(observation.NextChange(), Core::CurrentQuant() + 5000);
        EXPECT_LE(observation.NextChange(), Core::CurrentQuant() + 6000);
    }

    TEST_F(ActorObservation, ChangesTravelAndHostilePayloadsAreRefusedWhole)
    {
        eActorObservation sender;
        AdvanceTo(2000);
        sender.SetObserved(0, true);
        sender.SetObserved(2, true);
        AdvanceTo(2100);
        IO::eMemoryStream stream;
        sender.WriteChanges(stream);
        EXPECT_FALSE(sender.AnyChanged()) << "writing clears the marks";
        const std::string bytes = stream.Content();
        ASSERT_EQ(bytes.size(), 13u);

        struct Case
        {
            const char* name;
            std::string payload;
            bool accepted;
        };
        const Case cases[] = {
            {"as sent", bytes, true},
            {"truncated record", bytes.substr(0, 4), false},
            {"no end byte", bytes.substr(0, 12), false},
            {"player out of range", std::string("\x12\x01\0\0\0\0\xff", 7), false},
            {"more records than players", std::string(19 * 6, '\0') + "\xff", false},
            {"empty", "", false},
        };
        for (const Case& c : cases)
        {
            eActorObservation receiver;
            IO::eMemoryStream in;
            in.Write(c.payload.data(), uint32_t(c.payload.size()));
            in.Seek(0);
            EXPECT_EQ(receiver.ReadChanges(in), c.accepted) << c.name;
            EXPECT_EQ(receiver.Entry(0).observed, c.accepted) << c.name << ": nothing half-applied";
            if (c.accepted)
            {
                EXPECT_TRUE(receiver.Entry(2).observed);
                EXPECT_FALSE(receiver.Entry(1).observed);
                EXPECT_EQ(receiver.Entry(0).since, 2000);
            }
        }
    }
}
