// The actor's state machine at run time: the path search and its tie rule, requests of every kind,
// held requests, chains, switch tables, waits, notifications, the default-next guard and the trace.

#include "actor/fsm_test_support.h"

#include <fstream>
#include <sstream>

#include "actor/fsm/stand_in_handlers.h"
#include "base/log_channel.h"
#include "base/syncer.h"

namespace KvFsmTest
{
    using Actor::eFsm;
    namespace Fsm = Actor::Fsm;

    class FsmMachine : public eFsmFixture
    {
    };

    // Among equally near states carrying the tag, the one behind the later-declared transition of
    // the nearest branching state is found; a nearer one wins whatever the order; disabled states
    // and states whose conditions do not name the tag are not entered.
    TEST_F(FsmMachine, PathSearchFindsTheNearestAndLaterDeclaredWinsTies)
    {
        struct Case
        {
            const char* name;
            const char* definition;
            const char* found; // "" = no path
        };
        const Case cases[] = {
            {"later of two", R"({start "a"} {state "a" {to "b"} {to "c"}} {state "b" {tag "goal"}} {state "c" {tag "goal"}})", "c"},
            {"order swapped", R"({start "a"} {state "a" {to "c"} {to "b"}} {state "b" {tag "goal"}} {state "c" {tag "goal"}})", "b"},
            {"nearer beats later", R"({start "a"} {state "a" {to "d"} {to "b"}} {state "b" {to "c"}} {state "c" {tag "goal"}} {state "d" {tag "goal"}})", "d"},
            {"tie two steps away", R"({start "a"} {state "a" {to "b"} {to "c"}} {state "b" {to "x"}} {state "c" {to "y"}} {state "x" {tag "goal"}} {state "y" {tag "goal"}})", "y"},
            {"condition names another tag", R"({start "a"} {state "a" {to "b"} {to "c"}} {state "b" {tag "goal"}} {state "c" {tag "goal"} {condition "other"}})", "b"},
            {"condition names the tag", R"({start "a"} {state "a" {to "b"} {to "c"}} {state "b" {tag "goal"}} {state "c" {tag "goal"} {condition "goal"}})", "c"},
            {"from adds to the other state", R"({start "a"} {state "a"} {state "b" {tag "goal"} {from "a"}} {state "c" {tag "goal"} {from "a"}})", "c"},
            {"no way there", R"({start "a"} {state "a"} {state "b" {tag "goal"} {to "a"}})", ""},
        };
        for (const Case& c : cases)
        {
            eHeldFsm machine = ReadFsm(c.definition);
            eFsm::ePath path;
            bool found = machine->FindPathToTag(machine->FindState("a"), "goal", path);
            EXPECT_EQ(found, *c.found != 0) << c.name;
            if (found)
            {
                EXPECT_EQ(machine->StateName(path.front()).ToString(), c.found) << c.name;
            }
        }

        // A subset that disables the later one.
        eHeldFsm machine = ReadFsm(R"({start "a"} {state "a" {to "b"} {to "c"}} {state "b" {tag "goal"}}
                                      {state "c" {tag "goal"} {tag "prone"}} {subset "stand" {disable "prone"}})");
        ASSERT_TRUE(machine->SetSubset("stand"));
        eFsm::ePath path;
        ASSERT_TRUE(machine->FindPathToTag(0, "goal", path));
        EXPECT_EQ(machine->StateName(path.front()).ToString(), "b");
    }

    // The path lists the states target first, and the walk visits them in travel order.
    TEST_F(FsmMachine, WalksThePathStateByStateAndRestsInsideTheTarget)
    {
        eHeldFsm machine = ReadFsm(R"({start "a"} {state "a" {to "b"}} {state "b" {to "c"}} {state "c" {tag "goal"} {to "a"}}
                                      {request "goal"})");
        eTestHandler* handler = Start(machine);
        EXPECT_EQ(handler->calls, (std::vector<std::string>{"+a"}));
        eFsm::ePath path;
        ASSERT_TRUE(machine->FindPathToTag(0, "goal", path));
        EXPECT_EQ(machine->DescribePath(path), "b - c");

        handler->calls.clear();
        EXPECT_FALSE(machine->Request(Fsm::kState, "goal", "test", Fsm::kChainInside, "none"));
        machine->Update();
        EXPECT_EQ(handler->calls, (std::vector<std::string>{"-a", "+b", "-b", "+c"}));
        EXPECT_EQ(At(machine), "c");
        EXPECT_EQ(machine->Phase(), Fsm::inside);
        EXPECT_FALSE(machine->Running());
        EXPECT_TRUE(machine->Request(Fsm::kState, "goal", "test", Fsm::kChainInside, "none"));
        EXPECT_EQ(machine->RequestStatus("goal"), 3);
        EXPECT_EQ(machine->DescribeState(), "c[inside]");
    }

