// The machine's run-time state in saves: a byte-exact round trip into a fresh copy of the same
// definition that then steps exactly like the original, and saves that do not fit the machine,
// refused as data errors without touching it.

#include "actor/fsm_test_support.h"

#include "base/syncer.h"
#include "data/sdl_writer.h"
#include "io/stream.h"

namespace KvFsmTest
{
    using Actor::eFsm;
    namespace Fsm = Actor::Fsm;

    class FsmSavedState : public eFsmFixture
    {
    protected:
        static std::string Saved(const eFsm& machine)
        {
            IO::eMemoryStream memory;
            {
                eSDLWriter writer(memory);
                machine.WriteState(writer);
                writer.Close();
            }
            return memory.Content();
        }

        static void Load(eFsm& machine, const std::string& text)
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(text);
            machine.ReadState(reader);
            reader.Close();
        }

        static uint32_t Crc(const eFsm& machine)
        {
            eSyncer syncer(nullptr, nullptr, 1);
            machine.Sync(syncer);
            return syncer.Value();
        }
    };

    const char* const kSoldier = R"({split 1} {start "stand"}
        {state "stand" {tag "idle"} {split "up"} {to "walk"} {to "crouch"} {to "die"}}
        {state "walk" {tag "move"} {split "up"} {to "stand"} {to "die"}}
        {state "crouch" {tag "low"} {split "down"} {to "stand"} {to "crawl"} {to "die"}}
        {state "crawl" {tag "move"} {tag "low"} {split "down"} {to "crouch"} {to "die"}}
        {state "die" {tag "dying"} {transit "dead"}} {state "dead" {tag "dying"}}
        {request "move"} {request "low" {priority 2}} {request "idle"}
        {subset "careful" {disable "move"} {enable "move" "low"}})";

    TEST_F(FsmSavedState, RoundTripIsByteExactAndStepsTheSame)
    {
        eHeldFsm prototype = ReadFsm(kSoldier);
        eHeldFsm original(static_cast<eFsm*>(prototype->Instantiate(2)));
        eTestHandler* handler = Start(original);
        handler->holdOn["crouch"] = 1;
        ASSERT_TRUE(original->SetSubset("careful"));
        original->Request(Fsm::kState, "low", "test", Fsm::kChainStart, "duck");
        original->MakeRequest("move", 12, "order 12");
        original->Update();
        ASSERT_EQ(At(original), "crouch");
        ASSERT_EQ(original->Phase(), Fsm::entering) << "mid-walk, held by a wait";

        const std::string saved = Saved(*original);
        for (const char* part : {"{Current \"crouch\"}", "{Wait \"anim\"}", "{Subset 0 \"careful\"}", "{Chain \"duck\"}",
                                 "{Request 0 \"move\" 0 0 1 0 0 12 \"none\" 2}", "{Request 1 \"low\" 3 1 1 0 0 0 \"duck\" 0}"})
            EXPECT_NE(saved.find(part), std::string::npos) << part << " in\n" << saved;
        eHeldFsm loaded(static_cast<eFsm*>(prototype->Instantiate(2)));
        eTestOwner otherOwner;
        auto* otherHandler = new eTestHandler;
        otherHandler->machine = loaded.fsm;
        otherHandler->holdOn["crouch"] = 1;
        loaded->SetHandler(otherHandler);
        loaded->SetActor(&otherOwner);
        Load(*loaded, saved);
        EXPECT_EQ(Saved(*loaded), saved);
        EXPECT_EQ(Crc(*loaded), Crc(*original));
        EXPECT_EQ(loaded->DescribeRequests(), original->DescribeRequests());
        EXPECT_EQ(loaded->StateEnabled(3), original->StateEnabled(3)) << "the subset's flags come back";

        handler->calls.clear();
        for (eFsm* m : {original.fsm, loaded.fsm})
        {
            m->RemoveWait("anim");
            m->Update();
            m->Request(Fsm::kState, "idle", "test", Fsm::kChainInside, "none");
            m->Update();
        }
        EXPECT_EQ(otherHandler->calls, handler->calls);
        EXPECT_EQ(Saved(*loaded), Saved(*original));
        EXPECT_EQ(otherOwner.notified, owner.notified);
    }

    // Saves that name what the machine does not have, or put it where a step cannot go on, are
    // refused whole.
    TEST_F(FsmSavedState, SavesThatDoNotFitAreRefusedWithoutChange)
    {
        eHeldFsm machine = ReadFsm(kSoldier);
        Start(machine);
        machine->Request(Fsm::kState, "move", "test", Fsm::kChainInside, "none");
        const std::string before = Saved(*machine);
        struct Case
        {
            const char* text;
            const char* error;
        };
        const Case cases[] = {
            {R"({Current "fly"})", "fsm: saved state \"fly\" is not in the machine"},
            {R"({Phase 9})", "fsm: saved phase out of range"},
            {R"({Phase -1})", "fsm: saved phase out of range"},
            {R"({Current "walk"} {Phase 2} {Running 1})", "fsm: saved machine runs in no waiting phase"},
            {R"({Phase 1} {Running 1})", "fsm: saved machine runs in no waiting phase"},
            {R"({Current "walk"} {Phase 4} {Running 1})", "fsm: saved machine leaves its state for nowhere"},
            {R"({Current "walk"} {Phase 3} {Running 1})", "fsm: saved machine leaves its state for nowhere"},
            {R"({Path "walk" "stand" "walk" "stand" "walk" "stand" "walk"})", "fsm: saved path longer than the machine"},
            {R"({Request 7 "move" 1 0 1 0 0 0 "none" 2})", "fsm: saved request is not in the machine"},
            {R"({Request 1 "move" 1 0 1 0 0 0 "none" 2})", "fsm: saved request is not in the machine"},
            {R"({Request 0 "move" 4 0 1 0 0 0 "none" 2})", "fsm: saved request out of range"},
            {R"({Request 0 "move" 1 0 1 0 0 0 "none" 3})", "fsm: saved request out of range"},
            {R"({Subset 0 "other"})", "fsm: saved subset is not in the machine"},
            {R"({Subset 5 "careful"})", "fsm: saved subset is not in the machine"},
            {R"({Request 0 "move" 1 0 1)", "Integer expected!"},
            {R"({Current "stand"} {Bogus 1})", "unexpected token"},
        };
        for (const Case& c : cases)
        {
            std::string error;
            try
            {
                Load(*machine, c.text);
            }
            catch (const eSDLError& e)
            {
                error = e.Message();
            }
            EXPECT_EQ(error, c.error) << c.text;
            EXPECT_EQ(Saved(*machine), before) << c.text;
        }
    }

    // A save's "Fsm" block holds the run-time state; the actor hands it to the machine as it hands
    // a definition's block, and the definition's checks do not run again.
    TEST_F(FsmSavedState, TheActorsFsmBlockCarriesTheRunState)
    {
        eHeldFsm prototype = ReadFsm(kSoldier);
        eHeldFsm original(static_cast<eFsm*>(prototype->Instantiate(2)));
        Start(original);
        original->Request(Fsm::kState, "low", "test", Fsm::kChainInside, "none");
        original->Update();
        ASSERT_EQ(At(original), "crouch");

        IO::eMemoryStream memory;
        {
            eSDLWriter writer(memory);
            original->WriteBlock(writer);
            writer.Close();
        }
        const std::string block = memory.Content();
        EXPECT_EQ(block.rfind("{Fsm", 0), 0u) << block;
        EXPECT_NE(block.find("{RunState"), std::string::npos) << block;

        eHeldFsm loaded(static_cast<eFsm*>(prototype->Instantiate(2)));
        ConsoleLines().clear();
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        reader.OpenText(block);
        reader.ReadBlockStart();
        EXPECT_EQ(reader.ReadIdentifier(), "Fsm");
        loaded->Read(reader);
        reader.ReadBlockEnd();
        reader.Close();
        EXPECT_EQ(Saved(*loaded), Saved(*original));
        EXPECT_EQ(CountLines("fsm:"), 0);

        IO::eMemoryStream none;
        {
            eSDLWriter writer(none);
            eFsm::Empty().WriteBlock(writer);
            writer.Close();
        }
        EXPECT_EQ(none.Content(), "") << "a machine without states writes nothing";
    }
}
