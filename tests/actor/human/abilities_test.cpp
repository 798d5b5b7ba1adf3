#include <gtest/gtest.h>

#include <string>

#include "actor/actor_test_support.h"
#include "actor/human/abilities/abilities.h"
#include "actor/human/abilities/ability_kinds.h"
#include "actor/human/human.h"
#include "data/sdl_reader.h"

namespace
{
    using KvActorTest::eActorFixture;
    using KvEntityTest::eHeld;

    class Abilities : public eActorFixture
    {
    protected:
        void SetUp() override
        {
            eActorFixture::SetUp();
            Define("humans/rifleman.def", R"({human {Volume "body" {Box 4 4 18}} {Extender vitality {Health {max 100} {current 100}}}})");
        }
        void TearDown() override
        {
            Human::eAbilities::Unload();
            eActorFixture::TearDown();
        }
        static void ReadSet(Human::eAbilities& set, const char* text)
        {
            eSDLReader reader;
            reader.OpenText(text);
            set.Read(reader);
            reader.Close();
        }
        static eHuman* NewHuman() { return dynamic_cast<eHuman*>(Copy("rifleman")); }
    };

    TEST_F(Abilities, EveryKindIsRegisteredAtItsIndexAndLoadedBeforeTheFiles)
    {
        ASSERT_EQ(Human::AbilityRegistry().size(), size_t(Human::kAbilityKindCount));
        for (int32_t i = 0; i < Human::kAbilityKindCount; ++i)
            EXPECT_EQ(Human::AbilityRegistry()[size_t(i)]->Kind(), i);
        Human::eAbilities::Load();
        EXPECT_EQ(Human::LoadedAbilityCount(), size_t(Human::kAbilityKindCount));
        for (const char* name : {"specialvision", "weapon_sway_control", "stamina_regeneration", "veterancy"})
            EXPECT_NE(Human::FindAbility(name), nullptr) << name;
        EXPECT_EQ(Human::FindAbility("Stamina"), nullptr) << "names are compared as they stand";
    }

    TEST_F(Abilities, FilesDeriveInNameOrderAndAFailingFileIsLeftOutWhole)
    {
        data.Resource("set/ability.set", R"({stamina {level "rookie" 0.8} {level "pro" 1.2}}
                                           {tired FROM stamina {level "worn" 0.5}})");
        data.Resource("set/ability/b.set", R"({stamina {level "late" 2}} {fresh from tired})");
        data.Resource("set/ability/c.set", R"({vet_1 from veterancy {health 0.1} {weapon_skill 1}} {broken from nothing})");
        Human::eAbilities::Load();
        ASSERT_EQ(Human::eAbilities::LoadErrors().size(), 1u);
        EXPECT_NE(Human::eAbilities::LoadErrors()[0].find("Unknown ability \"nothing\""), std::string::npos);
        EXPECT_EQ(Human::FindAbility("vet_1"), nullptr) << "the failing file left nothing behind";
        ASSERT_NE(Human::FindAbility("fresh"), nullptr);

        eHeld<eHuman> human(NewHuman());
        struct Case
        {
            const char* set;
            bool applies;
            float factor;
        };
        const Case cases[] = {
            {"{stamina}", true, 0.8f},
            {"{stamina \"PRO\"}", true, 1.2f},
            {"{stamina late}", true, 2.0f},        // a later block of the same name adds levels
            {"{tired worn}", true, 0.5f},
            {"{fresh late}", false, 1.0f},         // derived before "late" was added
            {"{fresh rookie}", true, 0.8f},
            {"{stamina nowhere}", false, 1.0f},    // a missing level gives nothing
            {"{stamina nowhere} {stamina pro}", true, 1.2f},
            {"{stamina nowhere} {tired worn}", false, 1.0f},
            {"{unknown 3} {tired}", true, 0.8f},
        };
        for (const Case& c : cases)
        {
            Human::eAbilities set;
            ReadSet(set, c.set);
            Human::eParams_Factor block;
            EXPECT_EQ(set.Apply(Human::ABILITY_STAMINA, *human, block) || set.Apply(Human::ABILITY_STAMINA_REGENERATION, *human, block),
                      c.applies)
                << c.set;
            EXPECT_FLOAT_EQ(block.factor, c.factor) << c.set;
        }
        EXPECT_EQ(KvEntityTest::CountLines("Unknown ability \"unknown\", can't create"), 1);
        EXPECT_GE(KvEntityTest::CountLines("invalid level param \"nowhere\""), 1);
    }

