// The event router: broadcast order, targeted events, re-entrant subscription changes, posted
// events and their cancellation, and ids by name.
#include <gtest/gtest.h>

#include "base/app_events.h"
#include "base/event_router.h"

#include <functional>
#include <thread>

namespace KvEventRouterTest
{
    constexpr uint32_t kTestId = 900;
    using cmTestEvent = eGenericEvent<kTestId, int32_t>;

    std::vector<std::string> delivered;

    class eRecorder : public eEventable
    {
    public:
        explicit eRecorder(std::string name) : name(std::move(name)) {}
        void OnEvent(eEvent& event) override
        {
            delivered.push_back(name + ":" + std::to_string(event.id));
            if (onEvent)
                onEvent(event);
        }
        std::string name;
        std::function<void(eEvent&)> onEvent;
    };

    struct eRouterTest : testing::Test
    {
        eRouterTest()
        {
            // Receivers of earlier tests left null entries in the shared list; a broadcast nobody
            // hears compacts it, so slot counts start from an empty list.
            cmTestEvent flush(0);
            SendEvent(flush);
            delivered.clear();
        }
        ~eRouterTest() override { eEventRouter::Instance().DispatchQueued(); }
    };


TEST_F(eRouterTest, BroadcastReachesSubscribersInOrderAndTargetedOnlyItsReceiver)
{
    eRecorder a("A"), b("B"), c("C"), outsider("X");
    a.Subscribe(kTestId);
    b.Subscribe(kTestId);
    c.Subscribe(kTestId);
    b.Subscribe(kTestId);  // twice: one entry
    EXPECT_EQ(eEventRouter::Instance().SubscriberSlots(kTestId), 3u);

    cmTestEvent event(5);
    SendEvent(event);
    EXPECT_EQ(delivered, (std::vector<std::string>{"A:900", "B:900", "C:900"}));

    delivered.clear();
    SendEvent(event, &outsider);
    EXPECT_EQ(delivered, (std::vector<std::string>{"X:900"})) << "a targeted event reaches its receiver only";

    delivered.clear();
    eEvent nobody(901);
    SendEvent(nobody);
    EXPECT_TRUE(delivered.empty());
}

TEST_F(eRouterTest, ChangesInsideAHandlerFollowTheDeliveryRules)
{
    // An id of its own: the lists of other tests keep null entries until their next delivery.
    constexpr uint32_t kId = 910;
    using cmOwnEvent = eGenericEvent<kId, int32_t>;
    eRecorder a("A"), b("B"), c("C"), d("D");
    a.Subscribe(kId);
    b.Subscribe(kId);
    c.Subscribe(kId);
    size_t slotsDuringDelivery = 0;
    a.onEvent = [&](eEvent&) {
        b.Subscribe(kId, false);
        d.Subscribe(kId);
        slotsDuringDelivery = eEventRouter::Instance().SubscriberSlots(kId);
    };
    cmOwnEvent event(1);
    SendEvent(event);
    EXPECT_EQ(delivered, (std::vector<std::string>{"A:910", "C:910"})) << "B skipped, D not called by this delivery";
    EXPECT_EQ(slotsDuringDelivery, 4u) << "B stays a null entry while the delivery runs";
    EXPECT_EQ(eEventRouter::Instance().SubscriberSlots(kId), 3u) << "then the list holds A, C, D";

    delivered.clear();
    a.onEvent = nullptr;
    SendEvent(event);
    EXPECT_EQ(delivered, (std::vector<std::string>{"A:910", "C:910", "D:910"}));
}

TEST_F(eRouterTest, SubscribingManyInsideAHandlerKeepsTheRunningDeliveryIntact)
{
    eRecorder a("A"), last("Z");
    a.Subscribe(kTestId);
    last.Subscribe(kTestId);
    std::vector<std::unique_ptr<eRecorder>> added;
    a.onEvent = [&](eEvent&) {
        for (int i = 0; i < 40; ++i)
        {
            added.push_back(std::make_unique<eRecorder>("N"));
            added.back()->Subscribe(kTestId);
        }
        a.onEvent = nullptr;
    };
    cmTestEvent event(1);
    SendEvent(event);
    EXPECT_EQ(delivered, (std::vector<std::string>{"A:900", "Z:900"}));
    delivered.clear();
    SendEvent(event);
    EXPECT_EQ(delivered.size(), 42u);
}

TEST_F(eRouterTest, PayloadWrittenByAReceiverIsSeenBySender)
{
    eRecorder veto("V");
    veto.Subscribe(Events::cmQuitQuery::kId);
    veto.onEvent = [](eEvent& event) {
        if (auto* query = EventAs<Events::cmQuitQuery>(event))
            query->Get<0>() = true;
    };
    Events::cmQuitQuery query;
    EXPECT_FALSE(query.Get<0>());
    SendEvent(query);
    EXPECT_TRUE(query.Get<0>());
    veto.Subscribe(Events::cmQuitQuery::kId, false);
}

TEST_F(eRouterTest, PostedEventsWaitForDispatchAndDestroyedReceiversGetNothing)
{
    eEventRouter::Instance().DispatchQueued();
    delivered.clear();
    eRecorder a("A");
    a.Subscribe(kTestId);
    auto doomed = std::make_unique<eRecorder>("D");

    cmTestEvent event(3);
    PostEvent(event);
    PostEvent(Events::cmQuit(), doomed.get());
    PostEvent(Events::cmQuit(), &a);
    EXPECT_TRUE(delivered.empty()) << "posting delivers nothing yet";
    doomed.reset();

    a.onEvent = [&](eEvent& e) {
        if (e.id == kTestId)
            PostEvent(Events::cmShutdownStart(), &a);
    };
    eEventRouter::Instance().DispatchQueued();
    EXPECT_EQ(delivered, (std::vector<std::string>{"A:900", "A:9"}));

    delivered.clear();
    a.onEvent = nullptr;
    eEventRouter::Instance().DispatchQueued();
    EXPECT_EQ(delivered, (std::vector<std::string>{"A:14"})) << "posted during a dispatch: delivered by the next";
}

TEST_F(eRouterTest, ReceiverDestroyedByAnEarlierEventOfTheSameBatchIsSkipped)
{
    eEventRouter::Instance().DispatchQueued();
    delivered.clear();
    eRecorder killer("K");
    auto victim = std::make_unique<eRecorder>("V");
    killer.onEvent = [&](eEvent&) { victim.reset(); };
    PostEvent(Events::cmQuit(), &killer);
    PostEvent(Events::cmQuit(), victim.get());
    eEventRouter::Instance().DispatchQueued();
    EXPECT_EQ(delivered, (std::vector<std::string>{"K:9"}));
}

TEST_F(eRouterTest, DestroyedSubscriberLeavesEveryList)
{
    eRecorder a("A");
    a.Subscribe(kTestId);
    {
        eRecorder gone("G");
        gone.Subscribe(kTestId);
        gone.Subscribe(kTestId + 1);
    }
    cmTestEvent event(0);
    SendEvent(event);
    eEvent other(kTestId + 1);
    SendEvent(other);
    EXPECT_EQ(delivered, (std::vector<std::string>{"A:900"}));
}

TEST_F(eRouterTest, SendsFromManyThreadsWhileSubscriptionsChange)
{
    std::atomic<int> received{0};
    class eCounter : public eEventable
    {
    public:
        explicit eCounter(std::atomic<int>& received) : received(received) {}
        void OnEvent(eEvent&) override { ++received; }
        std::atomic<int>& received;
    } counter(received);
    counter.Subscribe(kTestId + 2);

    // Receivers come and go on another thread while events are sent: the lists grow, gain null
    // entries and are compacted under running deliveries. (Destroying a receiver while another
    // thread may be delivering to it is the owner's business; here they live until the end.)
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<eCounter>> extra;
    std::thread churn([&] {
        while (!stop && extra.size() < 2000)
        {
            for (int i = 0; i < 16; ++i)
            {
                extra.push_back(std::make_unique<eCounter>(received));
                extra.back()->Subscribe(kTestId + 2);
            }
            for (size_t i = extra.size() - 16; i < extra.size(); i += 2)
                extra[i]->Subscribe(kTestId + 2, false);
        }
    });
    std::vector<std::thread> senders;
    std::atomic<int> sent{0};
    for (int t = 0; t < 3; ++t)
        senders.emplace_back([&] {
            eEvent event(kTestId + 2);
            for (int i = 0; i < 2000; ++i)
            {
                event.receiver = nullptr;
                eEventRouter::Instance().Send(event);
                ++sent;
            }
        });
    for (auto& sender : senders)
        sender.join();
    stop = true;
    churn.join();
    EXPECT_GE(received.load(), sent.load()) << "the steady subscriber got every event";
    delivered.clear();
}

TEST(EventRouter, EventIdsByNameAndEventText)
{
    uint32_t first = EventIdByName("test.first_event_name");
    uint32_t again = EventIdByName("test.first_event_name");
    uint32_t second = EventIdByName("test.second_event_name");
    EXPECT_GT(first, 0x10000000u);
    EXPECT_EQ(again, first);
    EXPECT_EQ(second, first + 1);

    eEvent event(42);
    event.parameters[0] = 0xABC;
    event.parameters[2] = 1;
    EXPECT_EQ(event.ToString(), "eEvent(42){abc, 0, 1}");
    std::unique_ptr<eEvent> copy(Events::cmFrameStart(0x8Fu).Clone());
    EXPECT_EQ(copy->id, 23u);
    EXPECT_EQ(EventAs<Events::cmFrameStart>(*copy)->Get<0>(), 0x8Fu);
    EXPECT_EQ(EventAs<Events::cmFrameEnd>(*copy), nullptr);
}
}  // namespace KvEventRouterTest
