#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actor/human/human.h"
#include "actor/human/human_vocabulary.h"
#include "actor/item/inventory_manager.h"
#include "actor/item/stuff.h"
#include "actor/vitality.h"
#include "actor/actor_test_support.h"
#include "base/quant_control.h"
#include "core/console_variable.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "io/stream.h"
#include "scene/scene.h"
#include "text/randomizer.h"

namespace
{
    using KvActorTest::eActorFixture;
    using KvEntityTest::eHeld;

    TEST(HumanVocabulary, KeywordListsAreCaseBlindAndKeepTheirOwnIds)
    {
        struct Case
        {
            const eSDLKeyword* list;
            const char* word;
            int32_t id;
        };
        const Case cases[] = {
            {Human::BlowKeywords(), "distance", 59},    {Human::BlowKeywords(), "Self", 63},
            {Human::BlowKeywords(), "tags", 81},        {Human::BlowKeywords(), "Fire", 0},
            {Human::FxEntityKeywords(), "Fire", 63},    {Human::FxEntityKeywords(), "local", 65},
            {Human::SkinKeywords(), "Skin", 24},        {Human::VehicleBrainKeywords(), "LookAround", 697},
            {Human::WaypointKeywords(), "randomposition", 242}, {Human::WaypointIteratorKeywords(), "Actor", 141},
        };
        for (const Case& c : cases)
            EXPECT_EQ(FindKeywordId(c.list, c.word), c.id) << c.word;
        // Registering again changes nothing.
        Human::RegisterVocabulary();
        EXPECT_EQ(FindKeywordName(Human::BlowKeywords(), 59), std::string("Distance"));
    }

    TEST(HumanVocabulary, VariablesFlagsAndAbilityKindsAreNumberedInStartUpOrder)
    {
        const std::pair<const char*, const Core::ConsoleVariableType*> variables[] = {
            {"v_aiSearchPoints", &Core::kConsoleIntType},     {"coverLeaveEnemyDistance", &Core::kConsoleFloatType},
            {"g_testFight", &Core::kConsoleBoolType},         {"dbg_no_idle_animations", &Core::kConsoleBoolType},
            {"v_dyingAnimation", &Core::kConsoleIntType},     {"dbg_volumes", &Core::kConsoleIntType},
            {"dev_local_fx", &Core::kConsoleBoolType},
        };
        for (const auto& [name, type] : variables)
        {
            const Core::ConsoleVariable* variable = Core::ConsoleVariable::Find(name);
            ASSERT_NE(variable, nullptr) << name;
            EXPECT_EQ(&variable->Type(), type) << name;
        }
        EXPECT_EQ(Human::coverLeaveEnemyDistance().value, 20.0f);
        EXPECT_TRUE(Human::dev_local_fx().value);

        for (int32_t kind = 0; kind < Human::kAbilityKindCount; ++kind)
            EXPECT_EQ(Human::AbilityParamIndex(Human::eAbilityKind(kind)), kind) << Human::AbilityKindName(kind);
        EXPECT_STREQ(Human::AbilityKindName(Human::ABILITY_SPECIAL_VISION), "SpecialVision");
        EXPECT_STREQ(Human::AbilityKindName(Human::ABILITY_WEAPON), "Weapon");

        // The six soldier flags follow the actor's own, consecutively and in order.
        const Human::eSoldierFlags& flags = Human::SoldierFlags();
        const int32_t bits[] = {flags.emitOnAttack, flags.emitPassengersOnEnemy, flags.emitCrewOnInjure,
                                flags.emitOnManDie, flags.burning, flags.sinking};
        EXPECT_GT(bits[0], eActor::AbleSelect());
        for (int32_t i = 1; i < 6; ++i)
            EXPECT_EQ(bits[i], bits[0] + i);
        EXPECT_EQ(eActorAbles::BitIndex(eTag("sinking")), flags.sinking);
    }

    TEST(HumanVocabulary, HandsAndSmallItemsMatchTheFirstFittingRow)
    {
        struct Case
        {
            const char* tags;
            int32_t hands;
            int32_t small;
        };
        const Case cases[] = {
            {"", 0, 0},
            {"rifle", 0, 0}, // a rifle row needs "weapon" too
            {"rifle weapon", 5, 0},
            {"weapon rocketlauncher mgun", 1, 0},
            {"pistol weapon grenade", 6, 1},
            {"smallitemin1hand binocular knife", 8, 2},
            {"itemin2hands human", 10, 0},
            {"flag chicken", 12, 3},
        };
        for (const Case& c : cases)
        {
            const eTags tags(c.tags, ' ');
            EXPECT_EQ(Human::HandsKind(tags), c.hands) << c.tags;
            EXPECT_EQ(Human::SmallItem(tags), c.small) << c.tags;
        }
        EXPECT_EQ(Human::HitRecoveryAnimations()[2], eTag("step_back_after_body-hit"));
        EXPECT_NE(eTag("stand_throw-side_grenade_begin"), eTag("stand_throwside_grenade_begin"));
        EXPECT_TRUE(Human::EmptyHands().Contains(eTag("hands_empty")));
    }

