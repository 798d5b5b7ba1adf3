// The entity command router: scopes and their order, the message form the master sends and the
// server stamps, the queue a client executes inside the step, and what it refuses from peers.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "base/log_channel.h"
#include "base/quant_control.h"
#include "core/console_variable.h"
#include "entity/command/command_table.h"
#include "entity/command/entity_command.h"
#include "entity/command/network_message.h"
#include "entity/entity.h"
#include "entity/entity_network.h"
#include "entity/entity_test_support.h"
#include "support/fake_game_server.h"
#include "support/fatal_trap.h"

namespace KvEntityCommandTest
{
    using KvEntityTest::eHeld;
    using KvEntityTest::SentCommands;

    Entity::eEntityCommandRouter& Router() { return Entity::EntityCommandRouterInstance(); }

    std::vector<uint16_t> Ids(const std::vector<Entity::eCommand>& commands)
    {
        std::vector<uint16_t> ids;
        for (const Entity::eCommand& c : commands)
            ids.push_back(c.id);
        return ids;
    }

    void SendId(uint16_t id, std::vector<uint8_t> payload = {}) { Router().SendBytes(id, payload.data(), payload.size()); }

    class EntityCommandRouter : public KvEntityTest::eEntityFixture
    {
    protected:
        void SetUp() override
        {
            eEntityFixture::SetUp();
            Router().DiscardAll();
            Router().ResetRefusals();
        }
        void TearDown() override
        {
            Router().DiscardAll();
            Router().ResetRefusals();
            eEntityFixture::TearDown();
        }

        void BeClient()
        {
            Entity::NetworkRole() = {};
            Entity::NetworkRole().serverProcessClient = true;
            Entity::NetworkRole().multiplayerStarted = true;
            Entity::NetworkRole().masterPeer = KvTest::eFakeGameServer::kMasterPeer;
        }

        static eEntity* Registered()
        {
            eEntity* entity = eReferenced::New<eEntity>();
            entity->flags &= ~eEntity::RAW;
            Entity::RegisterEntity(entity, false);
            return entity;
        }

        static Multiplayer::eMessage Stamped(uint32_t id, const std::vector<uint8_t>& payload, int32_t quant = 0)
        {
            Multiplayer::eMessage message(Multiplayer::kEntityCommandMessage);
            message.SetParameter(id);
            message.SetPayload(payload.data(), payload.size());
            message.SetQuant(quant);
            return message;
        }

        static std::vector<uint8_t> Inactive(uint32_t entityId, uint8_t flag)
        {
            std::vector<uint8_t> bytes;
            Entity::PutU32(bytes, entityId);
            bytes.push_back(flag);
            return bytes;
        }

        static void ExecuteInQuant()
        {
            Core::QuantControl().PushInQuant(true);
            Router().ExecuteInbound();
            Core::QuantControl().PopInQuant();
        }
    };
}

using namespace KvEntityCommandTest;


TEST_F(EntityCommandRouter, ScopesPutTheSummaryBeforeWhatItsWorkSent)
{
    {
        Entity::eEntityCommandScope scope;
        scope.Enter();
        SendId(60);
        SendId(61);
        EXPECT_TRUE(SentCommands().empty()) << "nothing reaches the root while the scope holds it";
        scope.Leave();
        SendId(3);
        scope.MoveToOuter();
    }
    EXPECT_EQ(Ids(SentCommands()), (std::vector<uint16_t>{3, 60, 61}));
    EXPECT_EQ(Ids(Router().RootScope().Collected()), (std::vector<uint16_t>{3, 60, 61}));

    SentCommands().clear();
    {
        Entity::eEntityCommandScope outer;
        outer.Enter();
        SendId(70);
        {
            Entity::eEntityCommandScope inner;
            inner.Enter();
            SendId(71);
            inner.Leave();
            SendId(72 + 1);
            inner.MoveToOuter();
        }
        outer.Leave();
        SendId(4);
        outer.MoveToOuter();
    }
    EXPECT_EQ(Ids(SentCommands()), (std::vector<uint16_t>{4, 70, 73, 71}));

    SentCommands().clear();
    {
        Entity::eEntityCommandScope dropped;
        dropped.Enter();
        SendId(80);
        dropped.Leave();
    }
    EXPECT_TRUE(SentCommands().empty()) << "a scope never moved sends nothing of its own";
}

