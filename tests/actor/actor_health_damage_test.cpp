#include "actor_test_support.h"

#include <cmath>
#include <limits>

#include "actor/damage/health_damage.h"
#include "io/stream.h"
#include "scene/damage_amount.h"
#include "scene/scene_players.h"
#include "support/fatal_trap.h"

namespace KvActorHealthDamageTest
{
    using namespace KvActorTest;
    using Interaction::eHealthDamage;

    // A damage whose raw value, flags and amount the case sets.
    struct eScripted : eHealthDamage
    {
        float raw = 0.0f;
        uint8_t rawFlags = 0;
        float amount = 0.0f;
        float RawValue(Interaction::eInfo&, uint8_t& flags) override
        {
            flags |= rawFlags;
            return raw;
        }
        float Damage(Interaction::eInfo&, uint8_t&) override { return amount; }
        const char* ClassName() const override { return "Scripted"; }
    };

    // A test action that sends a command of its own, to see the wire order.
    struct eSender : Interaction::eAction
    {
        void Do(Interaction::eInfo&) override { Entity::SendCommand({99, {}}); }
    };
    Interaction::eActionRegistration senderRegistration("send_99", []() -> Interaction::eAction* { return new eSender; });

    class HealthDamage : public eActorFixture
    {
    protected:
        void SetUp() override
        {
            eActorFixture::SetUp();
            data.Resource("set/interaction_entity/entity.set", std::string(kTankReactions).insert(std::string(kTankReactions).size() - 1,
                R"({"send" {on "hit" {send_99}}})"));
            Interaction::Load();
            Interaction::InstallDamageCommandHandlers();
            Scene::InitScenePlayers();
            Scene::SetPlayerCount(3);
            Scene::Diplomacy().SetRelation(0, 1, 1);
            Scene::Diplomacy().SetRelation(0, 2, 2);
        }
        void TearDown() override
        {
            Interaction::DamageServices() = {};
            Scene::CurrentAttack() = {};
            Scene::ResetScenePlayers();
            eActorFixture::TearDown();
        }
        static std::unique_ptr<eScripted> Scripted(float amount)
        {
            auto action = std::make_unique<eScripted>();
            action->amount = amount;
            for (const char* name : {"hit", "scratch", "wound", "death", "torn", "thrown", "flung"})
                action->effects.emplace_back(name);
            return action;
        }
        // Runs the action on the actor hit by player 1 and answers the tallies in order.
        static std::vector<std::string> Hit(eHealthDamage& action, eActor& actor, uint8_t culpritPlayer = 1)
        {
            Scene::CurrentAttack().player = culpritPlayer;
            Scene::CurrentAttack().damageKind = 1;
            Calls().clear();
            Interaction::eInfo info(&actor);
            action.DoFor(info, actor);
            Scene::CurrentAttack() = {};
            return Calls();
        }
        static std::vector<std::string> Tallies(std::initializer_list<const char*> names)
        {
            std::vector<std::string> out;
            for (const char* name : names)
                out.push_back(std::string("tally ") + name + " -");
            return out;
        }
    };

