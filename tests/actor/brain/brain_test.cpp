// The brain core: how orders are taken (flags, replacement, delays), the state order against the
// stack, resets, constants, the history, and the brain block in definitions and saves.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actor/actor_test_support.h"
#include "actor/brain/brain.h"
#include "actor/brain/brain_state.h"
#include "actor/order/order.h"
#include "base/quant_control.h"
#include "base/syncer.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity.h"
#include "io/stream.h"

namespace KvBrainTest
{
    inline std::vector<std::string>& Log()
    {
        static std::vector<std::string> log;
        return log;
    }

    // Logs its modes; ends after `steps` steps with `code`; may fold a replacing order into itself.
    struct eStep : Order::eSingleOrder
    {
        eStep(std::string label = "", int32_t steps = 1000, int32_t code = 1) : label(std::move(label)), steps(steps), code(code) {}
        const char* Name() const override { return "eBrainTestStep"; }
        int32_t Exec(int32_t mode) override
        {
            Log().push_back(label + ":" + std::to_string(mode));
            if (mode == 0)
            {
                flags |= STOP_NEEDED;
                done = 0;
            }
            if (mode == 2)
                return 1;
            if (onStep)
                onStep();
            return ++done >= steps ? code : 0;
        }
        bool CanUpdateFrom(const Order::eOrder& order) const override { return foldable && dynamic_cast<const eStep*>(&order); }
        void UpdateFrom(Order::eOrder& order) override { label += "+" + static_cast<eStep&>(order).label; }
        void Read(eSDLReader& reader) override { label = reader.ReadString(); }
        void Write(eSDLWriter& writer) const override { writer.WriteString(label); }

        std::string label;
        int32_t steps;
        int32_t code;
        int32_t done = 0;
        bool foldable = false;
        std::function<void()> onStep;
    };
    inline Order::eOrderRegistration stepRegistration("eBrainTestStep", []() -> Order::eOrder* { return new eStep; });

    std::vector<std::string> Labels(const Actor::eBrain& brain)
    {
        std::vector<std::string> labels;
        for (const Order::eOrder* order : brain.Stack().Orders())
            labels.push_back(static_cast<const eStep*>(order)->label);
        return labels;
    }

    class BrainTest : public KvActorTest::eActorFixture
    {
    protected:
        void SetUp() override
        {
            eActorFixture::SetUp();
            Log().clear();
            Core::QuantControl().SetCounter(1000);
            Core::QuantControl().SetStep(10);
            brain = eReferenced::New<Actor::eBrain>();
        }
        void TearDown() override
        {
            brain->Release();
            Core::QuantControl().SetCounter(0);
            Core::QuantControl().SetStep(1);
            SceneSaveFlags() = 0;
            eActorFixture::TearDown();
        }
        void Give(eStep* order, uint32_t flags, uint32_t delay = 0)
        {
            Order::eOrderFlags add;
            add.flags = flags;
            add.delay = delay;
            brain->AddOrder(order, add);
        }
        void Step(int32_t quants = 10)
        {
            Core::QuantControl().SetCounter(Core::QuantControl().Counter() + quants);
            brain->Quant();
        }
        Actor::eBrain* brain = nullptr;
    };

    TEST_F(BrainTest, ANewBrainHasTheDefaultSettingsAndFlags)
    {
        EXPECT_EQ(brain->settings, 0x80C0u);
        EXPECT_EQ(brain->flags, (1u << 12) | (1u << 27));
        EXPECT_EQ(brain->holdZoneRadius, 140.0f);
        EXPECT_EQ(brain->moveControl.mode, Actor::eMoveControl::ENABLE);
        EXPECT_EQ(brain->IdleMovementMode(), 3u);
        EXPECT_TRUE(brain->MayFire());
    }