TEST_F(EntityCommandRouter, AScopeLeftOpenWarnsAndHandsTheCurrentScopeBack)
{
    Entity::eEntityCommandScope outer;
    outer.Enter();
    {
        Entity::eEntityCommandScope forgotten;
        forgotten.Enter();
        SendId(90);
    }
    EXPECT_EQ(KvEntityTest::CountLines("Command scope did not exit properly!"), 1);
    EXPECT_EQ(&Router().CurrentScope(), &outer);
    EXPECT_EQ(outer.MessageCount(), 0u) << "what the forgotten scope held is dropped";
    outer.Leave();
    EXPECT_EQ(&Router().CurrentScope(), &Router().RootScope());
}

TEST_F(EntityCommandRouter, ScopeMisuseIsAProgrammingError)
{
    Entity::eEntityCommandScope a, b;
    a.Enter();
    b.Enter();
    EXPECT_EQ(KvTest::FatalMessage([&] { a.Leave(); }), "scope check error");
    EXPECT_EQ(KvTest::FatalMessage([&] { Router().FlushOutbound(); }), "scope check error");
    EXPECT_EQ(KvTest::FatalMessage([&] { Router().DiscardAll(); }), "scope check error");
    b.Leave();
    a.Leave();
    EXPECT_EQ(KvTest::FatalMessage([&] { Router().ExecuteInbound(); }), "must be called in quant");
}

TEST_F(EntityCommandRouter, TheMasterSendsTheHeaderAndTheServerStampsTheQuant)
{
    Entity::NetworkRole().serverProcessMaster = true;
    KvTest::eFakeGameServer server;
    server.Attach();
    SendId(37, {0x11, 0x22, 0x33});
    SendId(2);
    Router().FlushOutbound();
    Router().FlushOutbound();
    ASSERT_EQ(server.received.size(), 2u) << "a second flush sends nothing again";
    EXPECT_EQ(server.received[0], (std::vector<uint8_t>{104, 0x98, 0x02, 0xC0, 37, 0, 0, 0, 3, 0, 0, 0, 0x11, 0x22, 0x33}));
    EXPECT_EQ(server.received[1], (std::vector<uint8_t>{104, 0x98, 0x02, 0xC0, 2, 0, 0, 0, 0, 0, 0, 0}));
    const int32_t q = Core::CurrentQuant();
    std::vector<uint8_t> stamped = {104, 0x9A, 0x02, 0xC0, uint8_t(q), uint8_t(q >> 8), uint8_t(q >> 16), uint8_t(q >> 24),
                                    37,  0,    0,    0,    3,          0,          0,           0,           0x11, 0x22, 0x33};
    EXPECT_EQ(server.stamped[0], stamped);

    Multiplayer::eMessage back;
    ASSERT_TRUE(back.Parse(stamped.data(), stamped.size()));
    EXPECT_EQ(back.quant, q);
    EXPECT_EQ(back.parameter, 37u);
    EXPECT_EQ(back.payload, (std::vector<uint8_t>{0x11, 0x22, 0x33}));
}

