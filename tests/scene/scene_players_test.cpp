#include "core/debug_print.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "io/stream.h"
#include "scene/registered_entity.h"
#include "scene/scene_file_events.h"
#include "scene/scene_players.h"
#include "scene/scene_test_support.h"
#include "scene/statistics.h"

#include <gtest/gtest.h>

#include <string>

namespace KvScenePlayersTest
{
    std::string WritePlayers()
    {
        IO::eMemoryStream out;
        {
            eSDLWriter writer(out);
            Scene::WriteScenePlayers(writer);
            writer.Close();
        }
        return out.Content();
    }

    void ReadPlayers(const std::string& content)
    {
        eSDLReader reader;
        reader.OpenText(content);
        Scene::ReadScenePlayers(reader);
    }

    class ScenePlayers : public ::testing::Test
    {
    protected:
        void SetUp() override { Scene::InitScenePlayers(); }
        void TearDown() override { Scene::InitScenePlayers(); }
    };

    TEST_F(ScenePlayers, RelationsNamesAndColours)
    {
        EXPECT_EQ(Scene::PlayerCount(), 8);
        EXPECT_EQ(Scene::PlayerRelation(5, 5), 2) << "a player is its own ally whatever the table says";
        EXPECT_EQ(Scene::PlayerRelation(3, 20), 0);
        EXPECT_EQ(Scene::PlayerRelation(3, 4), 1);
        Scene::Diplomacy().SetRelation(3, 4, 2);
        EXPECT_EQ(Scene::PlayerRelation(4, 3), 2) << "stores are symmetric";
        Scene::Diplomacy().SetRelation(3, 30, 0);
        EXPECT_EQ(Scene::PlayerName(4), "player 4");
        Scene::SetPlayerAlias(4, "Blue");
        EXPECT_EQ(Scene::PlayerName(4), "Blue");
        EXPECT_EQ(Scene::PlayerName(40), "player 40");
        EXPECT_EQ(Scene::PlayerColor(20), 0xffff9900u);
        EXPECT_EQ(Scene::PlayerColor(1), 0xffff0000u);
        EXPECT_EQ(Scene::RelationColor(2), 0xff00ff00u);
        EXPECT_EQ(Scene::RelationColor(7), 0xffffffffu);

        Scene::eRegisteredEntity target;
        target.isActor = true;
        target.player = 4;
        target.maskPlayer = 6;
        EXPECT_EQ(Scene::PlayerRelationToActor(6, &target, false), 2) << "a masked actor looks allied to its mask";
        EXPECT_EQ(Scene::PlayerRelationToActor(6, &target, true), 1);
        EXPECT_FALSE(Scene::PlayerMayDamage(3, &target)) << "allies are protected";
        EXPECT_FALSE(Scene::PlayerMayDamage(4, &target)) << "nor one's own units";
        EXPECT_TRUE(Scene::PlayerMayDamage(5, &target));
        EXPECT_TRUE(Scene::PlayerMayDamage(255, &target));
    }

    TEST_F(ScenePlayers, SelectingAPlayerAnnouncesOnlyAChange)
    {
        struct eListener : eEventable
        {
            eListener() { Subscribe(Events::Scene::cmUserChanged::kId); }
            void OnEvent(eEvent&) override { ++count; }
            int count = 0;
        } listener;
        Scene::SelectPlayer(2);
        Scene::SelectPlayer(2);
        EXPECT_EQ(Scene::CurrentPlayer(), 2);
        EXPECT_EQ(listener.count, 1);
        Scene::ResetCurrentPlayer();
        EXPECT_EQ(Scene::CurrentPlayer(), 255);
    }

    TEST_F(ScenePlayers, PlayersBlockReadsClampsAndWritesOnlyChanges)
    {
        EXPECT_EQ(WritePlayers(), "") << "defaults write nothing";

        ReadPlayers("{user 2} {count 20} {alias 1 \"Red\"}");
        EXPECT_EQ(Scene::ScenePlayersUser(), 2);
        EXPECT_EQ(Scene::PlayerCount(), 18);
        EXPECT_EQ(Scene::PlayerName(1), "Red");
        ReadPlayers("{count -1}");
        EXPECT_EQ(Scene::PlayerCount(), 0);
        EXPECT_EQ(Scene::ScenePlayersUser(), 255) << "reading starts from the defaults";

        // The whole number counts: 257 must not wrap to player 1.
        for (const char* user : {"{user 257}", "{user 18}", "{user -1}"})
        {
            Debug::eOutputCapture capture;
            ReadPlayers(std::string("{user 2} ") + user);
            EXPECT_EQ(Scene::ScenePlayersUser(), 255) << user;
            EXPECT_NE(capture.Text().find("no local player"), std::string::npos) << user;
        }
        ReadPlayers("{user 17}");
        EXPECT_EQ(Scene::ScenePlayersUser(), 17);

        {
            Debug::eOutputCapture capture;
            ReadPlayers("{alias 18 \"Ghost\"} {alias 0 \"Grey\"}");
            EXPECT_NE(capture.Text().find("alias of player 18 ignored"), std::string::npos);
            EXPECT_EQ(Scene::PlayerName(0), "Grey");
        }
        const std::string message = KvSceneTest::FatalMessage([] { ReadPlayers("{colour 3}"); });
        EXPECT_NE(message.find("unexpected token"), std::string::npos) << message;

        ReadPlayers("{count 3} {diplomacy 0 2 1  2 0 1  1 1 0}");
        EXPECT_EQ(Scene::PlayerRelation(0, 1), 2);
        EXPECT_EQ(Scene::PlayerRelation(1, 0), 2);
        EXPECT_EQ(Scene::PlayerRelation(2, 0), 1);
        const std::string written = WritePlayers();
        ReadPlayers(written);
        EXPECT_EQ(Scene::PlayerCount(), 3);
        EXPECT_EQ(Scene::PlayerRelation(1, 0), 2);
        EXPECT_EQ(WritePlayers(), written);

        // A change beyond the player count still writes the block, with count x count values.
        Scene::InitScenePlayers();
        Scene::SetPlayerCount(2);
        Scene::Diplomacy().SetRelation(5, 6, 0);
        const std::string beyond = WritePlayers();
        EXPECT_NE(beyond.find("diplomacy"), std::string::npos);
        ReadPlayers(beyond);
        EXPECT_EQ(Scene::PlayerRelation(0, 1), 1);
    }
}