    TEST_F(HealthDamage, TheEffectSlotsFollowTheHitsOutcome)
    {
        struct Case
        {
            const char* name;
            float health;
            bool dead;
            float amount;
            uint8_t flags;
            float raw;
            std::vector<std::string> raised;
            float healthAfter;
        };
        const Case cases[] = {
            {"a scratch", 200, false, 10, 0, 0, Tallies({"scratch", "hit"}), 190},
            {"a wound", 200, false, 50, 0, 0, Tallies({"wound", "hit"}), 150},
            {"no damage at all", 200, false, 0, 0, 0, Tallies({"hit"}), 200},
            {"exactly the health kills", 200, false, 200, 0, 0, Tallies({"wound", "death"}), 0},
            {"explosive, six times the maximum: torn alone", 200, false, 1300, eHealthDamage::EXPLOSIVE, 0, Tallies({"torn"}), -1100},
            {"explosive below the treshold is not", 200, false, 1300, eHealthDamage::EXPLOSIVE, -1, Tallies({"wound", "death"}), -1100},
            {"dead, far below: torn alone", -100, true, 2500, 0, 0, Tallies({"torn"}), -2600},
            {"dead, otherwise never killed again", -100, true, 10, 0, 0, Tallies({"scratch", "hit"}), -110},
            {"thrown and alive", 200, false, 10, eHealthDamage::THROW, 0, Tallies({"scratch", "hit", "thrown"}), 190},
            {"thrown and killed", 200, false, 300, eHealthDamage::THROW, 0, Tallies({"wound", "flung"}), -100},
        };
        for (const Case& c : cases)
        {
            eHeld<eActor> tank(Copy("tank"));
            Actor::eVitalityExtender* vitality = Actor::Vitality(*tank);
            vitality->health.current = c.health;
            if (c.dead)
                vitality->vitalityFlags |= Actor::eVitalityExtender::DEAD;
            auto action = Scripted(c.amount);
            action->rawFlags = c.flags;
            action->raw = c.raw;
            EXPECT_EQ(Hit(*action, *tank), c.raised) << c.name;
            EXPECT_FLOAT_EQ(vitality->Health(), c.healthAfter) << c.name;
        }
    }

    TEST_F(HealthDamage, SparedSidesAndImpregnableActorsLoseNoHealthButStillReact)
    {
        struct Case
        {
            const char* name;
            uint8_t owner;
            uint8_t culprit;
            uint32_t impregnable;
        };
        const Case cases[] = {
            {"own player", 0, 0, 0},
            {"ally", 0, 2, 0},
            {"impregnable to an enemy", 0, 1, 0x8000},
        };
        for (const Case& c : cases)
        {
            eHeld<eActor> tank(Copy("tank"));
            tank->player = c.owner;
            tank->state |= c.impregnable;
            auto action = Scripted(50);
            EXPECT_EQ(Hit(*action, *tank, c.culprit), Tallies({"hit"})) << c.name;
            EXPECT_EQ(Actor::Vitality(*tank)->Health(), 200.0f) << c.name;
        }
        eHeld<eActor> enemy(Copy("tank"));
        enemy->player = 0;
        auto action = Scripted(50);
        Hit(*action, *enemy, 1);
        EXPECT_EQ(Actor::Vitality(*enemy)->Health(), 150.0f) << "an enemy does damage";
    }

    TEST_F(HealthDamage, TheForceTableThrowsUnlessCrawlingAndHumansMayAvoidItWithOneDraw)
    {
        struct Case
        {
            const char* name;
            bool human;
            bool crawling;
            float avoid;
            std::vector<std::string> raised;
            uint32_t draws;
        };
        const Case cases[] = {
            {"a vehicle is thrown without a draw", false, false, 0.0f, Tallies({"scratch", "hit", "thrown"}), 0},
            {"a human that does not avoid", true, false, 0.0f, Tallies({"scratch", "hit", "thrown"}), 1},
            {"a human that avoids", true, false, 1.0f, Tallies({"scratch", "hit"}), 1},
            {"crawling: never thrown", false, true, 0.0f, Tallies({"scratch", "hit"}), 0},
        };
        for (const Case& c : cases)
        {
            eHeld<eActor> actor(Copy("tank"));
            if (c.human)
                actor->classBits |= eEntity::CLASS_HUMAN;
            static float avoid;
            static bool crawling;
            avoid = c.avoid;
            crawling = c.crawling;
            Interaction::DamageServices().avoidance = [](const eActor&, float& explosive, float&) {
                explosive = avoid;
                return true;
            };
            Interaction::DamageServices().movementType = [](const eActor&) { return crawling ? 1 : 0; };
            auto action = Scripted(10);
            action->raw = 5.0f;
            action->table = {{1.0f, 100.0f}, {10.0f, 1000.0f}};
            XRnd::eRandomizer generator(9, "hit", 1);
            XRnd::eRandomizer& previous = XRnd::SetCurrentRandomizer(generator);
            Scene::CurrentAttack().player = 1;
            Calls().clear();
            Interaction::eInfo info(actor.get());
            info.SetDirection({0, 3, 4});
            action->DoFor(info, *actor);
            XRnd::SetCurrentRandomizer(previous);
            EXPECT_EQ(Calls(), c.raised) << c.name;
            EXPECT_EQ(generator.Count(), c.draws) << c.name;
            if (!c.crawling)
            {
                EXPECT_FLOAT_EQ(info.DataFloat(), 500.0f) << c.name << ": the table's force at the raw value";
                EXPECT_FLOAT_EQ(Length(info.direction), 500.0f) << c.name;
                EXPECT_TRUE(info.Has(Interaction::INFO_DIRECTION) && info.Has(Interaction::INFO_DATA)) << c.name;
            }
        }
    }

