// The binding orders on a foot soldier over open ground: a point bound at once or walked to, an
// entity approached to a distance short of it, bones as spots, doors of a boarding place with a
// busy door, the spots a binding answers for, and the text forms of the registered kinds.

#include "actor/order/order_test_support.h"

#include "actor/brain/brain.h"
#include "actor/locomotion/chassis_foot.h"
#include "actor/order/basic_orders.h"
#include "actor/order/binding_orders.h"
#include "actor/order/move_orders.h"
#include "actor/order/order_registry.h"
#include "actor/pather/collision_resolver.h"
#include "actor/pather/path_request.h"
#include "base/quant_control.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/bone.h"
#include "entity/entity_network.h"
#include "entity/skeleton.h"
#include "io/stream.h"
#include "scene/terrain_type.h"

#include <cmath>
#include <map>
#include <memory>

namespace KvBindingOrdersTest
{
    using namespace KvActorTest;
    using Foot = Actor::eChassisFoot;

    // Places and doors of one host: a door is free or held by one actor.
    struct eFakePlaces : Order::eBoardingPlaces
    {
        eGameEntity* DoorHost(eGameEntity& target) override { return &target; }
        bool ReservePlace(eGameEntity&, const eTag& place, eActor&) override
        {
            ++reserved;
            return place == eTag("seat");
        }
        void ReleasePlace(eGameEntity&, eActor&) override { ++released; }
        eGameEntity* PlaceDoors(eGameEntity& target, const eTag&, std::vector<eTag>& doors) override
        {
            doors = {eTag("door_left"), eTag("door_right")};
            return &target;
        }
        bool TakeDoor(eGameEntity&, const eTag& door, eActor& actor) override
        {
            auto it = users.find(door.ToString());
            if (it != users.end() && it->second != &actor)
                return false;
            users[door.ToString()] = &actor;
            return true;
        }
        void ReleaseDoor(eGameEntity&, eActor& actor) override
        {
            for (auto it = users.begin(); it != users.end();)
                it = it->second == &actor ? users.erase(it) : std::next(it);
        }
        void QueueAtDoor(eGameEntity&, const eTag& door, eActor&) override { queued.push_back(door.ToString()); }
        void LeaveDoorQueues(eGameEntity&, eActor&) override {}
        std::map<std::string, eActor*> users;
        std::vector<std::string> queued;
        int32_t reserved = 0;
        int32_t released = 0;
    };

    class BindingOrders : public KvOrderTest::eSoldierFixture
    {
    protected:
        void TearDown() override
        {
            Order::SetBoardingPlaces(nullptr);
            eSoldierFixture::TearDown();
        }
    };

    const std::vector<GenericVec2>& SpotsOf(const Order::eOrder& order)
    {
        Order::eQuery query;
        query.kind = Order::eQuery::BIND_POINTS;
        static const std::vector<GenericVec2> none;
        return order.Query(query) && query.points ? *query.points : none;
    }
}

using namespace KvBindingOrdersTest;

TEST_F(BindingOrders, APointUnderfootBindsAtOnceAndAFarOneIsWalkedTo)
{
    auto near = Owned(Order::MakeBindPositionOrder({100.5f, 100.0f, 0.0f}), actor);
    EXPECT_EQ(near->Process(), 1) << "within 1 at the first test";
    near->Stop();

    auto far = Owned(Order::MakeBindPositionOrder({260.0f, 140.0f, 0.0f}), actor);
    EXPECT_EQ(far->Process(), 0);
    EXPECT_EQ(static_cast<Order::eBind&>(*far).State(), Order::eBind::STATE_APPROACH);
    EXPECT_EQ(Run(*far, 2000), 1);
    EXPECT_LT(Distance(At(), GenericVec2(260.0f, 140.0f)), 16.0f) << "within 16 after the first test";
    far->Stop();
    EXPECT_EQ(foot->patherState, 0) << "the stop ends the walk";
}

TEST_F(BindingOrders, ATightBindingStopsItsDistanceShortOfTheTarget)
{
    struct Case
    {
        bool exact;
        float distance;
        GenericVec2 spot;
    };
    const Case cases[] = {
        {false, 0.0f, {300.0f, 100.0f}},
        {false, 20.0f, {280.0f, 100.0f}},
        {true, 20.0f, {280.0f, 100.0f}},
    };
    for (const Case& c : cases)
    {
        // Inside the approach circle: the spots come at once.
        Place({150.0f, 100.0f});
        auto order = Owned(Order::MakeBindTightOrder(target, c.exact, c.distance), actor);
        EXPECT_EQ(order->Process(), 0);
        auto& tight = static_cast<Order::eBindTight&>(*order);
        EXPECT_TRUE(tight.Direct()) << "open ground: a straight way";
        ASSERT_EQ(SpotsOf(*order).size(), 1u);
        EXPECT_NEAR(SpotsOf(*order)[0].x, c.spot.x, 0.01f) << c.exact << " " << c.distance;
        EXPECT_NEAR(SpotsOf(*order)[0].y, c.spot.y, 0.01f);
        EXPECT_EQ(Run(*order, 2000), 1) << c.distance;
        EXPECT_LT(Distance(At(), c.spot), 30.0f);
        order->Stop();
    }
    // An examine of another soldier comes as close as 20.
    std::unique_ptr<Order::eOrder> examine(Order::MakeExamineBindOrder(target));
    auto* tight = dynamic_cast<Order::eBindTight*>(examine.get());
    ASSERT_NE(tight, nullptr);
    EXPECT_EQ(tight->Distance(), 20.0f);
    EXPECT_FALSE(tight->Exact());
}

