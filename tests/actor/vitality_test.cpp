// The vitality extender: regeneration on its 0.3 s schedule, the gait limit stamina gives, the life
// states (down, wounded, dead) and their transitions, the master's value and state syncs and what a
// client makes of them, and the block read and written against the definition.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "actor_test_support.h"
#include "base/quant_control.h"
#include "data/dda/dda.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity_network.h"
#include "io/stream.h"

namespace KvVitalityTest
{
    using Actor::eVitalityExtender;
    using KvActorTest::eHeld;

    const char* const kSoldier = R"({actor {Props "human"}
        {Extender vitality {Health {max 100} {current 50} {inc 0.5}}
            {Stamina {max 100} {current 60} {load 0 20 40 60} {inc {rest -10 -10 -10 -10} {fast 1 2 3 4}}
                     {movement_limits {fast 50 70} {slow 0 10} {normal 20 40}}}
            {Damage {"bullet" 0.5} {"bullet" 0.75}} {DamageTPC {"knife" 2}} {DamageBlast 0.25} {Veterancy 3}}})";

    class Vitality : public KvActorTest::eActorFixture
    {
    protected:
        void SetUp() override
        {
            eActorFixture::SetUp();
            Define("humans/soldier.def", kSoldier);
            Core::QuantControl().SetCounter(1000);
        }
        void TearDown() override
        {
            Actor::VitalityQueries() = {};
            Entity::NetworkRole() = {};
            Core::QuantControl().SetCounter(0);
            eActorFixture::TearDown();
        }
        static eVitalityExtender& Of(eActor& actor)
        {
            eVitalityExtender* vitality = Actor::Vitality(actor);
            EXPECT_NE(vitality, nullptr);
            return *vitality;
        }
        static void Update(eVitalityExtender& vitality, int32_t quant)
        {
            Core::QuantControl().SetCounter(quant);
            vitality.OnEvent({Entity::EE_UPDATE, 0});
        }
        static int32_t PersonageBit() { return eActorAbles::BitIndex(eTag("personage")); }
        static bool Bleeding(const eActor& actor) { return actor.tags.Contains(eTag("bleeding")); }
    };

    TEST_F(Vitality, RegenerationRunsEveryPointThreeSecondsWithinTheMaxima)
    {
        eHeld<eActor> soldier(Copy("soldier"));
        eVitalityExtender& v = Of(*soldier);
        EXPECT_EQ(v.health.current, 50.0f) << "a copy takes the definition's values";
        v.stamina.current = 2.5f;

        // The first step updates at once; then one update per period. At rest the rest row
        // (-10 a second) drains stamina to 0 and never below.
        struct Step
        {
            int32_t quant;
            float health;
            float stamina;
        };
        const Step steps[] = {{1000, 50.15f, 0.0f}, {1200, 50.15f, 0.0f}, {1300, 50.3f, 0.0f}, {1600, 50.45f, 0.0f}};
        for (const Step& s : steps)
        {
            Update(v, s.quant);
            EXPECT_NEAR(v.health.current, s.health, 1e-4f) << "at quant " << s.quant;
            EXPECT_EQ(v.stamina.current, s.stamina) << "at quant " << s.quant;
        }

        // Full health does not regenerate; neither do the down and the dead.
        v.health.current = 100.0f;
        Update(v, 1900);
        EXPECT_EQ(v.health.current, 100.0f);
        for (uint32_t state : {eVitalityExtender::DOWN, eVitalityExtender::DEAD})
        {
            v.health.current = 40.0f;
            v.vitalityFlags = state;
            Update(v, Core::CurrentQuant() + 300);
            EXPECT_EQ(v.health.current, 40.0f) << state;
        }
    }

    TEST_F(Vitality, StaminaRegenerationFollowsTheLoadLevel)
    {
        eHeld<eActor> soldier(Copy("soldier"));
        eVitalityExtender& v = Of(*soldier);
        for (int32_t i = 0; i < 4; ++i)
            v.stamina.rows[Actor::eStaminaParams::RowRest][i] = float(i + 1);
        struct Case
        {
            float load;
            float rate;
        };
        // Between two thresholds the rate is interpolated; at and beyond the last it is the last.
        const Case cases[] = {{0.0f, 1.0f}, {10.0f, 1.5f}, {20.0f, 2.0f}, {50.0f, 3.5f}, {60.0f, 4.0f}, {500.0f, 4.0f}};
        for (const Case& c : cases)
        {
            soldier->carriedMass = c.load;
            EXPECT_FLOAT_EQ(v.StaminaRegenerationRate(), c.rate) << "load " << c.load;
        }
    }

    TEST_F(Vitality, StaminaLimitsTheGaitWithHysteresis)
    {
        eHeld<eActor> soldier(Copy("soldier"));
        eVitalityExtender& v = Of(*soldier);
        ASSERT_EQ(v.stamina.movementLimits.size(), 3u);
        EXPECT_EQ(v.stamina.movementLimits.front().kind, 0) << "sorted by kind";
        struct Case
        {
            float stamina;
            int32_t inForce;
            int32_t limit;
        };
        const Case cases[] = {
            {60.0f, 2, 2},   // fast is kept down to its low mark
            {60.0f, 1, 1},   // not up to fast's high mark: normal
            {80.0f, 1, 2},
            {15.0f, 2, 0},   // below normal's low mark, slow holds it
            {30.0f, 1, 1},
            {5.0f, 2, 0},    // no entry applies: slow
        };
        for (const Case& c : cases)
        {
            v.stamina.current = c.stamina;
            v.stamina.movementLimit = c.inForce;
            EXPECT_EQ(v.StaminaMovementLimit(), c.limit) << c.stamina << " with " << c.inForce;
        }
        v.stamina.movementLimits.clear();
        EXPECT_EQ(v.StaminaMovementLimit(), 2) << "no limits: fast";
    }

    TEST_F(Vitality, LifeStatesMoveThroughWoundedToDeadOrBackToHalfHealth)
    {
        eHeld<eActor> soldier(Copy("soldier"));
        eVitalityExtender& v = Of(*soldier);
        soldier->ables.Set(PersonageBit());
        v.dyingTimeOverride = 5000;

        // Killing a personage wounds it: down, dying, bleeding, health and stamina at 0.
        v.Die(false);
        EXPECT_EQ(v.vitalityFlags & 7u, eVitalityExtender::DOWN | eVitalityExtender::DYING);
        EXPECT_TRUE(Bleeding(*soldier));
        EXPECT_FALSE(soldier->ables.Test(eActor::AbleSelect()));
        EXPECT_EQ(v.health.current, 0.0f);
        EXPECT_EQ(v.DyingTimeLeft(), 5000) << "the definition's dying time, used once";
        EXPECT_EQ(v.dyingTimeOverride, Actor::kNoQuants);

        // Killing it again while wounded changes nothing but the personage state.
        v.personageState = 1;
        v.Die(false);
        EXPECT_EQ(v.vitalityFlags & 7u, eVitalityExtender::DOWN | eVitalityExtender::DYING);
        EXPECT_EQ(v.personageState, 0);

        // A medic's treatment ends it: up with half of both maxima, the tag gone.
        v.SetWounded(false, false);
        EXPECT_EQ(v.vitalityFlags & 7u, 0u);
        EXPECT_FALSE(Bleeding(*soldier));
        EXPECT_TRUE(soldier->ables.Test(eActor::AbleSelect()));
        EXPECT_EQ(v.Health(), 50.0f);
        EXPECT_EQ(v.Stamina(), 50.0f);

        // Zero health alone kills nobody.
        v.SetHealth(0.0f);
        EXPECT_FALSE(v.IsDead());

        // Any other actor dies at once, and only once.
        soldier->ables.Clear(PersonageBit());
        v.Die(false);
        EXPECT_EQ(v.vitalityFlags & 7u, eVitalityExtender::DEAD);
        EXPECT_FALSE(soldier->ables.Test(eActor::AbleSelect()));
        v.Die(false);
        EXPECT_TRUE(v.IsDead());
    }

    TEST_F(Vitality, TheDyingTimeRunsOutUnlessTheSoldierIsCarriedOrTreated)
    {
        struct Case
        {
            const char* name;
            bool carried;
            bool treated;
            int32_t grownBy;
        };
        const Case cases[] = {
            {"left alone", false, false, 0}, {"carried", true, false, 50}, {"treated", false, true, 100}, {"both", true, true, 150}};
        for (const Case& c : cases)
        {
            Core::QuantControl().SetCounter(1000);
            eHeld<eActor> soldier(Copy("soldier"));
            soldier->classBits |= eEntity::CLASS_HUMAN;
            eVitalityExtender& v = Of(*soldier);
            soldier->ables.Set(PersonageBit());
            Actor::VitalityQueries().isCarried = [&](const eActor&) { return c.carried; };
            Actor::VitalityQueries().isBeingHealed = [&](const eActor&) { return c.treated; };
            v.Die(false);
            ASSERT_EQ(v.dyingTime, 1000) << c.name << ": without modifiers one second";
            for (int32_t quant : {1000, 1300, 1600, 1900})
                Update(v, quant);
            EXPECT_FALSE(v.IsDead()) << c.name << ": still within the dying time";
            EXPECT_EQ(v.personageState, 0) << c.name << ": a unit nobody controls shows no personage state";
            Update(v, 2200);
            const bool alone = !c.carried && !c.treated;
            EXPECT_EQ(v.IsDead(), alone) << c.name;
            EXPECT_EQ(soldier->ables.Test(PersonageBit()), !alone) << c.name;
            EXPECT_EQ(Bleeding(*soldier), !alone) << c.name;
            EXPECT_EQ(v.dyingTime, alone ? Actor::kNoQuants : 1000 + c.grownBy) << c.name;
        }
    }

    TEST_F(Vitality, DeathAndBlindnessOfADownActor)
    {
        eHeld<eActor> soldier(Copy("soldier"));
        eVitalityExtender& v = Of(*soldier);
        v.SetBlinded(2000, false);
        EXPECT_TRUE(v.IsBlinded());
        EXPECT_TRUE(v.IsDown());
        EXPECT_FALSE(v.IsDying());
        Core::QuantControl().SetCounter(1500);
        EXPECT_FLOAT_EQ(v.BlindProgress(), 0.25f);
        Update(v, 1500);
        Update(v, 3000);
        EXPECT_FALSE(v.IsBlinded()) << "the update ends the blind time";
        EXPECT_FALSE(v.IsDown());

        v.SetDown(true, false, false);
        v.Die(false);
        EXPECT_TRUE(v.IsDead());
        EXPECT_FALSE(v.IsDown()) << "the dead leave the down state";
        v.SetBlinded(1000, false);
        EXPECT_EQ(v.blindEnd, 0) << "the dead are not blinded";
    }

    TEST_F(Vitality, ValuesScaleWithTheAbilitiesAndTheMaximaTakeTexts)
    {
        eHeld<eActor> soldier(Copy("soldier"));
        eVitalityExtender& v = Of(*soldier);
        struct Case
        {
            const char* health;
            const char* stamina;
            bool accepted;
            float maxHealth;
            float maxStamina;
        };
        const Case cases[] = {
            {"+50", "", true, 150.0f, 100.0f}, {"-30", "7", true, 120.0f, 7.0f}, {"80", "", true, 80.0f, 7.0f},
            {"1e9", "", false, 80.0f, 7.0f},   {"+", "", false, 80.0f, 7.0f},    {"12", "x", false, 80.0f, 7.0f},
            {"9999999", "", false, 80.0f, 7.0f},
        };
        for (const Case& c : cases)
        {
            EXPECT_EQ(v.SetMaximums(c.health, c.stamina), c.accepted) << c.health << " " << c.stamina;
            EXPECT_EQ(v.MaxHealth(), c.maxHealth) << c.health;
            EXPECT_EQ(v.MaxStamina(), c.maxStamina) << c.stamina;
        }
        EXPECT_EQ(v.Health(), 80.0f) << "the current value follows the new maximum";
        v.health.max = 0.0f;
        EXPECT_EQ(v.MaxHealth(), 0.00001f);

        // Damage factors: blast, the plain table, the manual-control table over it, missing names.
        v.OnEvent({Entity::EE_NOTIFY_1, 0});
        EXPECT_EQ(v.DamageFactor(eTag("bullet"), true, false, false), 0.75f) << "an entry read twice keeps the last";
        EXPECT_EQ(v.DamageFactor(eTag("bullet"), true, true, false), 0.75f) << "the manual table inherits the plain one";
        EXPECT_EQ(v.DamageFactor(eTag("knife"), true, true, false), 2.0f);
        EXPECT_EQ(v.DamageFactor(eTag("knife"), true, false, false), 1.0f);
        EXPECT_EQ(v.DamageFactor(eTag("bullet"), false, false, false), 1.0f);
        EXPECT_EQ(v.DamageFactor(eTag("bullet"), true, false, true), 0.25f);
    }

    TEST_F(Vitality, VeterancyIsClampedToItsLevels)
    {
        eHeld<eActor> soldier(Copy("soldier"));
        eVitalityExtender& v = Of(*soldier);
        EXPECT_EQ(v.veterancy, 3);
        for (const auto& [given, kept] : {std::pair{12, 8}, std::pair{-4, 0}, std::pair{5, 5}})
        {
            EXPECT_TRUE(DDA::SetPropertyFromText(v, DDA::eParameterPath("Veterancy"), std::to_string(given).c_str())) << given;
            EXPECT_EQ(v.veterancy, kept) << given;
        }
    }

    TEST_F(Vitality, TheMasterSendsValuesAndStatesAndAClientOnlyApplies)
    {
        eHeld<eActor> soldier(Copy("soldier"));
        eVitalityExtender& v = Of(*soldier);
        v.stamina.movementLimits.clear();
        for (float& rate : v.stamina.rows[Actor::eStaminaParams::RowRest])
            rate = 0.0f;
        Entity::NetworkRole().serverProcessMaster = true;
        Entity::RegisterEntity(soldier.get(), false);

        // 0.15 a step: the value sync goes out once health moved by 1 % of its maximum.
        v.syncedHealth = 50.0f;
        int32_t quant = 1000;
        Update(v, quant);
        for (int32_t i = 0; i < 6; ++i)
            Update(v, quant += 300);
        auto sent = KvEntityTest::SentCommands();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].id, Actor::kVitalitySyncCommand);
        EXPECT_NEAR(v.syncedHealth, 51.05f, 1e-3f);
        const Entity::eCommand values = sent[0];

        v.SetDown(true, false, false);
        sent = KvEntityTest::SentCommands();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[1].id, Actor::kVitalityStateSyncCommand);
        const Entity::eCommand down = sent[1];

        // On a client nothing is computed or sent; the commands alone change the extender.
        Entity::NetworkRole() = {};
        Entity::NetworkRole().serverProcessClient = true;
        v.vitalityFlags = 0;
        v.health.current = 10.0f;
        v.stamina.current = 33.0f;
        v.Die(false);
        Update(v, quant += 300);
        EXPECT_FALSE(v.IsDead());
        EXPECT_EQ(v.health.current, 10.0f);
        EXPECT_TRUE(Entity::ExecuteReceivedCommand(values, true));
        EXPECT_NEAR(v.health.current, 51.05f, 1e-3f);
        EXPECT_EQ(v.stamina.current, 33.0f) << "-1 leaves stamina";
        EXPECT_TRUE(Entity::ExecuteReceivedCommand(down, true));
        EXPECT_TRUE(v.IsDown());
        EXPECT_EQ(KvEntityTest::SentCommands().size(), 2u) << "the client sends nothing";

        // From another peer, cut short, with a byte too many, or not a number: refused.
        v.vitalityFlags = 0;
        v.health.current = 10.0f;
        Entity::eCommand shorter = values;
        shorter.payload.pop_back();
        Entity::eCommand longer = down;
        longer.payload.push_back(0);
        Entity::eCommand nan = values;
        const float bad = std::numeric_limits<float>::quiet_NaN();
        std::memcpy(nan.payload.data() + 4, &bad, sizeof(float));
        EXPECT_FALSE(Entity::ExecuteReceivedCommand(values, false));
        EXPECT_FALSE(Entity::ExecuteReceivedCommand(down, false));
        for (const Entity::eCommand* refused : {&shorter, &longer, &nan})
            EXPECT_FALSE(Entity::ExecuteReceivedCommand(*refused, true));
        EXPECT_EQ(v.health.current, 10.0f);
        EXPECT_FALSE(v.IsDown());

        // An unknown state kind carries nothing after its byte and changes nothing.
        Entity::eCommand unknown = down;
        unknown.payload.resize(5);
        unknown.payload[4] = 9;
        EXPECT_TRUE(Entity::ExecuteReceivedCommand(unknown, true));
        EXPECT_EQ(v.vitalityFlags, 0u);
        Entity::UnregisterEntity(soldier.get());
    }

    TEST_F(Vitality, TheBlockReadsWritesBackAndRefusesBadData)
    {
        eHeld<eActor> prototype(Copy("soldier"));
        eHeld<eActor> soldier(Copy("soldier"));
        auto written = [&](eActor& actor) {
            IO::eMemoryStream out;
            {
                eSDLWriter writer(out);
                Of(actor).Write(writer, Actor::Vitality(*prototype));
                writer.Close();
            }
            return out.Content();
        };
        EXPECT_EQ(written(*soldier), "{Veterancy 3}\r\n");
        Of(*soldier).health.current = 75.0f;
        Of(*soldier).stamina.max = 120.0f;
        const std::string text = written(*soldier);
        EXPECT_EQ(text, "{Health {current 75}}\r\n{Stamina {max 120}}\r\n{Veterancy 3}\r\n");

        eHeld<eActor> back(Copy("soldier"));
        eSDLReader reader;
        reader.OpenText(text);
        Of(*back).Read(reader);
        EXPECT_EQ(written(*back), text);

        Of(*soldier).Die(false);
        EXPECT_EQ(written(*soldier).substr(0, 8), "{Dead}\r\n");

        struct Case
        {
            const char* name;
            const char* text;
            const char* message;
        };
        const Case cases[] = {
            {"unknown health key", "{Health {regen 3}}", "unexpected token"},
            {"unknown stamina key", "{Stamina {speed 3}}", "unexpected token"},
            {"unknown movement kind", "{Stamina {movement_limits {crawl 0 1}}}", "unexpected token"},
            {"not a number", "{Health {max nan}}", ""},
            {"infinite factor", "{Damage {\"bullet\" inf}}", ""},
            {"truncated", "{Stamina {load 1 2", ""},
            {"short load", "{Stamina {load 1 2}}", ""},
        };
        for (const Case& c : cases)
        {
            eSDLReader hostile(eSDLReader::ERROR_EXCEPTION);
            try
            {
                hostile.OpenText(c.text);
                Of(*back).Read(hostile);
                hostile.Close();
                ADD_FAILURE() << c.name << ": read without error";
            }
            catch (const eSDLError& error)
            {
                EXPECT_NE(error.Message().find(c.message), std::string::npos) << c.name << ": " << error.Message();
            }
        }

        // A dying time from outside data stays within a day; a flag applies when the entity is
        // registered.
        eSDLReader dying;
        dying.OpenText("{Dying 1e30}");
        Of(*back).Read(dying);
        EXPECT_EQ(Of(*back).dyingTimeOverride, 86400000);
    }

    TEST_F(Vitality, OnAnythingButAnActorTheExtenderStaysIdle)
    {
        eHeld<eGameEntity> crate(eReferenced::New<eGameEntity>());
        eHeld<eVitalityExtender> vitality(eReferenced::New<eVitalityExtender>());
        EXPECT_TRUE(vitality->Listens(Entity::EE_UPDATE));
        vitality->owner = crate.get();
        vitality->OnAttach();
        EXPECT_FALSE(vitality->Listens(Entity::EE_UPDATE));
        vitality->owner = nullptr;
    }
}