    TEST_F(HealthDamage, TheMastersResultGoesOutAheadOfWhatItsEventsSend)
    {
        eHeld<eActor> tank(Copy("tank"));
        tank->tags.Add(eTag("send"));
        tank->generic->genericTags.Add(eTag("send"));
        tank->SetId(0x1234);
        Entity::RegisterEntity(tank.get(), false);
        Entity::NetworkRole().serverProcessMaster = true;
        auto action = Scripted(20);
        Hit(*action, *tank);
        ASSERT_EQ(KvEntityTest::SentCommands().size(), 2u);
        EXPECT_EQ(KvEntityTest::SentCommands()[0].id, Interaction::kHealthDamageCommand);
        EXPECT_EQ(KvEntityTest::SentCommands()[1].id, 99);
        const Entity::eCommand result = KvEntityTest::SentCommands()[0];

        // A client applies it: the health and the same events.
        Entity::NetworkRole() = {};
        Entity::NetworkRole().serverProcessClient = true;
        Actor::Vitality(*tank)->health.current = 200.0f;
        Calls().clear();
        EXPECT_TRUE(Entity::ExecuteReceivedCommand(result, true));
        EXPECT_EQ(Actor::Vitality(*tank)->Health(), 180.0f);
        EXPECT_EQ(Calls(), Tallies({"scratch", "hit"}));

        // Hostile variants are refused whole.
        struct Case
        {
            const char* name;
            std::vector<uint8_t> payload;
        };
        std::vector<uint8_t> truncated(result.payload.begin(), result.payload.end() - 2);
        std::vector<uint8_t> trailing = result.payload;
        trailing.push_back(0);
        std::vector<uint8_t> nobody = result.payload;
        nobody[0] = 0x77;
        const size_t countAt = result.payload.size() - (1 + 7) - (1 + 3) - 4;   // two names: "scratch", "hit"
        std::vector<uint8_t> huge = result.payload;
        huge[countAt + 3] = 0x7F;
        std::vector<uint8_t> notFinite = result.payload;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        std::memcpy(&notFinite[countAt - 4], &nan, 4);
        const Case cases[] = {{"truncated", truncated}, {"trailing byte", trailing}, {"unknown actor", nobody},
                              {"huge name count", huge}, {"non-finite health", notFinite}};
        for (const Case& c : cases)
        {
            Actor::Vitality(*tank)->health.current = 77.0f;
            Calls().clear();
            EXPECT_FALSE(Entity::ExecuteReceivedCommand({result.id, c.payload}, true)) << c.name;
            EXPECT_EQ(Actor::Vitality(*tank)->health.current, 77.0f) << c.name;
            EXPECT_TRUE(Calls().empty()) << c.name;
        }
        EXPECT_FALSE(Entity::ExecuteReceivedCommand(result, false)) << "only the master decides";
        Entity::UnregisterEntity(tank.get());
    }

