// The order framework: a single order's modes, retries and stop, the layered stack with its
// interruptions and deferred pops, the text form, copies through it, and the registry.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actor/order/order.h"
#include "actor/order/order_registry.h"
#include "base/quant_control.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity_test_support.h"
#include "io/stream.h"
#include "support/fatal_trap.h"
#include "text/randomizer.h"

namespace KvOrderTest
{
    // A run of Exec calls, as "name:mode".
    inline std::vector<std::string>& Log()
    {
        static std::vector<std::string> log;
        return log;
    }

    // An order that answers its start and its steps from a script of codes (the last repeats) and
    // logs every Exec; `pushOnEnd` makes the step that ends it push a new order onto its stack.
    struct eScripted : Order::eSingleOrder
    {
        eScripted() = default;
        eScripted(std::string label, std::vector<int32_t> codes, bool stop = true)
            : label(std::move(label)), codes(std::move(codes)), needsStop(stop) {}
        const char* Name() const override { return "eScripted"; }
        int32_t Exec(int32_t mode) override
        {
            Log().push_back(label + ":" + std::to_string(mode));
            if (mode == 2)
                return 1;
            if (mode == 0 && needsStop)
                flags |= STOP_NEEDED;
            const int32_t code = codes.empty() ? 1 : codes[std::min(at, codes.size() - 1)];
            ++at;
            if (code != 0 && onEnd)
                onEnd();
            return code;
        }
        void Read(eSDLReader& reader) override
        {
            label = reader.ReadString();
            while (reader.Peek(TOKEN_NUMBER))
                codes.push_back(reader.ReadInteger());
        }
        void Write(eSDLWriter& writer) const override
        {
            writer.WriteString(label);
            for (int32_t code : codes)
                writer.WriteInt32(code);
        }
        void Describe(std::string& text) const override { text += label; }

        std::string label;
        std::vector<int32_t> codes;
        bool needsStop = true;
        size_t at = 0;
        std::function<void()> onEnd;
    };

    inline Order::eOrderRegistration scriptedRegistration("eScripted", []() -> Order::eOrder* { return new eScripted; });
    // A second registration of the same name makes the same class.
    inline Order::eOrderRegistration scriptedAgain("ESCRIPTED", []() -> Order::eOrder* { return new eScripted; });

    class OrderFramework : public KvEntityTest::eEntityFixture
    {
    protected:
        void SetUp() override
        {
            eEntityFixture::SetUp();
            Log().clear();
            Core::QuantControl().SetStep(100);
            random.SetSeed(77);
            previous = &XRnd::SetCurrentRandomizer(random);
        }
        void TearDown() override
        {
            XRnd::SetCurrentRandomizer(*previous);
            Core::QuantControl().SetStep(1);
            eEntityFixture::TearDown();
        }
        XRnd::eRandomizer random{77};
        XRnd::eRandomizer* previous = nullptr;
    };

    TEST_F(OrderFramework, ASingleOrderStartsStepsAndStopsItselfWhenItEnds)
    {
        struct Case
        {
            const char* name;
            std::vector<int32_t> codes;
            bool needsStop;
            int32_t steps;
            std::vector<std::string> log;
            int32_t result;
        };
        const Case cases[] = {
            {"done at start: start and stop in one step", {1}, true, 1, {"a:0", "a:2"}, 1},
            {"two steps then failed", {0, 0, 2}, true, 3, {"a:0", "a:1", "a:1", "a:2"}, 2},
            {"no stop mode without stopNeeded", {0, 1}, false, 2, {"a:0", "a:1"}, 1},
        };
        for (const Case& c : cases)
        {
            Log().clear();
            eScripted order("a", c.codes, c.needsStop);
            Order::eOrderReport report;
            order.SetReport(&report);
            int32_t code = 0;
            for (int32_t s = 0; s < c.steps; ++s)
                code = order.Process();
            EXPECT_EQ(code, c.result) << c.name;
            EXPECT_EQ(report.result, c.result) << c.name;
            EXPECT_EQ(Log(), c.log) << c.name;
            EXPECT_TRUE(order.Has(Order::eOrder::FINISHED)) << c.name;
            EXPECT_FALSE(order.Has(Order::eOrder::STARTED)) << c.name;
            Log().clear();
            EXPECT_EQ(order.Process(), c.result) << c.name << ": a finished order only answers";
            EXPECT_TRUE(Log().empty()) << c.name;
        }
    }

