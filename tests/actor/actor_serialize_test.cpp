// The actor's block: the scene state written against the definition in its order and read back to
// the same bytes, hostile values refused as data errors, the sensor a client makes, and the
// observation record the master sends as entity command 8.

#include <gtest/gtest.h>

#include <string>

#include "actor/actor_stuff.h"
#include "actor_test_support.h"
#include "data/dda/dda.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity_network.h"
#include "io/stream.h"
#include "scene/registrator.h"
#include "scene/scene_players.h"

namespace KvActorSerializeTest
{
    using KvActorTest::eHeld;

    class ActorSerialize : public KvActorTest::eActorFixture
    {
    protected:
        void SetUp() override
        {
            eActorFixture::SetUp();
            Define("units/scout.def", R"({actor {Volume "body" {Box 4 4 18}} {Able "fight" "minimap"}})");
        }
        void TearDown() override
        {
            Entity::NetworkRole() = {};
            eActorFixture::TearDown();
        }

        // The actor part of what the actor writes against its definition.
        static std::string ActorPart(eActor& actor)
        {
            IO::eMemoryStream out;
            {
                eSDLWriter writer(out);
                actor.Write(writer, LoadRawEntity("scout"));
                writer.Close();
            }
            const std::string text = out.Content();
            const size_t from = text.find("{Player");
            return from == std::string::npos ? text : text.substr(from);
        }