    const char* const kTwoStates = R"({start "a"} {state "a" {tag "idle"} {to "b"}} {state "b" {tag "move"} {to "a"}}
                                      {request "move"} {request "idle"} {request "nowhere"})";

    // An action renewed every quant answers false until its state is reached, then true once, and
    // is gone; one not renewed between two updates is dropped by the second.
    TEST_F(FsmMachine, ActionRequestsLiveWhileRenewedEveryQuant)
    {
        eHeldFsm machine = ReadFsm(kTwoStates);
        Start(machine);
        EXPECT_EQ(machine->RequestStatus("move"), 1) << "declared, never made";
        EXPECT_EQ(machine->RequestStatus("undeclared"), 0);

        EXPECT_FALSE(machine->Request(Fsm::kAction, "move", "test", Fsm::kChainInside, "none"));
        EXPECT_EQ(machine->RequestStatus("move"), 2);
        machine->Update();
        EXPECT_EQ(At(machine), "b");
        EXPECT_EQ(machine->RequestStatus("move"), 3);
        EXPECT_TRUE(machine->Request(Fsm::kAction, "move", "test", Fsm::kChainInside, "none"));
        EXPECT_EQ(machine->RequestStatus("move"), 1) << "answered true once, and gone";

        EXPECT_FALSE(machine->Request(Fsm::kAction, "nowhere", "test", Fsm::kChainInside, "none"));
        machine->Update();
        EXPECT_EQ(machine->RequestStatus("nowhere"), 2) << "renewed before the first update";
        machine->Update();
        EXPECT_EQ(machine->RequestStatus("nowhere"), 1) << "not renewed: dropped by the second";
        EXPECT_FALSE(machine->IsBusy());
    }

    // A job with duration 3 survives three quants without renewal and is dropped in the fourth;
    // since it had been reached and the state still carries its name but not its exit, the exit
    // request takes the machine on.
    TEST_F(FsmMachine, JobRequestsEndAfterTheirDurationAndStartTheirExit)
    {
        eHeldFsm machine = ReadFsm(R"({start "a"} {state "a" {tag "idle"} {to "b"}}
                                      {state "b" {tag "aim"} {to "a"} {to "c"}} {state "c" {tag "rest"} {to "a"}}
                                      {request "aim" {duration 3} {exit "rest"}} {request "rest"})");
        Start(machine);
        EXPECT_FALSE(machine->Request(Fsm::kJob, "aim", "test", Fsm::kChainInside, "none"));
        for (int quant = 1; quant <= 3; ++quant)
        {
            machine->Update();
            EXPECT_EQ(machine->RequestStatus("aim"), 3) << "quant " << quant;
            EXPECT_EQ(At(machine), "b") << "quant " << quant;
        }
        machine->Update();
        EXPECT_EQ(machine->RequestStatus("aim"), 1) << "dropped in the fourth";
        EXPECT_EQ(At(machine), "c") << "the exit request moved the machine on";
        EXPECT_EQ(machine->RequestStatus("rest"), 1) << "a switch is served once and forgotten";

        // Renewed, the job stays served.
        EXPECT_FALSE(machine->Request(Fsm::kJob, "aim", "test", Fsm::kChainInside, "none"));
        for (int quant = 0; quant < 10; ++quant)
        {
            machine->Update();
            machine->Request(Fsm::kJob, "aim", "test", Fsm::kChainInside, "none");
        }
        EXPECT_EQ(machine->RequestStatus("aim"), 3);
    }

    // A held state request keeps a candidate of its own priority off a path through states without
    // its tag; a higher one takes the path and the held request must be reached again.
    TEST_F(FsmMachine, HeldRequestsBlockEqualPrioritiesAndYieldToHigherOnes)
    {
        eHeldFsm machine = ReadFsm(R"({start "a"} {state "a" {tag "guard"} {to "b"}}
                                      {state "b" {tag "move"} {tag "run"} {to "a"}}
                                      {request "guard" {priority 5}} {request "move" {priority 5}}
                                      {request "run" {priority 6}})");
        Start(machine);
        EXPECT_TRUE(machine->Request(Fsm::kState, "guard", "test", Fsm::kChainInside, "none"));
        EXPECT_FALSE(machine->Request(Fsm::kAction, "move", "test", Fsm::kChainInside, "none"));
        machine->Update();
        EXPECT_EQ(At(machine), "a") << "priority 5 does not pass the held priority 5";
        EXPECT_EQ(machine->RequestStatus("guard"), 3);

        EXPECT_FALSE(machine->Request(Fsm::kAction, "run", "test", Fsm::kChainInside, "none"));
        EXPECT_EQ(At(machine), "b") << "priority 6 takes the path";
        EXPECT_EQ(machine->RequestStatus("guard"), 2) << "yielded: to be reached again";
        machine->Update();
        EXPECT_EQ(machine->RequestStatus("run"), 3);
        EXPECT_EQ(At(machine), "a") << "the held request is pursued again once the candidate is served";
        EXPECT_EQ(machine->RequestStatus("guard"), 3);
    }

    // While the handler keeps a wait, the machine stays entering across quants; removing it lets
    // the next update go on.
    TEST_F(FsmMachine, WaitsHoldThePhaseUntilRemoved)
    {
        eHeldFsm machine = ReadFsm(kTwoStates);
        eTestHandler* handler = Start(machine);
        handler->holdOn["b"] = 1;
        machine->Request(Fsm::kState, "move", "test", Fsm::kChainInside, "none");
        for (int quant = 0; quant < 3; ++quant)
        {
            machine->Update();
            EXPECT_EQ(machine->Phase(), Fsm::entering) << quant;
            EXPECT_TRUE(machine->IsBusy());
        }
        EXPECT_EQ(machine->RequestStatus("move"), 2);
        machine->RemoveWait("anim");
        machine->Update();
        EXPECT_EQ(machine->Phase(), Fsm::inside);
        EXPECT_EQ(machine->RequestStatus("move"), 3);
    }

    // A switch table switches directly only when it maps the current state and every state still
    // on the path; otherwise the request waits for scheduling.
    TEST_F(FsmMachine, SwitchTablesSwitchOnlyWhenTheWholePathMaps)
    {
        struct Case
        {
            const char* links;
            bool switched;
            const char* at;
        };
        const Case cases[] = {
            {R"({link "a" "a2"} {link "b" "b2"})", false, "b"},
            {R"({link "a" "a2"} {link "b" "b2"} {link "c" "c2"})", true, "b2"},
        };
        for (const Case& c : cases)
        {
            eHeldFsm machine = ReadFsm(std::string(R"({start "a"} {state "a" {to "b"}} {state "b" {to "c"}}
                {state "c" {tag "far"} {to "a"}} {state "a2" {tag "flip"} {to "a"}} {state "b2" {tag "flip"} {to "c2"}}
                {state "c2" {tag "far"} {to "a2"}} {request "far"} {request "flip" {switch "sw" 1}} {switch "sw" )") +
                                       c.links + "}");
            eTestHandler* handler = Start(machine);
            handler->holdOn["b"] = 1;
            machine->Request(Fsm::kState, "far", "test", Fsm::kChainInside, "none");
            machine->Update();
            ASSERT_EQ(At(machine), "b");
            ASSERT_EQ(machine->Phase(), Fsm::entering);

            machine->Request(Fsm::kState, "flip", "test", Fsm::kChainInside, "none");
            EXPECT_EQ(At(machine), c.at) << c.links;
            EXPECT_EQ(machine->Switched(), c.switched) << c.links;
            if (c.switched)
            {
                ASSERT_EQ(machine->Path().size(), 1u);
                EXPECT_EQ(machine->StateName(machine->Path()[0]).ToString(), "c2") << "the path is mapped too";
                EXPECT_EQ(machine->CarriedWaitSet().size(), 1u) << "the wait is carried across the switch";
                handler->switchedOnEnter.clear();
                machine->Update();
                ASSERT_FALSE(handler->switchedOnEnter.empty());
                EXPECT_TRUE(handler->switchedOnEnter.front()) << "the entering call sees the direct switch";
                EXPECT_FALSE(machine->Switched());
                EXPECT_EQ(machine->Phase(), Fsm::entering) << "held by the carried wait";
            }
            else
                EXPECT_EQ(machine->RequestStatus("flip"), 2) << "waits for scheduling";
        }
    }

    // A chain opens with a request at position start, admits its inside and end requests only while
    // it is current, and closes when its reached end request is released. Making an active request
    // again changes neither its start nor its chain.
    TEST_F(FsmMachine, ChainsOrderTheirRequests)
    {
        eHeldFsm machine = ReadFsm(R"({start "a"} {state "a" {tag "idle"} {to "b"} {to "c"}}
                                      {state "b" {tag "mount"} {to "a"} {to "c"}} {state "c" {tag "seat"} {to "a"}}
                                      {request "mount"} {request "seat"} {request "idle"})");
        Start(machine);
        EXPECT_FALSE(machine->Request(Fsm::kState, "seat", "test", Fsm::kChainEnd, "ride"));
        machine->Update();
        EXPECT_EQ(At(machine), "a") << "an end request waits while its chain is not current";
        EXPECT_EQ(machine->RequestStatus("seat"), 2);

        EXPECT_FALSE(machine->Request(Fsm::kState, "mount", "test", Fsm::kChainStart, "ride"));
        EXPECT_EQ(machine->CurrentChain(), "ride");
        EXPECT_FALSE(machine->Request(Fsm::kState, "mount", "again", Fsm::kChainInside, "other"));
        EXPECT_EQ(machine->FindRequest("mount")->chainName, "ride");
        EXPECT_EQ(machine->FindRequest("mount")->chainPosition, Fsm::kChainStart);
        machine->Update();
        EXPECT_EQ(At(machine), "b");
        EXPECT_EQ(machine->DescribeState(), "b[inside] chain=ride");
        EXPECT_EQ(machine->DescribeRequests(), "* state \"mount\" p0  {chain_start ride}\n"
                                               "state \"seat\" p0  {chain_end ride}\n");

        machine->DropRequest("mount");
        machine->Update();
        EXPECT_EQ(At(machine), "c") << "inside the chain, its end request is served";
        machine->DropRequest("seat");
        EXPECT_EQ(machine->CurrentChain(), "none") << "releasing the reached end closes the chain";

        machine->Request(Fsm::kState, "idle", "test", Fsm::kChainStart, "walk");
        machine->DropChain("walk");
        EXPECT_EQ(machine->RequestStatus("idle"), 1);
        EXPECT_EQ(machine->CurrentChain(), "none");
    }

    // The requester's handle is notified when a newer requester replaces it and when the request
    // ends; DropAllRequests releases everything.
    TEST_F(FsmMachine, MakeRequestNotifiesItsRequesters)
    {
        eHeldFsm machine = ReadFsm(kTwoStates);
        eTestHandler* handler = Start(machine);
        handler->holdOn["b"] = 1;
        machine->MakeRequest("move", 5, "order 5");
        machine->MakeRequest("move", 6, "order 6");
        EXPECT_EQ(owner.notified, (std::vector<int32_t>{5}));
        machine->RemoveWait("anim");
        machine->Update();
        machine->RemoveWait("anim");
        machine->Update();
        EXPECT_EQ(owner.notified, (std::vector<int32_t>{5, 6})) << "a switch ends when reached";

        machine->MakeRequest("idle", 9, "order 9");
        machine->DropAllRequests();
        EXPECT_EQ(owner.notified, (std::vector<int32_t>{5, 6, 9}));
        EXPECT_FALSE(machine->IsBusy() && machine->RequestStatus("idle") != 1);
    }

    // Interrupts start their path at once, unless an active interrupt of equal or higher priority
    // stands.
    TEST_F(FsmMachine, InterruptsStartAtOnce)
    {
        eHeldFsm machine = ReadFsm(R"({start "a"} {state "a" {to "b"} {to "c"} {to "d"}} {state "b" {tag "far"} {to "a"} {to "c"}}
                                      {state "c" {tag "hit"} {to "a"}} {state "d" {tag "duck"} {to "a"}}
                                      {request "far"} {request "hit" {interrupt} {priority 3}}
                                      {request "duck" {interrupt} {priority 2}})");
        eTestHandler* handler = Start(machine);
        handler->holdOn["b"] = 1;
        handler->holdOn["c"] = 1;
        machine->Request(Fsm::kState, "far", "test", Fsm::kChainInside, "none");
        machine->Update();
        ASSERT_EQ(At(machine), "b");
        machine->Request(Fsm::kState, "hit", "test", Fsm::kChainInside, "none");
        EXPECT_EQ(At(machine), "c") << "the interrupt leaves the waiting state at once";
        machine->Request(Fsm::kState, "duck", "test", Fsm::kChainInside, "none");
        EXPECT_EQ(At(machine), "c") << "a lower interrupt waits for the higher one";
    }

    // Part values change through the handler, each part before the state.
    TEST_F(FsmMachine, PartChangesReachTheHandlerBeforeTheState)
    {
        eHeldFsm machine = ReadFsm(R"({split 2} {start "a"} {state "a" {split "up" "rifle"} {to "b"}}
                                      {state "b" {tag "down"} {split "down" "rifle"} {to "a"}} {request "down"})");
        eTestHandler* handler = Start(machine);
        EXPECT_EQ(handler->calls, (std::vector<std::string>{"-p0:linked", "+p0:up", "-p1:linked", "+p1:rifle", "+a"}));
        handler->calls.clear();
        machine->Request(Fsm::kState, "down", "test", Fsm::kChainInside, "none");
        machine->Update();
        EXPECT_EQ(handler->calls, (std::vector<std::string>{"-a", "-p0:up", "+p0:down", "+b"}));
        EXPECT_EQ(machine->DescribeParts(), "down rifle");
    }

    // Default-next states that turn in a circle without a wait end the step after as many steps as
    // states, with one warning, and go on in the next quant.
    TEST_F(FsmMachine, DefaultNextCirclesEndTheStepWithAWarning)
    {
        eHeldFsm machine = ReadFsm(R"({start "a"} {state "a" {transit "b"}} {state "b" {transit "c"}} {state "c" {transit "a"}})");
        eTestHandler* handler = Start(machine);
        EXPECT_EQ(CountLines("turn in a circle without a wait"), 1);
        const size_t afterFirst = handler->calls.size();
        EXPECT_LE(afterFirst, 8u);
        machine->Update();
        EXPECT_GT(handler->calls.size(), afterFirst) << "the walk goes on";
        EXPECT_EQ(CountLines("turn in a circle without a wait"), 1) << "warned once";
    }

    // Unknown requests end the program for our own definitions; a mod's machine warns and answers
    // done. Empty names are done at once, and a machine without states answers done to anything.
    TEST_F(FsmMachine, UnknownAndEmptyRequests)
    {
        eHeldFsm shipped = ReadFsm(kTwoStates, eSDLReader::ERROR_FATAL);
        Start(shipped);
        EXPECT_EQ(KvTest::FatalMessage([&] { shipped->Request(Fsm::kAction, "fly", "test", Fsm::kChainInside, "none"); }),
                  "unknown request - fly");

        eHeldFsm mod = ReadFsm(kTwoStates);
        Start(mod);
        EXPECT_TRUE(mod->Request(Fsm::kAction, "fly", "test", Fsm::kChainInside, "none"));
        mod->MakeRequest("fly", 3, "test");
        EXPECT_EQ(CountLines("unknown request - fly"), 2);

        EXPECT_TRUE(mod->Request(Fsm::kAction, "", "test", Fsm::kChainInside, "none"));
        mod->DropRequest("");
        mod->DropRequest("undeclared");
        mod->SwitchState("undeclared");
        EXPECT_EQ(At(mod), "a");

        eFsm& empty = eFsm::Empty();
        EXPECT_TRUE(empty.Request(Fsm::kState, "anything", "test", Fsm::kChainInside, "none"));
        empty.Update();
        EXPECT_FALSE(empty.IsBusy());
    }

    TEST_F(FsmMachine, SubsetsEnableAndDisableByTags)
    {
        eHeldFsm machine = ReadFsm(R"({start "a"} {state "a" {tag "stand"} {to "b"}} {state "b" {tag "prone"} {tag "move"} {to "a"}}
                                      {subset "base" {disable "prone"} {enable "prone" "move"}}
                                      {subset "strict" from "base" {disable "move"}} {subset "base" {disable "stand"}})");
        struct Case
        {
            const char* subset;
            bool bEnabled, proneEnabled, proneMoveEnabled;
        };
        const Case cases[] = {{"base", true, false, true}, {"strict", false, false, false}};
        for (const Case& c : cases)
        {
            ASSERT_TRUE(machine->SetSubset(c.subset));
            EXPECT_EQ(machine->StateEnabled(1), c.bEnabled) << c.subset;
            EXPECT_EQ(machine->IsTagEnabled("prone"), c.proneEnabled) << c.subset;
            EXPECT_EQ(machine->AreTagsEnabled(eTags("prone move", ' ')), c.proneMoveEnabled) << c.subset;
            EXPECT_TRUE(machine->IsTagEnabled("stand")) << c.subset << ": a name declared twice finds the first";
        }
        EXPECT_FALSE(machine->SetSubset("missing"));
        EXPECT_EQ(CountLines("subset `missing` not found"), 1);
        EXPECT_FALSE(machine->StateEnabled(1)) << "the enabled flags stay";
    }

    TEST_F(FsmMachine, LookupsByNameAndTags)
    {
        eHeldFsm machine = ReadFsm(R"({start "a"} {state "a" {tag "x"} {to "b"}} {state "b" {tag "x"} {tag "y"} {to "a"}})");
        EXPECT_EQ(machine->FindState("B"), 1) << "names are tags: case does not matter";
        EXPECT_EQ(machine->FindState("c"), -1);
        EXPECT_EQ(machine->FindStateByTags(eTags("x", ' ')), 1) << "the highest index";
        EXPECT_EQ(machine->FindStateByTags(eTags("z", ' ')), -1);
        Start(machine);
        machine->SwitchState("b");
        machine->Update();
        EXPECT_TRUE(machine->StateHasTag("y"));
        EXPECT_EQ(machine->DescribeStateTags(), "x y");
        machine->SetStartState("b", "ride");
        EXPECT_EQ(machine->StartStateIndex(), 1);
        EXPECT_EQ(machine->CurrentChain(), "ride");
    }

    // The machine's state enters the checksum as "CurrentState()"; a machine without states adds
    // nothing.
    TEST_F(FsmMachine, SyncFoldsTheCurrentState)
    {
        eHeldFsm machine = ReadFsm(kTwoStates);
        Start(machine);
        auto crc = [](const eFsm& m) {
            eSyncer syncer(nullptr, nullptr, 1);
            m.Sync(syncer);
            return syncer.Value();
        };
        const uint32_t atA = crc(*machine);
        EXPECT_NE(atA, 1u);
        machine->Request(Fsm::kState, "move", "test", Fsm::kChainInside, "none");
        machine->Update();
        EXPECT_NE(crc(*machine), atA);
        EXPECT_EQ(crc(eFsm::Empty()), 1u);
    }

    // The trace: "A" and the actor before its first line in a quant, one tab per level, a closing
    // brace on the line of an operation that called nothing traced.
    TEST_F(FsmMachine, TraceNestsOperationsByLevel)
    {
        eHeldFsm machine = ReadFsm(kTwoStates);
        Start(machine);
        auto* level = static_cast<int*>(Core::ConsoleVariable::Find("log_fsm")->Value());
        const int keepLevel = *level, keepOn = Log::logsOn, keepStop = Log::logsStop;
        Log::fsm.Reset();
        *level = 1;
        Log::logsOn = 1;
        Log::logsStop = 0;
        machine->StartTag("move");
        *level = keepLevel;
        Log::logsOn = keepOn;
        Log::logsStop = keepStop;
        Log::fsm.Flush();
        std::ifstream in(Log::fsm.FilePath(0));
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), "Asoldier#7\n"
                              "{start tag \"move\"\n"
                              "\t{start path \"b\"\n"
                              "\t\t{exit \"a\"\n"
                              "\t\t\t{out \"a\"}\n"
                              "\t\t}\n"
                              "\t\t{start state \"b\"}\n"
                              "\t}\n"
                              "}\n");
    }

    // Handlers are made by name; an actor's copy gets a new handler of the same kind.
    TEST_F(FsmMachine, HandlersByNameAndCopies)
    {
        ASSERT_NE(Fsm::FindFsmHandler("HUMAN"), nullptr);
        ASSERT_NE(Fsm::FindFsmHandler("animal"), nullptr);
        EXPECT_EQ(Fsm::FindFsmHandler("robot"), nullptr);

        eHeldFsm prototype = ReadFsm(std::string("\"animal\" ") + kTwoStates);
        ASSERT_NE(dynamic_cast<Actor::eAnimalFsmHandler*>(&prototype->Handler()), nullptr);
        eHeldFsm copy(static_cast<eFsm*>(prototype->Instantiate(2)));
        ASSERT_NE(copy.fsm, prototype.fsm);
        auto* handler = dynamic_cast<Actor::eAnimalFsmHandler*>(&copy->Handler());
        ASSERT_NE(handler, nullptr);
        EXPECT_NE(handler, &prototype->Handler());
        copy->SetActor(&owner);
        EXPECT_EQ(handler->Owner(), &owner);
        EXPECT_EQ(handler->actorChanges, 1);
        copy->Update();
        ASSERT_EQ(handler->calls.size(), 1u);
        EXPECT_EQ(handler->calls[0].tag.ToString(), "a");
        EXPECT_EQ(copy->States().size(), prototype->States().size());

        eHeldFsm plain = ReadFsm(kTwoStates);
        EXPECT_EQ(&plain->Handler(), &eFsm::NullHandler());
    }

    // Copies share their definition's states, subsets and switch tables: a scene of many soldiers
    // holds one definition, while subsets and runs stay each copy's own; a copy that reads a block
    // of its own stops sharing.
    TEST_F(FsmMachine, ActorCopiesShareTheirDefinition)
    {
        eHeldFsm prototype = ReadFsm(R"({start "a"} {state "a" {to "b"}} {state "b" {tag "move"} {tag "prone"} {to "a"}}
                                        {request "move"} {subset "stand" {disable "prone"}})");
        eHeldFsm first(static_cast<eFsm*>(prototype->Instantiate(2)));
        eHeldFsm second(static_cast<eFsm*>(prototype->Instantiate(2)));
        EXPECT_EQ(&first->States(), &prototype->States());
        EXPECT_EQ(&second->States(), &prototype->States());

        ASSERT_TRUE(first->SetSubset("stand"));
        EXPECT_FALSE(first->StateEnabled(1));
        EXPECT_TRUE(second->StateEnabled(1)) << "subsets are each copy's own";
        eFsm::ePath path;
        EXPECT_FALSE(first->FindPathToTag(0, "move", path));
        EXPECT_TRUE(second->FindPathToTag(0, "move", path));

        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        reader.OpenText(R"({state "c" {from "b"}})");
        second->Read(reader);
        reader.Close();
        EXPECT_NE(&second->States(), &prototype->States());
        EXPECT_EQ(second->States().size(), 3u);
        EXPECT_EQ(prototype->States().size(), 2u) << "the definition is untouched";
        EXPECT_EQ(first->States().size(), 2u);
    }

    // A kind or chain position outside the known ones (a peer's command may carry any) is served
    // as a switch inside no chain, so the machine keeps only what a save can hold.
    TEST_F(FsmMachine, UnknownKindsAndPositionsAreServedAsSwitches)
    {
        struct Case
        {
            int32_t kind, position;
        };
        const Case cases[] = {{7, Fsm::kChainInside}, {-1, Fsm::kChainInside}, {Fsm::kState, 9}, {Fsm::kState, -3}};
        for (const Case& c : cases)
        {
            eHeldFsm machine = ReadFsm(kTwoStates);
            Start(machine);
            const bool answer = machine->Request(c.kind, "move", "peer", c.position, "none");
            const Fsm::eRequest* r = machine->FindRequest("move");
            EXPECT_GE(r->kind, Fsm::kSwitch) << c.kind << " " << c.position;
            EXPECT_LE(r->kind, Fsm::kState) << c.kind << " " << c.position;
            EXPECT_EQ(r->chainPosition, Fsm::kChainInside) << c.kind << " " << c.position;
            if (c.position == Fsm::kChainInside)
            {
                EXPECT_TRUE(answer) << c.kind;
                EXPECT_EQ(r->kind, Fsm::kSwitch) << c.kind;
            }
            machine->Update();
            EXPECT_EQ(At(machine), "b") << c.kind << " " << c.position;
        }
    }
}
