// The movement commands: the bytes the master writes for every mode, what a receiver does with
// them (on the actor's orders and chassis, forced), and what it refuses.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>

#include "actor/actor.h"
#include "actor/command/movement_commands.h"
#include "actor/locomotion/chassis_foot.h"
#include "actor/actor_test_support.h"
#include "base/quant_control.h"
#include "entity/command/entity_command.h"
#include "entity/entity_network.h"
#include "io/stream.h"
#include "support/fake_game_server.h"

namespace KvMovementCommandsTest
{
    using KvActorTest::Calls;
    using KvEntityTest::eHeld;

    Entity::eEntityCommandRouter& Router() { return Entity::EntityCommandRouterInstance(); }

    struct eBytes
    {
        eBytes& U8(uint8_t v) { return bytes.push_back(v), *this; }
        eBytes& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
        eBytes& I32(int32_t v)
        {
            for (int i = 0; i < 4; ++i)
                U8(uint8_t(uint32_t(v) >> (8 * i)));
            return *this;
        }
        eBytes& F32(float v) { return I32(std::bit_cast<int32_t>(v)); }
        std::vector<uint8_t> bytes;
    };

    // A foot chassis that notes every setting it gets and every state it loads.
    struct eFakeChassis : Actor::eChassisFoot
    {
        eFakeChassis()
        {
            heading = {0.6f, 0.8f};
            movementSpeed = 0.25f;
            selectedMode = 2;
            movementModeLimit = -1;
            movementType = 1;
            staminaModeLimit = 3;
        }
        int32_t GetMovementModeLimit() const override { return movementModeLimit; }
        void SetMovementMode(int32_t v, bool forced) override { Note("mode", v, forced); }
        void SetMovementModeLimit(int32_t v, bool forced) override { Note("limit", v, forced); }
        void SetMovementType(int32_t v, bool forced) override { Note("type", v, forced); }
        void SetMovementSpeed(float v, bool forced) override { Note("speed", int32_t(v * 1000), forced); }
        void OnMovementTypeChange(int32_t v) override { Note("typechange", v, true); }
        void OnTerrainChanged(uint16_t v, bool forced) override { Note("terrain", v, forced); }
        void SetStaminaMovementModeLimit(int32_t v, bool forced) override { Note("stamina", v, forced); }
        void SetModeSynced(int32_t m, float s, float p) override
        {
            Calls().push_back("synced " + std::to_string(m) + " " + std::to_string(int(s * 1000)) + " " + std::to_string(int(p * 1000)));
        }
        bool LoadState(IO::eStream& stream) override
        {
            if (!eChassisFoot::LoadState(stream))
                return false;
            Calls().push_back("load " + std::to_string(int(heading.x * 100)) + " " + std::to_string(int(heading.y * 100)) + " " +
                              std::to_string(int(movementSpeed * 1000)));
            return true;
        }
        static void Note(const char* what, int32_t v, bool forced)
        {
            Calls().push_back(std::string(what) + " " + std::to_string(v) + (forced ? " forced" : ""));
        }
    };

    struct eFakeOrders : Actor::eMovementOrders
    {
        bool move = false, rotate = false;
        bool HasMoveOrder(eActor&) override { return move; }
        bool HasRotateOrder(eActor&) override { return rotate; }
        void StartMove(eActor&, Actor::eMovePath& path, Locomotion::ePath& plan, int32_t flags) override
        {
            Calls().push_back("start " + Describe(path, plan, flags));
        }
        void ReplacePath(eActor&, Actor::eMovePath& path, Locomotion::ePath& plan, int32_t flags) override
        {
            Calls().push_back("repath " + Describe(path, plan, flags));
        }
        void SetMoveState(eActor&, uint8_t state) override { Calls().push_back("state " + std::to_string(state)); }
        void SetMasterProgress(eActor&, const GenericVec2& steer, float distance) override
        {
            Calls().push_back("progress " + std::to_string(int(steer.x)) + " " + std::to_string(int(steer.y)) + " " +
                              std::to_string(int(distance)));
        }
        void StartRotate(eActor&, const eTarget& target, float value) override
        {
            Calls().push_back("rotate " + std::to_string(target.Kind()) + " " + std::to_string(int(target.Point().x)) + " " +
                              std::to_string(int(value * 10)));
        }
        void Retarget(eActor&, const eTarget& target) override
        {
            Calls().push_back("retarget " + std::to_string(target.Kind()) + " " + std::to_string(int(target.Point().x)));
        }
        void DropCurrent(eActor&) override { Calls().push_back("drop"); }