    TEST_F(BrainTest, OrderFlagsDecideWhereAnOrderGoes)
    {
        struct Case
        {
            const char* name;
            uint32_t flags;
            std::vector<std::string> stack;   // top first, after the order arrived
            std::vector<std::string> log;     // of the step that follows
        };
        const Case cases[] = {
            {"bottom: after both", Order::eOrderFlags::BOTTOM, {"b", "a", "new"}, {"b:1"}},
            {"top: runs next, the running one keeps its state", Order::eOrderFlags::TOP, {"new", "b", "a"}, {"new:0"}},
            {"replace: alone", Order::eOrderFlags::REPLACE | Order::eOrderFlags::BOTTOM, {"new"}, {"b:2", "new:0"}},
            {"neither: dropped", 0, {"b", "a"}, {"b:1"}},
        };
        for (const Case& c : cases)
        {
            brain->Reset(0x407);
            Give(new eStep("a"), Order::eOrderFlags::BOTTOM);
            Give(new eStep("b"), Order::eOrderFlags::TOP);
            Step();
            Log().clear();
            Give(new eStep("new"), c.flags);
            EXPECT_EQ(Labels(*brain), c.stack) << c.name;
            Step();
            EXPECT_EQ(Log(), c.log) << c.name;
        }
        // The running order that was covered resumes where it was once the new one has ended.
        brain->Reset(0x407);
        Give(new eStep("a", 3), Order::eOrderFlags::BOTTOM);
        Step();
        Give(new eStep("top", 1), Order::eOrderFlags::TOP);
        Log().clear();
        Step();
        Step();
        const std::vector<std::string> resumed = {"top:0", "top:2", "a:1", "a:1", "a:2"};
        EXPECT_EQ(Log(), resumed);
    }

    TEST_F(BrainTest, AReplacingOrderIsFoldedIntoASingleRunningOrderThatTakesIt)
    {
        auto* running = new eStep("task");
        running->foldable = true;
        Give(running, Order::eOrderFlags::BOTTOM);
        Step();
        Give(new eStep("goal"), Order::eOrderFlags::REPLACE | Order::eOrderFlags::BOTTOM);
        EXPECT_EQ(Labels(*brain), (std::vector<std::string>{"task+goal"})) << "updated, not restarted";
        Log().clear();
        Step();
        EXPECT_EQ(Log(), (std::vector<std::string>{"task+goal:1"}));

        // With two orders held, a replacing order clears them.
        Give(new eStep("second"), Order::eOrderFlags::BOTTOM);
        Give(new eStep("fresh"), Order::eOrderFlags::REPLACE | Order::eOrderFlags::BOTTOM);
        EXPECT_EQ(Labels(*brain), (std::vector<std::string>{"fresh"}));
    }

    TEST_F(BrainTest, DelayedOrdersWaitInThePendingQueueForTheirQuant)
    {
        Give(new eStep("late"), Order::eOrderFlags::BOTTOM, 50);
        EXPECT_TRUE(brain->Stack().Empty()) << "waits even when nothing else is pending";
        EXPECT_EQ(brain->Pending().size(), 1u);
        Step(40);
        EXPECT_TRUE(brain->Stack().Empty());
        Step(10);
        EXPECT_EQ(Labels(*brain), (std::vector<std::string>{"late"}));
        EXPECT_TRUE(brain->Pending().empty());

        // A pending bottom order waits while the stack is busy; a top order does not.
        Give(new eStep("queued"), Order::eOrderFlags::BOTTOM, 5);
        Give(new eStep("urgent"), Order::eOrderFlags::TOP, 5);
        Step(10);
        EXPECT_EQ(brain->Pending().size(), 2u) << "the busy stack holds the queue at its bottom order";
        brain->Reset(Actor::eBrain::RESET_PENDING);
        EXPECT_TRUE(brain->Pending().empty());
    }

    TEST_F(BrainTest, AStateOrderStopsTheStackWhichStartsAfreshWhenItEnds)
    {
        Give(new eStep("stack", 1000), Order::eOrderFlags::BOTTOM);
        Step();
        brain->SetStateOrder(new eStep("state", 2));
        EXPECT_FALSE(brain->flags & Actor::eBrain::FLAG_STACK_RUNS);
        EXPECT_EQ(brain->ActiveOrder(), brain->StateOrder());
        Step();
        Step();
        Step();
        const std::vector<std::string> log = {"stack:0", "stack:2", "state:0", "state:1", "state:2", "stack:0", "stack:1"};
        EXPECT_EQ(Log(), log);
        EXPECT_EQ(brain->StateOrder(), nullptr);
        EXPECT_TRUE(brain->flags & Actor::eBrain::FLAG_STACK_RUNS);
    }

