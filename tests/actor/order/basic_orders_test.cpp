// The basic orders on foot soldiers over open ground: the wait and its saved remainder, cover places
// held by one actor at a time, the hide order sharing places with the squad, collecting, examining
// with its refusals, coupling and uncoupling trailers, riding on a bone, and the four commands of
// these orders byte for byte.

#include "actor/order/order_test_support.h"

#include "actor/order/basic_orders.h"
#include "actor/order/cover_place.h"
#include "actor/order/order_registry.h"
#include "actor/order/order_services.h"
#include "actor/squad/squad.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "io/stream.h"
#include "scene/registrator.h"

#include <string>

namespace KvBasicOrdersTest
{
    // A cover part that notes the places the actor was taken into.
    class eEnterTrace : public Actor::eCover
    {
    public:
        void MoveTo(const Cover::eSector& place, const char* reason) override
        {
            entered.push_back(place.position);
            reasons.push_back(reason);
        }
        std::vector<GenericVec2> entered;
        std::vector<std::string> reasons;
    };

    class BasicOrders : public KvOrderTest::eSoldierFixture
    {
    protected:
        void SetUp() override
        {
            eSoldierFixture::SetUp();
            Order::OrderServices() = {};
            Order::OrderServices().talk = [this](eActor& who, const std::string& phrase) { said.push_back({&who, phrase}); };
            Cover::ClearCoverReservations();
            Cover::PlaceFinder() = {};
            actor->SetPlayer(1);
            target->SetPlayer(1);
            actor->classBits |= eEntity::CLASS_HUMAN;
        }
        void TearDown() override
        {
            Order::OrderServices() = {};
            Cover::PlaceFinder() = {};
            Cover::ClearCoverReservations();
            eSoldierFixture::TearDown();
        }
        static std::string Text(const Order::eOrder& order)
        {
            IO::eMemoryStream stream(64);
            eSDLWriter writer(stream);
            order.Write(writer);
            writer.Close();
            return stream.Content();
        }
        std::vector<uint16_t> SentIds() const
        {
            std::vector<uint16_t> ids;
            for (const Entity::eCommand& command : sent)
                ids.push_back(command.id);
            return ids;
        }

        std::vector<std::pair<eActor*, std::string>> said;
    };
}

using namespace KvBasicOrdersTest;

TEST_F(BasicOrders, AWaitEndsOnTimeAndASavedOneResumesWithWhatWasLeft)
{
    auto wait = Owned(Order::MakeWaitOrder(2.5f), actor);
    EXPECT_EQ(Run(*wait, 40), -1);
    EXPECT_EQ(static_cast<Order::eWait*>(wait.get())->Remaining(), 2500 - 40 * 30);
    const std::string saved = Text(*wait);

    auto resumed = Owned(Order::MakeOrder("eWait"), actor);
    eSDLReader reader;
    reader.OpenText(saved);
    resumed->Read(reader);
    // 1300 quants are left: 43 steps of 30 leave 10, the 44th ends it.
    EXPECT_EQ(Run(*resumed, 43), -1);
    EXPECT_EQ(Run(*resumed, 1), 1);

    auto none = Owned(Order::MakeWaitOrder(0.0f), actor);
    EXPECT_EQ(Run(*none, 1), 1) << "a wait of nothing ends on its first step";
}