        static std::string Describe(const Actor::eMovePath& path, const Locomotion::ePath& plan, int32_t flags)
        {
            std::string text = std::to_string(flags) + " " + std::to_string(int(path.length)) + " " + std::to_string(path.found) +
                               std::to_string(path.followUpFlag) + " points " + std::to_string(path.points.size()) + " tasks";
            for (const Locomotion::Task& task : plan.tasks)
                text += " " + std::to_string(task.segment ? task.segment->TypeId() : 0) + "/" + std::to_string(int(task.stopDistance));
            return text;
        }
    };

    class MovementCommands : public KvActorTest::eActorFixture
    {
    protected:
        void SetUp() override
        {
            eActorFixture::SetUp();
            Router().DiscardAll();
            Router().ResetRefusals();
            Actor::SetMovementOrders(&orders);
            actor.reset(eReferenced::New<eActor>());
            actor->flags &= ~eEntity::RAW;
            Entity::RegisterEntity(actor.get(), false);
            chassis = eReferenced::New<eFakeChassis>();
            actor->SetChassis(chassis);
        }
        void TearDown() override
        {
            actor->SetChassis(nullptr);
            Entity::UnregisterEntity(actor.get());
            actor.reset();
            Actor::SetMovementOrders(nullptr);
            Router().DiscardAll();
            Router().ResetRefusals();
            eActorFixture::TearDown();
        }

        // What the master's sending put on the wire (the header checked), as payloads.
        std::vector<Entity::eCommand> Sent(const std::function<void()>& send)
        {
            Entity::NetworkRole() = {};
            Entity::NetworkRole().serverProcessMaster = true;
            KvTest::eFakeGameServer server;
            server.Attach();
            Router().DiscardAll();
            send();
            Router().FlushOutbound();
            Entity::NetworkRole() = {};
            std::vector<Entity::eCommand> sent;
            for (const std::vector<uint8_t>& bytes : server.received)
            {
                EXPECT_GE(bytes.size(), 12u);
                const uint32_t length = uint32_t(bytes.size() - 12);
                const std::vector<uint8_t> header = {104, 0x98, 0x02, 0xC0, bytes[4], 0, 0, 0, uint8_t(length), uint8_t(length >> 8), 0, 0};
                EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12), header);
                sent.push_back({bytes[4], std::vector<uint8_t>(bytes.begin() + 12, bytes.end())});
            }
            return sent;
        }

        // What a client does with the payload arriving from the server (stamped, flags 0x9A):
        // the calls it made, or "refused".
        std::vector<std::string> Received(uint16_t id, const std::vector<uint8_t>& payload)
        {
            Entity::NetworkRole() = {};
            Entity::NetworkRole().serverProcessClient = true;
            Entity::NetworkRole().masterPeer = 1;
            Calls().clear();
            eBytes stamped;
            stamped.U8(104).U8(0x9A).U16(0xC002).I32(Core::CurrentQuant()).I32(id).I32(int32_t(payload.size()));
            stamped.bytes.insert(stamped.bytes.end(), payload.begin(), payload.end());
            const uint32_t refusedBefore = Router().RefusedFrom(1);
            Router().Queue(stamped.bytes.data(), stamped.bytes.size(), 1);
            Core::QuantControl().PushInQuant(true);
            Router().ExecuteInbound();
            Core::QuantControl().PopInQuant();
            std::vector<std::string> calls = Calls();
            if (Router().RefusedFrom(1) != refusedBefore)
                calls.push_back("refused");
            Entity::NetworkRole() = {};
            return calls;
        }

        eBytes Head() { return eBytes().I32(int32_t(actor->id)); }

        std::unique_ptr<eActor, void (*)(eActor*)> actor{nullptr, [](eActor* a) { a->Release(); }};
        eFakeChassis* chassis = nullptr;
        eFakeOrders orders;
    };

    struct eGolden
    {
        const char* what;
        uint16_t id;
        std::function<void()> send;
        std::vector<uint8_t> payload;
        std::vector<std::string> received;
    };
}