    TEST_F(OrderFramework, AFailedOrderRetriesAfterGrowingRandomDelays)
    {
        Core::QuantControl().SetStep(1);
        eScripted order("r", {2});
        order.SetRetries(2);
        std::vector<int32_t> delays;
        int32_t code = 0;
        int32_t steps = 0;
        for (; steps < 100000 && code == 0; ++steps)
        {
            code = order.Process();
            if (order.RetryDelay() != (delays.empty() ? 0 : delays.back()))
                delays.push_back(order.RetryDelay());
        }
        EXPECT_EQ(code, 2) << "the third failure is final";
        ASSERT_EQ(delays.size(), 2u);
        EXPECT_GE(delays[0], 200);
        EXPECT_LE(delays[0], 800);
        EXPECT_GE(delays[1] - 2 * delays[0], 200) << "the second waits twice the first and more";
        EXPECT_LE(delays[1] - 2 * delays[0], 800);
        EXPECT_EQ(steps, 1 + delays[0] + delays[1]) << "one quant a step: each wait lasts its delay";
        const std::vector<std::string> starts = {"r:0", "r:2", "r:0", "r:2", "r:0", "r:2"};
        EXPECT_EQ(Log(), starts) << "each retry starts afresh";

        // Thousands of retries saturate the delay instead of wrapping it negative.
        eScripted stubborn("s", {2}, false);
        stubborn.SetRetries(0xFFFF);
        for (int32_t i = 0; i < 64; ++i)
        {
            stubborn.Process();
            stubborn.flags &= ~Order::eOrder::RETRY_WAIT;
        }
        EXPECT_GT(stubborn.RetryDelay(), 0);
    }

    TEST_F(OrderFramework, TheStackRunsItsTopAndLayersDecideWhoRunsNext)
    {
        Order::eComplexOrder stack;
        EXPECT_EQ(stack.Process(), 1) << "an empty stack is done at once";
        stack.Push(new eScripted("a", {1}), 0, false);
        stack.Push(new eScripted("b", {1}), 1, false);
        stack.Push(new eScripted("c", {1}), 2, false);
        stack.Push(new eScripted("bottom", {1}), 0, true);
        ASSERT_EQ(stack.Size(), 4u);
        EXPECT_EQ(stack.Process(), 1) << "orders done at start run one after the other in one step";
        const std::vector<std::string> order = {"c:0", "c:2", "b:0", "b:2", "a:0", "a:2", "bottom:0", "bottom:2"};
        EXPECT_EQ(Log(), order);
        EXPECT_TRUE(stack.Empty());

        const std::string lost = KvTest::FatalMessage([&] {
            auto* extra = new eScripted("x", {1});
            try
            {
                stack.Push(extra, 1, false);
            }
            catch (...)
            {
                delete extra;
                throw;
            }
        });
        EXPECT_EQ(lost, "specified layer is lost");
        EXPECT_EQ(KvTest::FatalMessage([&] { stack.Push(nullptr, 0, false); }), "invalid order to push");
    }

    TEST_F(OrderFramework, APushWithStopBelowStopsTheRunningOrderWhichLaterStartsAfresh)
    {
        Order::eComplexOrder stack;
        stack.Push(new eScripted("old", {0, 0, 1}), 0, false);
        stack.Process();
        stack.Push(new eScripted("new", {0, 1}), 1, true);
        stack.Process();
        stack.Process();
        stack.Process();
        const std::vector<std::string> log = {"old:0", "old:2", "new:0", "new:1", "new:2", "old:0", "old:1", "old:2"};
        EXPECT_EQ(Log(), log);

        // Without stopBelow the old order keeps its state and steps on.
        Log().clear();
        Order::eComplexOrder kept;
        kept.Push(new eScripted("old", {0, 0, 1}), 0, false);
        kept.Process();
        kept.Push(new eScripted("new", {1}), 1, false);
        kept.Process();
        const std::vector<std::string> resumed = {"old:0", "new:0", "new:2", "old:1"};
        EXPECT_EQ(Log(), resumed);

        // A second interruption before the first was stopped is a programming error.
        Order::eComplexOrder twice;
        twice.Push(new eScripted("a", {0}), 0, false);
        twice.Process();
        twice.Push(new eScripted("b", {0}), 1, false);
        twice.Process();
        twice.Push(new eScripted("c", {0}), 2, true);
        auto* d = new eScripted("d", {0});
        EXPECT_EQ(KvTest::FatalMessage([&] { twice.Push(d, 1, true); }), "Stop order overload");
        twice.Process();
        twice.Stop();
    }