    TEST_F(BrainTest, AStateOrderReplacedDuringItsOwnStepIsDeletedAfterIt)
    {
        auto* first = new eStep("first", 1000);
        bool alive = true;
        struct eWatch : eStep
        {
            using eStep::eStep;
            bool* alive = nullptr;
            ~eWatch() override { *alive = false; }
        };
        auto* watched = new eWatch("watched", 1000);
        watched->alive = &alive;
        watched->onStep = [&] {
            EXPECT_TRUE(alive);
            brain->SetStateOrder(first);
            EXPECT_TRUE(alive) << "still running";
        };
        brain->SetStateOrder(watched);
        Step();
        EXPECT_FALSE(alive) << "deleted after the step";
        EXPECT_EQ(brain->StateOrder(), first);

        // When the running order ends in the step that installed another, that one ends too.
        auto* ending = new eStep("ending", 1);
        ending->onStep = [&] { brain->SetStateOrder(new eStep("installed", 1000)); };
        brain->SetStateOrder(ending);
        Step();
        EXPECT_EQ(brain->StateOrder(), nullptr);
        EXPECT_TRUE(brain->flags & Actor::eBrain::FLAG_STACK_RUNS);
    }

    TEST_F(BrainTest, ResetBitsClearWhatTheyName)
    {
        Give(new eStep("a"), Order::eOrderFlags::BOTTOM);
        Give(new eStep("p"), Order::eOrderFlags::BOTTOM, 100);
        brain->SetStateOrder(new eStep("s"));
        brain->SetTaskPoint(10, 20);
        brain->Reset(0x1);
        EXPECT_TRUE(brain->Stack().Empty());
        EXPECT_EQ(brain->StateOrder(), nullptr);
        EXPECT_EQ(brain->Pending().size(), 1u);
        EXPECT_TRUE(brain->flags & Actor::eBrain::FLAG_TASK_POINT);
        brain->Reset(0x402);
        EXPECT_TRUE(brain->Pending().empty());
        EXPECT_FALSE(brain->flags & Actor::eBrain::FLAG_TASK_POINT);
    }

    TEST_F(BrainTest, ConstantsAndTheHistory)
    {
        brain->SetConst("fight/distance", 4.0f);
        EXPECT_EQ(brain->GetConst("FIGHT/DISTANCE", 1.0f), 4.0f);
        EXPECT_EQ(brain->GetConstDistance("fight/distance", 1.0f), 80.0f);
        EXPECT_EQ(brain->GetConstTime("fight/distance", 1.0f), 4000);
        EXPECT_EQ(brain->GetConst("missing", 2.5f), 2.5f);
        EXPECT_EQ(brain->GetConst("missing", 1e38f), 0.0f);
        EXPECT_EQ(KvEntityTest::CountLines("constant 'missing' not declared in brain"), 1);

        brain->LogStateHistory("ignored");
        EXPECT_TRUE(brain->History().empty()) << "kept only while dbg_ai is set";
        KvEntityTest::SetConsoleInt("dbg_ai", 1);
        for (int i = 0; i < 300; ++i)
            brain->LogStateHistory("line " + std::to_string(i));
        KvEntityTest::SetConsoleInt("dbg_ai", 0);
        ASSERT_EQ(brain->History().size(), Actor::eBrain::kHistoryLines);
        EXPECT_EQ(brain->History().front().text, "line 44");
        EXPECT_EQ(brain->History().back().text, "line 299");
    }

    // ---- The brain block ----

    std::string WriteBrain(Actor::eBrain& brain, uint32_t store)
    {
        SceneSaveFlags() = store;
        IO::eMemoryStream stream(256);
        eSDLWriter writer(stream);
        brain.Write(writer, nullptr);
        writer.Close();
        return stream.Content();
    }

    Actor::eBrain* ReadBrain(const std::string& text, eSDLReader::eErrorMode mode = eSDLReader::ERROR_FATAL)
    {
        auto* brain = eReferenced::New<Actor::eBrain>();
        eSDLReader reader(mode);
        reader.OpenText(text);
        try
        {
            brain->Read(reader);
            reader.Close();
        }
        catch (...)
        {
            brain->Release();
            throw;
        }
        return brain;
    }