using namespace KvMovementCommandsTest;

TEST_F(MovementCommands, EveryModeWritesItsBytesAndTheReceiverAppliesThem)
{
    const int32_t q = Core::CurrentQuant();
    Actor::eMovePath path;
    path.length = 10.0f;
    path.found = 1;
    path.followUpFlag = 1;
    path.points = {{10.0f, 0.0f, 0.0f}, {0.0f, 10.0f, 0.0f}};
    Locomotion::ePath plan;
    plan.AddLine(0, {0.0f, 0.0f}, {10.0f, 0.0f});
    plan[0].stopDistance = 10.0f;
    plan.PushTask(Locomotion::Task());
    const eBytes pathBytes = eBytes().F32(10).U8(1).U8(1).U16(2).F32(10).F32(0).F32(0).F32(0).F32(10).F32(0);
    // A task: stop distance, flags, kind; a line: reserved, length, direction mode, then start,
    // delta and direction.
    const eBytes planBytes = eBytes()
                                 .U16(2)
                                 .F32(10).I32(plan[0].flags).U8(1)
                                 .I32(0).F32(10).U8(0).F32(0).F32(0).F32(10).F32(0).F32(1).F32(0)
                                 .F32(0).I32(0).U8(0);
    auto with = [](eBytes head, const eBytes& tail) {
        head.bytes.insert(head.bytes.end(), tail.bytes.begin(), tail.bytes.end());
        return head;
    };
    const eBytes state = eBytes().F32(0.6f).F32(0.8f).F32(0.25f);
    eTarget point;
    point.SetPoint({7.0f, 8.0f, 9.0f});
    const std::string planText = " 10 11 points 2 tasks 1/10 0/0";

    orders.move = true;
    orders.rotate = true;
    const eGolden cases[] = {
        {"move start", 9, [&] { Actor::SendMoveStart(*actor, path, plan, 0x1234); },
         with(with(Head().U8(0).I32(q).I32(0x1234), pathBytes), planBytes).bytes, {"start 4660" + planText}},
        {"move state", 9, [&] { Actor::SendMoveState(*actor, 3, {1.0f, -2.0f}, 55.0f); },
         with(Head().U8(1).I32(q).U8(3).F32(1).F32(-2).F32(55), state).bytes, {"state 3", "progress 1 -2 55", "load 60 80 250"}},
        {"move sync", 9, [&] { Actor::SendMoveSync(*actor, {4.0f, 5.0f}, 66.0f); },
         with(Head().U8(2).I32(q).F32(4).F32(5).F32(66), state).bytes, {"progress 4 5 66", "load 60 80 250"}},
        {"move repath", 9, [&] { Actor::SendMoveRepath(*actor, path, plan, 7, 2); },
         with(with(Head().U8(3).I32(q).I32(7), pathBytes), planBytes).U8(2).bytes, {"repath 7" + planText, "state 2"}},
        {"rotate start", 24, [&] { Actor::SendRotateStart(*actor, point, 1.5f); },
         Head().U8(0).U8(2).F32(7).F32(8).F32(9).F32(1.5f).bytes, {"retarget 2 7"}},
        {"rotate retarget", 24, [&] { Actor::SendRotateRetarget(*actor, point, 0.5f); },
         Head().U8(1).U8(2).F32(7).F32(8).F32(9).F32(0.5f).bytes, {"retarget 2 7"}},
        {"rotate sync", 24, [&] { Actor::SendRotateSync(*actor); }, with(Head().U8(2), state).bytes, {"load 60 80 250"}},
        {"drop", 1, [&] { Actor::SendOrderDrop(*actor); }, Head().bytes, {"drop"}},
        {"mode", 25, [&] { Actor::SendChassisSetting(*actor, 25); }, Head().I32(2).bytes, {"mode 2 forced"}},
        {"mode limit none", 26, [&] { Actor::SendChassisSetting(*actor, 26); }, Head().U8(0xFF).U8(0xFF).U8(0xFF).U8(0xFF).bytes,
         {"limit -1 forced"}},
        {"stamina limit", 27, [&] { Actor::SendChassisSetting(*actor, 27); }, Head().I32(3).bytes, {"stamina 3 forced"}},
        {"type", 28, [&] { Actor::SendChassisSetting(*actor, 28); }, Head().I32(1).bytes, {"type 1 forced"}},
        {"speed", 29, [&] { Actor::SendChassisSetting(*actor, 29); }, Head().F32(0.25f).bytes, {"speed 250 forced"}},
        {"foot mode", 30, [&] { Actor::SendFootMode(*actor, 5, 0.5f, 0.125f); }, Head().U8(5).F32(0.5f).F32(0.125f).bytes,
         {"synced 5 500 125"}},
        {"type change", 31, [&] { Actor::SendChassisSetting(*actor, 31); }, Head().I32(1).bytes, {"typechange 1 forced"}},
        {"terrain", 32, [&] { Actor::SendTerrainType(*actor, 0x0137); }, Head().U16(0x0137).bytes, {"terrain 311 forced"}},
    };
    for (const eGolden& c : cases)
    {
        const std::vector<Entity::eCommand> sent = Sent(c.send);
        ASSERT_EQ(sent.size(), 1u) << c.what;
        EXPECT_EQ(sent[0].id, c.id) << c.what;
        EXPECT_EQ(sent[0].payload, c.payload) << c.what;
        EXPECT_EQ(Received(c.id, c.payload), c.received) << c.what;

        // Peers' bytes: every cut and a trailing byte are refused and change nothing.
        for (size_t cut = 4; cut < c.payload.size(); ++cut)
        {
            const std::vector<uint8_t> shortened(c.payload.begin(), c.payload.begin() + cut);
            EXPECT_EQ(Received(c.id, shortened), std::vector<std::string>{"refused"}) << c.what << " cut at " << cut;
        }
        std::vector<uint8_t> longer = c.payload;
        longer.push_back(0);
        EXPECT_EQ(Received(c.id, longer), std::vector<std::string>{"refused"}) << c.what << " with a trailing byte";
    }
    EXPECT_TRUE(Sent([&] { Entity::NetworkRole() = {}; Actor::SendMoveSync(*actor, {}, 0.0f); }).empty())
        << "only the master sends";
}