    TEST_F(HealthDamage, AnOrdinaryClientOrAnActorWithoutVitalityDoesNothing)
    {
        eHeld<eActor> bare(eReferenced::New<eActor>());
        auto action = Scripted(20);
        EXPECT_TRUE(Hit(*action, *bare).empty());
        eHeld<eActor> tank(Copy("tank"));
        Entity::NetworkRole().serverProcessClient = true;
        EXPECT_TRUE(Hit(*action, *tank).empty());
        EXPECT_EQ(Actor::Vitality(*tank)->Health(), 200.0f);
    }

    TEST_F(HealthDamage, ANaNRawValueEndsTheProgramNamingTheAction)
    {
        eHeld<eActor> tank(Copy("tank"));
        auto action = Scripted(20);
        action->raw = std::numeric_limits<float>::quiet_NaN();
        action->rawFlags = eHealthDamage::CLOSE;
        const std::string message = KvTest::FatalMessage([&] { Hit(*action, *tank); });
        EXPECT_NE(message.find("CalculateDamage(Scripted) returned NaN! flags=8 stuff=none"), std::string::npos) << message;
    }

    TEST_F(HealthDamage, ParametersReadPadTheSlotsAndRefuseBadTables)
    {
        auto read = [](const std::string& text) {
            eSDLReader reader;
            reader.SetErrorMode(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText("{" + text + "}");
            reader.ReadBlockStart();
            const std::string keyword = reader.ReadIdentifier();
            std::unique_ptr<Interaction::eAction> action = Interaction::CreateAction(keyword, &reader);
            action->Read(reader);
            reader.ReadBlockEnd();
            reader.Close();
            return action;
        };
        auto count = read(R"(health_damage_count 30 {effects "a" "b"} {table {0 1} {5 2}} {explosive_treshold 4} {effects "c"})");
        auto* damage = dynamic_cast<Interaction::eHealthDamageCount*>(count.get());
        ASSERT_TRUE(damage);
        EXPECT_EQ(damage->amount, 30.0f);
        ASSERT_EQ(damage->effects.size(), 8u) << "padded to seven, then one appended";
        EXPECT_EQ(damage->effects[1], eTag("b"));
        EXPECT_TRUE(damage->effects[2].IsEmpty());
        EXPECT_EQ(damage->effects[7], eTag("c"));
        EXPECT_EQ(damage->table.size(), 2u);
        EXPECT_EQ(damage->explosiveTreshold, 4.0f);
        auto* crush = dynamic_cast<Interaction::eHealthDamageCrush*>(read(R"(health_damage_crush "squash" "splat")").get());
        ASSERT_TRUE(crush);

        struct Case
        {
            const char* text;
            const char* message;
        };
        const Case cases[] = {
            {"health_damage_blow {armour 3}", "unexpected token"},
            {"health_damage_blow {table {5 1} {2 3}}", "wrong table in linear function"},
            {"health_damage_pierce {table {5}}", "Number expected"},
        };
        for (const Case& c : cases)
        {
            try
            {
                read(c.text);
                ADD_FAILURE() << c.text;
            }
            catch (const eSDLError& error)
            {
                EXPECT_NE(error.Message().find(c.message), std::string::npos) << c.text << ": " << error.Message();
            }
        }
    }

    TEST_F(HealthDamage, LinearTablesClampOutsideAndInterpolateWithin)
    {
        const Interaction::eLinearTable table = {{0, 10}, {10, 20}, {20, 0}};
        struct Case
        {
            float x, y;
        };
        for (const Case& c : {Case{-5, 10}, Case{0, 10}, Case{5, 15}, Case{10, 20}, Case{15, 10}, Case{25, 0}})
            EXPECT_FLOAT_EQ(Interaction::LinearTableValue(table, c.x), c.y) << c.x;
        EXPECT_EQ(Interaction::LinearTableValue({}, 3.0f), 0.0f);
    }

    TEST_F(HealthDamage, CrushRaisesByLifeAndNothingElse)
    {
        eHeld<eActor> tank(Copy("tank"));
        Interaction::eHealthDamageCrush crush;
        crush.alive = eTag("hit");
        crush.dead = eTag("death");
        Calls().clear();
        Interaction::eInfo info(tank.get());
        crush.DoFor(info, *tank);
        Actor::Vitality(*tank)->Die(false);
        crush.DoFor(info, *tank);
        EXPECT_EQ(Calls(), Tallies({"hit", "death"}));
    }

    TEST_F(HealthDamage, ABlastBreaksAndDestroysTheStruckComponentAndTravelsAsOneResult)
    {
        eHeld<eActor> tank(Copy("tank"));
        tank->BindVolume(eTag("engine_box"), eTag("engine"));
        tank->SetId(0x2345);
        Entity::RegisterEntity(tank.get(), false);
        Entity::NetworkRole().serverProcessMaster = true;
        Actor::eComponent* engine = Actor::FindComponent(tank->components, eTag("engine"));
        Interaction::eVehicleHealthDamageBlast blast;
        const float perEnergy = Scene::EnergyPerUnit(Scene::DAMAGE_BLAST_WAVE) / Scene::EnergyPerUnit(Scene::DAMAGE_ENERGY);

        struct Case
        {
            float blast;   // energy before the perks' 0.5
            int32_t state;
            float health, broken;
            std::vector<std::string> raised;
        };
        const Case cases[] = {
            {10, Actor::COMPONENT_WORK, 15, 50, {}},
            {40, Actor::COMPONENT_BROKEN, 0, 45, {"tally break engine"}},
            {100, Actor::COMPONENT_DESTROYED, 0, 0, {"tally destroy engine"}},
        };
        std::vector<Entity::eCommand> results;
        for (const Case& c : cases)
        {
            Calls().clear();
            KvEntityTest::SentCommands().clear();
            Interaction::eInfo info(tank.get());
            info.SetVolume(tank->FindVolume(eTag("engine_box")));
            info.SetDataFloat(c.blast / perEnergy);
            blast.DoFor(info, *tank);
            EXPECT_EQ(engine->state, c.state) << c.blast;
            EXPECT_NEAR(engine->health, c.health, 1e-3f) << c.blast;
            EXPECT_NEAR(engine->healthBroken, c.broken, 1e-3f) << c.blast;
            EXPECT_EQ(Calls(), c.raised) << c.blast;
            ASSERT_EQ(KvEntityTest::SentCommands().size(), 1u) << c.blast;
            EXPECT_EQ(KvEntityTest::SentCommands()[0].id, Interaction::kVehicleHealthDamageCommand);
            results.push_back(KvEntityTest::SentCommands()[0]);
        }

        // A client repeats the same changes from the results alone.
        Entity::NetworkRole() = {};
        engine->SetState(Actor::COMPONENT_WORK, nullptr);
        engine->health = engine->maxHealth;
        engine->healthBroken = engine->maxHealthBroken;
        Calls().clear();
        for (const Entity::eCommand& result : results)
            EXPECT_TRUE(Entity::ExecuteReceivedCommand(result, true));
        EXPECT_EQ(engine->state, Actor::COMPONENT_DESTROYED);
        EXPECT_EQ(engine->healthBroken, 0.0f);
        EXPECT_EQ(Calls(), (std::vector<std::string>{"tally break engine", "tally destroy engine"}));

        std::vector<uint8_t> truncated(results[0].payload.begin(), results[0].payload.end() - 3);
        EXPECT_FALSE(Entity::ExecuteReceivedCommand({results[0].id, truncated}, true));
        Entity::UnregisterEntity(tank.get());

        // No volume, or a volume of no component: nothing happens.
        Interaction::eInfo none(tank.get());
        none.SetDataFloat(1000.0f);
        blast.DoFor(none, *tank);
        Interaction::eInfo hull(tank.get());
        hull.SetVolume(tank->FindVolume(eTag("hull")));
        hull.SetDataFloat(1000.0f);
        blast.DoFor(hull, *tank);
        EXPECT_EQ(Actor::FindComponent(tank->components, eTag("body"))->state, Actor::COMPONENT_WORK);
    }
}
