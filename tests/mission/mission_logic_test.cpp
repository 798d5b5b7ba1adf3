#include "mission_test_support.h"

namespace KvMissionTest
{
    class MissionLogicBlock : public eMissionFixture
    {
    };

    // Every section once, in an order of its own; the kept sections come back as they were read.
    const char* const kAllSections = R"({waypoints "w1" {radius 5}}
{Triggers
  {"Alarm" {on 1} {condition {type 1} {terms {"probe.1" {slot 2}} {"probe.2"}}} {actions {"log" {text "a"}}}}
}
{modifiers {"m" {file "x.mod"}}}
{zone "z1" {Radius 3}}
{functions {"Greet" {"log" {text "hi"}}}}
{vars {"v" {value 2}}}
{edifice {"house" 1}}
{event "e1"}
{tasks {"t1" {state 1}}}
{cameras {"startview"}}
{reinforcements {"r" {score 5}}}
{mission_options {"o"}}
)";

    TEST_F(MissionLogicBlock, WritesTheMapAndMissionPartsInTheirFixedOrder)
    {
        LoadLogic(kAllSections);
        const std::string map = WriteLogic(1);
        const std::string mission = WriteLogic(2);
        EXPECT_EQ(WriteLogic(0), "");
        EXPECT_NE(map.find("edifice"), std::string::npos);
        EXPECT_EQ(map.find("triggers"), std::string::npos) << map;
        EXPECT_EQ(mission.find("edifice"), std::string::npos) << mission;
        size_t at = 0;
        for (const char* word : {"event", "zone", "tasks", "reinforcements", "cameras", "vars", "functions", "mission_options", "triggers",
                                 "waypoints", "modifiers"})
        {
            const size_t found = mission.find(std::string("{") + word, at);
            ASSERT_NE(found, std::string::npos) << word << " after " << at << " in " << mission;
            at = found;
        }

        // Read back into empty containers, the text is the same byte for byte.
        Recreate();
        LoadLogic(map + mission);
        EXPECT_EQ(WriteLogic(1), map);
        EXPECT_EQ(WriteLogic(2), mission);
    }

    TEST_F(MissionLogicBlock, NamesAreLowerCasedAndRepeatedSectionsAdd)
    {
        LoadLogic(R"({triggers {"Alarm"}} {TRIGGERS {"alarm"} {"Second"}} {functions {"Greet" {"log"}}} {functions {"GREET" {"log"}}})");
        ASSERT_EQ(Helper::Triggers().size(), 3u);
        EXPECT_EQ(Helper::Triggers().At(0)->name.ToString(), "alarm");
        EXPECT_EQ(Helper::Triggers().Find(eTag("SECOND")), Helper::Triggers().At(2));
        ASSERT_EQ(Helper::Functions().size(), 1u) << "function names are unique: the second block adds to the first";
        EXPECT_EQ(Helper::Functions().At(0)->body->children.size(), 2u);
        EXPECT_EQ(Helper::Functions().Find("GrEeT"), Helper::Functions().At(0));

        LoadLogic("");
        EXPECT_EQ(Helper::Triggers().size(), 3u) << "an empty block changes nothing";
    }

    TEST_F(MissionLogicBlock, MalformedBlocksAreTheReadersDataError)
    {
        struct Case
        {
            const char* text;
            const char* error;
        };
        const Case kCases[] = {
            {"{trigger}", "unexpected token"},
            {"{zones {}}", "unexpected token"},
            {"{\"triggers\"}", "Identifier expected!"},
            {"{triggers {\"t\" {condition {terms {\"bogus.1\"}}}}}", "Unknown condition term \"bogus\""},
            {"{triggers {\"t\" {condition {expression 5}}}}", "String expected!"},
            {"{triggers {\"t\" {condition {what 1}}}}", "unexpected token"},
            {"{triggers {\"t\" {actions {\"nothing_of_that_name\"}}}}", "Unknown thread statement \"nothing_of_that_name\""},
            {"{functions {\"f\" {\"delay\" {time nan}}}}", "Number expected!"},
            {"{functions {\"f\" {\"delay\" {time \"inf\"}}}}", "a delay's time must be finite seconds"},
            {"{triggers {\"t\" {actions {\"case\"}}}}", "Unknown thread statement \"case\""},
            {"{triggers {\"t\"", "Block terminator expected!"},
        };
        for (const Case& c : kCases)
        {
            const std::string error = DataErrorOf([&] { LoadLogic(c.text); });
            EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave \"" << error << "\"";
            Recreate();
        }

        // Statements nested without end are refused, not followed down the stack.
        std::string deep = "{functions {\"f\" ";
        for (int i = 0; i < 200; ++i)
            deep += "{\"if\" ";
        deep += std::string(200, '}') + "}}";
        EXPECT_NE(DataErrorOf([&] { LoadLogic(deep); }).find("nested too deeply"), std::string::npos);
    }
}