    TEST_F(BrainTest, TheBrainBlockRoundTripsUnderEachStoreFlagSet)
    {
        const char* text = R"({Properties {fire_mode hold} {move_radius 7.5} {move_speed slow} {ai_move {mode disable} {enable_on "injure enemy"}}}
            {Const "a" 1} {Const "A" 2} {Const "x" {Const "y" 3}} {State "none"} {Control 1}
            {Orders {eBrainTestStep "one"} {eBrainTestStep "two"}} {Order "eBrainTestStep" "state"}
            {IdleMovement 1 2 0.5} {SeenCorpse 0x9} {MoveTask} {MovePosition 10 20} {ZonePosition 3 4}
            {StayInCover} {StayHere} {LookAt 1 2 3})";
        Actor::eBrain* read = ReadBrain(text);
        EXPECT_EQ(read->FireMode(), 1u);
        EXPECT_EQ(read->holdZoneRadius, 150.0f);
        EXPECT_TRUE(read->settings & Actor::eBrain::MOVE_SPEED_SLOW);
        EXPECT_EQ(read->moveControl.mode, 0);
        EXPECT_EQ(read->moveControl.enableOn, 3u);
        EXPECT_EQ(read->Constants().size(), 2u);
        EXPECT_EQ(read->GetConst("a", 0), 2.0f);
        EXPECT_EQ(read->GetConst("x/y", 0), 3.0f);
        EXPECT_EQ(read->Control(), 1u);
        EXPECT_EQ(read->Stack().Size(), 2u);
        EXPECT_EQ(read->seenCorpseMask, 9u);
        EXPECT_EQ(read->IdleMovementType(), 1u);
        EXPECT_EQ(read->IdleMovementMode(), 2u);
        EXPECT_TRUE(read->flags & Actor::eBrain::FLAG_STAY_IN_COVER);
        EXPECT_FALSE(read->flags & Actor::eBrain::FLAG_FOLLOW_COMMANDER);
        EXPECT_TRUE(read->flags & Actor::eBrain::FLAG_LOOK_POINT);
        read->AfterLoad();   // installs the loaded order as the state order ("none" is unknown)
        ASSERT_NE(read->StateOrder(), nullptr);

        const std::string properties =
            "{Properties\r\n\t{control user}\r\n\t{fire_mode hold}\r\n\t{move_radius 7.5}\r\n\t{move_speed slow}\r\n"
            "\t{ai_move\r\n\t\t{mode disable}\r\n\t\t{enable_on \"injure enemy\"}\r\n\t}\r\n}\r\n";
        struct Case
        {
            uint32_t store;
            std::string expected;
        };
        const Case cases[] = {
            {0, properties},
            {303, properties +
                      "{Orders\r\n\t{eBrainTestStep \"one\"}\r\n\t{eBrainTestStep \"two\"}\r\n}\r\n"
                      "{MoveTask}\r\n{MovePosition 10 20}\r\n{LookAt 1 2 3}\r\n{Order \"eBrainTestStep\"\r\n\t\"state\"}\r\n"
                      "{IdleMovement 1 2 0.5}\r\n{SeenCorpse 0x9}\r\n{StayInCover}\r\n{StayHere}\r\n"},
            {517, properties},
        };
        for (const Case& c : cases)
        {
            const std::string written = WriteBrain(*read, c.store);
            EXPECT_EQ(written, c.expected) << c.store;
            // What was written reads back into a brain that writes the same.
            SceneSaveFlags() = 0;
            Actor::eBrain* again = ReadBrain(written);
            again->AfterLoad();
            EXPECT_EQ(WriteBrain(*again, c.store), written) << c.store;
            again->Release();
        }
        read->Release();

