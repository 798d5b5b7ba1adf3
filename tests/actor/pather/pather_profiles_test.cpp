#include "pather_test_support.h"

#include "actor/pather/pather_profiles.h"
#include "data/registry.h"
#include "data/sdl_reader.h"
#include "scene/terrain_type.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "support/temp_tree.h"

using namespace KvPatherTest;

namespace KvPatherTest
{
    class PatherProfilesTest : public ePatherFixture
    {
    protected:
        void SetUp() override
        {
            ePatherFixture::SetUp();
            Scene::LoadBuiltInTerrainTypes();
        }
        void TearDown() override
        {
            eRegistry::Root().RemoveChildren("obstacles");
            ePatherFixture::TearDown();
        }
        static void Read(const std::string& body) { Pather::ReadPatherProfiles("{pathers " + body + "}", "test.set"); }
        static void Registry(const std::string& text)
        {
            eRegistry::Root().RemoveChildren("obstacles");
            eSDLReader reader;
            reader.OpenText(text);
            eRegistryNode* node = eRegistry::Root().AddChild("obstacles", true);
            node->Read(reader);
            reader.Close();
        }
    };
}

TEST_F(PatherProfilesTest, DefaultsOfAProfileWithoutTerrain)
{
    Read("{Profile \"bare\"}");
    ASSERT_EQ(Pather::PatherProfileCount(), 1u);
    const ePatherProfile& p = Pather::PatherProfileAt(0);
    EXPECT_EQ(p.name, "bare");
    EXPECT_EQ(p.radius, 30.0f);
    EXPECT_EQ(p.terrainCost[0], -1.0f);
    EXPECT_EQ(p.terrainSpeed[0], -1.0f);
    for (int t = 1; t < 16; ++t)
    {
        EXPECT_EQ(p.terrainCost[t], 0.0f);
        EXPECT_EQ(p.terrainSpeed[t], 1.0f);
        EXPECT_TRUE(p.terrainAllowedAI[t]);
    }
    EXPECT_EQ(p.flags, 0u);
}

TEST_F(PatherProfilesTest, TerrainEntriesGiveCostSpeedAndAiPermission)
{
    struct Case
    {
        const char* entry;
        int type;
        float cost, speed;
        bool allowed;
    } cases[] = {
        {"\"ground\" 0.25", 1, 1.0f, 0.25f, true},
        {"\"ground\" 1.7", 1, 0.0f, 1.0f, true},
        {"\"ground\" -3 0", 1, -1.0f, -1.0f, false},
        {"\"ground\" 0.000001 7", 1, -1.0f, -1.0f, true},
        {"\"undef\" 0.64", 0, 1.0f / std::sqrt(0.64f) - 1.0f, 0.64f, true},
    };
    for (const Case& c : cases)
    {
        Read(std::string("{Profile \"p\" {Terrain ") + c.entry + "}}");
        ASSERT_EQ(Pather::PatherProfileCount(), 1u) << c.entry;
        const ePatherProfile& p = Pather::PatherProfileAt(0);
        EXPECT_FLOAT_EQ(p.terrainCost[c.type], c.cost) << c.entry;
        EXPECT_FLOAT_EQ(p.terrainSpeed[c.type], c.speed) << c.entry;
        EXPECT_EQ(p.terrainAllowedAI[c.type], c.allowed) << c.entry;
    }
}