TEST_F(MovementCommands, ReceiversFollowTheirCurrentOrder)
{
    const std::vector<uint8_t> sync = Sent([&] { Actor::SendMoveSync(*actor, {1.0f, 1.0f}, 2.0f); })[0].payload;
    const std::vector<uint8_t> repath = Sent([&] { Actor::SendMoveRepath(*actor, {}, {}, 0, 2); })[0].payload;
    const std::vector<uint8_t> rotateSync = Sent([&] { Actor::SendRotateSync(*actor); })[0].payload;
    eTarget point;
    point.SetPoint({3.0f, 0.0f, 0.0f});
    const std::vector<uint8_t> retarget = Sent([&] { Actor::SendRotateRetarget(*actor, point, 0.0f); })[0].payload;

    orders.move = false;
    orders.rotate = true;
    EXPECT_TRUE(Received(9, sync).empty()) << "a sync for an actor running a rotate order is ignored";
    EXPECT_TRUE(Received(9, repath).empty()) << "a new path without a move order is dropped";
    EXPECT_EQ(Received(24, rotateSync), std::vector<std::string>{"load 60 80 250"});
    orders.rotate = false;
    EXPECT_TRUE(Received(24, rotateSync).empty());
    EXPECT_EQ(Received(24, retarget), std::vector<std::string>{"rotate 2 3 0"}) << "a retarget without a rotate order starts one";

    actor->SetChassis(eReferenced::New<Actor::eChassis>());
    chassis = nullptr;
    const std::vector<uint8_t> foot = Sent([&] { Actor::SendFootMode(*actor, 1, 0.1f, 0.2f); })[0].payload;
    const std::vector<uint8_t> stamina = Sent([&] { Actor::SendChassisSetting(*actor, 27); })[0].payload;
    EXPECT_TRUE(Received(30, foot).empty()) << "a foot command for another chassis is ignored";
    EXPECT_TRUE(Received(27, stamina).empty());
}

