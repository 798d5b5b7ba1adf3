#include "core/debug_print.h"
#include "io/io_init.h"
#include "io/repository.h"
#include "scene/difficulty.h"
#include "scene/registered_entity.h"
#include "scene/scene_manager.h"
#include "scene/scene_players.h"
#include "scene/scene_test_support.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace KvDifficultyTest
{
    class Difficulty : public KvSceneTest::eSceneFixture
    {
    protected:
        void SetUp() override
        {
            eSceneFixture::SetUp();
            tree.Write("base/localizations/default/localization.info", "");
            Scene::InitScenePlayers();
            Scene::SelectPlayer(0);
            Scene::Diplomacy().SetRelation(0, 1, 2);
            Scene::Diplomacy().SetRelation(0, 2, 1);
            Scene::Diplomacy().SetRelation(0, 3, 0);
            manager = Scene::CreateSceneManager("default", true);
        }
        void TearDown() override
        {
            Scene::DifficultyQueries() = {};
            Scene::ClearDifficulties();
            Scene::SetSceneManager(nullptr);
            Scene::InitScenePlayers();
            IO::Repository::Clear();
            eSceneFixture::TearDown();
        }
        void Mount()
        {
            IO::SetRoots(tree.Base().string() + "/", tree.User().string() + "/");
            IO::Repository::Clear();
            IO::Init();
        }
        void Use(const char* name, const char* scene = nullptr)
        {
            manager->difficulty = eTag(name);
            if (scene)
                manager->originPath.Parse(scene);
            Mount();
            Scene::LoadDifficulties();
        }
        Scene::eRegisteredEntity& Unit(uint8_t player)
        {
            Scene::eRegisteredEntity& unit = units.emplace_back();
            unit.player = player;
            return unit;
        }
        float Factor(int32_t index, const Scene::eRegisteredEntity& unit)
        {
            float value = 1.0f;
            return Scene::ApplyDifficulty(index, unit, value);
        }

        KvTest::eTempTree tree;
        Scene::eManager* manager = nullptr;
        std::deque<Scene::eRegisteredEntity> units;
    };

    TEST_F(Difficulty, RelationsFollowTheLocalPlayerAndUserControl)
    {
        tree.Write("base/resource/set/difficulty/test.dl",
                   "{DIFFICULTY {ANY {Health 2} {health_increase 3}} {player {health 1}} {enemy {accuracy 1.5}} {ally {health_increase 4}}"
                   " {neutral {armor 0.5}}}");
        Use("test");
        Scene::eRegisteredEntity& own = Unit(0);
        Scene::eRegisteredEntity& ally = Unit(1);
        Scene::eRegisteredEntity& enemy = Unit(2);
        Scene::eRegisteredEntity& neutral = Unit(3);
        Scene::eRegisteredEntity& steered = Unit(0);
        Scene::DifficultyQueries().userControlled = [&](const Scene::eRegisteredEntity& unit) { return &unit == &steered; };
        Scene::DifficultyQueries().selectable = [&](const Scene::eRegisteredEntity& unit) { return &unit == &own; };
        struct eCase
        {
            const char* what;
            const Scene::eRegisteredEntity* unit;
            int32_t index;
            float factor;
        };
        const eCase cases[] = {
            {"steered unit: player", &steered, Scene::DF_HEALTH, 1.0f},
            {"own unit not steered: ally", &own, Scene::DF_HEALTH, 2.0f},
            {"ally", &ally, Scene::DF_HEALTH, 2.0f},
            {"enemy", &enemy, Scene::DF_ACCURACY, 1.5f},
            {"neutral", &neutral, Scene::DF_ARMOR, 0.5f},
            {"selectable ally's health increase", &own, Scene::DF_HEALTH_INCREASE, 4.0f},
            {"ally the player may not select: enemy's health increase", &ally, Scene::DF_HEALTH_INCREASE, 3.0f},
            {"a key in capitals is read", &enemy, Scene::DF_HEALTH, 2.0f},
        };
        for (const eCase& c : cases)
            EXPECT_FLOAT_EQ(Factor(c.index, *c.unit), c.factor) << c.what;
        EXPECT_EQ(Scene::ListDifficulties(), (std::vector<std::string>{"", "test"}));
    }

    TEST_F(Difficulty, ABaseIsLoadedFirstAndOnlyTheDerivedValuesDiffer)
    {
        tree.Write("base/resource/set/difficulty/hard.dl", "{difficulty \"normal\" {enemy {accuracy 1.5}}}");
        tree.Write("base/resource/set/difficulty/normal.dl", "{difficulty {any {accuracy 1.1} {cover_efficiency 0 1}} {enemy {burst 2}}}");
        tree.Write("base/resource/map/camp/scene.dl", "{difficulty \"hard\" {any {cover_efficiency 50 0}}}");
        Use("hard", "camp:m");
        Scene::eRegisteredEntity& enemy = Unit(2);
        Scene::eRegisteredEntity& ally = Unit(1);
        EXPECT_FLOAT_EQ(Factor(Scene::DF_ACCURACY, enemy), 1.5f);
        EXPECT_FLOAT_EQ(Factor(Scene::DF_BURST, enemy), 2.0f) << "kept from the base";
        EXPECT_FLOAT_EQ(Factor(Scene::DF_ACCURACY, ally), 1.1f);
        EXPECT_TRUE(Scene::IsSceneDifficulty("scene"));
        EXPECT_FALSE(Scene::IsSceneDifficulty("hard"));
        EXPECT_EQ(Scene::DifficultyTables().at("scene").enemy.table.size(), 2u) << "derived points follow the base's";
    }

    TEST_F(Difficulty, CoverTablesWeighTheFactorByDistance)
    {
        tree.Write("base/resource/set/difficulty/t.dl",
                   "{difficulty {any {cover_damage 0.5} {crawl_hitchance 0.5} {cover_efficiency 0 1 50 0}} {ally {cover_efficiency 60 0.4}}}");
        tree.Write("base/resource/set/difficulty/flat.dl", "{difficulty {any {cover_damage 0.5}}}");
        Use("t");
        Scene::eRegisteredEntity& enemy = Unit(2);
        Scene::eRegisteredEntity& ally = Unit(1);
        struct eCase
        {
            float distance;
            float damage;
        };
        const float nan = std::numeric_limits<float>::quiet_NaN();
        for (const eCase& c : {eCase{0, 0.5f}, {25 * 20, 0.75f}, {50 * 20, 1.0f}, {90 * 20, 1.0f}, {-5, 0.5f}, {nan, 0.5f}})
        {
            float damage = 1.0f;
            Scene::ApplyCoverDifficulty(Scene::DF_COVER_DAMAGE, enemy, c.distance, damage);
            EXPECT_FLOAT_EQ(damage, c.damage) << c.distance;
        }
        float chance = 1.0f;
        Scene::ApplyCoverDifficulty(Scene::DF_CRAWL_HITCHANCE, enemy, 25 * 20, chance);
        EXPECT_FLOAT_EQ(chance, 0.75f);
        float blast = 1.0f;
        Scene::ApplyCoverDifficulty(Scene::DF_BLAST_COVER, enemy, 25 * 20, blast);
        EXPECT_FLOAT_EQ(blast, 1.0f) << "only the indices 22 to 25 use the table";

        float allyDamage = 1.0f;
        Scene::ApplyCoverDifficulty(Scene::DF_COVER_DAMAGE, ally, 55 * 20, allyDamage);
        EXPECT_FLOAT_EQ(allyDamage, 0.9f) << "the ally's points come after the any points";

        Use("flat");
        for (float distance : {0.0f, 500.0f, 5000.0f})
        {
            float damage = 1.0f;
            Scene::ApplyCoverDifficulty(Scene::DF_COVER_DAMAGE, enemy, distance, damage);
            EXPECT_FLOAT_EQ(damage, 0.5f) << "an empty table applies the factor at every distance";
        }
        Scene::DifficultyRelation single;
        single.table = {{7.0f, 0.4f}};
        for (float t : {0.0f, 7.0f, 100.0f})
            EXPECT_FLOAT_EQ(single.TableValue(t), 0.4f);
    }

    TEST_F(Difficulty, MultiplayerGamesUseTheirOwnRules)
    {
        tree.Write("base/resource/set/difficulty/multiplayer.dl", "{difficulty {ally {health 3}} {enemy {health 5}}}");
        tree.Write("base/resource/set/difficulty/coop.dl", "{difficulty {player {health 2}} {ally {health 4}} {enemy {health 6}} {neutral {health 8}}}");
        Use("coop");
        Scene::eRegisteredEntity& a = Unit(1);
        Scene::eRegisteredEntity& b = Unit(2);
        Scene::eRegisteredEntity& c = Unit(3);
        Scene::DifficultyQueries().multiplayerCore = [] { return true; };
        Scene::DifficultyQueries().multiplayerGame = [] { return true; };
        Scene::DifficultyQueries().team = [&](const Scene::eRegisteredEntity& unit) {
            return eTag(&unit == &a ? "a" : &unit == &b ? "b" : "c");
        };
        bool cooperative = true;
        Scene::DifficultyQueries().cooperativeGame = [&] { return cooperative; };
        Scene::DifficultyQueries().competitiveGame = [&] { return !cooperative; };
        EXPECT_FLOAT_EQ(Factor(Scene::DF_HEALTH, a), 4.0f) << "team a: ally";
        EXPECT_FLOAT_EQ(Factor(Scene::DF_HEALTH, b), 6.0f) << "team b: enemy";
        EXPECT_FLOAT_EQ(Factor(Scene::DF_HEALTH, c), 8.0f) << "other teams: neutral";

        cooperative = false;
        for (const Scene::eRegisteredEntity* unit : {&a, &b, &c})
            EXPECT_FLOAT_EQ(Factor(Scene::DF_HEALTH, *unit), 3.0f) << "every unit uses the ally relation of multiplayer";

        cooperative = true;
        Debug::eOutputCapture capture;
        Use("missing");
        EXPECT_FLOAT_EQ(Factor(Scene::DF_HEALTH, a), 1.0f);
        EXPECT_FLOAT_EQ(Factor(Scene::DF_HEALTH, b), 1.0f);
        const std::string text = capture.Text();
        EXPECT_NE(text.find("Difficulty 'missing' is not loaded"), std::string::npos);
        EXPECT_EQ(text.find("is not loaded"), text.rfind("is not loaded")) << "warned once";
    }

    TEST_F(Difficulty, BrokenSceneFilesAreSkippedAndBasesThatLoopStartFromOnes)
    {
        struct eCase
        {
            const char* file;
            const char* text;
            const char* warning;
        };
        const eCase cases[] = {
            {"self", "{difficulty \"self\" {enemy {health 2}}}", "leads back to itself"},
            {"orphan", "{difficulty \"nowhere\" {enemy {health 2}}}", "no base difficulty 'nowhere'"},
            {"relation", "{difficulty {friends {health 2}}}", "unexpected token"},
            {"key", "{difficulty {enemy {speed 2}}}", "unexpected token"},
            {"descending", "{difficulty {enemy {cover_efficiency 10 1 5 0}}}", "x values must ascend"},
            {"number", "{difficulty {enemy {health \"x\"}}}", "Difficulty not loaded"},
            {"huge", "{difficulty {enemy {cover_efficiency 0 -3e38 1 3e38}}}", "must lie within -1000000 ... 1000000"},
            {"escape", "{difficulty \"../outside\" {enemy {health 2}}}", "the base '../outside' is not a name in the difficulty folder"},
            {"separator", "{difficulty \"sub/inner\" {enemy {health 2}}}", "the base 'sub/inner' is not a name in the difficulty folder"},
        };
        // Both would load if the base were followed: the outside one replaces nothing, the inner one is
        // stored under its title "inner" as if it were a difficulty of its own.
        tree.Write("base/resource/set/outside", "{difficulty {ally {health 9}}}");
        tree.Write("base/resource/set/difficulty/sub/inner", "{difficulty {ally {health 9}}}");
        tree.Write("base/resource/set/difficulty/loop_a.dl", "{difficulty \"loop_b\" {enemy {health 2}}}");
        tree.Write("base/resource/set/difficulty/loop_b.dl", "{difficulty \"loop_a\" {ally {health 3}}}");
        for (const eCase& c : cases)
            tree.Write(std::string("base/resource/map/bad/") + c.file + ".dl", c.text);
        Debug::eOutputCapture capture;
        Use("self", "bad:m");
        const std::string text = capture.Text();
        for (const eCase& c : cases)
            EXPECT_NE(text.find(c.warning), std::string::npos) << c.file;
        EXPECT_NE(text.find("Difficulty /set/difficulty/loop_b"), std::string::npos) << "the cycle is named by the file that closes it";
        Scene::eRegisteredEntity& enemy = Unit(2);
        EXPECT_FLOAT_EQ(Factor(Scene::DF_HEALTH, enemy), 2.0f) << "a base naming itself starts from factors 1";
        EXPECT_FLOAT_EQ(Scene::DifficultyTables().at("orphan").enemy.factor[Scene::DF_HEALTH], 2.0f);
        EXPECT_FLOAT_EQ(Scene::DifficultyTables().at("orphan").ally.factor[Scene::DF_HEALTH], 1.0f);
        for (const char* escaped : {"escape", "separator"})
            EXPECT_FLOAT_EQ(Scene::DifficultyTables().at(escaped).ally.factor[Scene::DF_HEALTH], 1.0f) << escaped;
        EXPECT_FALSE(Scene::DifficultyExists("outside"));
        EXPECT_FALSE(Scene::DifficultyExists("inner"));
        for (const char* refused : {"relation", "key", "descending", "number", "huge"})
            EXPECT_FALSE(Scene::DifficultyExists(refused)) << refused;
    }

    TEST_F(Difficulty, NoFilesMeansFactorsOfOne)
    {
        Use("normal");
        Scene::eRegisteredEntity& enemy = Unit(2);
        for (int32_t index = 0; index < Scene::kDifficultyFactorCount; ++index)
            EXPECT_FLOAT_EQ(Factor(index, enemy), 1.0f) << index;
        float damage = 3.0f;
        Scene::ApplyCoverDifficulty(Scene::DF_COVER_DAMAGE, enemy, 100.0f, damage);
        EXPECT_FLOAT_EQ(damage, 3.0f);
    }

    TEST_F(Difficulty, TheShippedDifficultiesLoad)
    {
        IO::SetRoots(KvTest::GameData().string() + "/", tree.User().string() + "/");
        IO::Repository::Clear();
        IO::Init();
        manager->difficulty = eTag("hard");
        Scene::LoadDifficulties();
        EXPECT_EQ(Scene::ListDifficulties(), (std::vector<std::string>{"", "easy", "hard", "heroic", "normal"}));
        Scene::eRegisteredEntity& enemy = Unit(2);
        EXPECT_GT(Factor(Scene::DF_ACCURACY, enemy), 1.0f);
        float damage = 1.0f;
        Scene::ApplyCoverDifficulty(Scene::DF_COVER_DAMAGE, enemy, 0.0f, damage);
        EXPECT_LT(damage, 1.0f) << "hard keeps normal's cover table";
    }
}
