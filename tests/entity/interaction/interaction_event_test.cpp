#include "entity/interaction/interaction_event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/sdl_reader.h"

namespace KvInteractionEventTest
{
    using Interaction::ClearEventTable;
    using Interaction::eEvent;
    using Interaction::EventTable;
    using Interaction::ReadEvent;

    class InteractionEventTest : public ::testing::Test
    {
    protected:
        void SetUp() override { ClearEventTable(); }
        void TearDown() override { ClearEventTable(); }

        // Reads every event of the text in turn.
        static std::vector<const eEvent*> ReadAll(const std::string& text)
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(text);
            std::vector<const eEvent*> events;
            while (!reader.Peek(TOKEN_END))
                events.push_back(ReadEvent(reader));
            reader.Close();
            return events;
        }

        static const eEvent* ReadOne(const std::string& text) { return ReadAll(text).at(0); }

        static std::string ErrorOf(const std::string& text)
        {
            try
            {
                ReadAll(text);
            }
            catch (const eSDLError& e)
            {
                return e.Message();
            }
            return "no error";
        }
    };

    TEST_F(InteractionEventTest, EveryKeywordReadsToItsIdAndName)
    {
        struct eCase
        {
            const char* text;
            int32_t id;
            const char* name;
        };
        const eCase cases[] = {
            {"\"Burn\"", 1, "effect \"burn\""},
            {"bullet_hit", 2, "bullet_hit"},
            {"blast_hit", 3, "blast_hit"},
            {"blast", 4, "blast"},
            {"blast_wreaked", 5, "blast_wreaked"},
            {"break_armor", 6, "break_armor"},
            {"break_armor_again", 7, "break_armor_again"},
            {"blow", 8, "blow"},
            {"blow opponent", 8, "blow opponent"},
            {"contact", 9, "contact"},
            {"overlap begin", 10, "overlap begin"},
            {"overlap end", 10, "overlap end"},
            {"break", 11, "break"},
            {"destroy", 12, "destroy"},
            {"repair", 13, "repair"},
            {"pierce", 14, "pierce"},
            {"terrain_pp \"Mud\" enter", 15, "terrain_pp \"mud\" enter"},
            {"terrain_fx \"water\" leave", 16, "terrain_fx \"water\" leave"},
            {"ground_hit", 17, "ground_hit"},
            {"grounded on", 18, "grounded on"},
            {"animation_event \"step\"", 19, "animation_event \"step\""},
            {"animation_event", 19, "animation_event \"\""},
            {"animation_end \"reload\"", 20, "animation_end \"reload\""},
            {"operatable off", 21, "operatable off"},
            {"spawn", 22, "spawn"},
            {"ik begin \"Arm\"", 23, "ik \"arm\" begin"},
            {"ik end", 23, "ik \"\" end"},
            {"crew in", 24, "crew in"},
            {"board out", 25, "board out"},
            {"fire \"mg34\"", 26, "fire \"mg34\""},
            {"move on", 27, "move on"},
            {"accelerate off", 28, "accelerate off"},
            {"brake on", 29, "brake on"},
            {"turn off", 30, "turn off"},
            {"engine on", 31, "engine on"},
            {"swim off", 32, "swim off"},
            {"movement_mode_changed", 33, "movement_mode_changed"},
            {"hatch open", 34, "hatch open"},
            {"hatch close", 34, "hatch close"},
        };
        for (const eCase& c : cases)
        {
            SCOPED_TRACE(c.text);
            const eEvent* event = ReadOne(c.text);
            ASSERT_NE(event, nullptr);
            EXPECT_EQ(event->EventId(), c.id);
            EXPECT_EQ(event->Name(), c.name);
        }
    }

    TEST_F(InteractionEventTest, InterningJoinsEqualEventsAndSeparatesDifferentOnes)
    {
        struct eCase
        {
            const char* first;
            const char* second;
            bool same;
        };
        const eCase cases[] = {
            {"board in", "BOARD IN", true},
            {"board in", "board in", true},
            {"board in", "board out", false},
            {"blow", "blow opponent", false},
            {"blow opponent", "blow Opponent", true},
            {"ik begin", "ik begin \"arm\"", false},
            {"ik begin \"arm\"", "ik begin \"ARM\"", true},
            {"ik begin \"arm\"", "ik end \"arm\"", false},
            {"\"burn\"", "\"Burn\"", true},
            {"\"burn\"", "fire \"burn\"", false},
            {"\"burn\"", "\"smoke\"", false},
            {"terrain_pp \"mud\" enter", "terrain_pp \"mud\" leave", false},
            {"terrain_pp \"mud\" enter", "terrain_fx \"mud\" enter", false},
            {"terrain_pp \"mud\" enter", "terrain_pp \"MUD\" ENTER", true},
            {"animation_event", "animation_end", false},
            {"move on", "turn on", false},
            {"hatch open", "hatch OPEN", true},
        };
        for (const eCase& c : cases)
        {
            SCOPED_TRACE(std::string(c.first) + " / " + c.second);
            ClearEventTable();
            std::vector<const eEvent*> events = ReadAll(std::string(c.first) + " " + c.second + " " + c.first);
            ASSERT_EQ(events.size(), 3u);
            EXPECT_EQ(events[0] == events[1], c.same);
            EXPECT_EQ(events[0], events[2]);
            EXPECT_EQ(EventTable().size(), c.same ? 1u : 2u);
        }
    }

    TEST_F(InteractionEventTest, TableKeepsReadingOrderUntilCleared)
    {
        std::vector<const eEvent*> events = ReadAll("spawn \"a\" spawn break \"a\"");
        ASSERT_EQ(EventTable().size(), 3u);
        EXPECT_EQ(EventTable()[0].get(), events[0]);
        EXPECT_EQ(EventTable()[1].get(), events[1]);
        EXPECT_EQ(EventTable()[2].get(), events[3]);
        ClearEventTable();
        EXPECT_TRUE(EventTable().empty());
        EXPECT_EQ(ReadOne("break")->Name(), "break");
        EXPECT_EQ(EventTable().size(), 1u);
    }

    TEST_F(InteractionEventTest, BlowLeavesAForeignWordToTheCaller)
    {
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        reader.OpenText("blow inherit \"next\"");
        const eEvent* blow = ReadEvent(reader);
        EXPECT_EQ(blow->Name(), "blow");
        EXPECT_EQ(reader.ReadIdentifier(true), "inherit");
        EXPECT_EQ(ReadEvent(reader)->Name(), "effect \"next\"");
        reader.Close();
    }

    TEST_F(InteractionEventTest, MalformedEventsAreDataErrors)
    {
        struct eCase
        {
            const char* text;
            const char* message;
        };
        const eCase cases[] = {
            {"effect \"burn\"", "unexpected token"},
            {"explode", "unexpected token"},
            {"board on", "unexpected token"},
            {"hatch in", "unexpected token"},
            {"ik \"arm\"", "Identifier expected!"},
            {"terrain_pp enter", "String expected!"},
            {"terrain_fx", "String expected!"},
            {"12", "Identifier expected!"},
            {"move", "Identifier expected!"},
        };
        for (const eCase& c : cases)
        {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(ErrorOf(c.text), c.message);
        }
    }

    TEST_F(InteractionEventTest, ManyNamedEffectsInternWithoutDuplicates)
    {
        std::string text;
        for (int i = 0; i < 20000; ++i)
            text += "\"e" + std::to_string(i % 10000) + "\" ";
        std::vector<const eEvent*> events = ReadAll(text);
        EXPECT_EQ(EventTable().size(), 10000u);
        EXPECT_EQ(events[3], events[10003]);
        EXPECT_NE(events[3], events[4]);
    }
}
