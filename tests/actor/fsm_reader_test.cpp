// The reader of a machine's definition: what each declaration builds, the checks when the block
// ends, malformed and oversized definitions (refused as data errors when they come from a mod) and
// the machines refused for not being able to start.

#include "actor/fsm_test_support.h"

#include <algorithm>
#include <functional>

#include "actor/fsm/stand_in_handlers.h"
#include "actor/human/fsm_handler.h"
#include "io/data_tree.h"
#include "io/repository.h"
#include "support/temp_tree.h"

namespace KvFsmTest
{
    using Actor::eFsm;
    namespace Fsm = Actor::Fsm;

    class FsmReader : public eFsmFixture
    {
    };

    // A soldier-like shape that passes every check.
    const char* const kClean = R"({start "stand"}
        {state "stand" {to "walk"} {to "die"}}
        {state "walk" {to "stand"} {to "die"}}
        {state "die" {tag "dying"} {transit "dead"}}
        {state "dead" {tag "dying"}})";

    std::string Repeat(int count, const std::function<std::string(int)>& item)
    {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += item(i);
        return text;
    }

    TEST_F(FsmReader, DeclarationsBuildWhatTheySay)
    {
        eHeldFsm machine = ReadFsm(std::string(R"({split 2} {split 1})") + kClean + R"(
            {state "walk" {to "crawl"} {tag "move"} {tag "move"} {condition "move"}}
            {state "crawl" {tag "move"} {to "walk"} {to "die"} {split "down"}}
            {state "crouch" {fromTagged "move"} {to "stand"} {to "die"} {from "stand"}}
            {state "late" {tag "move"} {to "stand"} {to "die"} {from "stand"}}
            {request "go" {priority 4} {exit "halt"} {interrupt} {duration 7} {switch "flip" 0}}
            {request "go" {priority 9}}
            {request "halt" {switch "flip" 1}})");
        EXPECT_TRUE(machine->HasStates());
        EXPECT_EQ(machine->PartCount(), 1) << "the last split";
        EXPECT_EQ(machine->DefaultPartValues().size(), 3u) << "two splits append 2 + 1 values";
        EXPECT_EQ(CountLines("fsm:"), 0) << "{to} before the state's block declares nothing missing";

        const auto& states = machine->States();
        const int32_t walk = machine->FindState("walk"), crawl = machine->FindState("crawl"),
                      crouch = machine->FindState("crouch"), late = machine->FindState("late"),
                      stand = machine->FindState("stand");
        EXPECT_EQ(states[static_cast<size_t>(walk)].tags.size(), 1u) << "a tag is kept once";
        EXPECT_EQ(states[static_cast<size_t>(walk)].conditions.size(), 1u);
        EXPECT_EQ(states[static_cast<size_t>(crawl)].partValues, std::vector<eTag>{"down"});
        EXPECT_EQ(states[static_cast<size_t>(stand)].partValues.size(), 3u) << "created with the defaults of the moment";
        // {fromTagged} acts on the states existing when it is read: walk and crawl, not late.
        for (int32_t from : {walk, crawl})
        {
            const auto& t = states[static_cast<size_t>(from)].transitions;
            EXPECT_NE(std::find(t.begin(), t.end(), crouch), t.end()) << from;
        }
        const auto& fromLate = states[static_cast<size_t>(late)].transitions;
        EXPECT_EQ(std::find(fromLate.begin(), fromLate.end(), crouch), fromLate.end());
        const auto& fromStand = states[static_cast<size_t>(stand)].transitions;
        EXPECT_EQ(fromStand.back(), late) << "{from} appends the state to the other's transitions";
        EXPECT_EQ(states[static_cast<size_t>(machine->FindState("die"))].defaultNext, machine->FindState("dead"));

        const Fsm::eRequest* go = machine->FindRequest("go");
        ASSERT_NE(go, nullptr);
        EXPECT_EQ(go->priority, 4) << "a name declared twice reaches the first";
        EXPECT_EQ(go->exit, eTag("halt"));
        EXPECT_TRUE(go->interrupt);
        EXPECT_EQ(go->duration, 7);
        EXPECT_EQ(go->switchTable, 0);
        EXPECT_TRUE(go->reverse) << "direction 0 reads the table backwards";
        EXPECT_FALSE(machine->FindRequest("halt")->reverse);
        EXPECT_EQ(machine->Requests().size(), 3u);
        EXPECT_EQ(machine->Switches().size(), 1u) << "tables are found by name";
        EXPECT_EQ(&machine->Handler(), &eFsm::NullHandler()) << "no handler named";
    }

    // {split P A B} pairs every state with A in part P with the first state with B there whose
    // other parts are equal; {link} adds a pair.
    TEST_F(FsmReader, SwitchTablesPairStatesByParts)
    {
        eHeldFsm machine = ReadFsm(R"({split 2} {start "su"}
            {state "su" {split "stand" "unarmed"}} {state "sr" {split "stand" "rifle"}}
            {state "cu" {split "crouch" "unarmed"}} {state "cr" {split "crouch" "rifle"}}
            {state "cr2" {split "crouch" "rifle"}} {state "pu" {split "prone" "unarmed"}}
            {switch "arm" {split 1 "unarmed" "rifle"} {link "pu" "cr2"}})");
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const auto& [a, b] : machine->Switches()[0].pairs)
            pairs.emplace_back(machine->StateName(a).ToString(), machine->StateName(b).ToString());
        EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{{"su", "sr"}, {"cu", "cr"}, {"pu", "cr2"}}));
    }

    // The end checks warn, in state order, and the machine is used as read.
    TEST_F(FsmReader, EndChecksWarnAboutTheGraph)
    {
        struct Case
        {
            const char* extra;
            const char* warning; // "" = none
            int count;
        };
        const Case cases[] = {
            {"", "", 0},
            {R"({state "walk" {to "ghost"}})", "fsm: state \"ghost\" not exist, but referenced", 1},
            {R"({state "idle" {to "stand"}} {state "stand" {to "idle"}})", "fsm: state \"idle\" - 0 transition(s) to \"dead\"", 1},
            {R"({state "idle"} {state "stand" {to "idle"}})", "fsm: state \"idle\" has no exit", 1},
            {R"({state "walk" {to "die"}})", "fsm: state \"walk\" - 2 transition(s) to \"dead\"", 1},
            {R"({state "lost" {to "stand"} {to "die"}})", "fsm: state \"lost\" - no path from \"start\"", 1},
            {R"({state "boarding" {to "stand"} {to "die"}})", "", 0},
            {R"({state "common"} {state "stand" {to "common"}})", "", 0},
        };
        for (const Case& c : cases)
        {
            ConsoleLines().clear();
            eHeldFsm machine = ReadFsm(std::string(kClean) + c.extra);
            EXPECT_TRUE(machine->HasStates()) << c.extra;
            if (*c.warning)
            {
                EXPECT_EQ(CountLines(c.warning), c.count) << c.extra;
            }
            EXPECT_EQ(CountLines("fsm:"), c.count) << c.extra;
        }
    }

    // A mod's malformed or oversized definition is one data error; nothing grows without bound.
    TEST_F(FsmReader, MalformedDefinitionsAreDataErrors)
    {
        struct Case
        {
            std::string text;
            const char* error;
        };
        const std::string manyStates = Repeat(4100, [](int i) { return "{state \"s" + std::to_string(i) + "\"}"; });
        const std::string tagged = Repeat(300, [](int i) { return "{state \"t" + std::to_string(i) + "\" {tag \"t\"}}"; });
        const std::string fromTagged = Repeat(300, [](int i) { return "{state \"f" + std::to_string(i) + "\" {fromTagged \"t\"}}"; });
        const std::string manyNames = Repeat(300, [](int i) { return "\"n" + std::to_string(i) + "\" "; });
        std::string blankList = "\"" + Repeat(300, [](int i) { return "n" + std::to_string(i) + " "; }) + "\"";
        const std::string subsetChain =
            "{subset \"s0\" " + Repeat(2000, [](int) { return std::string("{enable \"x\"}"); }) + "}" +
            Repeat(9, [](int i) { return "{subset \"s" + std::to_string(i + 1) + "\" from \"s" + std::to_string(i) + "\"}"; });
        const std::string switchSplits =
            "{split 1}" + Repeat(300, [](int i) { return "{state \"w" + std::to_string(i) + "\" {split \"a\"}}"; }) +
            "{switch \"w\" " + Repeat(300, [](int) { return std::string("{split 0 \"a\" \"a\"}"); }) + "}";
        const Case cases[] = {
            {R"("robot" {start "a"})", "Unknown Fsm handler"},
            {R"({state "a" {priority 3}})", "unexpected token"},
            {R"({request "r" {tag "x"}})", "unexpected token"},
            {R"({subset "s" {link "a" "b"}})", "unexpected token"},
            {R"({switch "w" {enable "a"}})", "unexpected token"},
            {R"({state "a" {"tag" "x"}})", "unexpected token"},
            {R"({state "a" {split "x"}})", "SplitCount value is undefined"},
            {R"({split 1} {switch "w" {split 1 "a" "b"}})", "Wrong part number"},
            {R"({split 1} {switch "w" {split -1 "a" "b"}})", "Wrong part number"},
            {R"({subset "b" to "a"})", "from keyword expected"},
            {R"({subset "b" sideways "a"})", "from keyword expected"},
            {R"({subset "b" from "a"})", "subset `a` is undefined"},
            {R"({split 99})", "fsm: part count 99 out of range"},
            {R"({split -1})", "fsm: part count -1 out of range"},
            {R"({split 16} {split 16} {split 16} {split 16} {split 16})", "fsm: more than 64 part values"},
            {R"({state "a" {tag {tag {tag "x"}}}})", "String expected!"},
            {R"({state "a" {to "b"})", "Block terminator expected!"},
            {manyStates, "fsm: more than 4096 states"},
            {tagged + fromTagged, "fsm: more than 65536 transitions"},
            {"{subset \"s\" {enable " + manyNames + "}}", "fsm: more than 256 tags in one list"},
            {"{subset \"s\" {disable " + blankList + "}}", "fsm: more than 256 tags in one list"},
            {"{state \"a\" {fromTagged " + manyNames + "}}", "fsm: more than 256 tags in one list"},
            {subsetChain, "fsm: more than 16384 subset entries"},
            {switchSplits, "fsm: more than 65536 switch pairs"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(ReadError(c.text), c.error) << c.text.substr(0, 120);
    }

    // Our own data stays fatal; a second handler name is refused in either mode.
    TEST_F(FsmReader, ShippedDefinitionsEndTheProgramOnErrors)
    {
        std::string fatal = KvTest::FatalMessage([] { ReadFsm(R"({state "a" {priority 3}})", eSDLReader::ERROR_FATAL); });
        EXPECT_NE(fatal.find("unexpected token"), std::string::npos) << fatal;

        eHeldFsm machine = ReadFsm(std::string("\"animal\" ") + kClean);
        ASSERT_NE(dynamic_cast<Actor::eAnimalFsmHandler*>(&machine->Handler()), nullptr);
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        reader.OpenText(R"("human" {state "extra"})");
        try
        {
            machine->Read(reader);
            ADD_FAILURE() << "a second handler was taken";
        }
        catch (const eSDLError& error)
        {
            EXPECT_EQ(error.Message(), "Fsm handler already declared");
        }
    }

    // A second block for the same definition reads into the same machine.
    TEST_F(FsmReader, ASecondBlockAddsToTheMachine)
    {
        eHeldFsm machine = ReadFsm(kClean);
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        reader.OpenText(R"({state "run" {from "walk"} {to "walk"} {to "die"}} {request "run"})");
        machine->Read(reader);
        reader.Close();
        EXPECT_EQ(machine->States().size(), 5u);
        EXPECT_EQ(machine->RequestStatus("run"), 1);
        EXPECT_EQ(CountLines("fsm:"), 0);
    }

    // A machine that cannot start (no start state) or whose states lack their parts (a state before
    // {split}) is refused with a warning and answers like a machine without states.
    TEST_F(FsmReader, MachinesThatCannotRunAreRefused)
    {
        struct Case
        {
            const char* text;
            const char* warning;
        };
        const Case cases[] = {
            {R"({state "a" {to "a"}} {request "a"})", "fsm: no start state, the machine is not used"},
            {R"({start "a"} {state "a" {to "a"}} {split 1} {state "b" {split "x"} {to "a"}} {request "a"})",
             "fsm: a state stands before {split}, the machine is not used"},
        };
        for (const Case& c : cases)
        {
            ConsoleLines().clear();
            eHeldFsm machine = ReadFsm(c.text);
            EXPECT_EQ(CountLines(c.warning), 1) << c.text;
            EXPECT_FALSE(machine->HasStates()) << c.text;
            machine->SetActor(&owner);
            machine->Update();
            EXPECT_TRUE(machine->Request(Fsm::kState, "a", "test", Fsm::kChainInside, "none")) << c.text;
            EXPECT_EQ(machine->CurrentState(), -1) << c.text;
        }
    }
}

namespace KvFsmTest
{
    // The shipped soldier machine reads through an extension file without a warning and answers
    // the requests the game makes of a soldier.
    TEST_F(FsmReader, ShippedSoldierReadsCleanAndRuns)
    {
        KvDataTest::eDataTree data;
        IO::Repository::MountFolder(eResourceName(KvTest::GameData().string() + "/resource/"), "resource/");
        eHeldFsm prototype = ReadFsm(R"("human" {Extension "/entity/humans/soldier.fsm"})", eSDLReader::ERROR_FATAL);
        EXPECT_EQ(CountLines("fsm:"), 0);
        ASSERT_TRUE(prototype->HasStates());
        eHeldFsm soldier(static_cast<Actor::eFsm*>(prototype->Instantiate(2)));
        ASSERT_NE(dynamic_cast<Human::eFsmHandler*>(&soldier->Handler()), nullptr);
        soldier->SetActor(&owner);
        soldier->Update();
        EXPECT_EQ(At(soldier), "stand");

        auto serve = [&](int32_t kind, const char* name) {
            for (int quant = 0; quant < 20; ++quant)
            {
                if (soldier->Request(kind, name, "test", Fsm::kChainInside, "none") && kind != Fsm::kSwitch)
                    return true;
                soldier->Update();
            }
            return false;
        };
        EXPECT_TRUE(serve(Fsm::kAction, "move"));
        EXPECT_EQ(At(soldier), "walk") << "running is entered only when asked for";
        soldier->Request(Fsm::kSwitch, "duck", "test", Fsm::kChainInside, "none");
        EXPECT_TRUE(soldier->Switched()) << "the stance table maps walking to walking low";
        soldier->Update();
        EXPECT_EQ(At(soldier), "crouch_walk");
        EXPECT_TRUE(serve(Fsm::kAction, "fast"));
        EXPECT_EQ(At(soldier), "run");

        ASSERT_TRUE(soldier->SetSubset("indoors"));
        EXPECT_FALSE(serve(Fsm::kState, "prone")) << "the subset keeps the soldier off the floor";
        soldier->DropAllRequests();
        EXPECT_TRUE(serve(Fsm::kState, "dead"));
        EXPECT_EQ(At(soldier), "dead");
    }

    // Extension files read their blocks in place of the {Extension} block; a file that extends
    // itself, or one that is missing, is a data error.
    TEST_F(FsmReader, ExtensionFilesReadInPlace)
    {
        KvDataTest::eDataTree data;
        data.Resource("fsm/states.fsm", R"({state "run" {to "stand"} {to "die"} {from "stand"}} {request "run"})");
        data.Resource("fsm/loop.fsm", R"({state "x"} {Extension "/fsm/loop.fsm"})");
        eHeldFsm machine = ReadFsm(std::string(kClean) + R"({Extension "/fsm/states.fsm"})");
        EXPECT_EQ(machine->RequestStatus("run"), 1);
        EXPECT_EQ(CountLines("fsm:"), 0);

        EXPECT_EQ(ReadError(std::string(kClean) + R"({Extension "/fsm/loop.fsm"})"), "Extension nesting too deep (cycle?)");
        EXPECT_NE(ReadError(std::string(kClean) + R"({Extension "/fsm/missing.fsm"})"), "");
    }
}
