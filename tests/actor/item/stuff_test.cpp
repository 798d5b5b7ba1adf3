#include "item_test_support.h"

#include "actor/damage/damage_effect.h"
#include "core/debug_print.h"
#include "scene/unit_ref.h"

#include <cmath>
#include <thread>
#include <vector>

namespace KvItemTest
{
    class Stuff : public eDefinitionFixture
    {
    };

    constexpr const char* kDummy = "{item {Tag \"dummy\"} {Inventory {Size 1 1}}}";

    TEST_F(Stuff, LoaderOrderTagsPresetsAndFrom)
    {
        Put("set/stuff/hand-only.fsm", R"({state {forpick "pick_hand"} {forthrow "throw"}})");
        Put("set/stuff/dummy_checker", kDummy);
        // Loaded before the base it names: the base is loaded on demand.
        Put("set/stuff/a/akm.rifle.weapon.weapon", R"({from "rifle pattern" {Tag "auto"} {Mass 4}})");
        Put("set/stuff/b/rifle.pattern", R"({item {Tag "long"} {Mass 3} {Filling "bullet762" 10 35}
            {Damage blastwave {radius 2}} {Damage Add blastwave {radius 3}} {Damage blastwave {radius 4}}})");
        Put("set/stuff/c/.presets", R"({Inventory {Fsm "hand-only"} {Weight 0.5}})");
        Put("set/stuff/c/rgd.grenade.weapon", R"({item {Throw {StartAngle 5} {Range 30} {Spreading 0.5 {BurstAccuracy 100 80 50}}}
            {Inventory {Size 1 1}}})");
        Put("set/stuff/d/rifle.first", "{item {Mass 1}}");
        Put("set/stuff/d/rifle.second", "{item {Mass 2}}");
        LoadAll();
        EXPECT_EQ(Errors(), "");

        eStuff* akm = Find("akm");
        ASSERT_NE(akm, nullptr);
        EXPECT_EQ(akm->IdentityTags().ToString(' '), "akm rifle weapon") << "file name pieces without repeats";
        EXPECT_EQ(akm->allTags.ToString(' '), "akm rifle weapon long auto") << "own tags of the copy: the base's, then its own";
        EXPECT_FLOAT_EQ(akm->mass, 4.0f);
        EXPECT_EQ(akm->fillingSize, 10);
        EXPECT_EQ(akm->fillingLimit, 30) << "limit rounded down to a multiple of the size";
        EXPECT_EQ(akm->type.ToString(), "item");

        eStuff* pattern = FindPattern("rifle pattern");
        ASSERT_NE(pattern, nullptr);
        EXPECT_EQ(Find("rifle pattern"), nullptr) << "patterns are skipped without leave";
        EXPECT_EQ(Find("rifle")->IdentityTags().ToString(' '), "akm rifle weapon") << "the base registered first";
        ASSERT_EQ(pattern->damage.size(), 2u) << "without Add the first of the kind is replaced";
        EXPECT_NE(akm->damage[0].get(), pattern->damage[0].get()) << "a copy owns clones";

        eStuff* rgd = Find("rgd");
        ASSERT_NE(rgd, nullptr);
        EXPECT_TRUE(rgd->IsHandOnly()) << "the folder's .presets is read before the file's blocks";
        EXPECT_FLOAT_EQ(rgd->weight, 0.5f);
        EXPECT_EQ(rgd->width, 1);
        ASSERT_NE(rgd->throwable, nullptr);
        EXPECT_NEAR(rgd->throwable->startAngle, 10.0f * 0.017453292f, 1e-6f);
        EXPECT_FLOAT_EQ(rgd->throwable->range, 600.0f);
        EXPECT_FLOAT_EQ(rgd->throwable->spreading.spreadRadius, 10.0f);
        EXPECT_EQ(rgd->throwable->spreading.burstAccuracy, (std::vector<float>{1.0f, 0.8f, 0.5f}));
        EXPECT_EQ(StuffKind(rgd->allTags) + "/" + StuffTextTags(rgd->IdentityTags()), "weapon/rgd");

        EXPECT_EQ(Find("rifle first")->mass, 1.0f);
        EXPECT_EQ(Find("presets"), nullptr);
        EXPECT_EQ(Find("fsm"), nullptr);
        ASSERT_NE(eStuffs::FindFsm(eTag("hand-only")), nullptr);
        EXPECT_EQ(eStuffs::FindFsm(eTag("hand-only"))->forthrow, eTag("throw"));
    }

    TEST_F(Stuff, FillingAndDamageEdges)
    {
        struct Case
        {
            const char* filling;
            int32_t size;
            int32_t limit;
        };
        const Case cases[] = {{"\"belt\" 5 17", 5, 15}, {"\"belt\"", 1, 1}, {"\"belt\" 4", 4, 4}, {"\"belt\" 3 2", 3, 0}};
        Put("set/stuff/dummy_checker", kDummy);
        for (size_t i = 0; i < std::size(cases); ++i)
            Put("set/stuff/f" + std::to_string(i) + ".box", std::string("{item {Filling ") + cases[i].filling + "}}");
        LoadAll();
        EXPECT_EQ(Errors(), "");
        for (size_t i = 0; i < std::size(cases); ++i)
        {
            const eStuff* box = Find(("f" + std::to_string(i)).c_str());
            ASSERT_NE(box, nullptr) << i;
            EXPECT_EQ(box->fillingSize, cases[i].size) << cases[i].filling;
            EXPECT_EQ(box->fillingLimit, cases[i].limit) << cases[i].filling;
        }
    }

    TEST_F(Stuff, BadFilesAreLeftOutWithTheirError)
    {
        struct Case
        {
            const char* content;
            const char* error;
        };
        const Case cases[] = {
            {"{gun {Mass 1}}", "Unknown stuff type"},
            {"{item {Inventory {Fsm \"nope\"}}}", "Unknown fsm state"},
            {"{from \"ghost\"}", "pattern not found"},
            {"{item {Inventory {Angles 1}}}", "unexpected token"},
            {"{item {Filling \"belt\" 0 10}}", "bad filling size"},
            {"{item {Filling \"belt\" -3}}", "bad filling size"},
            {"{item {Inventory {Weight 0}}}", "bad weight"},
            {"{item {Inventory {Weight -1}}}", "bad weight"},
            {"{item {Inventory {Size 300 1}}}", "bad size"},
            {"{item {Mass nan}}", ""},
            {"{item {Special {Mode Fly}}}", "unexpected token"},
            {"{item {Damage projective}}", "Unsupported damage effect"},
            {"{item {Damage lightning}}", "Unknown damage effect type"},
            {"{item {Mass 1}", ""},
            {"{item {Weight 1} {Mass}}", ""},
            {"{item {Bogus 1}}", ""},
            {"{item {Size 1 1}}", ""},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.content);
            Put("set/stuff/dummy_checker", kDummy);
            Put("set/stuff/bad.item", c.content);
            Debug::eOutputCapture capture;
            LoadAll();
            ASSERT_EQ(eStuffs::LoadErrors().size(), 1u) << Errors();
            EXPECT_NE(eStuffs::LoadErrors()[0].find(c.error), std::string::npos) << Errors();
            EXPECT_EQ(Find("bad"), nullptr) << "nothing half-read stays registered";
            EXPECT_NE(Find("dummy_checker"), nullptr) << "the other files load on";
            eStuffs::Clear();
        }
    }

    TEST_F(Stuff, FromCyclesEndInPatternNotFound)
    {
        Put("set/stuff/dummy_checker", kDummy);
        Put("set/stuff/a.one", "{from \"b\" {Mass 1}}");
        Put("set/stuff/b.two", "{from \"c\" {Mass 2}}");
        Put("set/stuff/c.three", "{from \"a\" {Mass 3}}");
        Put("set/stuff/self.four", "{from \"self\"}");
        Debug::eOutputCapture capture;
        LoadAll();
        EXPECT_EQ(eStuffs::LoadErrors().size(), 4u) << Errors();
        for (const std::string& e : eStuffs::LoadErrors())
            EXPECT_NE(e.find("pattern not found"), std::string::npos) << e;
        EXPECT_EQ(eStuffs::Count(), 1u);
    }

    TEST_F(Stuff, UnknownTagsGetARegisteredSubstituteButNeverFromOutside)
    {
        Put("set/stuff/dummy_checker", "{item {Tag \"dummy\"} {Mass 7}}");
        LoadAll();
        eStuffs::InstallSceneLookup();
        {
            Debug::eOutputCapture capture;
            EXPECT_EQ(Scene::eStuffs::FindByTags("ghost gun", "A peer"), nullptr);
            EXPECT_NE(capture.Text().find("unknown item \"ghost gun\""), std::string::npos);
        }
        EXPECT_EQ(eStuffs::Count(), 1u) << "outside lookups register nothing";

        Debug::eOutputCapture capture;
        eStuff* ghost = eStuffs::GetByTags(eTags("ghost gun", ' '));
        ASSERT_NE(ghost, nullptr);
        EXPECT_NE(capture.Text().find("No Stuff found for tags 'ghost gun' (may lead to crash)"), std::string::npos) << capture.Text();
        EXPECT_EQ(ghost->IdentityTags().ToString(' '), "ghost gun");
        EXPECT_TRUE(ghost->allTags.Contains(eTag("dummy")));
        EXPECT_TRUE(ghost->allTags.Contains(eTag("gun")));
        EXPECT_FLOAT_EQ(ghost->mass, 7.0f);
        EXPECT_EQ(eStuffs::GetByTags(eTags("ghost gun", ' ')), ghost) << "the substitute is found next time";
        EXPECT_EQ(Scene::eStuffs::FindByTags("ghost gun", "A peer"), ghost);

        eStuffs::Clear();
        EXPECT_EQ(eStuffs::GetByTags(eTags("ghost gun", ' ')), nullptr) << "no dummy_checker: nothing";
    }

    TEST_F(Stuff, SubstitutesAreMadeOnceFromManyThreads)
    {
        Put("set/stuff/dummy_checker", kDummy);
        LoadAll();
        constexpr int kTexts = 300;
        std::vector<std::vector<const eStuff*>> seen(4, std::vector<const eStuff*>(kTexts));
        Debug::eOutputCapture capture;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([t, &seen] {
                for (int i = 0; i < kTexts; ++i)
                    seen[size_t(t)][size_t(i)] = eStuffs::GetByTags(eTags(("item" + std::to_string((i * (t + 1)) % kTexts)).c_str(), ' '));
            });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(eStuffs::Count(), size_t(kTexts) + 1);
        for (int t = 0; t < 4; ++t)
            for (int i = 0; i < kTexts; ++i)
                EXPECT_EQ(seen[size_t(t)][size_t(i)], Find(("item" + std::to_string((i * (t + 1)) % kTexts)).c_str()));
    }
}

