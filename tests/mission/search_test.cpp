#include "mission_test_support.h"

#include "mission/search_processor.h"

namespace KvMissionTest
{
    using namespace Helper::Processor;

    class MissionSearch : public eMissionFixture
    {
    protected:
        // A trigger named by terms of a condition and of an "if", in a trigger and in a function; an
        // event of the same name; a variable text of the same name.
        void LoadNames()
        {
            LoadLogic(R"({triggers
  {"Watch" {condition {terms {"trigger.1" {name "Alarm"}} {"event.2" {id "Alarm"}}}}
           {actions {"if" {condition {type "trigger"} {name "ALARM"}} {"log" {text "x"}}}}}
  {"Other" {condition {terms {"cmp_i.1" {var "Alarm"}}}}}
}
{functions {"Greet" {"if" {condition {type "trigger"} {name "alarm"}} {"log"}}}})");
        }

        static eParams Request(int32_t operation, int32_t type)
        {
            eParams request;
            request.request = operation;
            request.atomType = type;
            return request;
        }

        static int32_t Count(int32_t type, const char* name)
        {
            eParams search = Request(OP_SEARCH, type);
            *search.find.Name(type) = eTag(name);
            return VisitMissionLogic(search);
        }
    };

    TEST_F(MissionSearch, ReplacingATriggerNameReachesTermsOfConditionsStatementsAndFunctions)
    {
        LoadNames();
        EXPECT_EQ(Count(ATOM_TRIGGER, "alarm"), 2) << "Watch (two places) and Greet; names compare as tags";
        EXPECT_EQ(Count(ATOM_EVENT, "ALARM"), 1);

        eParams termsOff = Request(OP_REPLACE, ATOM_TRIGGER);
        termsOff.find.trigger = eTag("alarm");
        termsOff.replaceWith.trigger = eTag("siren");
        termsOff.processTerms = false;
        EXPECT_EQ(VisitMissionLogic(termsOff), 0) << "every reference lies among terms";

        eParams replace = Request(OP_REPLACE, ATOM_TRIGGER);
        replace.find.trigger = eTag("Alarm");
        replace.replaceWith.trigger = eTag("siren");
        EXPECT_EQ(VisitMissionLogic(replace), 2);
        EXPECT_FALSE(replace.found) << "cleared after each object";
        EXPECT_TRUE(replace.nesting.empty());
        EXPECT_EQ(Count(ATOM_TRIGGER, "alarm"), 0);
        EXPECT_EQ(Count(ATOM_TRIGGER, "siren"), 2);
        EXPECT_EQ(Count(ATOM_EVENT, "alarm"), 1) << "an event of the same name is another name";
        const std::string written = WriteLogic(2);
        EXPECT_EQ(written.find("\"alarm\""), written.rfind("\"alarm\"")) << "only the event keeps it: " << written;

        // A variable operand is a text: it is found, and a replacement leaves it.
        eParams var = Request(OP_REPLACE, ATOM_VAR);
        var.find.var = eTag("alarm");
        var.replaceWith.var = eTag("level");
        EXPECT_EQ(VisitMissionLogic(var), 1);
        EXPECT_EQ(Count(ATOM_VAR, "alarm"), 1);
    }

    TEST_F(MissionSearch, CommandsAreFoundButNotReplaced)
    {
        LoadNames();
        eParams search = Request(OP_SEARCH, ATOM_COMMAND);
        search.find.command = "log";
        EXPECT_EQ(VisitMissionLogic(search), 2);
        search.find.command = "if";
        EXPECT_EQ(VisitMissionLogic(search), 2);
        search.find.command = "(block)";
        EXPECT_EQ(VisitMissionLogic(search), 3) << "the actions and the function body are blocks";
        search.find.command = "trigger";
        EXPECT_EQ(VisitMissionLogic(search), 2) << "a term reports its keyword";
        search.find.command = "LOG";
        EXPECT_EQ(VisitMissionLogic(search), 0) << "command names compare exactly";
        search.processCommands = false;
        search.find.command = "log";
        EXPECT_EQ(VisitMissionLogic(search), 0);

        eWarnings warnings;
        eParams replace = Request(OP_REPLACE, ATOM_COMMAND);
        replace.find.command = "log";
        replace.replaceWith.command = "con";
        EXPECT_EQ(VisitMissionLogic(replace), 2);
        EXPECT_EQ(warnings.Count("Replacing command failed: not supported"), 2u);
        eParams empty = Request(OP_SEARCH, ATOM_COMMAND);
        EXPECT_EQ(VisitMissionLogic(empty), 0) << "no find value: nothing is visited";
    }

    TEST(SearchParams, ValidityGatesAndAtomNames)
    {
        eParams request;
        EXPECT_FALSE(request.Valid()) << "no atom type";
        request.atomType = ATOM_ZONE;
        EXPECT_FALSE(request.Valid());
        request.find.zone = eTag("z");
        EXPECT_TRUE(request.Valid());
        request.atomType = ATOM_MIDS;
        request.find.mids = {1, 2};
        request.request = OP_REPLACE;
        request.replaceWith.mids = {3};
        EXPECT_FALSE(request.Valid()) << "a replacement list of another length";
        request.replaceWith.mids.clear();
        EXPECT_TRUE(request.Valid()) << "an empty replacement removes";

        struct Case
        {
            std::vector<int32_t> nesting;
            bool commands, terms, open;
        };
        const Case kCases[] = {
            {{}, false, false, true},         {{0}, false, false, true},      {{2}, true, false, true},
            {{2}, false, true, false},        {{2, 1}, false, true, true},    {{2, 1}, true, false, false},
            {{3}, true, true, false},
        };
        for (const Case& c : kCases)
        {
            request.nesting = c.nesting;
            request.processCommands = c.commands;
            request.processTerms = c.terms;
            EXPECT_EQ(request.Gate(ATOM_MIDS), c.open) << c.nesting.size() << (c.nesting.empty() ? 0 : c.nesting.back());
            EXPECT_FALSE(request.Gate(ATOM_TAG)) << "another atom type";
        }

        const std::pair<const char*, int32_t> kNames[] = {{"CAMERA", ATOM_CAMERA}, {"text", ATOM_TEXT}, {"command", ATOM_COMMAND},
                                                          {"mids", ATOM_MIDS},     {"choose...", ATOM_NONE}, {"cameras", ATOM_NONE}};
        for (const auto& [name, type] : kNames)
            EXPECT_EQ(AtomTypeOf(name), type) << name;
        EXPECT_STREQ(AtomTypeName(ATOM_SQUAD), "squad");
    }

    TEST(SearchParams, MidsAreAllFoundAndReplacedOrRemovedAtTheirFirstOccurrence)
    {
        struct Case
        {
            int32_t request;
            std::vector<uint16_t> find, replace, visited, after;
            bool found;
        };
        const Case kCases[] = {
            {OP_SEARCH, {2, 3}, {}, {1, 2, 3}, {1, 2, 3}, true},
            {OP_SEARCH, {2, 4}, {}, {1, 2, 3}, {1, 2, 3}, false},
            {OP_REPLACE, {2, 3}, {7, 8}, {3, 2, 2}, {8, 7, 2}, true},
            {OP_REPLACE, {2, 9}, {}, {2, 1, 2}, {1, 2}, true},
            {OP_REPLACE, {9}, {}, {1, 2}, {1, 2}, false},
            {OP_REPLACE, {1}, {}, {}, {}, false},
        };
        for (const Case& c : kCases)
        {
            eParams request;
            request.request = c.request;
            request.atomType = ATOM_MIDS;
            request.find.mids = c.find;
            request.replaceWith.mids = c.replace;
            std::vector<uint16_t> visited = c.visited;
            request.VisitMids(visited);
            EXPECT_EQ(visited, c.after);
            EXPECT_EQ(request.found, c.found);
        }
    }

    TEST(SearchParams, TextsMatchAsWildcardPatterns)
    {
        eParams request;
        request.atomType = ATOM_TEXT;
        request.find.text = "cap*";
        request.VisitText("");
        EXPECT_FALSE(request.found);
        request.VisitText("village");
        EXPECT_FALSE(request.found);
        request.VisitText("capture the bridge");
        EXPECT_TRUE(request.found);
    }

    TEST(SearchParams, ARequestIsWrittenAndReadBackWithTheValuesOfItsAtomType)
    {
        eParams request;
        request.request = OP_REPLACE;
        request.atomType = ATOM_MIDS;
        request.find.mids = {4, 12};
        request.replaceWith.mids = {5, 6};
        request.processTerms = false;
        IO::eMemoryStream stream(256);
        {
            eSDLWriter writer(stream);
            request.Write(writer);
            writer.Close();
        }
        const std::string text = stream.Content();
        EXPECT_NE(text.find("\"4 12\""), std::string::npos) << text;
        EXPECT_NE(text.find("\"5 6\""), std::string::npos) << text;

        eParams back;
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        reader.OpenText(text);
        back.Read(reader);
        reader.Close();
        EXPECT_EQ(back.request, OP_REPLACE);
        EXPECT_EQ(back.atomType, ATOM_MIDS);
        EXPECT_EQ(back.find.mids, request.find.mids);
        EXPECT_EQ(back.replaceWith.mids, request.replaceWith.mids);
        EXPECT_FALSE(back.processTerms);
    }
}
