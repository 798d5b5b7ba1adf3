// Soldiers' names: lists from the catalogue keys, one fixed allocation sequence that leaves the
// synchronised generator alone, duplicates renamed unless shared, reassignment, exhaustion.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "actor/actor_test_support.h"
#include "actor/human/human.h"
#include "actor/human/soldier_names.h"
#include "base/syncer.h"
#include "l10n/localization_manager.h"
#include "text/randomizer.h"

namespace
{
    using KvActorTest::eActorFixture;
    using KvEntityTest::eHeld;
    using Human::eNameGenerator;

    class SoldierNames : public eActorFixture
    {
    protected:
        void SetUp() override
        {
            eActorFixture::SetUp();
            Define("humans/rifleman.def", R"({human {Volume "body" {Box 4 4 18}}})");
            Text::eLocalizationManager& texts = Text::eLocalizationManager::Instance();
            for (const auto& [key, text] : kTexts)
                texts.SetText(eTag(key), text);
            eNameGenerator::Instance().Clear();
            eNameGenerator::Instance().Load();
        }
        void TearDown() override
        {
            for (eHuman* human : humans)
                human->Release();
            eNameGenerator::Instance().Clear();
            for (const auto& [key, text] : kTexts)
                Text::eLocalizationManager::Instance().RemoveText(eTag(key));
            eActorFixture::TearDown();
        }
        eHuman& NewHuman(const char* nationality)
        {
            humans.push_back(dynamic_cast<eHuman*>(Copy("rifleman")));
            humans.back()->nationality = eTag(nationality);
            return *humans.back();
        }

        static constexpr std::pair<const char*, const char*> kTexts[] = {
            {"names/ger/first", "Hans\nKarl\n"}, {"names/ger/last", "Bauer\nFischer\nWeber"},
            {"names/ger/first_2", ""},          {"names/ger/other", "Nobody"},
            {"names/rus/last", "Ivanov"},       {"names/rus/first", "Ivan"},
        };
        std::vector<eHuman*> humans;
    };

    TEST_F(SoldierNames, ListsComeFromTheFirstAndLastKeysInKeyOrder)
    {
        const eNameGenerator::eLists* ger = eNameGenerator::Instance().ListsOf(eTag("ger"));
        ASSERT_NE(ger, nullptr);
        EXPECT_EQ(ger->first, (std::vector<std::string>{"Hans", "Karl"}));
        EXPECT_EQ(ger->last, (std::vector<std::string>{"Bauer", "Fischer", "Weber"}));
        EXPECT_EQ(eNameGenerator::Instance().ListsOf(eTag("other")), nullptr);
        EXPECT_EQ(eNameGenerator::Instance().GeneratorState(), 0x12345678u);
    }

    // Six names for two first and three last names, each once, in a sequence that does not depend
    // on the synchronised generator; the seventh soldier stays unnamed with a warning.
    TEST_F(SoldierNames, AllocationRunsOutAfterEveryPairAndLeavesTheSyncedGeneratorAlone)
    {
        const uint32_t draws = XRnd::SyncedGlobalRandomizer().Count();
        std::set<std::string> names;
        std::vector<std::string> sequence;
        for (int i = 0; i < 6; ++i)
        {
            eHuman& human = NewHuman("ger");
            Human::NameAssign(human, {});
            names.insert(Human::GetSoldierName(human));
            sequence.push_back(Human::GetSoldierName(human));
        }
        EXPECT_EQ(names.size(), 6u);
        eHuman& seventh = NewHuman("ger");
        Human::NameAssign(seventh, {});
        EXPECT_EQ(seventh.nameId.first, -1);
        EXPECT_EQ(KvEntityTest::CountLines("Can't allocate name for"), 1);
        EXPECT_EQ(XRnd::SyncedGlobalRandomizer().Count(), draws);

        // The same order of naming after a reload gives the same names.
        eNameGenerator::Instance().Clear();
        eNameGenerator::Instance().Load();
        for (size_t i = 0; i < 6; ++i)
        {
            Human::NameAssign(*humans[i], {-1, -1, 1});
            humans[i]->nameId = {};
        }
        eNameGenerator::Instance().Clear();
        eNameGenerator::Instance().Load();
        for (size_t i = 0; i < 6; ++i)
        {
            Human::NameAssign(*humans[i], {});
            EXPECT_EQ(Human::GetSoldierName(*humans[i]), sequence[i]);
        }
    }

    TEST_F(SoldierNames, TheGeneratorsSequenceIsInTheChecksum)
    {
        eHuman& human = NewHuman("ger");
        const auto crc = [&human] {
            eSyncer syncer;
            human.Sync(syncer);
            return syncer.Value();
        };
        const uint32_t before = crc();
        eNameGenerator::Instance().Allocate(eTag("rus"));
        EXPECT_NE(crc(), before) << "a machine whose next name differs is out of step";
    }

    TEST_F(SoldierNames, DuplicatesAreRenamedUnlessShared)
    {
        eHuman& a = NewHuman("ger");
        eHuman& b = NewHuman("ger");
        eHuman& c = NewHuman("ger");
        Human::NameAssign(a, {1, 2, 1});
        EXPECT_EQ(Human::GetSoldierName(a), "Karl Weber");
        Human::NameAssign(b, {1, 2, 1});
        EXPECT_NE(Human::GetSoldierName(b), "Karl Weber");
        EXPECT_EQ(KvEntityTest::CountLines("Name \"Karl Weber\" for"), 1);
        Human::NameAssign(c, {1, 2, 0});
        EXPECT_EQ(Human::GetSoldierName(c), "Karl Weber");
        // An index outside the lists is replaced; a nationality without lists leaves no name.
        eHuman& d = NewHuman("ger");
        Human::NameAssign(d, {5, 0, 1});
        EXPECT_NE(d.nameId.first, 5);
        EXPECT_EQ(KvEntityTest::CountLines("Incorrect name for"), 1);
        eHuman& e = NewHuman("fin");
        Human::NameAssign(e, {0, 0, 1});
        EXPECT_EQ(e.nameId.first, -1);
    }

    TEST_F(SoldierNames, ReassigningTakesTheNameFromItsHolder)
    {
        eHuman& holder = NewHuman("ger");
        eHuman& taker = NewHuman("ger");
        Human::NameAssign(holder, {0, 0, 1});
        Human::NameAssign(taker, {});
        Human::NameReassign(taker, {0, 0, 1}, humans);
        EXPECT_EQ(Human::GetSoldierName(taker), "Hans Bauer");
        EXPECT_NE(holder.nameId.first, -1);
        EXPECT_NE(Human::GetSoldierName(holder), "Hans Bauer");
        EXPECT_EQ(KvEntityTest::CountLines("Reassigning name \"Hans Bauer\" for human : "), 1);
        Human::NameReassign(taker, {-1, 0, 1}, humans);
        EXPECT_EQ(KvEntityTest::CountLines("Can't change name for human : " + DescribeEntity(&taker)), 1);
        EXPECT_EQ(Human::GetSoldierName(taker), "Hans Bauer");
    }
}