TEST_F(EntityCommandRouter, MessageFormsFromPeersAreCheckedBeforeTheyAreRead)
{
    const std::vector<uint8_t> good = {104, 0x9A, 0x02, 0xC0, 5, 0, 0, 0, 37, 0, 0, 0, 1, 0, 0, 0, 7};
    Multiplayer::eMessage message;
    for (size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_FALSE(message.Parse(good.data(), cut)) << cut;
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    EXPECT_FALSE(message.Parse(longer.data(), longer.size())) << "trailing byte";
    std::vector<uint8_t> huge = good;
    huge[12] = 0xFF, huge[13] = 0xFF, huge[14] = 0xFF, huge[15] = 0x7F;
    EXPECT_FALSE(message.Parse(huge.data(), huge.size())) << "a length of two gigabytes";
    std::vector<uint8_t> foreign = good;
    foreign[2] = 0x03;
    ASSERT_TRUE(message.Parse(foreign.data(), foreign.size()));
    EXPECT_EQ(message.type, 0) << "another protocol's marker reads as an empty message";
}

TEST_F(EntityCommandRouter, AClientExecutesTheMastersCommandsInArrivalOrderInsideTheStep)
{
    eHeld<eEntity> a(Registered()), b(Registered());
    BeClient();
    Router().Queue(Stamped(37, Inactive(a->id, 1)), KvTest::eFakeGameServer::kMasterPeer);
    Router().Queue(Stamped(37, Inactive(40999, 1)), KvTest::eFakeGameServer::kMasterPeer);
    Router().Queue(Stamped(37, Inactive(b->id, 1)), KvTest::eFakeGameServer::kMasterPeer);
    Router().Queue(Stamped(37, Inactive(a->id, 0)), KvTest::eFakeGameServer::kMasterPeer);
    EXPECT_EQ(Router().InboundCount(), 4u);
    EXPECT_FALSE(b->HasFlag(eEntity::INACTIVE)) << "nothing acts before the step";
    ExecuteInQuant();
    EXPECT_FALSE(a->HasFlag(eEntity::INACTIVE)) << "the later command for a came last";
    EXPECT_TRUE(b->HasFlag(eEntity::INACTIVE)) << "a missing entity does not stop the commands after it";
    EXPECT_EQ(Router().InboundCount(), 0u);
    ExecuteInQuant();
    EXPECT_EQ(Router().InboundCount(), 0u) << "a step with nothing received does nothing";
}

TEST_F(EntityCommandRouter, PeersInputIsRefusedLoggedAndCountedAgainstTheSender)
{
    eHeld<eEntity> a(Registered());
    BeClient();
    const int32_t master = KvTest::eFakeGameServer::kMasterPeer;
    const int32_t other = 5;
    Multiplayer::eMessage unstamped = Stamped(37, Inactive(a->id, 1));
    unstamped.flags &= uint8_t(~Multiplayer::MSG_QUANT);

    Router().Queue(Stamped(37, Inactive(a->id, 1)), other);
    Router().Queue(unstamped, master);
    Router().Queue(Stamped(72, {}), master);
    Router().Queue(Stamped(300, {}), master);
    EXPECT_EQ(Router().InboundCount(), 0u);
    EXPECT_EQ(Router().RefusedFrom(other), 1u);
    EXPECT_EQ(Router().RefusedFrom(master), 3u);
    EXPECT_EQ(KvEntityTest::CountLines("from peer 5 refused: not sent by the master"), 1);
    EXPECT_EQ(KvEntityTest::CountLines("unknown command with code 72"), 1);

    struct Case
    {
        const char* what;
        std::vector<uint8_t> payload;
    };
    std::vector<uint8_t> trailing = Inactive(a->id, 1);
    trailing.push_back(0);
    const Case cases[] = {
        {"short", {1, 0}},
        {"trailing byte", trailing},
        {"flag out of range", Inactive(a->id, 9)},
        {"empty", {}},
    };
    Router().ResetRefusals();
    for (const Case& c : cases)
        Router().Queue(Stamped(37, c.payload), master);
    Router().Queue(Stamped(37, Inactive(a->id, 1)), master);
    ExecuteInQuant();
    EXPECT_EQ(Router().RefusedFrom(master), std::size(cases));
    EXPECT_TRUE(a->HasFlag(eEntity::INACTIVE)) << "the good command after the refused ones still runs";

    Entity::NetworkRole() = {};
    Entity::NetworkRole().serverProcessMaster = true;
    Entity::NetworkRole().masterPeer = master;
    Router().Queue(Stamped(37, Inactive(a->id, 0)), master);
    EXPECT_EQ(Router().InboundCount(), 0u) << "the master ignores its own commands coming back";
    Entity::NetworkRole() = {};
    Router().Queue(Stamped(37, Inactive(a->id, 0)), master);
    EXPECT_EQ(Router().InboundCount(), 0u) << "single player receives nothing";
}

TEST_F(EntityCommandRouter, AMissingTargetIsLoggedAndHasNoEffect)
{
    if (!Router().Knows(1))
        GTEST_SKIP() << "the drop command comes with the actors";
    BeClient();
    std::vector<uint8_t> payload;
    Entity::PutU32(payload, 123456);
    Router().Queue(Stamped(1, payload), KvTest::eFakeGameServer::kMasterPeer);
    ExecuteInQuant();
    EXPECT_EQ(KvEntityTest::CountLines("Entity::Load(): Can't find entity with ID=123456"), 1);
    EXPECT_EQ(Router().RefusedFrom(KvTest::eFakeGameServer::kMasterPeer), 0u);
}

TEST_F(EntityCommandRouter, PayloadStreamsArePooledWithAtMost128Idle)
{
    eHeld<eEntity> a(Registered());
    BeClient();
    for (int i = 0; i < 300; ++i)
        Router().Queue(Stamped(37, Inactive(a->id, uint8_t(i & 1))), KvTest::eFakeGameServer::kMasterPeer);
    EXPECT_GE(Router().LiveStreams(), 300);
    ExecuteInQuant();
    EXPECT_EQ(Router().IdleStreams(), 128);
    EXPECT_EQ(Router().LiveStreams(), 128);
}

TEST_F(EntityCommandRouter, QueuedCommandsAreTracedOnTheMpChannelFromLevelTwo)
{
    eHeld<eEntity> a(Registered());
    BeClient();
    auto* level = static_cast<int*>(Core::ConsoleVariable::Find("log_mp")->Value());
    const int keepLevel = *level, keepOn = Log::logsOn, keepStop = Log::logsStop;
    struct Case
    {
        int logsOn, logsStop, level;
        size_t lines;
    };
    const Case cases[] = {{1, 0, 2, 2}, {1, 0, 1, 0}, {0, 0, 2, 0}, {1, 1, 2, 0}};
    for (const Case& c : cases)
    {
        std::remove(Log::mp.FilePath(0).c_str());
        Log::mp.Reset();
        Log::logsOn = c.logsOn, Log::logsStop = c.logsStop, *level = c.level;
        for (int i = 0; i < 2; ++i)
            Router().Queue(Stamped(37, Inactive(a->id, 1)), KvTest::eFakeGameServer::kMasterPeer);
        Router().DiscardAll();
        Log::mp.Flush();
        std::ifstream in(Log::mp.FilePath(0));
        size_t found = 0;
        for (std::string line; std::getline(in, line);)
            found += line.find("EntityCommand::Queue ") != std::string::npos;
        EXPECT_EQ(found, c.lines) << "logs_on " << c.logsOn << " logs_stop " << c.logsStop << " log_mp " << c.level;
    }
    *level = keepLevel, Log::logsOn = keepOn, Log::logsStop = keepStop;
    std::remove(Log::mp.FilePath(0).c_str());
    Log::mp.Reset();
}

TEST_F(EntityCommandRouter, StartingOrEndingASceneDropsQueuedAndUnsentCommands)
{
    eHeld<eEntity> a(Registered());
    BeClient();
    Router().Queue(Stamped(37, Inactive(a->id, 1)), KvTest::eFakeGameServer::kMasterPeer);
    SendId(37, Inactive(a->id, 1));
    Router().DiscardAll();
    EXPECT_EQ(Router().InboundCount(), 0u);
    EXPECT_EQ(Router().RootScope().MessageCount(), 0u);
    ExecuteInQuant();
    EXPECT_FALSE(a->HasFlag(eEntity::INACTIVE));
}

TEST(EntityCommandTable, EveryIdButTheEightGapsHasAClassAndAFactory)
{
    const std::vector<Entity::eCommandClass>& classes = Entity::CommandClasses();
    EXPECT_EQ(classes.size(), 120u);
    for (uint32_t id : {10u, 11u, 35u, 72u, 94u, 100u, 106u, 109u, 0u, 129u})
    {
        EXPECT_EQ(Entity::FindCommandClass(id), nullptr) << id;
        EXPECT_FALSE(Router().Knows(id)) << id;
    }
    // The movement commands and the flares' spawn (62) live with the actors; an entity-only
    // program lacks them.
    for (const Entity::eCommandClass& entry : classes)
    {
        if ((entry.target != Entity::kActorTarget && entry.id != 62) || Router().Knows(9))
        {
            EXPECT_TRUE(Router().Knows(entry.id)) << entry.name;
        }
        if (Router().Knows(entry.id))
        {
            EXPECT_EQ(Router().Create(entry.id)->id, entry.id) << entry.name;
        }
    }
}