TEST_F(BasicOrders, ACoverPlaceIsHeldByOneActorAtATime)
{
    auto* cover = eReferenced::New<eEnterTrace>();
    actor->SetCover(cover);
    Cover::eSector place;
    place.type = 3;
    place.position = {200.0f, 140.0f};

    auto first = Owned(Order::MakeMoveToCoverOrder(place), actor);
    EXPECT_EQ(Run(*first, 1), -1);
    EXPECT_TRUE(static_cast<Order::eMoveToCover*>(first.get())->Reserved());
    auto second = Owned(Order::MakeMoveToCoverOrder(place), target);
    EXPECT_EQ(Run(*second, 1), 2) << "the place is taken";

    EXPECT_EQ(Run(*first, 400), 1);
    EXPECT_NEAR(At().x, 200.0f, 2.0f);
    EXPECT_NEAR(At().y, 140.0f, 2.0f);
    EXPECT_EQ(cover->entered, std::vector<GenericVec2>{place.position});
    EXPECT_EQ(cover->reasons, std::vector<std::string>{"eMoveToCover::Exec"});
    EXPECT_FALSE(Cover::IsCoverPlaceTaken(place, *target)) << "given up once reached";

    // Stopped on the way, the order gives its place up as well.
    auto stopped = Owned(Order::MakeMoveToCoverOrder(place), target);
    EXPECT_EQ(Run(*stopped, 1), -1);
    EXPECT_TRUE(Cover::IsCoverPlaceTaken(place, *actor));
    stopped->Stop();
    EXPECT_FALSE(Cover::IsCoverPlaceTaken(place, *actor));

    // A saved order searches near the place it was going to; without a cover map it walks there.
    const std::string saved = Text(*first);
    auto read = Owned(Order::MakeOrder("eMoveToCover"), target);
    eSDLReader reader;
    reader.OpenText(saved);
    read->Read(reader);
    auto again = Owned(Order::MakeOrder("eMoveToCover"), target);
    eSDLReader rereader;
    rereader.OpenText(Text(*read));
    again->Read(rereader);
    EXPECT_EQ(static_cast<Order::eMoveToCover*>(again.get())->Place().position, place.position)
        << "saved again before its start, it keeps its point";
    EXPECT_EQ(Run(*read, 1), -1);
    EXPECT_EQ(static_cast<Order::eMoveToCover*>(read.get())->Place().position, place.position);
    read->Stop();
    actor->SetCover(nullptr);
}

TEST_F(BasicOrders, AHideoutSharesItsPlacesWithTheSquadUntilTheyRunOut)
{
    eActor* third = MakeSoldier({100.0f, 160.0f});
    eActor* tank = MakeSoldier({160.0f, 160.0f});
    tank->classBits |= eEntity::CLASS_VEHICLE;
    struct Case
    {
        int32_t places;
        int32_t flags;
        int32_t membersSent;
    } cases[] = {
        {4, Order::eHideout::SQUAD, 2},   // the leader and both soldiers; the tank keeps its orders
        {2, Order::eHideout::SQUAD, 1},   // places run out after one member
        {4, 0, 0},                        // without the squad flag only the leader hides
        {0, Order::eHideout::SQUAD, 0},   // nothing found: the order fails
    };
    for (const Case& c : cases)
    {
        Cover::PlaceFinder().around = [&c](const eActor&, const GenericVec2& centre, float, int32_t, std::vector<Cover::eSector>& out) {
            for (int32_t i = 0; i < c.places; ++i)
            {
                Cover::eSector place;
                place.position = centre + GenericVec2(40.0f * float(i + 1), 0.0f);
                out.push_back(place);
            }
        };
        auto* squad = new Actor::eSquad(true);
        for (eActor* member : {actor, target, third, tank})
        {
            member->Brain()->Reset(0x747);
            member->Brain()->flags |= Actor::eBrain::FLAG_FOLLOW_COMMANDER;
            squad->AddMember(member);
        }
        squad->SetCommander(actor);
        const GenericVec2 centre(500.0f, 500.0f);
        auto hide = Owned(Order::MakeHideoutOrder(100.0f, c.flags, &centre), actor);
        const int32_t r = Run(*hide, 1);
        EXPECT_EQ(r, c.places == 0 ? 2 : -1) << c.places;
        int32_t sent = 0;
        for (eActor* member : {target, third, tank})
        {
            const Order::eOrder* given = member->Brain()->CurrentOrder();
            if (!given && member->Brain()->HasPendingOrders())
                given = member->Brain()->Pending().front().order;
            if (!given)
                continue;
            ++sent;
            EXPECT_STREQ(given->Name(), "eMoveToCover");
            EXPECT_NE(member, tank) << "vehicles stay out of it";
            EXPECT_EQ(member->Brain()->flags & Actor::eBrain::FLAG_FOLLOW_COMMANDER, 0u) << "a member stays where it is sent";
        }
        EXPECT_EQ(sent, c.membersSent) << c.places << " places, flags " << c.flags;
        hide->Stop();
        squad->RemoveAllMembers();
        delete squad;
        for (eActor* member : {actor, target, third, tank})
            member->Brain()->Reset(0x747);
        Cover::ClearCoverReservations();
    }
    for (eActor* extra : {third, tank})
    {
        extra->SetBrain(nullptr);
        extra->SetChassis(nullptr);
        extra->Release();
    }
}