TEST_F(PatherProfilesTest, PropertiesFlagsAndLookups)
{
    Read("{Profile \"tank\" {Radius 1.5} {Priority 7} {Network} {BattleCrusher} {SkipImpregnable}"
         " {Height 0 1 2 3 4 5 6 7 8 9 10 11 12 13 -1} {Terrain \"ground\" 0.25 \"no_pass\" 0}}"
         "{Profile \"man\" {Human} {LinearPath} {Radius 0.5}}"
         "{Profile \"tank\" {Priority 1}}");
    ASSERT_EQ(Pather::PatherProfileCount(), 3u);
    const ePatherProfile& tank = Pather::PatherProfileAt(0);
    EXPECT_EQ(tank.radius, 30.0f);
    EXPECT_EQ(tank.priority, 7);
    EXPECT_EQ(tank.flags, uint32_t(ePatherProfile::Network | ePatherProfile::BattleCrusher | ePatherProfile::SkipImpregnable));
    EXPECT_EQ(tank.slopeCost[3], 3.0f);
    EXPECT_EQ(tank.slopeCost[14], -1.0f);
    EXPECT_EQ(tank.terrainCost[2], -1.0f);
    const ePatherProfile& man = Pather::PatherProfileAt(1);
    EXPECT_EQ(man.radius, 10.0f);
    EXPECT_EQ(man.flags, uint32_t(ePatherProfile::Human | ePatherProfile::LinearPath));
    EXPECT_FLOAT_EQ(man.LinearPathThreshold(), 1.05f);
    EXPECT_FLOAT_EQ(tank.LinearPathThreshold(), 1.3f);

    EXPECT_EQ(Pather::FindPatherProfile("tank"), 0);   // the first of two
    EXPECT_EQ(Pather::FindPatherProfile("man"), 1);
    EXPECT_EQ(Pather::FindPatherProfile("Tank"), 255); // byte for byte
    Pather::ClearPatherTables();
    EXPECT_EQ(Pather::FindPatherProfile("tank"), 255);
    EXPECT_EQ(Pather::FindObstacleKind("wall"), 255);
}

TEST_F(PatherProfilesTest, BrokenFilesAreRefusedKeepingWholeProfiles)
{
    struct Case
    {
        std::string text;
        size_t kept;
        const char* message;
    } cases[] = {
        {"{pathers {Profile \"a\"} {Profile \"b\" {Speed 3}}}", 1, "unexpected token"},
        {"{pathers {Profile \"a\"} {Radius 3}}", 1, "unexpected token"},
        {"{pather {Profile \"a\"}}", 0, "refused"},
        {"{pathers {Profile \"a\" {Radius 3e38}}}", 0, "out of range"},
        {"{pathers {Profile \"a\" {Radius 1e37}}}", 0, "out of range"},
        {"{pathers {Profile \"a\" {Radius -2}}}", 0, "out of range"},
        {"{pathers {Profile \"a\" {Height 1 2 3}}}", 0, "refused"},
        {"{pathers {Profile \"a\"} {Profile \"b\" {Terrain \"ground\"}}", 1, "refused"},
    };
    for (const Case& c : cases)
    {
        Lines().clear();
        Pather::ReadPatherProfiles(c.text, "mod.set");
        EXPECT_EQ(Pather::PatherProfileCount(), c.kept) << c.text;
        EXPECT_EQ(CountLines("mod.set"), 1) << c.text;
        EXPECT_EQ(CountLines(c.message), 1) << c.text;
    }
    // An unknown terrain name warns and lands on type 0.
    Lines().clear();
    Read("{Profile \"a\" {Terrain \"lava\" 0.25}}");
    EXPECT_EQ(CountLines("unknown terrain_pp type - lava"), 1);
    EXPECT_FLOAT_EQ(Pather::PatherProfileAt(0).terrainCost[0], 1.0f);
}

TEST_F(PatherProfilesTest, AProfileBeyondTheByteIsRefused)
{
    std::string body;
    for (int i = 0; i < 256; ++i)
        body += "{Profile \"p" + std::to_string(i) + "\"}";
    Read(body);
    EXPECT_EQ(Pather::PatherProfileCount(), 255u);
    EXPECT_EQ(CountLines("more than 255 pather profiles"), 1);
    EXPECT_EQ(Pather::FindPatherProfile("p255"), 255);
}