        Actor::eBrain* fresh = eReferenced::New<Actor::eBrain>();
        EXPECT_EQ(WriteBrain(*fresh, 0), "") << "a default brain writes nothing";
        EXPECT_EQ(WriteBrain(*fresh, 303), "{IdleMovement 0 3 0}\r\n");
        fresh->Release();
    }

    TEST_F(BrainTest, CopiedSettingsLeaveFlagsAndOrdersBehind)
    {
        Actor::eBrain* source = ReadBrain(R"({Const "k" 5} {State "s"} {HoldFire} {Properties {ai_move {mode disable}}})");
        source->flags |= Actor::eBrain::FLAG_STAY_IN_COVER;
        Give(new eStep("kept"), Order::eOrderFlags::BOTTOM);
        brain->SetLookPoint(1, 2, 3);
        brain->CopySettingsFrom(*source);
        EXPECT_EQ(brain->GetConst("k", 0), 5.0f);
        EXPECT_EQ(brain->startStateName, "s");
        EXPECT_EQ(brain->FireMode(), 1u);
        EXPECT_EQ(brain->moveControl.mode, 0);
        EXPECT_FALSE(brain->flags & Actor::eBrain::FLAG_STAY_IN_COVER);
        EXPECT_TRUE(brain->flags & Actor::eBrain::FLAG_LOOK_POINT);
        EXPECT_EQ(brain->Stack().Size(), 1u);
        source->Release();
    }

    TEST_F(BrainTest, UnknownNamesFromSavesWarnAndSkipAndHostileBlocksAreRefused)
    {
        Actor::eBrain* read =
            ReadBrain(R"({Order "eNoSuchOrder" 1 {x}} {Orders {eNoSuchOrder} {eBrainTestStep "ok"}} {State "no.such.state"})",
                      eSDLReader::ERROR_EXCEPTION);
        EXPECT_EQ(KvEntityTest::CountLines("Cannot load order \"eNoSuchOrder\""), 1);
        EXPECT_EQ(KvEntityTest::CountLines("Cannot load order \"enosuchorder\""), 1);
        EXPECT_EQ(read->Stack().Size(), 1u);
        read->AfterLoad();
        EXPECT_EQ(KvEntityTest::CountLines("Unknown brain state \"no.such.state\""), 1);
        EXPECT_EQ(read->RootState(), nullptr);
        read->Release();

        std::string deep;
        for (int i = 0; i < 64; ++i)
            deep += "{Const \"a\" ";
        deep += "1";
        for (int i = 0; i < 64; ++i)
            deep += "}";
        EXPECT_THROW(ReadBrain("{Const \"root\" " + deep.substr(7) + "}", eSDLReader::ERROR_EXCEPTION), eSDLError);

        // An unknown order skipped up to a byte the lexer cannot take: refused, not spun on for ever.
        EXPECT_THROW(ReadBrain("{Order \"eNoSuchOrder\" 1 \xa0\xa0 {x}}", eSDLReader::ERROR_EXCEPTION), eSDLError);
    }

    TEST_F(BrainTest, TheDumpFollowsTheDetailLevel)
    {
        Give(new eStep("a"), Order::eOrderFlags::BOTTOM);
        Give(new eStep("p"), Order::eOrderFlags::BOTTOM, 100);
        brain->SetStateOrder(new eStep("s"));
        struct Case
        {
            int32_t level;
            std::vector<std::string> names;
        };
        const Case cases[] = {
            {1, {"(dword)flags"}},
            {2, {"(dword)flags", "Control()", "HoldPosition()", "FireMode()", "stateName", "Name()", "all", "report"}},
            {0, {"(dword)flags", "Control()", "HoldPosition()", "FireMode()", "stateName", "Name()", "all", "report",
                 "static_cast<uint32_t>(orders.size())", "Name()", "all", "report", "Name()", "all", "report",
                 "route.direction", "route.paused", "route.start", "route.previous", "route.current", "route.next",
                 "attempts", "lastPosition.x", "lastPosition.y", "started", "startReached"}},
        };
        for (const Case& c : cases)
        {
            Actor::SyncDetailLevel() = c.level;
            eSyncStringOutput out;
            eSyncer syncer(&out);
            brain->DumpState(syncer);
            std::vector<std::string> names;
            size_t at = 0;
            const std::string& text = out.Text();
            while (at < text.size())
            {
                const size_t end = text.find('\n', at);
                const std::string line = text.substr(at, end - at);
                const size_t paren = line.find(") ");
                const size_t eq = line.find(" = ");
                if (paren != std::string::npos && eq != std::string::npos)
                    names.push_back(line.substr(paren + 2, eq - paren - 2));
                at = end == std::string::npos ? text.size() : end + 1;
            }
            EXPECT_EQ(names, c.names) << c.level;
        }
        Actor::SyncDetailLevel() = 0;
    }
}
