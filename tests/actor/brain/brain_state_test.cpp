// Brain states: the event sequences of the tree operations, check points, the situation update's
// walk, the notify-state order and the state registry.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actor/actor_test_support.h"
#include "actor/brain/brain.h"
#include "actor/brain/brain_state.h"
#include "support/fatal_trap.h"

namespace KvBrainStateTest
{
    inline std::vector<std::string>& Events()
    {
        static std::vector<std::string> events;
        return events;
    }

    // Logs "name:type/argument" for every event; runs the hooks the test gives it.
    struct eLogged : Actor::eBrainState
    {
        explicit eLogged(std::string name = "logged") : eBrainState(std::move(name)) {}
        bool OnEvent(const Actor::eBrainStateEvent& event) override
        {
            Events().push_back(Name() + ":" + std::to_string(event.type) + "/" + std::to_string(event.argument));
            return true;
        }
        void Interrupt() override
        {
            Events().push_back(Name() + ":interrupt");
            if (onInterrupt)
                onInterrupt();
        }
        void Idle() override
        {
            Events().push_back(Name() + ":idle");
            if (onIdle)
                onIdle();
        }
        std::function<void()> onInterrupt;
        std::function<void()> onIdle;
    };

    inline Actor::eBrainStateRegistration soldierState("test.soldier", []() -> Actor::eBrainState* { return new eLogged("soldier"); }, 2);

    class BrainStateTest : public KvActorTest::eActorFixture
    {
    protected:
        void SetUp() override
        {
            eActorFixture::SetUp();
            Events().clear();
            brain = eReferenced::New<Actor::eBrain>();
            root = new eLogged("root");
            brain->SetRootState(root);
        }
        void TearDown() override
        {
            brain->Release();
            eActorFixture::TearDown();
        }
        Actor::eBrain* brain = nullptr;
        eLogged* root = nullptr;
    };

    TEST_F(BrainStateTest, TreeOperationsSendTheirEventsInSequence)
    {
        auto* a = static_cast<eLogged*>(root->AddChild(new eLogged("a")));
        auto* b = static_cast<eLogged*>(root->AddChild(new eLogged("b")));
        root->SwitchChild(a);
        auto* a1 = static_cast<eLogged*>(a->AddChild(new eLogged("a1")));
        a->SwitchChild(a1);
        auto* a2 = static_cast<eLogged*>(a1->AddChild(new eLogged("a2")));
        a1->SwitchChild(a2);
        EXPECT_EQ(brain->CurrentState(), a2);

        struct Case
        {
            const char* name;
            std::function<void()> act;
            std::vector<std::string> events;
            Actor::eBrainState* current;
        };
        const Case cases[] = {
            {"leave a chain of three", [&] { a->Leave(7); },
             {"a:4/7", "a1:4/2", "a2:4/2", "a1:3/2", "a:3/2", "root:3/7"}, root},
            {"switch to a second child", [&] {
                 root->SwitchChild(a);
                 a->SwitchChild(a1);
                 a1->SwitchChild(a2);
                 Events().clear();
                 root->SwitchChild(b);
             },
             {"a:4/1", "a1:4/2", "a2:4/2", "a1:3/2", "a:3/2", "root:3/1", "b:2/0"}, b},
            {"re-enter", [&] { root->ReenterChild(); }, {"b:2/1"}, b},
            {"send down the active chain", [&] { root->SendEvent({6, 0, 1}); }, {"root:6/0", "b:6/0"}, b},
        };
        for (const Case& c : cases)
        {
            Events().clear();
            c.act();
            EXPECT_EQ(Events(), c.events) << c.name;
            EXPECT_EQ(brain->CurrentState(), c.current) << c.name;
        }
        b->SetDescription("idle", false);
        EXPECT_EQ(b->Path(), "/root/b.idle");
    }