TEST_F(BindingOrders, BonesAreSpotsInSkeletonOrderAndAMissingOneFails)
{
    AddBone(*target, "seat", {-40.0f, 30.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    AddBone(*target, "seat", {-40.0f, -30.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    Place({150.0f, 100.0f});
    auto bound = Owned(Order::MakeBindBoneOrder(target, eTag("seat"), 10.0f), actor);
    EXPECT_EQ(bound->Process(), 0);
    ASSERT_EQ(SpotsOf(*bound).size(), 2u);
    EXPECT_NEAR(SpotsOf(*bound)[0].x, 260.0f, 0.01f) << "on the target";
    EXPECT_NEAR(SpotsOf(*bound)[0].y - SpotsOf(*bound)[1].y, 60.0f, 0.01f) << "in skeleton order";
    const int32_t result = Run(*bound, 3000);
    EXPECT_EQ(result, 1);
    const auto& bone = static_cast<Order::eBindBone&>(*bound);
    EXPECT_LT(Distance(At(), SpotsOf(*bound)[size_t(bone.BoundIndex())]), 10.0f);
    bound->Stop();

    // The examine binding takes a bone of that name when the skeleton has one.
    AddBone(*target, "examine", {-30.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
    std::unique_ptr<Order::eOrder> examine(Order::MakeExamineBindOrder(target));
    EXPECT_NE(dynamic_cast<Order::eBindBone*>(examine.get()), nullptr);

    auto missing = Owned(Order::MakeBindBoneOrder(target, eTag("hatch"), 10.0f), actor);
    EXPECT_EQ(missing->Process(), 2) << "no spots";
}

TEST_F(BindingOrders, ABoardingBindingQueuesAtTheCheapestDoorAndWaitsWhileItIsBusy)
{
    // Without the boarding places service nothing has a door host.
    auto lost = Owned(Order::MakeBindForBoardOrder(target, eTag("seat"), false), actor);
    EXPECT_EQ(lost->Process(), 2);

    eFakePlaces places;
    Order::SetBoardingPlaces(&places);
    AddBone(*target, "door_left", {0.0f, 40.0f, 0.0f}, {0.0f, -1.0f, 0.0f});
    AddBone(*target, "door_right", {0.0f, -40.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    Place({300.0f, 250.0f});
    auto board = Owned(Order::MakeBindForBoardOrder(target, eTag("seat"), false), actor);
    EXPECT_EQ(board->Process(), 0);
    auto& bind = static_cast<Order::eBindForBoard&>(*board);
    ASSERT_EQ(bind.DoorNames().size(), 2u);
    ASSERT_EQ(places.queued.size(), 1u);
    EXPECT_EQ(places.queued[0], "door_left") << "the nearer door is the cheaper way";

    // Someone else holds that door: at the spot the binding waits 0.2-0.7 s and tries again.
    eActor* other = MakeSoldier({0.0f, 0.0f});
    places.users["door_left"] = other;
    Order::eWait* wait = nullptr;
    for (int32_t s = 0; s < 2000 && !wait; ++s)
    {
        foot->BeginStateQuant();
        ASSERT_EQ(board->Process(), 0) << s;
        Core::QuantControl().SetCounter(Core::CurrentQuant() + 30);
        wait = dynamic_cast<Order::eWait*>(static_cast<Order::eSingleOrder&>(*board).Child());
    }
    ASSERT_NE(wait, nullptr);
    EXPECT_LT(Distance(At(), SpotsOf(*board)[0]), 60.0f) << "at the left door";
    EXPECT_GE(wait->Duration(), 200);
    EXPECT_LE(wait->Duration(), 700);

    // The stop gives the place back and, on the master, tells the others.
    Entity::NetworkRole().serverProcessMaster = true;
    std::vector<uint16_t> sent;
    Entity::SetCommandSink([&](const Entity::eCommand& command) { sent.push_back(command.id); });
    const int32_t releasedBefore = places.released;
    board->Stop();
    EXPECT_GT(places.released, releasedBefore);
    EXPECT_EQ(sent, std::vector<uint16_t>{54});
    other->SetBrain(nullptr);
    other->SetChassis(nullptr);
    other->Release();

    // A place the target does not have: no spots, the binding fails.
    Entity::NetworkRole() = {};
    auto none = Owned(Order::MakeBindForBoardOrder(target, eTag("roof"), false), actor);
    EXPECT_EQ(none->Process(), 2);
}

TEST_F(BindingOrders, HandReachAndTheApproachCircle)
{
    auto hand = Owned(Order::MakeBindHandOrder({400.0f, 100.0f, 0.0f}, 20.0f, 2.0f), actor);
    EXPECT_EQ(hand->Process(), 0);
    const float reach = static_cast<Order::eBindHand&>(*hand).Reach();
    EXPECT_GT(reach, 20.0f);
    EXPECT_EQ(Run(*hand, 2000), 1);
    EXPECT_LT(Distance(At(), GenericVec2(400.0f, 100.0f)), reach + 3.0f);
    EXPECT_GT(Distance(At(), GenericVec2(400.0f, 100.0f)), 2.0f) << "it stops at arm's length";
    hand->Stop();

    // Far beyond the approach radius the binding first walks into its circle.
    Place({100.0f, 100.0f});
    auto far = Owned(Order::MakeBindPositionOrder({1500.0f, 100.0f, 0.0f}), actor);
    EXPECT_EQ(far->Process(), 0);
    EXPECT_EQ(static_cast<Order::eBind&>(*far).State(), Order::eBind::STATE_CIRCLE);
    EXPECT_NE(dynamic_cast<Order::eMoveTask*>(static_cast<Order::eSingleOrder&>(*far).Child()), nullptr);
    far->Stop();
}

TEST_F(BindingOrders, TextFormsRoundTripAndHostileOnesAreRefused)
{
    const char* names[] = {"eBindTight", "eBindBone", "eBindVolume", "eBindForBoard", "eBindPosition", "eBindHand"};
    for (const char* name : names)
    {
        std::unique_ptr<Order::eOrder> order(Order::MakeOrder(name));
        ASSERT_NE(order, nullptr) << name;
        EXPECT_STREQ(order->Name(), name);
    }
    std::unique_ptr<Order::eOrder> unregistered(Order::MakeOrder("eBind"));
    EXPECT_EQ(unregistered, nullptr) << "the driver is not made by name";

    auto write = [](const Order::eOrder& order) {
        IO::eMemoryStream stream(64);
        eSDLWriter writer(stream);
        order.Write(writer);
        writer.Close();
        return stream.Content();
    };
    auto read = [](const char* name, const std::string& text) -> std::unique_ptr<Order::eOrder> {
        std::unique_ptr<Order::eOrder> order(Order::MakeOrder(name));
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        try
        {
            reader.OpenText(text);
            order->Read(reader);
            reader.Close();
        }
        catch (const eSDLError&)
        {
            return nullptr;
        }
        return order;
    };
    std::unique_ptr<Order::eOrder> made[] = {
        std::unique_ptr<Order::eOrder>(Order::MakeBindTightOrder(nullptr, true, 20.0f)),
        std::unique_ptr<Order::eOrder>(Order::MakeBindBoneOrder(nullptr, eTag("seat"), 1.0f)),
        std::unique_ptr<Order::eOrder>(Order::MakeBindForBoardOrder(nullptr, eTag("driver"), false)),
        std::unique_ptr<Order::eOrder>(Order::MakeBindPositionOrder({10.0f, 20.0f, 0.0f})),
    };
    for (const auto& order : made)
    {
        const std::string text = write(*order);
        auto back = read(order->Name(), text);
        ASSERT_NE(back, nullptr) << text;
        EXPECT_EQ(write(*back), text) << order->Name();
    }
    // A saved bone or place name longer than any the game gives never reaches the tag table.
    for (int i : {1, 2})
    {
        std::string text = write(*made[i]);
        const std::string shipped = i == 1 ? "\"seat\"" : "\"driver\"";
        ASSERT_NE(text.find(shipped), std::string::npos) << text;
        text.replace(text.find(shipped), shipped.size(), "\"" + std::string(300, 'x') + "\"");
        EXPECT_EQ(read(made[i]->Name(), text), nullptr) << made[i]->Name();
    }
    auto tight = read("eBindTight", write(*made[0]));
    EXPECT_TRUE(static_cast<Order::eBindTight&>(*tight).Exact());
    EXPECT_EQ(static_cast<Order::eBindTight&>(*tight).Distance(), 20.0f);

    // A distance beyond a float is refused or bounded, as a huge one is.
    const std::string targetText = write(*made[0]).substr(0, write(*made[0]).rfind(" 1 "));
    for (const char* beyond : {" 1 1e39", " 1 -1e39"})
    {
        if (auto odd = read("eBindTight", targetText + beyond))
        {
            EXPECT_LE(std::fabs(static_cast<Order::eBindTight&>(*odd).Distance()), 100000.0f) << beyond;
        }
    }
    auto huge = read("eBindTight", targetText + " 0 1e30");
    ASSERT_NE(huge, nullptr);
    EXPECT_LE(static_cast<Order::eBindTight&>(*huge).Distance(), 100000.0f);
}