    TEST_F(OrderFramework, PopsAndStopsAskedForDuringAStepWaitForItsEnd)
    {
        Order::eComplexOrder stack;
        auto* first = new eScripted("first", {0});
        stack.Push(new eScripted("second", {0}), 0, false);
        stack.Push(first, 1, false);
        first->onEnd = nullptr;
        // The running order empties its own stack from inside its step.
        struct ePopper : eScripted
        {
            Order::eComplexOrder* stack = nullptr;
            int32_t Exec(int32_t mode) override
            {
                const int32_t code = eScripted::Exec(mode);
                if (mode == 1)
                    stack->PopAbove(0);
                return code;
            }
        };
        auto* popper = new ePopper;
        popper->label = "popper";
        popper->codes = {0};
        popper->stack = &stack;
        stack.Push(popper, 2, false);
        EXPECT_EQ(stack.Process(), 0);
        EXPECT_EQ(stack.Size(), 3u);
        EXPECT_EQ(stack.Process(), 0) << "the step ran to its end";
        EXPECT_TRUE(stack.Empty()) << "then the pop took place";
        const std::vector<std::string> log = {"popper:0", "popper:1", "popper:2"};
        EXPECT_EQ(Log(), log);
    }

    TEST_F(OrderFramework, AStepThatEndsItsOrderAndPushesAnotherKeepsTheNewOne)
    {
        Order::eComplexOrder stack;
        auto* ending = new eScripted("ending", {0, 1});
        stack.Push(ending, 0, false);
        ending->onEnd = [&] { stack.Push(new eScripted("pushed", {0}), int32_t(stack.Size()), false); };
        stack.Process();
        EXPECT_EQ(stack.Process(), 0);
        ASSERT_EQ(stack.Size(), 1u) << "the ended order is removed";
        EXPECT_EQ(static_cast<eScripted*>(stack.Top())->label, "pushed") << "not the one it pushed";
        const std::vector<std::string> log = {"ending:0", "ending:1", "ending:2", "pushed:0"};
        EXPECT_EQ(Log(), log);
    }

    TEST_F(OrderFramework, DescribeTreeShowsTheTopAndWaitingOrdersOneLineEach)
    {
        Order::eComplexOrder stack;
        stack.Push(new eScripted("bottom", {0}), 0, false);
        stack.Push(new eScripted("top", {0}), 1, false);
        EXPECT_EQ(stack.ToText(), "[eComplexOrder] \n  [eScripted] top\nwaiting   [eScripted] bottom");

        eScripted parent("parent\nsecond line", {0});
        parent.SetChild(new eScripted("child", {0}));
        EXPECT_EQ(parent.ToText(), "[eScripted] parent\nsecond line\n  [eScripted] child");
        parent.DropChild();
    }

    TEST_F(OrderFramework, QueriesByNameIgnoreCaseAndReachChildrenAndStacks)
    {
        Order::eComplexOrder stack;
        auto* holder = new eScripted("holder", {0});
        stack.Push(holder, 0, false);
        Order::eQuery query;
        query.kind = Order::eQuery::BY_NAME;
        query.name = "ecomplexorder";
        EXPECT_TRUE(stack.Query(query) == false) << "a stack answers for what it holds";
        query.name = "ESCRIPTED";
        EXPECT_TRUE(stack.Query(query));
        query.kind = 4;
        EXPECT_FALSE(stack.Query(query)) << "other kinds belong to the orders that answer them";
    }

    TEST_F(OrderFramework, ACopyTravelsThroughTheTextFormWithoutChildOrRunState)
    {
        eScripted source("copied", {0, 2, 1});
        source.SetRetries(3);
        source.SetChild(new eScripted("child", {0}));
        source.Process();
        std::unique_ptr<Order::eOrder> copy(source.Clone(false));
        auto* same = dynamic_cast<eScripted*>(copy.get());
        ASSERT_NE(same, nullptr);
        EXPECT_EQ(same->label, "copied");
        EXPECT_EQ(same->codes, (std::vector<int32_t>{0, 2, 1}));
        EXPECT_EQ(same->Child(), nullptr);
        EXPECT_EQ(same->flags, 0u) << "run state and retries stay behind";
        source.Stop();

        // A squad copy of a stack takes its registered orders; unregistered ones are skipped.
        struct eLocal : eScripted
        {
            const char* Name() const override { return "eLocalOnly"; }
        };
        Order::eComplexOrder stack;
        stack.Push(new eScripted("kept", {0}), 0, false);
        stack.Push(new eLocal, 1, false);
        std::unique_ptr<Order::eOrder> stackCopy(stack.Clone(false));
        auto* copied = dynamic_cast<Order::eComplexOrder*>(stackCopy.get());
        ASSERT_NE(copied, nullptr);
        ASSERT_EQ(copied->Size(), 1u);
        EXPECT_EQ(static_cast<eScripted*>(copied->Top())->label, "kept");

        eLocal local;
        EXPECT_EQ(KvTest::FatalMessage([&] { delete local.Clone(false); }), "Can't make instance of this order eLocalOnly");
    }