    class HumanActor : public eActorFixture
    {
    protected:
        void SetUp() override
        {
            eActorFixture::SetUp();
            Define("humans/rifleman.def", R"({human {Volume "body" {Box 4 4 18}} {Extender vitality {Health {max 100} {current 100}}}
                {Extender inventory {hand_right} {hand_left}}})");
            Human::HumanServices() = {};
        }
        void TearDown() override
        {
            Human::HumanServices() = {};
            Scene::SetSceneStage(Scene::None);
            eActorFixture::TearDown();
        }
        static eHuman* NewHuman() { return dynamic_cast<eHuman*>(Copy("rifleman")); }
        static std::string Written(eHuman& human, const eHuman& prototype)
        {
            IO::eMemoryStream out;
            {
                eSDLWriter writer(out);
                human.Write(writer, &prototype);
                writer.Close();
            }
            return out.Content();
        }
    };

    TEST_F(HumanActor, IsAHumanByItsKindFlagAndClassWord)
    {
        eHeld<eHuman> human(NewHuman());
        ASSERT_NE(human.get(), nullptr);
        EXPECT_STREQ(human->ClassWord(), "human");
        EXPECT_STREQ(human->GetClassName(), "human");
        EXPECT_TRUE(human->IsHuman());
        EXPECT_EQ(human->ClassBits() & (eEntity::CLASS_HUMAN | eEntity::CLASS_ACTOR), eEntity::CLASS_HUMAN | eEntity::CLASS_ACTOR);
        EXPECT_EQ(AsHuman(static_cast<eEntity*>(human.get())), human.get());
        EXPECT_EQ(human->aimMode, 4);
        EXPECT_EQ(human->runningSpeed, 6.0f);
        EXPECT_EQ(human->DyingAnimation(), eTag("stand_die_back_2"));
        eHeld<eActor> tank(Copy("tank"));
        EXPECT_EQ(AsHuman(static_cast<eEntity*>(tank.get())), nullptr);
    }

    TEST_F(HumanActor, BlocksWriteOnlyWhatDiffersAndReadBack)
    {
        eHeld<eHuman> prototype(NewHuman());
        eHeld<eHuman> human(NewHuman());
        const std::string plain = Written(*human, *prototype);
        human->nameId = {3, 7, 0};
        human->actorId = 12;
        human->runningSpeed = 9.5f;
        human->lastDyingAnimation = eTag("stand_die_spot");
        human->humanFlags |= eHuman::STAND_FROM_LIE_BACK;
        human->skin = eResourceName("/entity/humanskin/desert");
        const std::string text = Written(*human, *prototype);
        for (const char* line : {"{NameId 3 7 not_unique}", "{RunningSpeed 9.5}", "{LastDyingAnimation \"stand_die_spot\"}",
                                 "{StandFromLieBack}", "{Skin \"/entity/humanskin/desert\"}"})
        {
            EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;
            EXPECT_EQ(plain.find(line), std::string::npos) << line;
        }
        eHeld<eHuman> back(NewHuman());
        back->actorId = 12;
        eSDLReader reader;
        reader.OpenText(text);
        back->Read(reader);
        EXPECT_EQ(Written(*back, *prototype), text);
        EXPECT_EQ(back->nameId.unique, 0);

        // Without an actor id the name is not written; the knock-down is written as seconds left
        // only after the keep-knock-down state was reached.
        human->actorId = 0;
        human->knockdownEnd = Core::CurrentQuant() + 3000;
        EXPECT_EQ(Written(*human, *prototype).find("NameId"), std::string::npos);
        EXPECT_EQ(Written(*human, *prototype).find("Knockdown"), std::string::npos);
        human->humanFlags |= eHuman::KEEP_KNOCKDOWN_REACHED;
        EXPECT_NE(Written(*human, *prototype).find("{Knockdown 3}"), std::string::npos);
    }

    TEST_F(HumanActor, HostileBlocksAreRefusedOrHeldInBounds)
    {
        struct Case
        {
            const char* text;
            const char* message; // null: read
        };
        const Case cases[] = {
            {"{NameId 1 2 unique}", "unexpected token"},
            {"{RunningSpeed nan}", ""},
            {"{Knockdown inf}", ""},
            {"{NameId 1", ""},
            {"{NameId -7 -9}", nullptr},
            {"{Knockdown 1e30}", nullptr},
            {"{Knockdown -5}", nullptr},
            {"{Armor {a {b}}} {Resources 3} {Physics {x 1}}", nullptr},
        };
        for (const Case& c : cases)
        {
            eHeld<eHuman> human(NewHuman());
            eSDLReader hostile(eSDLReader::ERROR_EXCEPTION);
            try
            {
                hostile.OpenText(c.text);
                human->Read(hostile);
                hostile.Close();
                EXPECT_EQ(c.message, nullptr) << c.text << ": read without error";
            }
            catch (const eSDLError& error)
            {
                ASSERT_NE(c.message, nullptr) << c.text << ": " << error.Message();
                EXPECT_NE(error.Message().find(c.message), std::string::npos) << c.text << ": " << error.Message();
            }
            EXPECT_GE(human->nameId.first, -1) << c.text;
            EXPECT_GE(human->nameId.last, -1) << c.text;
            EXPECT_LE(human->knockdownEnd, Core::CurrentQuant() + 86400000) << c.text;
            EXPECT_GE(human->knockdownEnd, 0) << c.text;
        }
    }

    TEST_F(HumanActor, KnockedDownHumansDropOrKeepTheirHandItemsByReason)
    {
        struct Case
        {
            const char* tags;
            int32_t reason;
            bool personage;
            bool drops; // both hands emptied
        };
        const Case cases[] = {
            {"rifle weapon", 1, false, false},
            {"rifle weapon", 2, false, false},
            {"rifle weapon", 3, false, false},
            {"rifle weapon", 0, true, false},
            {"grenade throwable", 0, false, true}, // drop_weapon 0: a draw above it drops
            {"rocketlauncher weapon", 0, false, true},
            {"rocketlauncher weapon", 1, false, true},
            {"rocketlauncher weapon", 2, false, false},
            {"rocketlauncher weapon", 3, false, true},
            {"binocular", 2, false, true},
            {"", 1, false, true},
        };
        eHeld<eHuman> human(NewHuman());
        for (const Case& c : cases)
        {
            // What the right hand holds decides; the test hands over the stuff the hand would hold.
            eStuff* stuff = eReferenced::New<eStuff>();
            stuff->allTags = eTags(c.tags, ' ');
            human->ables.Assign(eActorAbles::BitIndex(eTag("personage")), c.personage);
            EXPECT_EQ(human->OnKnocked(c.reason, stuff), c.drops) << c.tags << " reason " << c.reason;
            stuff->Release();
        }
    }

    TEST_F(HumanActor, HealingTakesAtMostWhatIsMissing)
    {
        eHeld<eHuman> human(NewHuman());
        Actor::eVitalityExtender* vitality = Actor::Vitality(*human);
        ASSERT_NE(vitality, nullptr);
        struct Case
        {
            float health, percent, applied, after;
        };
        const Case cases[] = {{80, 50, 20, 100}, {80, 10, 10, 90}, {100, 30, 0, 100}, {0, 25, 25, 25}};
        for (const Case& c : cases)
        {
            vitality->SetHealth(c.health);
            EXPECT_FLOAT_EQ(human->HealPercent(c.percent), c.applied) << c.health;
            EXPECT_FLOAT_EQ(vitality->Health(), c.after) << c.health;
        }
    }

    TEST_F(HumanActor, WithoutABreedTheHumanIsWarnedAboutOnlyWhileTheSceneLoads)
    {
        std::vector<std::string> skins;
        Human::HumanServices().applySkin = [&](eHuman&, const eResourceName& skin) { skins.push_back(skin.c_str()); };
        for (Scene::eSceneStage stage : {Scene::Loading, Scene::Running})
        {
            Scene::SetSceneStage(stage);
            eHeld<eHuman> human(NewHuman());
            const int before = KvEntityTest::CountLines("no breed found for the");
            human->UpdateDiscovered();
            EXPECT_EQ(KvEntityTest::CountLines("no breed found for the") - before, stage == Scene::Loading ? 1 : 0);
        }
        EXPECT_EQ(skins, std::vector<std::string>{"skeleton"});
    }

    TEST_F(HumanActor, VeterancyOfAHumanWithoutLevelsStaysAtZero)
    {
        eHeld<eHuman> human(NewHuman());
        Actor::eVitalityExtender* vitality = Actor::Vitality(*human);
        vitality->veterancy = 3;
        EXPECT_EQ(human->VeterancyLevel(), 0u);
        human->SetVeterancy(2); // beyond the set: ignored
        EXPECT_EQ(vitality->veterancy, 3);
        human->SetVeterancy(0);
        EXPECT_EQ(vitality->veterancy, 0);
    }
}