TEST_F(BasicOrders, CollectingFailsOnAGoneBusyOrHeldItemAndAFullHand)
{
    eGameEntity* item = eReferenced::New<eGameEntity>();
    item->placement.o = {110.0f, 100.0f, 0.0f};
    item->SetMatrix(1, 0);
    struct Case
    {
        const char* what;
        bool gone, held, busy;
        int32_t result;
    } cases[] = {
        {"an item taken away", true, false, false, 2},
        {"an item someone holds", false, true, false, 2},
        {"an item in another operation", false, false, true, 2},
    };
    for (const Case& c : cases)
    {
        auto collect = Owned(Order::MakeCollectOrder(c.gone ? nullptr : item, true), actor);
        if (c.held)
            item->state |= eGameEntity::LINKED;
        Order::OrderServices().itemBusy = [&c](const eGameEntity&) { return c.busy; };
        EXPECT_EQ(Run(*collect, 1), c.result) << c.what;
        item->state &= ~eGameEntity::LINKED;
    }
    // An item whose entity goes while the order runs fails it on the next step.
    Order::OrderServices().itemBusy = nullptr;
    auto walking = Owned(Order::MakeCollectOrder(item, false), actor);
    item->placement.o = {300.0f, 300.0f, 0.0f};
    item->SetMatrix(1, 0);
    EXPECT_EQ(Run(*walking, 2), -1);
    item->Release();
    EXPECT_EQ(Run(*walking, 1), 2);
}

TEST_F(BasicOrders, ExaminingOpensTheScreenOrSaysWhyNot)
{
    eGameEntity* box = eReferenced::New<eGameEntity>();
    box->placement.o = {110.0f, 100.0f, 0.0f};
    box->SetMatrix(1, 0);
    struct Case
    {
        const char* what;
        bool unit, selectable, sameSide, scenario, inExamine;
        int32_t result;
        bool opened;
        const char* phrase;
    } cases[] = {
        {"a box of any side", false, false, false, false, false, 1, true, nullptr},
        {"a selectable unit of its own side", true, true, true, false, false, 1, true, nullptr},
        {"a unit of another player", true, true, false, false, false, 2, false, "examine failed"},
        {"a unit that cannot be selected", true, false, true, false, false, 2, false, "examine failed"},
        {"during a scenario", false, false, false, true, false, 1, false, nullptr},
        {"a box someone examines", false, false, false, false, true, 1, false, "examine failed"},
    };
    for (const Case& c : cases)
    {
        BeMaster();
        said.clear();
        int32_t opened = 0;
        Order::OrderServices().beginExamine = [&](eActor& who, eGameEntity& what, bool inside, bool direct) {
            ++opened;
            EXPECT_EQ(&who, actor);
            EXPECT_TRUE(inside && direct);
        };
        Order::OrderServices().inScenario = [&c] { return c.scenario; };
        Order::OrderServices().isInExamine = [&c](const eGameEntity&) { return c.inExamine; };
        target->SetPlayer(c.sameSide ? 1 : 2);
        if (c.selectable)
            target->ables.Set(eActor::AbleSelect());
        else
            target->ables.Clear(eActor::AbleSelect());
        auto examine = Owned(Order::MakeExamineOrder(c.unit ? static_cast<eGameEntity*>(target) : box, true), actor);
        EXPECT_EQ(Run(*examine, 1), c.result) << c.what;
        EXPECT_EQ(opened, c.opened ? 1 : 0) << c.what;
        if (c.phrase)
        {
            ASSERT_EQ(said.size(), 1u) << c.what;
            EXPECT_EQ(said[0].second, c.phrase);
        }
        else
            EXPECT_TRUE(said.empty()) << c.what;
        std::vector<uint16_t> expected;
        if (c.phrase)
            expected.push_back(Order::kActorTalkCommand);
        if (c.opened)
            expected.push_back(Order::kExamineBeginCommand);
        EXPECT_EQ(SentIds(), expected) << c.what;
        Entity::NetworkRole() = {};
    }

    // While the player has an examine open the order waits; one far away is walked to first.
    Order::OrderServices() = {};
    bool examining = true;
    Order::OrderServices().playerIsExamining = [&](uint8_t) { return examining; };
    box->placement.o = {300.0f, 160.0f, 0.0f};
    box->SetMatrix(1, 0);
    auto walk = Owned(Order::MakeExamineOrder(box, false), actor);
    EXPECT_EQ(Run(*walk, 300), -1);
    EXPECT_EQ(static_cast<Order::eExamine*>(walk.get())->Stage(), Order::eExamine::STAGE_READY);
    EXPECT_LT(Distance(At(), GenericVec2(300.0f, 160.0f)), 40.0f);
    examining = false;
    EXPECT_EQ(Run(*walk, 1), 1);
    walk->Stop();
    box->Release();
}