TEST_F(PatherProfilesTest, ObstacleKindsTakeCostsPerProfile)
{
    Read("{Profile \"Tank\"} {Profile \"Man\"}");
    Registry("{wall {Tank 0} {Man -5} {flag_damage} {flag_crush_in_battle}}"
             "{hedge {Man 0x10} {tank 3} {flag_human} {flag_skip_impregnable}}"
             "{empty}");
    Pather::LoadPatherObstacles();
    ASSERT_EQ(Pather::ObstacleKindCount(), 3u);
    const ePatherObstacleKind& wall = Pather::ObstacleKindAt(0);
    EXPECT_EQ(wall.name, "wall");
    EXPECT_EQ(wall.costs, (std::vector<float>{0.0f, 100000.0f}));
    EXPECT_EQ(wall.flags, uint32_t(ePatherObstacleKind::flag_damage | ePatherObstacleKind::flag_crush_in_battle));
    const ePatherObstacleKind& hedge = Pather::ObstacleKindAt(1);
    EXPECT_EQ(hedge.costs, (std::vector<float>{100000.0f, 16.0f}));
    EXPECT_EQ(hedge.flags, uint32_t(ePatherObstacleKind::flag_human | ePatherObstacleKind::flag_skip_impregnable));
    EXPECT_EQ(CountLines("unknown pid \"tank\" in obstacle \"hedge\" description"), 1);
    EXPECT_EQ(Pather::ObstacleKindAt(2).costs, (std::vector<float>{100000.0f, 100000.0f}));
    EXPECT_EQ(Pather::FindObstacleKind("hedge"), 1);
    EXPECT_EQ(Pather::FindObstacleKind("Hedge"), 255);
}

TEST_F(PatherProfilesTest, ObstacleKindsBeyondTheByteAreRefused)
{
    Read("{Profile \"a\"}");
    std::string text;
    for (int i = 0; i < 257; ++i)
        text += "{k" + std::to_string(i) + " {a 1}}";
    Registry(text);
    Pather::LoadPatherObstacles();
    EXPECT_EQ(Pather::ObstacleKindCount(), 255u);
    EXPECT_EQ(CountLines("obstacle \"k255\" refused"), 1);
    EXPECT_EQ(Pather::FindObstacleKind("k256"), 255);
    eRegistry::Root().RemoveChildren("obstacles");
    Pather::LoadPatherObstacles();
    EXPECT_EQ(Pather::ObstacleKindCount(), 0u);
}

TEST_F(PatherProfilesTest, ShippedProfilesAndObstacleKindsLoadCleanly)
{
    auto text = [](const char* relative) {
        std::ifstream in(KvTest::GameData() / relative, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    };
    Pather::ReadPatherProfiles(text("resource/set/pather.set"), "/set/pather.set");
    ASSERT_GE(Pather::PatherProfileCount(), 3u);
    const uint8_t human = Pather::FindPatherProfile("human");
    ASSERT_NE(human, 255);
    EXPECT_TRUE(Pather::PatherProfileAt(human).Has(ePatherProfile::Human));
    bool network = false;
    for (size_t i = 0; i < Pather::PatherProfileCount(); ++i)
        network |= Pather::PatherProfileAt(i).Has(ePatherProfile::Network);
    EXPECT_TRUE(network);

    eRegistryNode file;
    eSDLReader reader;
    reader.OpenText(text("resource/set/registry.reg"), "registry");
    file.Read(reader);
    reader.Close();
    ASSERT_NE(file.FindChild("obstacles"), nullptr);
    eRegistry::Root().RemoveChildren("obstacles");
    file.FindChild("obstacles")->CopyTo(*eRegistry::Root().AddChild("obstacles", true), true);
    Pather::LoadPatherObstacles();
    EXPECT_GE(Pather::ObstacleKindCount(), 3u);
    EXPECT_EQ(CountLines("unknown"), 0);
    EXPECT_EQ(CountLines("refused"), 0);
}