    TEST_F(BrainStateTest, TheSituationUpdateWalksFromTheRootAndStopsAtASwitch)
    {
        auto* child = static_cast<eLogged*>(root->AddChild(new eLogged("child")));
        root->SwitchChild(child);
        Events().clear();
        brain->Refresh();
        EXPECT_EQ(Events(), (std::vector<std::string>{"root:interrupt", "child:interrupt", "child:idle"}));

        // A state that takes over stops the walk, gets event 5 and asks for another update.
        root->onInterrupt = [&] { root->TakeOverNow(); };
        Events().clear();
        brain->Refresh();
        EXPECT_EQ(Events(), (std::vector<std::string>{"root:interrupt", "root:5/0"}));
        EXPECT_TRUE(brain->flags & Actor::eBrain::FLAG_SITUATION);
        root->onInterrupt = nullptr;

        // Suspended: the flags are updated, no state runs.
        brain->AddDisable(true);
        Events().clear();
        brain->Refresh();
        EXPECT_TRUE(Events().empty());
        brain->AddDisable(false);

        // Without a root no state idles.
        brain->SetRootState(nullptr);
        brain->Refresh();
    }

    TEST_F(BrainStateTest, CheckPointsLetEarlierDecisionsPreemptTheStateOrder)
    {
        static const char* const early = "early";
        static const char* const issuing = "issuing";
        static const char* const later = "later";
        std::vector<bool> answers;
        root->onIdle = [&] {
            root->CheckPoint(issuing);
            Order::eComplexOrder* order = root->NewStateOrder();
            order->Push(new Order::eSingleOrder, 0, false);
        };
        brain->Refresh();
        ASSERT_NE(brain->StateOrder(), nullptr);
        EXPECT_EQ(brain->OrderCheckPoint(), issuing);
        root->onIdle = nullptr;
        root->onInterrupt = [&] {
            answers.push_back(root->CheckPoint(early));
            answers.push_back(root->CheckPoint(issuing));
            answers.push_back(root->CheckPoint(later));
        };
        brain->Refresh();
        EXPECT_EQ(answers, (std::vector<bool>{true, false, false}));
        // A different text with the same letters is not the same check point.
        answers.clear();
        std::string copy = "issuing";
        root->onInterrupt = [&] { answers.push_back(root->CheckPoint(copy.c_str())); };
        brain->Refresh();
        EXPECT_EQ(answers, (std::vector<bool>{true}));
    }

    TEST_F(BrainStateTest, ANotifyOrderReportsOnceWhetherItRanOrWasDropped)
    {
        struct Case
        {
            const char* name;
            bool run;
            bool notifyWhenDropped;
            std::vector<std::string> events;
        };
        const Case cases[] = {
            {"run", true, true, {"root:42/1"}},
            {"dropped unrun", false, true, {"root:42/0"}},
            {"dropped quietly", false, false, {}},
        };
        for (const Case& c : cases)
        {
            Events().clear();
            Order::eOrder* order = Order::MakeNotifyStateOrder(root, 42, c.notifyWhenDropped);
            EXPECT_EQ(order->ToText(), "[eNotifyState] \"/root\"");
            if (c.run)
            {
                EXPECT_EQ(order->Process(), 1);
            }
            Order::Discard(order);
            EXPECT_EQ(Events(), c.events) << c.name;
        }
        // A brain being destroyed takes its notify orders without calling back.
        Events().clear();
        Order::eComplexOrder* stateOrder = root->NewStateOrder();
        stateOrder->Push(Order::MakeNotifyStateOrder(root, 9, true), 0, false);
        brain->Release();
        brain = eReferenced::New<Actor::eBrain>();
        EXPECT_TRUE(Events().empty());
    }

    TEST_F(BrainStateTest, StatesAreMadeByNameWithoutRegardToCase)
    {
        std::unique_ptr<Actor::eBrainState> made(Actor::MakeBrainState("TEST.Soldier"));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->Name(), "soldier");
        EXPECT_EQ(Actor::FindBrainStateRecord("test.soldier")->kind, 2);
        EXPECT_EQ(KvTest::FatalMessage([] { Actor::MakeBrainState("no.such"); }),
                  "try to create unknown state - \"no.such\"");

        brain->startStateName = "test.soldier";
        brain->AfterLoad();
        ASSERT_NE(brain->RootState(), nullptr);
        EXPECT_EQ(Events().back(), "soldier:1/0") << "the new root is told it was added";
    }
}