TEST_F(BasicOrders, TrailersCoupleWithinTwelveMetresOfTheirLinkBones)
{
    AddBone(*actor, "link2", {-10.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
    AddBone(*target, "link1", {10.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
    std::vector<std::pair<eActor*, eActor*>> coupled;
    Order::OrderServices().couple = [&](eActor& host, eActor& trailer) { coupled.push_back({&host, &trailer}); };
    bool towable = true;
    Order::OrderServices().canTow = [&](eActor&, eActor&) { return towable; };
    target->actorId = 77;
    target->ables.Set(eActor::AbleSelect());
    target->placement.o = {500.0f, 100.0f, 0.0f};
    target->SetMatrix(1, 0);

    // 21 m between hitch and eye: too far, the tractor drives to the trailer's eye first.
    BeMaster();
    auto attach = Owned(Order::MakeAttachOrder(target), actor);
    EXPECT_EQ(Run(*attach, 1), -1);
    EXPECT_TRUE(coupled.empty());
    EXPECT_EQ(Run(*attach, 400), 1);
    ASSERT_EQ(coupled.size(), 1u);
    EXPECT_EQ(coupled[0], std::make_pair(actor, target));
    ASSERT_FALSE(sent.empty());
    Order::eAttachPayload payload;
    ASSERT_TRUE(Order::DecodeAttach(sent.back(), payload));
    EXPECT_EQ(payload.host, actor->id);
    EXPECT_EQ(payload.trailerActorId, 77);

    // Near enough but the tractor cannot tow it; a gun not ready to be towed is switched first.
    towable = false;
    target->placement.o = {At().x + 200.0f, 100.0f, 0.0f};
    target->SetMatrix(1, 0);
    auto refused = Owned(Order::MakeAttachOrder(target), actor);
    EXPECT_EQ(Run(*refused, 1), 2);
    towable = true;
    target->placement.o = {At().x + 600.0f, 100.0f, 0.0f};
    target->SetMatrix(1, 0);
    int32_t switched = -1;
    Order::OrderServices().cannonState = [](const eActor&) { return 0; };
    Order::OrderServices().makeCannonStateOrder = [&](int32_t state) {
        switched = state;
        return Order::MakeWaitOrder(10.0f);
    };
    auto gun = Owned(Order::MakeAttachOrder(target), actor);
    EXPECT_EQ(Run(*gun, 1), -1);
    EXPECT_EQ(switched, 1);
    Order::OrderServices().cannonBusy = [](const eActor&) { return true; };
    auto busy = Owned(Order::MakeAttachOrder(target), actor);
    EXPECT_EQ(Run(*busy, 1), 2) << "a busy gun cannot be switched";
    gun->Stop();
}

TEST_F(BasicOrders, ADetachWaitsForTheVehicleToStop)
{
    bool towing = true;
    int32_t uncoupled = 0;
    Order::OrderServices().isTowing = [&](const eActor&) { return towing; };
    Order::OrderServices().uncouple = [&](eActor&) { ++uncoupled; };
    BeMaster();
    auto detach = Owned(Order::MakeDetachOrder(), actor);
    foot->quantState = Actor::eChassis::StateMoving;
    EXPECT_EQ(detach->Process(), 0) << "still moving";
    foot->quantState = 0;
    EXPECT_EQ(detach->Process(), 1);
    EXPECT_EQ(uncoupled, 1);
    EXPECT_EQ(SentIds(), std::vector<uint16_t>{Order::kDetachCommand});
    towing = false;
    auto nothing = Owned(Order::MakeDetachOrder(), actor);
    EXPECT_EQ(Run(*nothing, 1), 2) << "nothing to uncouple";
}

TEST_F(BasicOrders, FollowingAnAnimationRidesOnTheBoneUntilStopped)
{
    eBone* seat = AddBone(*target, "seat", {0.0f, 0.0f, 30.0f}, {0.0f, 1.0f, 0.0f});
    ASSERT_NE(seat, nullptr);
    target->flags &= ~eEntity::RAW;
    Entity::RegisterEntity(target, false);
    ASSERT_EQ(Scene::FindRegisteredEntity(target->id), target);
    auto follow = Owned(Order::MakeFollowAnimationOrder(int32_t(target->id), "seat"), actor);
    EXPECT_EQ(Run(*follow, 1), -1);
    EXPECT_TRUE(foot->HasFlag(Actor::eChassis::ExternalPlacement));
    const Matrix4x3& world = seat->WorldMatrix();
    EXPECT_EQ(actor->placement.o, world.o);
    EXPECT_EQ(actor->placement.x, world.x);
    EXPECT_EQ(actor->placement.y, GenericVec3(-world.y.x, -world.y.y, -world.y.z)) << "the second axis turned over";
    follow->Stop();
    EXPECT_FALSE(foot->HasFlag(Actor::eChassis::ExternalPlacement));

    auto lost = Owned(Order::MakeFollowAnimationOrder(int32_t(target->id), "nowhere"), actor);
    EXPECT_EQ(Run(*lost, 1), 2) << "a bone the entity lacks";
    lost->Stop();

    // The text form round trips; a saved name longer than any bone's is refused.
    auto copy = Owned(Order::MakeOrder("eFollowAnimation"), actor);
    {
        eSDLReader reader;
        reader.OpenText(Text(*follow));
        copy->Read(reader);
    }
    EXPECT_EQ(static_cast<Order::eFollowAnimation*>(copy.get())->EntityId(), int32_t(target->id));
    EXPECT_EQ(static_cast<Order::eFollowAnimation*>(copy.get())->Bone(), "seat");
    auto hostile = Owned(Order::MakeOrder("eFollowAnimation"), actor);
    eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
    reader.OpenText("5 \"" + std::string(300, 'x') + "\"");
    EXPECT_THROW(hostile->Read(reader), eSDLError);
    Entity::UnregisterEntity(target);
}

TEST(BasicOrderCommands, PayloadsRoundTripByteForByteAndBrokenOnesAreRefused)
{
    const Entity::eCommand examine = Order::EncodeExamineBegin({0x01020304u, 7, false, true});
    EXPECT_EQ(examine.id, 93);
    EXPECT_EQ(examine.payload, (std::vector<uint8_t>{4, 3, 2, 1, 7, 0, 0, 0, 0, 1}));
    Order::eExaminePayload e;
    ASSERT_TRUE(Order::DecodeExamineBegin(examine, e));
    EXPECT_EQ(e.examiner, 0x01020304u);
    EXPECT_EQ(e.examined, 7u);
    EXPECT_FALSE(e.inside);
    EXPECT_TRUE(e.direct);

    const Entity::eCommand talk = Order::EncodeActorTalk({9, "examine failed"});
    Order::eTalkPayload t;
    ASSERT_TRUE(Order::DecodeActorTalk(talk, t));
    EXPECT_EQ(t.phrase, "examine failed");
    EXPECT_EQ(Order::EncodeActorTalk(t).payload, talk.payload);

    const Entity::eCommand attach = Order::EncodeAttach({5, 0x0102});
    EXPECT_EQ(attach.payload, (std::vector<uint8_t>{5, 0, 0, 0, 2, 1}));
    const Entity::eCommand detach = Order::EncodeDetach(6);
    EXPECT_EQ(detach.payload, (std::vector<uint8_t>{6, 0, 0, 0}));

    struct Broken
    {
        const char* what;
        Entity::eCommand command;
    };
    auto cut = [](Entity::eCommand c) {
        c.payload.pop_back();
        return c;
    };
    auto grown = [](Entity::eCommand c) {
        c.payload.push_back(0);
        return c;
    };
    Entity::eCommand flag = examine;
    flag.payload[8] = 2;
    Entity::eCommand hugeText = talk;
    hugeText.payload.resize(4);
    Entity::PutU32(hugeText.payload, 0xFFFFFFFFu);
    const Broken broken[] = {
        {"examine cut short", cut(examine)},
        {"examine with a tail", grown(examine)},
        {"an inside flag of 2", flag},
        {"a phrase longer than its bytes", hugeText},
        {"talk cut short", cut(talk)},
        {"attach cut short", cut(attach)},
        {"attach with a tail", grown(attach)},
        {"detach cut short", cut(detach)},
        {"detach with a tail", grown(detach)},
    };
    for (const Broken& b : broken)
    {
        Order::eExaminePayload ep;
        Order::eTalkPayload tp;
        Order::eAttachPayload ap;
        uint32_t id = 0;
        const bool read = Order::DecodeExamineBegin(b.command, ep) || Order::DecodeActorTalk(b.command, tp) ||
                          Order::DecodeAttach(b.command, ap) || Order::DecodeDetach(b.command, id);
        EXPECT_FALSE(read) << b.what;
    }
}