namespace KvItemTest
{
    TEST_F(Stuff, ShippedDefinitionsLoad)
    {
        IO::SetRoots(KvTest::GameData().string() + "/", tree.User().string() + "/");
        IO::Repository::Clear();
        IO::Init();
        eWeaponDamageCurves::Load();
        Damage::LoadSettings();
        eStuffs::Load();
        EXPECT_EQ(Errors(), "");
        EXPECT_NE(eWeaponDamageCurves::Find(eTag("rifle")), nullptr);
        for (const char* tags : {"dummy_checker", "rifle weapon", "cartridge bullet762", "grenade rgd", "helmet", "hand thrower",
                                  "cannon45 weapon", "shell ap45"})
            EXPECT_NE(Find(tags), nullptr) << tags;
        EXPECT_TRUE(Find("grenade")->IsHandOnly());
        EXPECT_EQ(Find("helmet")->fsm, eStuffs::FindFsm(eTag("carried"))) << "the folder's presets";
        EXPECT_EQ(Find("rifle")->type, eTag("weapon_bullet"));
        EXPECT_NE(eWeaponDamageCurves::Find(eTag("cannon")), nullptr) << "the tank gun's curve";
        EXPECT_EQ(Find("cannon45")->type, eTag("weapon_bullet"));
    }
}