    TEST_F(OrderFramework, ReadingAStackSkipsUnknownNamesAndBoundsNestingAndCount)
    {
        struct Case
        {
            const char* name;
            std::string text;
            size_t orders;
            const char* warning;
        };
        std::string many;
        for (int i = 0; i < 300; ++i)
            many += "{eScripted \"n\"}";
        std::string deep;
        for (int i = 0; i < 40; ++i)
            deep += "{eComplexOrder ";
        deep += "{eScripted \"in\"}";
        for (int i = 0; i < 40; ++i)
            deep += "}";
        const Case cases[] = {
            {"known and unknown", R"({eScripted "a" 0} {eNoSuchOrder 1 {x 2}} {escripted "b"})", 2,
             "Cannot load order \"enosuchorder\""},
            {"too many", many, Order::eComplexOrder::kMaxReadOrders, "Too many orders in one stack"},
            {"too deep", deep, 1, "nested too deeply"},
        };
        for (const Case& c : cases)
        {
            KvEntityTest::ConsoleLines().clear();
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(c.text);
            Order::eComplexOrder stack;
            stack.Read(reader);
            reader.Close();
            EXPECT_EQ(stack.Size(), c.orders) << c.name;
            EXPECT_GE(KvEntityTest::CountLines(c.warning), 1) << c.name;
        }
        // Written back, the orders read in their written sequence.
        eSDLReader reader;
        reader.OpenText(R"({eScripted "first" 0} {eScripted "second" 1})");
        Order::eComplexOrder stack;
        stack.Read(reader);
        reader.Close();
        IO::eMemoryStream stream(256);
        {
            eSDLWriter writer(stream);
            stack.Write(writer);
            writer.Close();
        }
        EXPECT_EQ(stream.Content(), "{eScripted \"first\" 0}\r\n{eScripted \"second\" 1}\r\n");
    }

    TEST(OrderRegistry, NamesAreFoundWithoutRegardToCase)
    {
        struct Case
        {
            const char* name;
            bool found;
        };
        const Case cases[] = {{"eComplexOrder", true}, {"ECOMPLEXORDER", true}, {"escripted", true},
                              {"", false}, {"eSingleOrder", false}, {"eComplexOrderX", false}};
        for (const Case& c : cases)
            EXPECT_EQ(Order::FindOrderRecord(c.name) != nullptr, c.found) << c.name;
        for (const char* name : {"eScripted", "ESCRIPTED"})
        {
            std::unique_ptr<Order::eOrder> made(Order::MakeOrder(name));
            EXPECT_NE(dynamic_cast<eScripted*>(made.get()), nullptr) << name;
            EXPECT_TRUE(made->IsRegistered());
        }
        Order::eSingleOrder single;
        EXPECT_FALSE(single.IsRegistered());
    }

    TEST(OrderRegistry, AShortLivedRegistrationLeavesTheListWhenItGoes)
    {
        const Order::eOrderRegistry::eRecord* before = Order::eOrderRegistry::First();
        {
            Order::eOrderRegistration outer{"ordertest_outer", nullptr};
            {
                // Newest first: the inner one shadows nothing but sits at the front until it goes.
                Order::eOrderRegistration inner{"ordertest_inner", nullptr};
                EXPECT_EQ(Order::eOrderRegistry::First(), &inner);
                EXPECT_NE(Order::FindOrderRecord("ordertest_outer"), nullptr);
            }
            EXPECT_EQ(Order::FindOrderRecord("ordertest_inner"), nullptr);
            EXPECT_EQ(Order::eOrderRegistry::First(), &outer);
        }
        EXPECT_EQ(Order::eOrderRegistry::First(), before);
        EXPECT_NE(Order::FindOrderRecord("eScripted"), nullptr) << "the static ones stay";
    }
}