TEST_F(MovementCommands, PeersValuesOutOfRangeAreRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        uint16_t id;
        std::vector<uint8_t> payload;
    };
    const Case cases[] = {
        {"move mode 4", 9, Head().U8(4).I32(0).F32(0).F32(0).F32(0).bytes},
        {"rotate mode 3", 24, Head().U8(3).bytes},
        {"steer not a number", 9, Head().U8(2).I32(0).F32(nan).F32(0).F32(0).F32(0.6f).F32(0.8f).F32(0.25f).bytes},
        {"chassis state of another size", 9, Head().U8(2).I32(0).F32(0).F32(0).F32(0).F32(1).bytes},
        {"chassis state not a number", 24, Head().U8(2).F32(nan).F32(0).F32(0).bytes},
        {"points beyond the payload", 9, Head().U8(0).I32(0).I32(0).F32(1).U8(1).U8(0).U16(60000).bytes},
        {"point not a number", 9, Head().U8(0).I32(0).I32(0).F32(1).U8(1).U8(0).U16(1).F32(nan).F32(0).F32(0).U16(0).bytes},
        {"plan counting more than it holds", 9, Head().U8(0).I32(0).I32(0).F32(1).U8(1).U8(0).U16(0).U16(500).bytes},
        {"movement mode 8", 25, Head().I32(8).bytes},
        {"movement type 4", 28, Head().I32(4).bytes},
        {"mode beyond a byte", 26, Head().I32(0x101).bytes},
        {"speed infinite", 29, Head().F32(std::numeric_limits<float>::infinity()).bytes},
        {"foot mode 200", 30, Head().U8(200).F32(0).F32(0).bytes},
        {"terrain type 12", 32, Head().U16(0x000C).bytes},
        {"rotate target of kind 9", 24, Head().U8(0).U8(9).F32(0).bytes},
    };
    orders.move = orders.rotate = true;
    for (const Case& c : cases)
        EXPECT_EQ(Received(c.id, c.payload), std::vector<std::string>{"refused"}) << c.what;

    // The actor gone: its commands read nothing more and do nothing.
    const std::vector<uint8_t> mode = Sent([&] { Actor::SendChassisSetting(*actor, 25); })[0].payload;
    Entity::UnregisterEntity(actor.get());
    EXPECT_TRUE(Received(25, mode).empty());
    EXPECT_EQ(KvEntityTest::CountLines("Entity::Load(): Can't find entity with ID=" + std::to_string(actor->id)), 1);
    Entity::RegisterEntity(actor.get(), false);
}

TEST(OrderSyncClock, SynchronisesOnceMoreThan150msPassed)
{
    Actor::eOrderSyncClock clock;
    clock.Start(1000);
    EXPECT_FALSE(clock.Due(1100));
    EXPECT_FALSE(clock.Due(1150));
    EXPECT_TRUE(clock.Due(1151));
    EXPECT_FALSE(clock.Due(1300));
    EXPECT_TRUE(clock.Due(1302));
}
