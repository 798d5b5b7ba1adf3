// The material library's answers to projectiles: ricochet tables with their bounded lookup, damage
// stages and wound blocks in both decal forms, the warning for a ricochet steeper than its hit, the
// lookups by name, and the data errors of hostile blocks.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "data/sdl_reader.h"
#include "entity/entity_material.h"
#include "entity_test_support.h"

namespace EntityMaterialTest
{
    using KvEntityTest::CountLines;

    constexpr float kDegree = 0.017453292f;

    class Materials : public KvEntityTest::eEntityFixture
    {
    protected:
        void TearDown() override
        {
            ClearMaterials();
            eEntityFixture::TearDown();
        }

        // Reads a "materials" body; the data error's message, or "".
        static std::string ReadLibrary(const std::string& text)
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            try
            {
                reader.OpenText(text);
                ReadMaterials(reader);
                reader.Close();
            }
            catch (const eSDLError& error)
            {
                return error.Message();
            }
            return "";
        }
    };

    TEST_F(Materials, ReadsEveryBlockWithUnitsAndSortedTables)
    {
        ASSERT_EQ(ReadLibrary(R"(
            {armour
                {Ricochet {Chance {60 0.1} {10 0.9}} {Angle {30 10} {5 2}} {GravityScale 1.5} {VelocityDumping 0.5}}
                {Physics {Friction 0.7} {Restitution 0.2}}
                {Damage {Radius 0.5} {Stage "dent"} {Stage "hole" 0.5} {Stage {"burn" 3} 0.9} {Scale 2}}
                {Wound {Range 0.2 0.3} {Stage {"a" 1} "b" 0.4} {Scale 3} {Calibre 0.25}}
                {Wound {Range 0.1 1} {Stage {} {2}}}
                {Durability {Pierce 4} {Blast 5}}
                {SteelEquivalent 0.4}
            }
            {plain})"),
                  "");
        ASSERT_EQ(MaterialCount(), 2u);
        const eGameEntityMaterial* m = FindMaterial(eTag("armour"));
        ASSERT_NE(m, nullptr);

        ASSERT_EQ(m->ricochetChance.size(), 2u);
        EXPECT_FLOAT_EQ(m->ricochetChance[0].first, 10 * kDegree);
        EXPECT_FLOAT_EQ(m->ricochetChance[0].second, 0.9f);
        EXPECT_FLOAT_EQ(m->ricochetChance[1].first, 60 * kDegree);
        ASSERT_EQ(m->ricochetAngle.size(), 2u);   // the default rows are cleared away
        EXPECT_FLOAT_EQ(m->ricochetAngle[0].first, 5 * kDegree);
        EXPECT_FLOAT_EQ(m->ricochetAngle[0].second, 2 * kDegree);
        EXPECT_FLOAT_EQ(m->gravityScale, 1.5f);
        EXPECT_FLOAT_EQ(m->velocityDumping, 0.5f);
        EXPECT_FLOAT_EQ(m->friction, 0.7f);
        EXPECT_FLOAT_EQ(m->restitution, 0.2f);

        EXPECT_FLOAT_EQ(m->damageRadius, 10.0f);
        EXPECT_FLOAT_EQ(m->damageScale, 2.0f);
        ASSERT_EQ(m->damageStages.size(), 3u);
        EXPECT_EQ(m->damageStages[0].decal.sprite, "dent");
        EXPECT_FLOAT_EQ(m->damageStages[0].threshold, 0.0f);
        EXPECT_EQ(m->damageStages[1].decal.sprite, "hole");
        EXPECT_FLOAT_EQ(m->damageStages[1].threshold, 0.5f);
        EXPECT_EQ(m->damageStages[2].decal.sprite, "burn");
        EXPECT_FLOAT_EQ(m->damageStages[2].decal.number, 3.0f);
        EXPECT_FLOAT_EQ(m->damageStages[2].threshold, 0.9f);

        ASSERT_EQ(m->woundBlocks.size(), 2u);
        const auto& w = m->woundBlocks[0];
        EXPECT_FLOAT_EQ(w.lower, 0.2f);
        EXPECT_FLOAT_EQ(w.upper, 0.3f);
        EXPECT_FLOAT_EQ(w.scale, 3.0f);
        EXPECT_FLOAT_EQ(w.calibre, 0.25f);
        ASSERT_EQ(w.stages.size(), 1u);
        EXPECT_EQ(w.stages[0].a.sprite, "a");
        EXPECT_FLOAT_EQ(w.stages[0].a.number, 1.0f);
        EXPECT_EQ(w.stages[0].b.sprite, "b");
        EXPECT_FLOAT_EQ(w.stages[0].threshold, 0.4f);
        // Missing names and numbers stay empty and 0.
        const auto& bare = m->woundBlocks[1].stages.at(0);
        EXPECT_TRUE(bare.a.sprite.empty());
        EXPECT_TRUE(bare.b.sprite.empty());
        EXPECT_FLOAT_EQ(bare.b.number, 2.0f);
        EXPECT_FLOAT_EQ(m->woundBlocks[1].scale, 1.0f);

        EXPECT_FLOAT_EQ(m->durabilityPierce, 4.0f);
        EXPECT_FLOAT_EQ(m->durabilityBlast, 5.0f);
        EXPECT_FLOAT_EQ(m->steelEquivalent, 0.4f);

        // A material without keys keeps every default, the mirror ricochet among them.
        const eGameEntityMaterial* plain = FindMaterial(eTag("plain"));
        ASSERT_NE(plain, nullptr);
        EXPECT_TRUE(plain->ricochetChance.empty());
        EXPECT_FALSE(BoundedLookup(plain->ricochetChance, 0.1f).has_value());
        EXPECT_FLOAT_EQ(*BoundedLookup(plain->ricochetAngle, 0.3f), 0.3f);
        EXPECT_FLOAT_EQ(plain->gravityScale, 1.1f);
        EXPECT_FLOAT_EQ(plain->velocityDumping, 1.2f);
        EXPECT_FLOAT_EQ(plain->restitution, 0.3f);
        EXPECT_FLOAT_EQ(plain->damageRadius, 1.0f);
        EXPECT_EQ(CountLines("Invalid ricochet angle"), 0);
    }

    TEST_F(Materials, SteeperOutgoingAngleWarnsAndMirrors)
    {
        ASSERT_EQ(ReadLibrary("{glass {Ricochet {Angle {10 20} {40 5} {20 30}}}}"), "");
        const eGameEntityMaterial* m = FindMaterial(eTag("glass"));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(CountLines("Invalid ricochet angle"), 2);
        const float expected[][2] = {{10, 10}, {20, 20}, {40, 5}};
        ASSERT_EQ(m->ricochetAngle.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
        {
            EXPECT_FLOAT_EQ(m->ricochetAngle[i].first, expected[i][0] * kDegree);
            EXPECT_FLOAT_EQ(m->ricochetAngle[i].second, expected[i][1] * kDegree);
        }
    }

    TEST(BoundedLookup, AnswersInsideTheTableOnly)
    {
        const eBoundedTable two{{1.0f, 10.0f}, {3.0f, 30.0f}};
        const eBoundedTable one{{2.0f, 7.0f}};
        const eBoundedTable step{{1.0f, 10.0f}, {1.0f, 20.0f}, {2.0f, 40.0f}};
        struct Case
        {
            const eBoundedTable* rows;
            float q;
            std::optional<float> value;
        };
        const Case cases[] = {
            {&two, 0.0f, 10.0f},  {&two, 1.0f, 10.0f}, {&two, 2.0f, 20.0f},       {&two, 3.0f, 30.0f},
            {&two, 3.01f, {}},    {&one, -5.0f, 7.0f}, {&one, 100.0f, 7.0f},      {&step, 1.0f, 10.0f},
            {&step, 1.5f, 30.0f}, {&step, 2.5f, {}},   {&two, std::numeric_limits<float>::quiet_NaN(), {}},
        };
        const eBoundedTable empty;
        EXPECT_FALSE(BoundedLookup(empty, 0.0f).has_value());
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.q);
            const std::optional<float> value = BoundedLookup(*c.rows, c.q);
            ASSERT_EQ(value.has_value(), c.value.has_value());
            if (value)
            {
                EXPECT_FLOAT_EQ(*value, *c.value);
            }
        }
    }

    TEST_F(Materials, WoundBlockByCalibreRangeFirstInFileOrder)
    {
        ASSERT_EQ(ReadLibrary(R"({skin {Wound {Range 0.2 0.3} {Scale 1}} {Wound {Range 0.1 0.5} {Scale 2}}})"), "");
        const eGameEntityMaterial& m = FindMaterialOrDefault(eTag("skin"));
        struct Case
        {
            float calibre;
            float scale;   // 0: no block
        };
        for (const Case& c : {Case{0.3f, 1.0f}, Case{0.25f, 1.0f}, Case{0.2f, 2.0f}, Case{0.5f, 2.0f},
                              Case{0.1f, 0.0f}, Case{0.6f, 0.0f}})
        {
            SCOPED_TRACE(c.calibre);
            const auto* block = m.FindWoundBlock(c.calibre);
            EXPECT_EQ(block ? block->scale : 0.0f, c.scale);
        }
        EXPECT_EQ(&FindMaterialOrDefault(eTag("granite")), &DefaultMaterial());
        EXPECT_EQ(FindMaterial(eTag("granite")), nullptr);
        EXPECT_EQ(DefaultMaterial().FindWoundBlock(0.3f), nullptr);
    }

    TEST_F(Materials, HostileBlocksAreDataErrors)
    {
        std::string rows;
        for (size_t i = 0; i <= eGameEntityMaterial::kMaxEntries; ++i)
            rows += "{1 1}";
        std::string stages;
        for (size_t i = 0; i <= eGameEntityMaterial::kMaxEntries; ++i)
            stages += "{Stage x}";
        const std::string cases[] = {
            "{m {Ricochet {Chance {nan 0.5}}}}",
            "{m {Ricochet {Chance {10 inf}}}}",
            "{m {Ricochet {Chance {10}}}}",
            "{m {Ricochet {Chance " + rows + "}}}",
            "{m {Damage " + stages + "}}",
            "{m {Damage {Stage \"a\" 1 2}}}",
            "{m {Wound {Range 1}}}",
            "{m {Wound {Radius 1}}}",
            "{m {Damage {Calibre 1}}}",
            "{m {Physics {Pierce 1}}}",
            "{m {Sharpness 1}}",
            "{m {SteelEquivalent}}",
            "{m {Ricochet {GravityScale 1}}",
        };
        for (const std::string& text : cases)
        {
            SCOPED_TRACE(text.substr(0, 60));
            EXPECT_NE(ReadLibrary(text), "");
            ClearMaterials();
        }
    }
}
