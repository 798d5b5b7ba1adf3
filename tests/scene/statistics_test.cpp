#include "core/debug_print.h"
#include "base/quant_control.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "io/stream.h"
#include "scene/registered_entity.h"
#include "scene/registrator.h"
#include "scene/scene_events.h"
#include "scene/scene_players.h"
#include "scene/scene_services.h"
#include "scene/scene_test_support.h"
#include "scene/statistics.h"
#include "scene/unit_ref.h"

#include "support/stuff_lookup.h"
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace KvStatisticsTest
{
    using Scene::eRegisteredEntity;
    using Scene::StatsEvent;
    namespace Stats = Scene::Stats;

    class eMoraleUnit : public eRegisteredEntity
    {
    public:
        void ChangeMorale(float amount) override { morale += amount; }
        void CapMoraleByHealth() override { ++caps; }
        void ReportHostileDamage(const Scene::eUnitRef& attacker) override { hostile.push_back(attacker.number); }
        bool HasDefinitionTag(const eTag& tag) const override { return tags.Contains(tag); }
        bool BreedFacts(std::string& icon, std::string& nationality) const override
        {
            icon = breedIcon;
            nationality = breedNation;
            return !breedIcon.empty();
        }
        float morale = 0;
        int caps = 0;
        std::vector<uint16_t> hostile;
        eTags tags;
        std::string breedIcon, breedNation;
    };

    class Statistics : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            Scene::InitScenePlayers();
            Stats::SetSceneCollector(&collector);
            collector.Init();
        }
        void TearDown() override
        {
            Scene::Queries().serverMaster = nullptr;
            Scene::Queries().serverClient = nullptr;
            Scene::Queries().sendStatsDestroy = nullptr;
            Scene::Queries().cooperativeGame = nullptr;
            Stats::SetSceneCollector(nullptr);
            Stats::SetNeighbourQuery(nullptr);
            Scene::CurrentAttack().Reset();
            Scene::InitScenePlayers();
        }

        static void Unit(eMoraleUnit& unit, uint8_t player, bool vehicle)
        {
            unit.isActor = true;
            unit.player = unit.maskPlayer = player;
            unit.isVehicle = vehicle;
            unit.isHuman = !vehicle;
        }

        void Kill(eMoraleUnit& victim, eMoraleUnit* killer, int damageKind)
        {
            Scene::eAttackRef attack;
            attack.Set(killer);
            attack.damageKind = damageKind;
            StatsEvent event = StatsEvent::Destroy(&victim, attack);
            StatsEvent::Post(event);
        }

        Stats::eCollector collector;
    };

    TEST_F(Statistics, CasualtiesCountByRelationAndDamageKind)
    {
        Scene::Diplomacy().SetRelation(0, 1, 2);
        Scene::Diplomacy().SetRelation(0, 3, 0);
        eMoraleUnit a1, a2, b, c, d, tank;
        Unit(a1, 0, false);
        Unit(a2, 0, false);
        Unit(b, 1, false);
        Unit(c, 2, false);
        Unit(d, 3, false);
        Unit(tank, 2, true);

        Kill(a2, &a1, Scene::kDamageBullet);   // own unit
        Kill(b, &a1, Scene::kDamageBullet);    // ally
        Kill(d, &a1, Scene::kDamageBullet);    // neutral
        Kill(c, &a1, Scene::kDamageBlast);     // enemy infantry, grenade
        Kill(tank, &a1, Scene::kDamageFire);   // enemy tank, fire
        Kill(c, &a1, 9);                       // unknown kind: enemy without a kind counter

        const Stats::eCasualtyProcessor* p0 = collector.CasualtyOf(0);
        ASSERT_NE(p0, nullptr);
        EXPECT_EQ(p0->men[Stats::kOwn], 1);
        EXPECT_EQ(p0->men[Stats::kLost], 1);
        EXPECT_EQ(p0->men[Stats::kAlly], 1);
        EXPECT_EQ(p0->men[Stats::kEnemy], 2);
        EXPECT_EQ(p0->men[Stats::kBlast], 1);
        EXPECT_EQ(p0->men[Stats::kShot], 0);
        EXPECT_EQ(p0->vehicles[Stats::kEnemy], 1);
        EXPECT_EQ(p0->vehicles[Stats::kBurn], 1);
        EXPECT_EQ(collector.CasualtyOf(1)->men[Stats::kLost], 1);
        EXPECT_EQ(collector.CasualtyOf(3)->men[Stats::kLost], 1);
        EXPECT_EQ(collector.CasualtyOf(2)->men[Stats::kLost], 2);
        EXPECT_EQ(p0->Describe(), "0$  enemy 2 ally 1 own 1 lost 1 blast 1 #  enemy 1 burn 1");

        // Without a killer the victim's player still counts its loss.
        Kill(c, nullptr, Scene::kDamageBullet);
        EXPECT_EQ(collector.CasualtyOf(2)->men[Stats::kLost], 3);

        Scene::SetPlayerCount(3);
        EXPECT_EQ(collector.CasualtyOf(0)->men[Stats::kOwn], 0) << "a new player count starts every counter again";
        EXPECT_EQ(collector.CasualtyOf(3), nullptr);
    }

    TEST_F(Statistics, ProcessorsAreReflectedInDispatchOrder)
    {
        Scene::SetPlayerCount(3);
        ASSERT_EQ(collector.Processors().size(), 10u) << "three per player, then the morale processor";
        EXPECT_EQ(collector.Processors()[6], collector.CasualtyOf(2));
        collector.CasualtyOf(2)->vehicles[Stats::kCrush] = 4;

        IO::eMemoryStream out;
        {
            eSDLWriter writer(out);
            collector.Write(writer);
            writer.Close();
        }
        const std::string text = out.Content();
        const size_t group = text.find("processor_6");
        ASSERT_NE(group, std::string::npos) << text;
        EXPECT_NE(text.find("crush", group), std::string::npos);
        EXPECT_EQ(text.find("enemy"), std::string::npos) << "zero counters are not written";

        collector.CasualtyOf(2)->vehicles[Stats::kCrush] = 0;
        eSDLReader reader;
        reader.OpenText("{processor_6 {vehicle {crush 4} {enemy 2}}}");
        collector.Read(reader);
        EXPECT_EQ(collector.CasualtyOf(2)->vehicles[Stats::kCrush], 4);
        EXPECT_EQ(collector.CasualtyOf(2)->vehicles[Stats::kEnemy], 2);
    }

    TEST_F(Statistics, PurchasesOnePerSecondWithRunningTotals)
    {
        Scene::eBoughtUnit rifle{"rifle", "Rifles", 100}, gun{"gun", "Gun", 250}, tank{"tank", "Tank", 400};
        Core::QuantControl().SetCounter(5000);
        StatsEvent first = StatsEvent::Bought(1, &rifle, eTag(""));
        StatsEvent::Post(first);
        StatsEvent same = StatsEvent::Bought(1, &gun, eTag("default"));
        StatsEvent::Post(same);
        Core::QuantControl().SetCounter(7000);
        StatsEvent special = StatsEvent::Bought(1, &tank, eTag("special"));
        StatsEvent::Post(special);
        StatsEvent other = StatsEvent::Bought(2, &gun, eTag(""));
        StatsEvent::Post(other);
        Core::QuantControl().SetCounter(0);

        const auto& entries = collector.SpawnOf(1)->entries;
        ASSERT_EQ(entries.size(), 2u) << "the second purchase of one second adds nothing";
        EXPECT_EQ(entries[0].unitName, "tank");
        EXPECT_EQ(entries[0].time, 7);
        EXPECT_EQ(entries[0].specialTotal, 400);
        EXPECT_EQ(entries[0].regularTotal, 100);
        EXPECT_EQ(entries[1].budgetKind, "default");
        EXPECT_EQ(collector.SpawnOf(2)->entries.size(), 1u);
    }

    TEST_F(Statistics, UnitsListKeepsOneEntryPerUnitByScore)
    {
        eMoraleUnit u1, u2, u3;
        Unit(u1, 0, false);
        Unit(u2, 0, false);
        Unit(u3, 0, true);
        u1.actorId = 1;
        u2.actorId = 2;
        u3.actorId = 3;
        u1.score = 5;
        u2.score = 5;
        u3.score = 1;
        Stats::eUnitsProcessor& units = *collector.UnitsOf(0);
        units.RecordUnit(Scene::kStatsUnitSpawned, &u1, nullptr, 0);
        units.RecordUnit(Scene::kStatsUnitSpawned, &u3, nullptr, 0);
        units.RecordUnit(Scene::kStatsUnitSpawned, &u2, nullptr, 0);
        ASSERT_EQ(units.entries.size(), 3u);
        EXPECT_EQ(units.entries[0].number, 1);
        EXPECT_EQ(units.entries[1].number, 2) << "equal scores in recording order";
        u3.score = 9;
        units.RecordUnit(Scene::kStatsUnitSpawned, &u3, nullptr, 0);
        ASSERT_EQ(units.entries.size(), 3u);
        EXPECT_EQ(units.entries[0].number, 3) << "a recorded unit moves to its new place";

        eMoraleUnit enemy;
        Unit(enemy, 1, true);
        Kill(enemy, &u1, Scene::kDamageBullet);
        EXPECT_EQ(u1.tankKills, 1) << "the killer counts its kill";
    }

    TEST_F(Statistics, MoraleFollowsLossesAndWounds)
    {
        eMoraleUnit victim, attacker, nearFriend, farFriend, outside;
        Unit(victim, 0, false);
        Unit(attacker, 1, false);
        Unit(nearFriend, 0, false);
        Unit(farFriend, 0, false);
        Unit(outside, 0, false);
        nearFriend.position = {200, 0, 0};
        farFriend.position = {300, 0, 0};
        outside.position = {500, 0, 0};
        static std::vector<eRegisteredEntity*> around;
        around = {&nearFriend, &farFriend, &outside};
        Stats::SetNeighbourQuery([](eRegisteredEntity* unit) {
            return unit->player == 0 ? around : std::vector<eRegisteredEntity*>{};
        });

        Scene::eAttackRef attack;
        attack.Set(&attacker);
        attack.damageKind = Scene::kDamageBullet;
        StatsEvent wound = StatsEvent::HealthChange(&victim, -0.25f, attack);
        StatsEvent::Post(wound);
        EXPECT_FLOAT_EQ(victim.morale, -5);
        EXPECT_FLOAT_EQ(attacker.morale, 5);

        Kill(victim, &attacker, Scene::kDamageBullet);
        // weights 0.5 and 0.25 share -60: twice the share for the nearer friend.
        EXPECT_FLOAT_EQ(nearFriend.morale, -40);
        EXPECT_FLOAT_EQ(farFriend.morale, -20);
        EXPECT_FLOAT_EQ(outside.morale, 0);
        EXPECT_FLOAT_EQ(attacker.morale, 15);
    }

    TEST_F(Statistics, UnitsAreListedAndScoredFromTheirInputs)
    {
        eMoraleUnit rifleman, tank, gun, crate, victim;
        Unit(rifleman, 0, false);
        Unit(tank, 0, true);
        Unit(gun, 0, false);
        gun.isHuman = false;
        Unit(victim, 1, false);
        rifleman.actorId = 1;
        tank.actorId = 2;
        gun.actorId = 3;
        crate.actorId = 4;
        rifleman.breedIcon = "/interface/icons/breeds/ranger.png";
        rifleman.breedNation = "north";
        tank.name = eTag("t34");
        gun.name = eTag("zis3");
        gun.tags = eTags("cannon", ' ');
        EXPECT_EQ(Stats::UnitStatsName(&rifleman), "ranger(north)");
        EXPECT_EQ(Stats::UnitStatsName(&tank), "t34");
        EXPECT_EQ(Stats::UnitStatsName(&gun), "zis3");
        EXPECT_EQ(Stats::UnitStatsName(&crate), "stub");
        eMoraleUnit recruit;
        Unit(recruit, 0, false);
        EXPECT_EQ(Stats::UnitStatsName(&recruit), "stub") << "a human without a breed";

        Stats::eUnitsProcessor& units = *collector.UnitsOf(0);
        units.RecordUnit(Scene::kStatsDestroy, &rifleman, &victim, 120);
        EXPECT_FLOAT_EQ(rifleman.score, 120) << "a destroy with a victim scores its points";
        units.RecordUnit(Scene::kStatsDestroy, &rifleman, nullptr, 50);
        units.RecordUnit(Scene::kStatsUnitSpawned, &rifleman, &victim, 50);
        EXPECT_FLOAT_EQ(rifleman.score, 120) << "no victim, or not a destroy: no points";
        Scene::Queries().cooperativeGame = [] { return true; };
        units.RecordUnit(Scene::kStatsDestroy, &rifleman, &victim, 70);
        EXPECT_FLOAT_EQ(rifleman.score, 120) << "cooperative games give no points";
        ASSERT_EQ(units.entries.size(), 1u);
        EXPECT_EQ(units.entries[0].statsName, "ranger(north)");
        EXPECT_FLOAT_EQ(units.entries[0].score, 120);

        // An enemy's damage is reported to the damaged unit; an ally's or one's own is not.
        Scene::Diplomacy().SetRelation(0, 2, 2);
        eMoraleUnit enemy, ally;
        Unit(enemy, 1, false);
        Unit(ally, 2, false);
        enemy.actorId = 31;
        ally.actorId = 32;
        for (eMoraleUnit* attacker : {&enemy, &ally, &tank})
        {
            StatsEvent damage(Scene::kStatsDamage);
            damage.subject = &rifleman;
            damage.attacker.Set(attacker);
            StatsEvent::Post(damage);
        }
        EXPECT_EQ(rifleman.hostile, std::vector<uint16_t>{31});
    }

    TEST_F(Statistics, ClientsCountDestroysOnlyFromTheMastersCommand)
    {
        eMoraleUnit victim, killer;
        Unit(victim, 1, false);
        Unit(killer, 0, false);
        static std::vector<StatsEvent> sent;
        sent.clear();
        Scene::Queries().sendStatsDestroy = [](const StatsEvent& event) { sent.push_back(event); };

        // Master: every destroy is sent and counted here too.
        Scene::Queries().serverMaster = [] { return true; };
        Kill(victim, &killer, Scene::kDamageBullet);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].subject, &victim);
        EXPECT_EQ(sent[0].killer.Unit(), &killer);
        EXPECT_EQ(collector.CasualtyOf(0)->men[Stats::kEnemy], 1);
        StatsEvent wound = StatsEvent::HealthChange(&victim, -0.25f, Scene::eAttackRef());
        StatsEvent::Post(wound);
        EXPECT_FLOAT_EQ(victim.morale, -5);
        EXPECT_EQ(victim.caps, 1) << "a wound caps morale by health";
        EXPECT_EQ(sent.size(), 1u) << "only destroys are sent";

        // Client: a local destroy waits for the command; the command counts it once.
        Scene::Queries().serverMaster = nullptr;
        Scene::Queries().serverClient = [] { return true; };
        Kill(victim, &killer, Scene::kDamageBullet);
        EXPECT_EQ(collector.CasualtyOf(0)->men[Stats::kEnemy], 1);
        EXPECT_EQ(killer.infantryKills, 1);
        StatsEvent command = sent[0];
        StatsEvent::Post(command, true);
        EXPECT_EQ(collector.CasualtyOf(0)->men[Stats::kEnemy], 2);
        EXPECT_EQ(collector.CasualtyOf(1)->men[Stats::kLost], 2);
        EXPECT_EQ(killer.infantryKills, 2);
        EXPECT_EQ(sent.size(), 1u) << "a client sends nothing";
        StatsEvent clientWound = StatsEvent::HealthChange(&victim, -0.25f, Scene::eAttackRef());
        StatsEvent::Post(clientWound);
        EXPECT_FLOAT_EQ(victim.morale, -5) << "morale is the master's";
        EXPECT_EQ(victim.caps, 1);
    }

    TEST_F(Statistics, AttacksAreKeptUnderKeys)
    {
        eMoraleUnit shooter;
        Unit(shooter, 2, false);
        Scene::eAttackRef attack;
        attack.Set(&shooter);
        attack.damageKind = Scene::kDamageBlast;
        collector.SaveAttack(77, attack);
        Scene::eAttackRef out;
        EXPECT_FALSE(collector.LoadAttack(78, out));
        EXPECT_FALSE(out.HasKind());
        ASSERT_TRUE(collector.LoadAttack(77, out));
        EXPECT_EQ(out.player, 2);
        EXPECT_EQ(out.Unit(), &shooter);
        EXPECT_EQ(out.damageKind, Scene::kDamageBlast);
    }

    TEST(UnitRefs, FactsOutliveTheUnit)
    {
        Scene::eUnitRef cleared;
        EXPECT_EQ(cleared.ToString(), "?");

        Scene::eUnitRef ref;
        {
            eRegisteredEntity unit;
            unit.player = 3;
            unit.actorId = 57;
            unit.name = eTag("rifleman");
            unit.displayName = "Rifleman";
            ref.Set(&unit);
            EXPECT_EQ(ref.Unit(), &unit);
            Scene::eUnitRef copy = ref;
            EXPECT_EQ(copy.Unit(), &unit);
        }
        EXPECT_EQ(ref.Unit(), nullptr) << "the link goes with the unit";
        EXPECT_EQ(ref.ToString(), "rifleman 57 3");
        EXPECT_EQ(ref.displayName, "Rifleman");
    }

    TEST(UnitRefs, AttackTextAndStreamForms)
    {
        Scene::eAttackRef attack;
        attack.player = 1;
        attack.number = 12;
        attack.name = eTag("gunner");
        attack.damageKind = Scene::kDamageBullet;
        KvTest::InstallTestStuffLookup();
        attack.ammunition = Scene::eStuffs::GetByTags("ammo rifle");

        IO::eMemoryStream out;
        {
            eSDLWriter writer(out);
            attack.WriteText(writer);
            writer.Close();
        }
        Scene::eAttackRef text;
        {
            eSDLReader reader;
            reader.OpenText(out.Content());
            text.ReadText(reader);
        }
        EXPECT_EQ(text.number, 12);
        EXPECT_EQ(text.damageKind, 1);
        EXPECT_EQ(text.weapon, attack.ammunition) << "one optional string reads back as the weapon";
        EXPECT_EQ(text.ammunition, nullptr);

        IO::eMemoryStream bytes;
        attack.WriteStream(bytes);
        IO::eBufferStream in(bytes.BufferStart(), uint64_t(bytes.Length()));
        Scene::eAttackRef stream;
        stream.ReadStream(in);
        EXPECT_EQ(stream.weapon, nullptr) << "the presence bits keep the two apart";
        EXPECT_EQ(stream.ammunition, attack.ammunition);
        EXPECT_EQ(stream.name.ToString(), "gunner");
        EXPECT_EQ(stream.player, 1);
        EXPECT_STREQ(Scene::DamageKindName(stream.damageKind), "bullet");
        EXPECT_STREQ(Scene::DamageKindName(8), "??");
    }

    TEST(UnitRefs, SavesAndPeersFindOnlyKnownItems)
    {
        Scene::eStuff ghost;
        ghost.tags = eTags("ghost launcher", ' ');
        Scene::eAttackRef attack;
        attack.player = 1;
        attack.weapon = &ghost;
        KvTest::InstallTestStuffLookup();
        attack.ammunition = Scene::eStuffs::GetByTags("ammo rifle");

        IO::eMemoryStream out;
        {
            eSDLWriter writer(out);
            attack.WriteText(writer);
            writer.Close();
        }
        IO::eMemoryStream bytes;
        attack.WriteStream(bytes);
        for (int form = 0; form < 2; ++form)
        {
            SCOPED_TRACE(form);
            Debug::eOutputCapture capture;
            Scene::eAttackRef read;
            if (form == 0)
            {
                eSDLReader reader;
                reader.OpenText(out.Content());
                read.ReadText(reader);
            }
            else
            {
                IO::eBufferStream in(bytes.BufferStart(), uint64_t(bytes.Length()));
                read.ReadStream(in);
            }
            EXPECT_EQ(read.weapon, nullptr);
            EXPECT_EQ(read.ammunition, attack.ammunition) << "known items are still found";
            EXPECT_NE(capture.Text().find("unknown item \"ghost launcher\""), std::string::npos) << capture.Text();
        }
        Debug::eOutputCapture capture;
        EXPECT_EQ(Scene::eStuffs::FindByTags("ghost launcher", "test"), nullptr) << "reading added nothing";
        EXPECT_EQ(Scene::eStuffs::FindByTags("", "test"), nullptr);
    }

    TEST(UnitRefs, TextFormFollowsRemappedActorIds)
    {
        Events::Scene::cmSceneCreate created;
        SendEvent(created);
        eRegisteredEntity* first = eReferenced::New<eRegisteredEntity>();
        eRegisteredEntity* second = eReferenced::New<eRegisteredEntity>();
        first->isActor = second->isActor = true;
        first->actorId = second->actorId = 5;
        Scene::RegisterEntity(first, true);
        Scene::RegisterEntity(second, true);
        ASSERT_EQ(second->actorId, 1);
        Scene::eUnitRef ref;
        eSDLReader reader;
        reader.OpenText("5 0 \"x\"");
        ref.ReadText(reader);
        EXPECT_EQ(ref.number, 1);
        Scene::RegisterEntity(first, false);
        Scene::RegisterEntity(second, false);
        first->Release();
        second->Release();
        Events::Scene::cmSceneDestroy destroyed;
        SendEvent(destroyed);
    }

    class eBurningUnit : public eRegisteredEntity
    {
    public:
        const Scene::eUnitRef* BurningAttacker() const override { return burner.HasPlayer() ? &burner : nullptr; }
        Scene::eUnitRef burner;
    };

    TEST(UnitRefs, AttacksAreBlamedOnTheCurrentAttackTheFireOrTheLastAttack)
    {
        eRegisteredEntity arsonist, rifleman;
        arsonist.player = 4;
        arsonist.actorId = 40;
        rifleman.player = 5;
        rifleman.actorId = 50;
        eBurningUnit victim;
        victim.burner.Set(&arsonist);

        Scene::CurrentAttack().Reset();
        Scene::eAttackRef fire = Scene::eAttackRef::FromCurrent(&victim);
        EXPECT_EQ(fire.number, 40);
        EXPECT_EQ(fire.damageKind, Scene::kDamageFire);

        victim.lastAttack.Set(&rifleman);
        victim.lastAttack.damageKind = Scene::kDamageBullet;
        Scene::eAttackRef shot = Scene::eAttackRef::FromCurrent(&victim);
        EXPECT_EQ(shot.number, 50) << "the unit's own last attack overrides the fire";
        EXPECT_EQ(shot.damageKind, Scene::kDamageBullet);

        Scene::CurrentAttack().Set(&arsonist);
        Scene::CurrentAttack().damageKind = Scene::kDamageBlast;
        EXPECT_EQ(Scene::eAttackRef::FromCurrent(&victim).damageKind, Scene::kDamageBlast) << "the damage command's attack comes first";
        Scene::CurrentAttack().Reset();
    }

    TEST_F(Statistics, AKillWithoutAnAttackerGoesToTheVictimsLastAttacker)
    {
        eMoraleUnit victim, shooter;
        Unit(victim, 2, false);
        Unit(shooter, 0, false);
        victim.lastAttack.Set(&shooter);
        victim.lastAttack.damageKind = Scene::kDamageBullet;
        Kill(victim, nullptr, Scene::kDamageFire);
        EXPECT_EQ(collector.CasualtyOf(0)->men[Stats::kEnemy], 1);
        EXPECT_EQ(collector.CasualtyOf(0)->men[Stats::kBurn], 1) << "the kind stays the event's";
        EXPECT_EQ(collector.CasualtyOf(2)->men[Stats::kLost], 1);
    }

    class eGrenade : public eRegisteredEntity
    {
    public:
        const Scene::eUnitRef* StuffOwner() const override { return owner.HasPlayer() ? &owner : nullptr; }
        Scene::eUnitRef owner;
    };

    TEST(UnitRefs, AnItemStandsForItsOwner)
    {
        eRegisteredEntity thrower;
        thrower.player = 2;
        thrower.actorId = 21;
        eGrenade grenade;
        grenade.player = 9;
        grenade.owner.Set(&thrower);
        Scene::eUnitRef ref;
        ref.SetFromItem(&grenade);
        EXPECT_EQ(ref.number, 21);
        EXPECT_EQ(ref.Unit(), &thrower);
        eGrenade dud;
        dud.player = 4;
        ref.SetFromItem(&dud);
        EXPECT_EQ(ref.player, 4) << "without an owner the item is its own reference";
        dud.isGameEntity = false;
        ref.SetFromItem(&dud);
        EXPECT_FALSE(ref.HasPlayer());
    }

    TEST(UnitRefs, UnitsEntriesTravelAsBytes)
    {
        Stats::UnitsEntry entry;
        entry.number = 300;
        entry.playerId = 7;
        entry.typeName = "tank/t34";
        entry.statsName = "t34";
        entry.infantryKills = 5;
        entry.tankKills = 2;
        entry.score = 12.5f;
        entry.cost = 300;
        entry.count = 3;
        IO::eMemoryStream out;
        entry.WriteStream(out);
        EXPECT_EQ(out.Length(), int64_t(1 + 8 + 4 + 1 + 3 + 2 + 5 * 4));
        IO::eBufferStream in(out.BufferStart(), uint64_t(out.Length()));
        Stats::UnitsEntry back;
        back.ReadStream(in);
        EXPECT_FALSE(in.Failed());
        EXPECT_EQ(back.number, 300);
        EXPECT_EQ(back.typeName, "tank/t34");
        EXPECT_EQ(back.statsName, "t34");
        EXPECT_EQ(back.tankKills, 2);
        EXPECT_FLOAT_EQ(back.score, 12.5f);
        EXPECT_EQ(back.count, 3);

        IO::eBufferStream shortIn(out.BufferStart(), 10);
        Stats::UnitsEntry cut;
        cut.ReadStream(shortIn);
        EXPECT_TRUE(shortIn.Failed()) << "a short record fails as the stream does";
    }
}
