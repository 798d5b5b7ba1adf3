#include "interaction_test_support.h"

#include <string>
#include <vector>

#include "entity/interaction/terrain_effects.h"
#include "scene/terrain_type.h"

namespace KvInteractionTest
{
    using Interaction::eInfo;
    using Strings = std::vector<std::string>;

    class TerrainEffects : public eInteractionFixture
    {
    protected:
        void TearDown() override
        {
            Scene::ClearTerrainTypes();
            eInteractionFixture::TearDown();
        }

        // The terrain types (the built-in air type names `airEffect`) and the effects file.
        bool LoadEffects(const char* airEffect, const std::string& effects)
        {
            Scene::ClearTerrainTypes();
            Scene::LoadBuiltInTerrainTypes();
            Scene::ReadTerrainFile(std::string("{terrains {\"air\" {effect \"") + airEffect + "\"}}}");
            data.Resource("set/interaction_terrain/effects.set", "{effects\n" + effects + "\n}\n");
            return Interaction::LoadTerrainEffects();
        }

        // What a kind of strike at a point runs, and where the point ends.
        Strings Strike(int32_t kind, eInfo& info)
        {
            Interaction::ApplyTerrainEffect(kind, info, 0.0f);
            return Take();
        }
    };

    TEST_F(TerrainEffects, EachKindRunsItsSequenceAndAirKeepsThePoint)
    {
        ASSERT_TRUE(LoadEffects("air", R"({"air" {on bullet {tally "b"}} {on hit {tally "h1"}} {on detonate {tally "d"}} {on hit {tally "h2"}}})"));
        EXPECT_EQ(Interaction::TerrainEffectCount(), 1u);
        eGameEntity* entity = Make("x");
        struct eCase
        {
            int32_t kind;
            Strings ran;
        };
        const eCase cases[] = {{0, {"b@0"}}, {1, {"h1@0", "h2@0"}}, {2, {"d@0"}}, {3, {}}};
        for (const eCase& c : cases)
        {
            eInfo info(entity);
            info.SetPosition({10, 20, 50});
            EXPECT_EQ(Strike(c.kind, info), c.ran) << c.kind;
            EXPECT_FLOAT_EQ(info.position.z, 50.0f);
        }
        // Low over the ground the point is no longer in the air: nothing is named there.
        eInfo low(entity);
        low.SetPosition({10, 20, 0.5f});
        EXPECT_EQ(Strike(1, low), Strings{});
    }

    TEST_F(TerrainEffects, OtherEffectsPutThePointOnTheGroundAndTakeTheEntitysPlace)
    {
        ASSERT_TRUE(LoadEffects("dust", R"({"dust" {on hit {tally "dust"}}})"));
        eGameEntity* entity = Make("x");
        entity->placement.o = {3, 4, 40};
        eInfo info(entity);
        EXPECT_EQ(Strike(1, info), (Strings{"dust@0"}));
        ASSERT_TRUE(info.Has(Interaction::INFO_POSITION));
        EXPECT_FLOAT_EQ(info.position.x, 3.0f);
        EXPECT_FLOAT_EQ(info.position.z, 0.0f);
    }

    TEST_F(TerrainEffects, UnknownEffectNamesWarnAtLoadAndAtTheStrike)
    {
        ASSERT_TRUE(LoadEffects("nowhere", R"({"dust" {on hit {tally "dust"}}})"));
        EXPECT_EQ(KvEntityTest::CountLines("Unknown terrain effect : nowhere (terrain type air)"), 1);
        eInfo info(Make("x"));
        info.SetPosition({0, 0, 50});
        EXPECT_EQ(Strike(1, info), Strings{});
        EXPECT_EQ(KvEntityTest::CountLines("Unknown terrain effect : nowhere"), 2);
    }

    TEST_F(TerrainEffects, ABadFileIsRefusedWhole)
    {
        const char* const files[] = {
            R"({"dust" {in hit {tally "x"}}})",
            R"({"dust" {on splash {tally "x"}}})",
            R"({"dust" {on hit {no_such_action}}})",
            R"({dust {on hit}})",
        };
        for (const char* file : files)
        {
            EXPECT_FALSE(LoadEffects("dust", file)) << file;
            EXPECT_EQ(Interaction::TerrainEffectCount(), 0u) << file;
        }
    }
}
