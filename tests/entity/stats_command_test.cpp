// The destroy statistics of a networked game: the master sends each destroy as an entity command,
// a client counts destroys only from that command.

#include "entity/entity.h"
#include "entity/entity_network.h"
#include "entity_test_support.h"
#include "scene/scene_players.h"
#include "scene/scene_services.h"
#include "scene/statistics.h"

namespace
{
    using KvEntityTest::eHeld;
    using KvEntityTest::SentCommands;
    namespace Stats = Scene::Stats;

    class NetworkStatistics : public KvEntityTest::eEntityFixture
    {
    protected:
        void SetUp() override
        {
            eEntityFixture::SetUp();
            Entity::InstallStatisticsHooks();
            Scene::InitScenePlayers();
            Stats::SetSceneCollector(&collector);
            collector.Init();
        }
        void TearDown() override
        {
            Stats::SetSceneCollector(nullptr);
            Scene::Queries().serverMaster = nullptr;
            Scene::Queries().serverClient = nullptr;
            Scene::Queries().sendStatsDestroy = nullptr;
            Scene::InitScenePlayers();
            eEntityFixture::TearDown();
        }

        static eEntity* Unit(uint8_t player)
        {
            eEntity* unit = eReferenced::New<eEntity>();
            unit->flags &= ~eEntity::RAW;
            unit->isActor = unit->isHuman = true;
            unit->player = unit->maskPlayer = player;
            Entity::RegisterEntity(unit, false);
            return unit;
        }

        static void Kill(eEntity* victim, eEntity* killer)
        {
            Scene::eAttackRef attack;
            attack.Set(killer);
            attack.damageKind = Scene::kDamageBlast;
            Scene::StatsEvent event = Scene::StatsEvent::Destroy(victim, attack);
            Scene::StatsEvent::Post(event);
        }

        Stats::eCollector collector;
    };

TEST_F(NetworkStatistics, MasterSendsEachDestroyAndAClientCountsItWhenTheCommandArrives)
{
    eHeld<eEntity> victim(Unit(1)), killer(Unit(0));

    Entity::NetworkRole().serverProcessMaster = true;
    Kill(victim.get(), killer.get());
    ASSERT_EQ(SentCommands().size(), 1u);
    const Entity::eCommand command = SentCommands()[0];
    EXPECT_EQ(command.id, 124);
    EXPECT_EQ(collector.CasualtyOf(0)->men[Stats::kEnemy], 1) << "the master counts its own destroys";

    Entity::NetworkRole() = {};
    Entity::NetworkRole().serverProcessClient = true;
    collector.Init();
    SentCommands().clear();
    Kill(victim.get(), killer.get());
    EXPECT_EQ(collector.CasualtyOf(0)->men[Stats::kEnemy], 0) << "a client waits for the master";
    EXPECT_TRUE(SentCommands().empty());

    EXPECT_FALSE(Entity::ExecuteReceivedCommand(command, false)) << "only the master's command counts";
    for (size_t cut = 0; cut < command.payload.size(); ++cut)
    {
        Entity::eCommand truncated = command;
        truncated.payload.resize(cut);
        EXPECT_FALSE(Entity::ExecuteReceivedCommand(truncated, true)) << cut;
    }
    Entity::eCommand longer = command;
    longer.payload.push_back(0);
    EXPECT_FALSE(Entity::ExecuteReceivedCommand(longer, true));
    EXPECT_EQ(collector.CasualtyOf(1)->men[Stats::kLost], 0) << "refused commands count nothing";

    ASSERT_TRUE(Entity::ExecuteReceivedCommand(command, true));
    const Stats::eCasualtyProcessor& own = *collector.CasualtyOf(0);
    EXPECT_EQ(own.men[Stats::kEnemy], 1);
    EXPECT_EQ(own.men[Stats::kBlast], 1) << "the damage kind travels with the command";
    EXPECT_EQ(collector.CasualtyOf(1)->men[Stats::kLost], 1);

    Entity::UnregisterEntity(victim.get());
    Entity::UnregisterEntity(killer.get());
}
}