        static void ReadInto(eActor& actor, const std::string& text)
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(text);
            actor.Read(reader);
            reader.Close();
        }
    };

    TEST_F(ActorSerialize, TheSceneStateIsWrittenInItsOrderAgainstTheDefinitionAndReadsBackToTheSameBytes)
    {
        eHeld<eActor> scout(Copy("scout"));
        ASSERT_NE(scout.get(), nullptr);
        // As the definition: the player alone, and the ables the same as the definition's.
        EXPECT_EQ(ActorPart(*scout), "{Player 255}\r\n{Able}\r\n");

        scout->SetPlayer(2);
        Actor::SetMaskPlayer(*scout, 3);
        scout->actorState |= eActor::CAPTURED_BY_USER | eActor::OPERATABLE | eActor::ID_CHANGING;
        scout->SetActorId(77);
        scout->killStatistics->tankKills = 2;
        scout->killStatistics->infantryKills = 5;
        scout->killStatistics->score = 12.5f;
        scout->ables.Clear(eActorAbles::BitIndex(eTag("minimap")));
        scout->ables.Set(eActorAbles::BitIndex(eTag("talk")));
        const std::string written = ActorPart(*scout);
        EXPECT_EQ(written, "{Player 2}\r\n{MaskPlayer 3}\r\n{CapturedByUser}\r\n{MID 77}\r\n{Able \"-minimap\" \"talk\"}\r\n"
                           "{TankKills 2}\r\n{InfantryKills 5}\r\n{Score 12.5}\r\n")
            << written;
        EXPECT_FALSE(scout->HasActorState(eActor::ID_CHANGING)) << "writing ends an id change";

        eHeld<eActor> back(Copy("scout"));
        ReadInto(*back, written);
        EXPECT_EQ(back->Player(), 2);
        EXPECT_EQ(back->maskPlayer, 3);
        EXPECT_EQ(back->actorId, 77);
        EXPECT_EQ(back->killStatistics->score, 12.5f);
        EXPECT_EQ(ActorPart(*back), written);

        // A saved game keeps the operatable state as well.
        const uint32_t before = SceneSaveFlags();
        SceneSaveFlags() = 0x20;
        EXPECT_NE(ActorPart(*scout).find("{CapturedByUser}\r\n{Operatable}\r\n{MID 77}"), std::string::npos);
        SceneSaveFlags() = before;
    }

    TEST_F(ActorSerialize, HostileValuesAreTheReadersDataErrors)
    {
        struct Case
        {
            const char* text;
            const char* error;   // "" reads
        };
        const Case kCases[] = {
            {"{Player 17} {MaskPlayer 255} {MID 65535} {TankKills -3} {Score 0}", ""},
            {"{Player 18}", "invalid parameter"},
            {"{Player -1}", "invalid parameter"},
            {"{MaskPlayer 300}", "invalid parameter"},
            {"{MID 65536}", "invalid parameter"},
            {"{MID -1}", "invalid parameter"},
            {"{Score inf}", "Number expected"},
            {"{Able sideways \"fight\"}", "unexpected token"},
        };
        for (const Case& c : kCases)
        {
            eHeld<eActor> scout(Copy("scout"));
            std::string error;
            try
            {
                ReadInto(*scout, c.text);
            }
            catch (const eSDLError& e)
            {
                error = e.what();
            }
            if (*c.error == 0)
            {
                EXPECT_EQ(error, "") << c.text;
            }
            else
            {
                EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave: " << error;
            }
        }
        // Kills and scores that are no gain are not taken.
        eHeld<eActor> scout(Copy("scout"));
        ReadInto(*scout, "{TankKills -3} {InfantryKills 0} {Score 0}");
        EXPECT_EQ(scout->killStatistics->tankKills, 0u);
        EXPECT_EQ(scout->killStatistics->score, 0.0f);
    }

    TEST_F(ActorSerialize, AnOrdinaryClientsSensorNeverScans)
    {
        struct Case
        {
            bool client;
            bool clientSensor;
        };
        for (const Case& c : {Case{false, false}, Case{true, true}})
        {
            Entity::NetworkRole() = {};
            Entity::NetworkRole().serverProcessClient = c.client;
            eHeld<eActor> scout(Copy("scout"));
            ReadInto(*scout, "{Sensor {range 50}}");
            ASSERT_TRUE(scout->HasRealSensor());
            const auto* client = dynamic_cast<const Actor::eSensorClient*>(&scout->Sensor());
            EXPECT_EQ(client != nullptr, c.clientSensor) << c.client;
            EXPECT_FALSE(scout->Sensor().Step());
            // A copy keeps the kind.
            eHeld<eResource> copy(scout->Sensor().Instantiate(2));
            EXPECT_EQ(dynamic_cast<const Actor::eSensorClient*>(copy.get()) != nullptr, c.clientSensor);
        }
    }

    TEST_F(ActorSerialize, TheMasterSendsTheChangedObservationAndPeersCannotBendIt)
    {
        Scene::InitScenePlayers();
        Scene::SetPlayerCount(3);
        eHeld<eActor> scout(Copy("scout"));
        Entity::NetworkRole().serverProcessMaster = true;
        Entity::RegisterEntity(scout.get(), false);
        scout->observation.SetObserved(1, true);
        scout->BroadcastState(0);
        EXPECT_TRUE(KvEntityTest::SentCommands().empty()) << "nothing changed in the step";
        scout->observationChanged = true;
        scout->BroadcastState(0);
        ASSERT_EQ(KvEntityTest::SentCommands().size(), 1u);
        const Entity::eCommand command = KvEntityTest::SentCommands()[0];
        EXPECT_EQ(command.id, eActor::kObserverUpdateCommand);
        EXPECT_FALSE(scout->observationChanged);
        EXPECT_EQ(command.payload.back(), 255);

        // A client takes it from the master only, and only whole.
        Entity::NetworkRole() = {};
        Entity::NetworkRole().serverProcessClient = true;
        scout->observation.Entry(1).observed = false;
        Entity::eCommand shorter = command;
        shorter.payload.pop_back();
        Entity::eCommand longer = command;
        longer.payload.push_back(0);
        Entity::eCommand outOfRange = command;
        outOfRange.payload[4] = 40;
        for (const Entity::eCommand* refused : {&shorter, &longer, &outOfRange})
            EXPECT_FALSE(Entity::ExecuteReceivedCommand(*refused, true));
        EXPECT_FALSE(Entity::ExecuteReceivedCommand(command, false));
        EXPECT_FALSE(scout->observation.Entry(1).observed);
        EXPECT_TRUE(Entity::ExecuteReceivedCommand(command, true));
        EXPECT_TRUE(scout->observation.Entry(1).observed);
        Entity::UnregisterEntity(scout.get());
        Scene::ResetScenePlayers();
    }

    TEST_F(ActorSerialize, ReflectedIdsAndPlayersRefuseWhatIsTaken)
    {
        eHeld<eActor> scout(Copy("scout"));
        eHeld<eActor> other(Copy("scout"));
        Scene::RegisterActor(scout.get(), true);
        Scene::RegisterActor(other.get(), true);
        const uint16_t own = scout->actorId;
        const uint16_t taken = other->actorId;
        ASSERT_NE(own, taken);
        auto set = [&](const char* name, int32_t value) {
            return DDA::SetPropertyFromText(*scout, DDA::eParameterPath(name), std::to_string(value).c_str());
        };

        // Another actor's id, or its own: both keep their ids, with the warning.
        KvEntityTest::ConsoleLines().clear();
        set("mid", taken);
        set("mid", own);
        EXPECT_EQ(scout->actorId, own);
        EXPECT_EQ(other->actorId, taken);
        EXPECT_EQ(KvEntityTest::CountLines("Changing mid for"), 2);
        // A free one is taken and found by it; the id-change mark is as it was.
        set("mid", 4321);
        EXPECT_EQ(scout->actorId, 4321);
        EXPECT_EQ(Scene::FindActorById(4321), scout.get());
        EXPECT_FALSE(scout->HasActorState(eActor::ID_CHANGING));

        // Players as shown: index + 1, 0 for none.
        set("player", 3);
        EXPECT_EQ(scout->Player(), 2);
        set("mask_player", 0);
        EXPECT_EQ(scout->maskPlayer, Scene::kNoPlayer);
        set("player", 0);
        EXPECT_EQ(scout->Player(), Scene::kNoPlayer);
        set("player", 40);
        EXPECT_EQ(scout->Player(), Scene::kNoPlayer);
        Scene::RegisterActor(scout.get(), false);
        Scene::RegisterActor(other.get(), false);
    }
}