    TEST_F(Abilities, VeterancyAppliesTheHighestLevelReachedAndRaisesTheShownLevelWithinItsCount)
    {
        data.Resource("set/ability/vet.set", R"({vet_a from veterancy {health 0.1}} {vet_b from veterancy {health 0.2} {weapon_skill 1}}
                                               {vet_c from veterancy {health 0.3} {weapon_skill 5}} {vet_d from veterancy {weapon_skill -9}}
                                               {stamina {level "1" 1} {level "2" 2} {level "3" 3}})");
        Human::eAbilities::Load();
        ASSERT_TRUE(Human::eAbilities::LoadErrors().empty()) << Human::eAbilities::LoadErrors()[0];
        eHeld<eHuman> human(NewHuman());
        Human::eAbilities levels, perks;
        ReadSet(levels, "{vet_a 100} {vet_b 300} {vet_c 600}");
        ReadSet(perks, "{stamina 2}");
        human->veterancySet = &levels;
        human->perkSet = &perks;

        struct Case
        {
            float score;
            uint32_t reached;
            float health;
            int32_t shown; // of 3, level 2 raised by the weapon skill
        };
        const Case cases[] = {{0, 0, 0.0f, 2}, {150, 1, 0.1f, 2}, {350, 2, 0.2f, 3}, {5000, 3, 0.3f, 3}};
        for (const Case& c : cases)
        {
            human->killStatistics->score = c.score;
            EXPECT_EQ(human->VeterancyLevel(), c.reached) << c.score;
            Human::eParams_Veterancy block;
            human->Veterancy().Apply(Human::ABILITY_VETERANCY, *human, block);
            EXPECT_FLOAT_EQ(block.health, c.health) << c.score;
            int32_t level = 0, count = 0;
            ASSERT_TRUE(perks.At(0).GetLevel(*human, level, count));
            EXPECT_EQ(count, 3);
            EXPECT_EQ(level, c.shown) << c.score;
        }
        // A negative skill never shows a level below the first.
        Human::eAbilities low;
        ReadSet(low, "{vet_d 0}");
        human->veterancySet = &low;
        int32_t level = 0, count = 0;
        perks.At(0).GetLevel(*human, level, count);
        EXPECT_EQ(level, 1);

        human->veterancySet = &levels;
        human->SetVeterancy(2);
        EXPECT_EQ(human->killStatistics->score, 300.0f) << "the score of the level's threshold";
        EXPECT_EQ(human->VeterancyLevel(), 2u);
        human->SetVeterancy(4);
        EXPECT_EQ(human->killStatistics->score, 300.0f) << "beyond the levels nothing changes";
        human->veterancySet = nullptr;
        human->perkSet = nullptr;
    }

    TEST_F(Abilities, HostileFilesAndSetsAreDataErrors)
    {
        Human::eAbilities::Load();
        struct Case
        {
            const char* text;
            const char* message;
        };
        const Case fileCases[] = {
            {"{stamina of x}", "unexpected token"},
            {"{stamina {level \"a\" nan}}", ""},
            {"{stamina {level 3}}", ""},
            {"{veterancy {speed 1}}", "unexpected token"},
            {"{stamina {level \"a\"", ""},
            {"{}", "unexpected token"},
        };
        for (const Case& c : fileCases)
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            try
            {
                reader.OpenText(c.text);
                Human::eAbilities::LoadFile(reader);
                reader.Close();
                ADD_FAILURE() << c.text << ": read without error";
            }
            catch (const eSDLError& error)
            {
                EXPECT_NE(error.Message().find(c.message), std::string::npos) << c.text << ": " << error.Message();
            }
        }
        const Case setCases[] = {
            {"{stamina_regeneration}", "No levels in ability \"stamina_regeneration\""},
            {"{tank nan}", ""},
        };
        for (const Case& c : setCases)
        {
            Human::eAbilities set;
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            try
            {
                reader.OpenText(c.text);
                set.Read(reader);
                reader.Close();
                ADD_FAILURE() << c.text << ": read without error";
            }
            catch (const eSDLError& error)
            {
                EXPECT_NE(error.Message().find(c.message), std::string::npos) << c.text << ": " << error.Message();
            }
        }
    }
}
