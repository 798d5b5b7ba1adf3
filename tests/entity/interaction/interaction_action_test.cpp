#include "interaction_test_support.h"

#include <string>
#include <vector>

#include "entity/entity_network.h"

namespace KvInteractionTest
{
    using Interaction::eInfo;
    using Strings = std::vector<std::string>;

    class InteractionAction : public eInteractionFixture
    {
    protected:
        void TearDown() override
        {
            XRnd::SyncedGlobalRandomizer().SetSeed(0);
            XRnd::ThreadRandomizer().SetSeed(0);
            eInteractionFixture::TearDown();
        }

        Strings Raise(eGameEntity* entity, const char* effect)
        {
            eInfo(entity).Raise(eTag(effect));
            return Take();
        }
    };

    TEST_F(InteractionAction, PositionsAreDenseInReadingOrderAndRenumberedByAReload)
    {
        ASSERT_TRUE(Load(R"(
            {"generic" {on "a" {tally_seq "outer" {TALLY "inner"} {tally_seq "deep" {tally "x"}}} {tally "after"}}}
            {"tank" {on "b" {Tally "b"}}}
        )"));
        const char* order[] = {"tally_seq", "tally", "tally_seq", "tally", "tally", "tally"};
        ASSERT_EQ(Interaction::ActionCount(), 6u);
        for (uint32_t i = 0; i < 6; ++i)
        {
            Interaction::eAction* action = Interaction::ActionByIndex(i);
            ASSERT_NE(action, nullptr);
            EXPECT_EQ(action->Keyword(), order[i]) << i;
            EXPECT_EQ(Interaction::ActionIndex(action), i);
        }
        EXPECT_EQ(Interaction::ActionByIndex(6), nullptr);
        EXPECT_EQ(Interaction::ActionByIndex(0xFFFFFFFFu), nullptr);
        EXPECT_EQ(Raise(Make("x"), "a"), (Strings{"outer{", "inner@0", "deep{", "x@0", "after@0"}));

        ASSERT_TRUE(Load(R"({"generic" {on "b" {tally "only"}}})"));
        ASSERT_EQ(Interaction::ActionCount(), 1u);
        EXPECT_EQ(Interaction::ActionByIndex(0)->Keyword(), "tally");
    }

    TEST_F(InteractionAction, UnknownKeywordsAreNamed)
    {
        EXPECT_FALSE(Load(R"({"generic" {on "a" {tally "x"} {Explode}}})"));
        EXPECT_NE(Interaction::LastLoadError().find("unknown action 'explode'"), std::string::npos) << Interaction::LastLoadError();
        EXPECT_EQ(Interaction::FindCondition("tally"), nullptr);
    }

    TEST_F(InteractionAction, TheRunGateDecidesWhereActionsRun)
    {
        ASSERT_TRUE(Load(R"({"generic" {on "plain" {tally "p"}} {on "synced" {tally_synced "s"}} {on "master" {tally_master "m"}}})"));
        enum eRole
        {
            ALONE,
            MASTER,
            CLIENT
        };
        struct eCase
        {
            bool running;
            eRole role;
            bool local;
            const char* effect;
            bool runs;
            size_t commands;
        };
        const eCase cases[] = {
            // Single player: everything runs, nothing is sent.
            {true, ALONE, false, "plain", true, 0},
            {true, ALONE, false, "synced", true, 0},
            {true, ALONE, false, "master", true, 0},
            // The master runs everything and sends synced runs.
            {true, MASTER, false, "plain", true, 0},
            {true, MASTER, false, "synced", true, 1},
            {true, MASTER, false, "master", true, 0},
            // A client waits for the master's runs.
            {true, CLIENT, false, "plain", true, 0},
            {true, CLIENT, false, "synced", false, 0},
            {true, CLIENT, false, "master", false, 0},
            // A local entity's actions run where they are raised.
            {true, CLIENT, true, "synced", true, 0},
            {true, MASTER, true, "synced", true, 0},
            // No running scene: everything runs everywhere.
            {false, CLIENT, false, "synced", true, 0},
            {false, MASTER, false, "synced", true, 0},
        };
        for (const eCase& c : cases)
        {
            Scene::SetSceneStage(c.running ? Scene::Running : Scene::Loading);
            Entity::NetworkRole() = {};
            Entity::NetworkRole().serverProcessMaster = c.role == MASTER;
            Entity::NetworkRole().serverProcessClient = c.role == CLIENT;
            KvEntityTest::SentCommands().clear();
            eGameEntity* entity = Make("x");
            entity->SetFlag(eEntity::LOCAL, c.local);
            const Strings ran = Raise(entity, c.effect);
            EXPECT_EQ(ran.size(), c.runs ? 1u : 0u) << c.effect << " role " << c.role;
            ASSERT_EQ(KvEntityTest::SentCommands().size(), c.commands) << c.effect << " role " << c.role;
            if (c.commands)
            {
                EXPECT_EQ(KvEntityTest::SentCommands()[0].id, Interaction::eIASyncCommand::kId);
            }
        }
    }

    TEST_F(InteractionAction, AClientReplaysASyncedRunFromTheMastersState)
    {
        ASSERT_TRUE(Load(R"({"generic" {on "synced" {tally_synced "s"}}})"));
        Scene::SetSceneStage(Scene::Running);
        Entity::NetworkRole().serverProcessMaster = true;
        XRnd::SyncedGlobalRandomizer().SetSeed(0x1234567u);
        eGameEntity* entity = Make("x");
        Entity::RegisterEntity(entity, false);
        ASSERT_EQ(Entity::FindRegisteredEntity(entity->id), entity);
        const Strings master = Raise(entity, "synced");
        ASSERT_EQ(KvEntityTest::SentCommands().size(), 1u);
        const Entity::eCommand command = KvEntityTest::SentCommands()[0];

        // The client: its own generators keep their states and counts whatever Do draws.
        Entity::NetworkRole() = {};
        Entity::NetworkRole().serverProcessClient = true;
        XRnd::SyncedGlobalRandomizer().SetSeed(99);
        XRnd::ThreadRandomizer().SetSeed(7);
        const uint32_t syncedCount = XRnd::SyncedGlobalRandomizer().Count();
        const uint32_t ownCount = XRnd::ThreadRandomizer().Count();
        Entity::eGeneratorScope step(XRnd::SyncedGlobalRandomizer());
        EXPECT_TRUE(Entity::ExecuteReceivedCommand(command, true));
        EXPECT_EQ(Take(), master);
        EXPECT_EQ(XRnd::SyncedGlobalRandomizer().Seed(), 99u);
        EXPECT_EQ(XRnd::SyncedGlobalRandomizer().Count(), syncedCount);
        EXPECT_EQ(XRnd::ThreadRandomizer().Seed(), 7u);
        EXPECT_EQ(XRnd::ThreadRandomizer().Count(), ownCount);
        EXPECT_EQ(&XRnd::CurrentRandomizer(), &XRnd::SyncedGlobalRandomizer());
        Entity::UnregisterEntity(entity);
    }

    TEST_F(InteractionAction, BrokenOrForeignSyncCommandsAreRefused)
    {
        ASSERT_TRUE(Load(R"({"generic" {on "synced" {tally_synced "s"}}})"));
        Scene::SetSceneStage(Scene::Running);
        Entity::NetworkRole().serverProcessMaster = true;
        eGameEntity* entity = Make("x");
        Entity::RegisterEntity(entity, false);
        ASSERT_EQ(Entity::FindRegisteredEntity(entity->id), entity);
        eInfo info(entity);
        info.SetName(eTag("who"));
        info.SetPosition({1, 2, 3});
        const Entity::eCommand good = Interaction::eIASyncCommand::Encode(*Interaction::ActionByIndex(0), info);
        Entity::NetworkRole() = {};
        Entity::NetworkRole().serverProcessClient = true;

        // From another peer than the master.
        EXPECT_FALSE(Entity::ExecuteReceivedCommand(good, false));
        // Every shorter payload, and one byte too many. Eight bytes read as a position and a state
        // with an empty record, which is well formed and runs nothing.
        for (size_t n = 0; n < good.payload.size(); ++n)
        {
            Entity::eCommand cut = good;
            cut.payload.resize(n);
            EXPECT_EQ(Entity::ExecuteReceivedCommand(cut, true), n == 8) << n;
        }
        Entity::eCommand longer = good;
        longer.payload.push_back(0);
        EXPECT_FALSE(Entity::ExecuteReceivedCommand(longer, true));
        // A position that names no action.
        Entity::eCommand nowhere = good;
        nowhere.payload[0] = 1;
        EXPECT_FALSE(Entity::ExecuteReceivedCommand(nowhere, true));
        // A non-finite position in the record.
        Entity::eCommand nan = good;
        const size_t x = 4 + 4;   // position, flags word, then the position vector (no data bit)
        nan.payload[x + 0] = 0x00;
        nan.payload[x + 1] = 0x00;
        nan.payload[x + 2] = 0xC0;
        nan.payload[x + 3] = 0x7F;
        EXPECT_FALSE(Entity::ExecuteReceivedCommand(nan, true));
        EXPECT_TRUE(Take().empty());
        EXPECT_GE(KvEntityTest::CountLines("refused"), 1);

        EXPECT_TRUE(Entity::ExecuteReceivedCommand(good, true));
        EXPECT_EQ(Take().size(), 1u);
        Entity::UnregisterEntity(entity);
    }
}
