// Volume definitions: the keyword sub-blocks of a "Volume" block (shapes, transform, names, armour,
// hardness, quality, density, material), their warnings and data errors, and the entity material
// set they take their materials from.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "data/sdl_reader.h"
#include "entity/body_simulator.h"
#include "entity/entity_material.h"
#include "entity/volume_generic.h"
#include "entity_test_support.h"
#include "geometry/trace_volume.h"

namespace VolumeGenericTest
{
    using KvEntityTest::CountLines;

    constexpr const char* kMaterials = R"({materials
        {flesh {SteelEquivalent 0.05}}
        {steel {Physics {Friction 0.6} {Restitution 0.25}} {Ricochet {Chance {10 0.5}} {GravityScale 2}}}
        {wood {Durability {Pierce 0.5}} {Wound {Range 0 10} {Stage {"a" 1} {"b" 2}} {Calibre 7}}}
    })";

    class VolumeDefinitions : public KvEntityTest::eEntityFixture
    {
    protected:
        void SetUp() override
        {
            eEntityFixture::SetUp();
            data.Resource("set/material.set", kMaterials);
            Entity::LoadMaterials();
        }
        void TearDown() override
        {
            ::ClearMaterials();
            eEntityFixture::TearDown();
        }

        // Reads the sub-blocks of a volume body into a definition named "hull"; words the
        // definition does not take are skipped, as the volume's own reader leaves them. Returns the
        // data error's message, or "".
        static std::string Read(Entity::eVolumeGeneric& definition, const std::string& body, int* unhandled = nullptr)
        {
            if (definition.tags.empty())
                definition.tags.Add(eTag("hull"));
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            try
            {
                reader.OpenText(body);
                while (reader.Peek(TOKEN_BLOCK_START))
                {
                    reader.ReadBlockStart();
                    if (!definition.ReadKeyword(reader))
                    {
                        if (unhandled)
                            ++*unhandled;
                        reader.SkipBlock(true);
                    }
                    reader.ReadBlockEnd();
                }
                reader.Close();
            }
            catch (const eSDLError& error)
            {
                return error.Message();
            }
            return "";
        }
    };

    TEST_F(VolumeDefinitions, ShapesAreMadeAndReplacedWithOneWarning)
    {
        struct Case
        {
            const char* body;
            int kind;
            GenericVec3 half;   // of a box
            int boxWarnings;
            int duplicateWarnings;
        };
        const Case cases[] = {
            {"{Box 2 4 6}", TraceVolume::KindBox, {1, 2, 3}, 0, 0},
            {"{Box 0 2 3}", TraceVolume::KindBox, {0.005f, 1, 1.5f}, 1, 0},
            {"{Box 0 0 0}", TraceVolume::KindBox, {0.005f, 0.005f, 0.005f}, 1, 0},
            {"{Box -5 2 3}", TraceVolume::KindBox, {0.005f, 1, 1.5f}, 1, 0},
            {"{Sphere 1} {Box 1 1 1}", TraceVolume::KindBox, {0.5f, 0.5f, 0.5f}, 0, 1},
            {"{Cylinder 0.5 2}", TraceVolume::KindCylinder, {}, 0, 0},
            {"{Box 1 1 1} {Sphere 3}", TraceVolume::KindSphere, {}, 0, 1},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.body);
            KvEntityTest::ConsoleLines().clear();
            KvEntityTest::eHeld<Entity::eVolumeGeneric> definition(eReferenced::New<Entity::eVolumeGeneric>());
            EXPECT_EQ(Read(*definition.get(), c.body), "");
            ASSERT_NE(definition->Shape(), nullptr);
            EXPECT_EQ(definition->Shape()->Kind(), c.kind);
            if (c.kind == TraceVolume::KindBox)
            {
                const GenericVec3 half = static_cast<const TraceVolume::eBox*>(definition->Shape())->HalfExtents();
                EXPECT_FLOAT_EQ(half.x, c.half.x);
                EXPECT_FLOAT_EQ(half.y, c.half.y);
                EXPECT_FLOAT_EQ(half.z, c.half.z);
            }
            EXPECT_EQ(CountLines("Invalid box dimensions for volume hull: can not be less than 0.01"), c.boxWarnings);
            EXPECT_EQ(CountLines("Volume 'hull' box already configured! (possible volume duplication)"), c.duplicateWarnings);
        }
    }

    TEST_F(VolumeDefinitions, CylinderSpansHalfItsHeightEachWay)
    {
        KvEntityTest::eHeld<Entity::eVolumeGeneric> definition(eReferenced::New<Entity::eVolumeGeneric>());
        ASSERT_EQ(Read(*definition.get(), "{Cylinder 0.5 2}"), "");
        std::vector<GenericVec3> points;
        definition->Shape()->AppendSurfacePoints(Matrix4x3::Identity(), points);
        float low = 1e9f, high = -1e9f;
        for (const GenericVec3& p : points)
        {
            low = std::min(low, p.z);
            high = std::max(high, p.z);
        }
        EXPECT_FLOAT_EQ(low, -1.0f);
        EXPECT_FLOAT_EQ(high, 1.0f);
    }

    TEST_F(VolumeDefinitions, TransformNamesAndLaterValues)
    {
        KvEntityTest::eHeld<Entity::eVolumeGeneric> definition(eReferenced::New<Entity::eVolumeGeneric>());
        int unhandled = 0;
        ASSERT_EQ(Read(*definition.get(),
                       R"({Matrix34 0 1 0  -1 0 0  0 0 1  5 6 7} {Position 1 2 3} {Bone "Turret_Bone"} {Bone "gun"}
                          {Component "Engine"} {Tags "armor" "hatch"} {Front 10} {Hollow} {Unknown 4})",
                       &unhandled),
                  "");
        EXPECT_EQ(unhandled, 3);
        EXPECT_FLOAT_EQ(definition->local.x.y, 1.0f);
        EXPECT_FLOAT_EQ(definition->local.y.x, -1.0f);
        EXPECT_FLOAT_EQ(definition->local.o.x, 1.0f);
        EXPECT_FLOAT_EQ(definition->local.o.z, 3.0f);
        EXPECT_EQ(definition->bone, eTag("gun"));
        EXPECT_EQ(definition->component, eTag("engine"));
        EXPECT_EQ(definition->Name(), eTag("hull"));
        EXPECT_EQ(definition->tags.size(), 3u);
        EXPECT_FLOAT_EQ(definition->Thickness(Entity::SIDE_FRONT), 0.0f);

        // "clear" takes the volume's own name away too.
        ASSERT_EQ(Read(*definition.get(), R"({Tags clear "armor"} {Orientation 1 0 0 0 1 0 0 0 1})"), "");
        EXPECT_EQ(definition->Name(), eTag("armor"));
        EXPECT_EQ(definition->tags.size(), 1u);
        EXPECT_FLOAT_EQ(definition->local.x.x, 1.0f);
        EXPECT_FLOAT_EQ(definition->local.o.y, 2.0f);
    }

    TEST_F(VolumeDefinitions, ThicknessSidesAndArmourValues)
    {
        struct Case
        {
            const char* body;
            float sides[6];   // front, top, left, right, rear, bottom
        };
        const Case cases[] = {
            {"{Thickness 20 {Front 80} {Rear 10}}", {80, 20, 20, 20, 10, 20}},
            {"{Thickness Hollow 15}", {15, 15, 15, 15, 15, 15}},
            {"{Thickness Front 15}", {15, 15, 15, 15, 15, 15}},
            {"{Thickness 20 5}", {20, 20, 20, 20, 20, 20}},
            {"{Thickness {Top 3 9} {Left 4} {Right 5} {Bottom 6}}", {0, 3, 4, 5, 0, 6}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.body);
            KvEntityTest::eHeld<Entity::eVolumeGeneric> definition(eReferenced::New<Entity::eVolumeGeneric>());
            ASSERT_EQ(Read(*definition.get(), c.body), "");
            for (int side = 0; side < 6; ++side)
                EXPECT_FLOAT_EQ(definition->thickness[side], c.sides[side]) << side;
        }

        KvEntityTest::eHeld<Entity::eVolumeGeneric> definition(eReferenced::New<Entity::eVolumeGeneric>());
        ASSERT_EQ(Read(*definition.get(), R"({Thickness 7 {Front 9}} {HighHardness} {CastSteel 0.5} {Quality "medium_flaw"}
                                            {Density 0.25} {Material "Steel"})"),
                  "");
        EXPECT_FLOAT_EQ(definition->Thickness(-1), 9.0f);
        EXPECT_FLOAT_EQ(definition->Thickness(6), 0.0f);
        EXPECT_TRUE(definition->highHardness);
        EXPECT_FLOAT_EQ(definition->castSteel, 0.5f);
        EXPECT_EQ(definition->quality, 2);
        EXPECT_FLOAT_EQ(definition->density, 0.25f);
        ASSERT_NE(definition->material, nullptr);
        EXPECT_EQ(definition->material->name, eTag("steel"));

        for (const auto& [name, grade] : {std::pair{"no_flaw", 0}, {"small_flaw", 1}, {"Small_flaw", 0}, {"large_flaw", 3}, {"none", 0}})
            EXPECT_EQ(Entity::QualityGrade(name), grade) << name;
    }

    TEST_F(VolumeDefinitions, BadValuesAreDataErrors)
    {
        struct Case
        {
            const char* body;
            const char* message;
        };
        const Case cases[] = {
            {"{Thickness {Bone 4}}", "Wrong side"},
            {"{Thickness {Sideways 4}}", "Invalid block identifier!"},
            {"{CastSteel 0}", "Cast steel value can't be below 0!"},
            {"{CastSteel -2}", "Cast steel value can't be below 0!"},
            {"{Material \"granite\"}", "Unknown material"},
            {"{Box 1 1}", "Number expected!"},
            {"{Box 1 1 2e7}", "Invalid volume value"},
            {"{Sphere -1}", "Invalid volume value"},
            {"{Position 0 0 1e30}", "Invalid volume value"},
            {"{Thickness -4}", "Invalid volume value"},
            {"{Bone}", "String expected!"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.body);
            KvEntityTest::eHeld<Entity::eVolumeGeneric> definition(eReferenced::New<Entity::eVolumeGeneric>());
            EXPECT_EQ(Read(*definition.get(), c.body), c.message);
        }
    }

    TEST_F(VolumeDefinitions, MaterialSetReadsInFileOrderAndKeepsItsKeys)
    {
        ASSERT_EQ(MaterialCount(), 3u);
        const eGameEntityMaterial* steel = ::FindMaterial(eTag("steel"));
        ASSERT_NE(steel, nullptr);
        EXPECT_FLOAT_EQ(steel->friction, 0.6f);
        EXPECT_FLOAT_EQ(steel->restitution, 0.25f);
        EXPECT_FLOAT_EQ(steel->gravityScale, 2.0f);
        EXPECT_FLOAT_EQ(Entity::FindMaterial(eTag("steel")).friction, 0.6f);
        EXPECT_FLOAT_EQ(::FindMaterial(eTag("wood"))->durabilityPierce, 0.5f);
        EXPECT_EQ(::FindMaterial(eTag("granite")), nullptr);
        EXPECT_FLOAT_EQ(DefaultMaterial().steelEquivalent, 1.0f);

        // A definition keeps its record across a reload of the set.
        const eGameEntityMaterial* before = ::FindMaterial(eTag("flesh"));
        Entity::LoadMaterials();
        EXPECT_EQ(before->name, eTag("flesh"));
        EXPECT_EQ(MaterialCount(), 3u);

        ::ClearMaterials();
        EXPECT_EQ(MaterialCount(), 0u);
        EXPECT_FLOAT_EQ(Entity::FindMaterial(eTag("steel")).friction, 1.0f);
    }

    TEST_F(VolumeDefinitions, MaterialBlocksRefuseForeignKeys)
    {
        const char* const bodies[] = {
            "{glass {Sharpness 3}}",
            "{glass {Physics {Pierce 3}}}",
            "{glass {Damage {Range 1 2}}}",
            "{glass {SteelEquivalent}}",
        };
        for (const char* body : bodies)
        {
            SCOPED_TRACE(body);
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            std::string message;
            try
            {
                reader.OpenText(body);
                ReadMaterials(reader);
                reader.Close();
            }
            catch (const eSDLError& error)
            {
                message = error.Message();
            }
            EXPECT_FALSE(message.empty());
        }
    }

    TEST_F(VolumeDefinitions, ShippedMaterialSetHoldsTheDefaultNames)
    {
        std::ifstream in(KvTest::GameData() / "resource" / "set" / "material.set", std::ios::binary);
        data.Resource("set/material.set", std::string(std::istreambuf_iterator<char>(in), {}));
        Entity::LoadMaterials();
        for (const char* name : {"flesh", "steel", "wood", "concrete", "sand", "ice", "straw", "misc"})
            EXPECT_NE(::FindMaterial(eTag(name)), nullptr) << name;
    }
}
