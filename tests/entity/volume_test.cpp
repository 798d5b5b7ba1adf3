// Entity volumes: the "Volume" block (flags, overrides, "disabled") and its written difference,
// world transforms that follow their bone by its change counter, ray crossings with their kinds
// and bias, the contact cycle, the list's checks (shapeless volumes, thickness, default material)
// and the debug colours.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/sdl_writer.h"
#include "entity/bone.h"
#include "entity/entity_material.h"
#include "entity/game_entity.h"
#include "entity/skeleton.h"
#include "entity/volume.h"
#include "entity/volume_generic.h"
#include "entity_test_support.h"
#include "io/stream.h"
#include "support/fatal_trap.h"

namespace VolumeTest
{
    using KvEntityTest::CountLines;
    using KvEntityTest::eHeld;

    class Volumes : public KvEntityTest::eEntityFixture
    {
    protected:
        void SetUp() override
        {
            eEntityFixture::SetUp();
            data.Resource("set/material.set", "{materials {flesh} {steel} {wood}}");
            Entity::LoadMaterials();
        }
        void TearDown() override
        {
            ::ClearMaterials();
            eEntityFixture::TearDown();
        }

        static eGameEntity* Read(const std::string& body, const std::string& name = "probe")
        {
            eEntity* entity = FromText("{game_entity " + body + "}", name);
            return entity && entity->isGameEntity ? static_cast<eGameEntity*>(entity) : nullptr;
        }

        static std::string Written(const Entity::eVolume& volume, const Entity::eVolume* prototype)
        {
            IO::eMemoryStream out;
            {
                eSDLWriter writer(out);
                volume.Write(writer, prototype);
                writer.Close();
            }
            return out.Content();
        }
    };

    TEST_F(Volumes, BlocksSetFlagsAndWriteOnlyTheirDifference)
    {
        struct Case
        {
            const char* body;
            uint32_t flags;
            size_t overrides;
            bool disabled;
            const char* written;   // against the default word
        };
        const Case cases[] = {
            {"{Box 1 1 1}", Entity::kDefaultVolumeFlags, 0, false, "{able}"},
            {"{Box 1 1 1} {able clear {bullet}}", Entity::VOLUME_BULLET, 1, false, "{able"},
            {"{Box 1 1 1} {able {Bullet 0} {bullet 2}}", Entity::kDefaultVolumeFlags, 2, false, "{able}"},
            {"{Box 1 1 1} {able {window}} {disabled}", Entity::kDefaultVolumeFlags | Entity::VOLUME_WINDOW, 1, true,
             "{able {window 1}}{disabled}"},
            {"{Box 1 1 1} {depend_on_wind} {Front 10}", Entity::kDefaultVolumeFlags, 0, false, "{able}"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.body);
            eHeld<eGameEntity> entity(Read(std::string("{Volume \"hull\" ") + c.body + "}"));
            ASSERT_NE(entity.get(), nullptr);
            ASSERT_EQ(entity->volumes.size(), 1u);
            const Entity::eVolume& volume = entity->volumes[0];
            EXPECT_EQ(volume.flags, c.flags);
            EXPECT_EQ(volume.overrides.size(), c.overrides);
            EXPECT_EQ(!volume.IsOn(), c.disabled);
            const std::string text = Written(volume, nullptr);
            EXPECT_NE(text.find(c.written), std::string::npos) << text;

            // A copy equal to its prototype writes an empty "able" block (and "disabled" when so).
            eHeld<eGameEntity> copy(static_cast<eGameEntity*>(entity->Instantiate(2)));
            const std::string same = Written(copy->volumes[0], &volume);
            EXPECT_EQ(same.find("{able}") == 0, true) << same;
            EXPECT_EQ(same.find("disabled") != std::string::npos, c.disabled) << same;
            EXPECT_EQ(copy->volumes[0].Definition(), volume.Definition()) << "copies share the definition";
        }

        const std::string message = KvTest::FatalMessage([&] { eHeld<eGameEntity> bad(Read(R"({Volume "hull" {Box 1 1 1} {able {bolt}}})")); });
        EXPECT_NE(message.find("unknown flag"), std::string::npos) << message;
    }

    TEST_F(Volumes, RunTimeVolumesWriteNothingAndRestoreReplaysOverrides)
    {
        Entity::eVolume made(eTag("spark"));
        made.state |= Entity::eVolume::RUN_TIME;
        EXPECT_EQ(Written(made, nullptr), "");

        eHeld<eGameEntity> entity(Read(R"({Volume "hull" {Box 1 1 1} {able {bullet 0} {bullet 1} {blast 0}}})"));
        Entity::eVolume& volume = entity->volumes[0];
        volume.flags = 0;
        volume.RestoreFlags();
        EXPECT_EQ(volume.flags, Entity::VOLUME_BULLET);
    }

    TEST_F(Volumes, WorldTransformsFollowTheBoneByItsCounter)
    {
        eHeld<eGameEntity> entity(Read(R"({Volume "turret" {Box 2 2 2} {Bone "turret"} {Position 0 0 1}})"));
        eBone* turret = eReferenced::New<eBone>();
        turret->name = eTag("turret");
        eBone::AttachTo(turret, entity->EnsureSkeleton());
        Matrix4x3 up;
        up.o = {0, 0, 10};
        turret->SetTransform(up);
        // Binding the skeleton binds the volumes to their bones.
        entity->volumes.DropUnbound();
        Entity::eVolume& volume = *entity->FindVolume(eTag("turret"));
        ASSERT_EQ(volume.bone, turret);
        EXPECT_FLOAT_EQ(volume.World().o.z, 11.0f);

        // A change the counter does not show is not seen; a counted one is.
        turret->localF.o.z = 50.0f;
        volume.UpdatePosition();
        EXPECT_FLOAT_EQ(volume.World().o.z, 11.0f);
        up.o = {5, 0, 20};
        turret->SetTransform(up);
        volume.UpdatePosition();
        EXPECT_FLOAT_EQ(volume.World().o.x, 5.0f);
        EXPECT_FLOAT_EQ(volume.World().o.z, 21.0f);

        // A skeleton without the bone drops the volume when it is bound again.
        eGameEntity* other = Read(R"({Volume "gone" {Box 1 1 1} {Bone "nowhere"}} {Volume "kept" {Box 1 1 1}})");
        eHeld<eGameEntity> held(other);
        other->EnsureSkeleton();
        other->volumes.DropUnbound();
        ASSERT_EQ(other->volumes.size(), 1u);
        EXPECT_EQ(other->volumes[0].Name(), eTag("kept"));
    }

    TEST_F(Volumes, RaysReportTheirCrossingKindsAndTheInsideBias)
    {
        eHeld<eGameEntity> entity(Read(R"({Volume "box" {Box 2 2 2}} {Volume "hole" {Box 2 2 2} {able {hole}}}
            {Volume "shut" {Box 2 2 2} {able {hole}} {disabled}})"));
        entity->volumes.Attach(*entity);
        struct Case
        {
            const char* volume;
            GenericVec3 origin;
            GenericVec3 direction;
            uint8_t kinds[2];
            float first;
            uint8_t part;
        };
        const Case cases[] = {
            {"box", {-5, 0, 0}, {1, 0, 0}, {1, 0}, 4.0f, Entity::SIDE_REAR},
            {"box", {0, 0, 5}, {0, 0, -1}, {1, 0}, 4.0f, Entity::SIDE_TOP},
            {"box", {0, 0, 0}, {1, 0, 0}, {5, 4}, 0.001f, 0},
            {"hole", {0, 0, 0}, {1, 0, 0}, {5, 4}, 0.0f, 0},
            {"shut", {0, 0, 0}, {1, 0, 0}, {5, 4}, 0.001f, 0},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.volume);
            std::vector<Entity::eVolumeHit> hits;
            ASSERT_TRUE(entity->FindVolume(eTag(c.volume))->Trace(c.origin, c.direction, hits));
            ASSERT_EQ(hits.size(), 2u);
            EXPECT_EQ(hits[0].kind, c.kinds[0]);
            EXPECT_EQ(hits[1].kind, c.kinds[1]);
            EXPECT_NEAR(hits[0].distance, c.first, 1e-5f);
            EXPECT_EQ(hits[0].part, c.part);
        }
        std::vector<Entity::eVolumeHit> none;
        EXPECT_FALSE(entity->FindVolume(eTag("box"))->Trace({-5, 5, 0}, {1, 0, 0}, none));
        EXPECT_TRUE(none.empty());
    }

    TEST_F(Volumes, ContactsBeginOnceAndEndInTheFirstStepWithoutATouch)
    {
        eHeld<eGameEntity> entity(Read(R"({Volume "zone" {Box 2 2 2} {able {overlap}}})"));
        entity->volumes.Attach(*entity);
        Entity::eVolume& zone = entity->volumes[0];
        struct Step
        {
            bool touched;
            bool inContactAfter;
        };
        const Step steps[] = {{true, true}, {true, true}, {false, false}, {false, false}, {true, true}};
        for (const Step& s : steps)
        {
            if (s.touched)
                zone.OnContact(nullptr);
            EXPECT_TRUE(entity->volumes.StatesPending() || !zone.HasState(Entity::eVolume::IN_CONTACT));
            entity->volumes.UpdateContacts();
            EXPECT_EQ(zone.HasState(Entity::eVolume::IN_CONTACT), s.inContactAfter);
            EXPECT_FALSE(zone.HasState(Entity::eVolume::TOUCHED));
        }
    }

    TEST_F(Volumes, ListChecksWarnAboutShapesThicknessAndMaterials)
    {
        eHeld<eGameEntity> entity(Read(R"({Volume "armour" {Box 1 1 1} {Thickness 10 {Top 0}}}
            {Volume "skin" {Box 1 1 1} {able {bullet 0} {blast 0}}} {Volume "off" {Box 1 1 1} {disabled}}
            {Props "wood" "steel"})"));
        entity->volumes.CheckThickness();
        EXPECT_EQ(CountLines("Incorrect thickness for volume \"armour\""), 1);
        EXPECT_EQ(CountLines("Incorrect thickness for volume"), 1);
        // The name list's order decides, not the tags' order.
        EXPECT_EQ(entity->volumes[0].MaterialName(), eTag("steel"));

        Entity::eVolume* shapeless = new Entity::eVolume(eTag("ghost"));
        entity->volumes.Add(shapeless);
        entity->volumes.Validate(*entity);
        EXPECT_EQ(CountLines("Invalid volume \"ghost\" in"), 1);
        EXPECT_EQ(entity->FindVolume(eTag("ghost")), nullptr);
        entity->volumes.PurgeRetired();

        struct Name
        {
            const char* name;
            bool exempt;
        };
        const Name names[] = {{"crate_x", true}, {"crate_xx", true}, {"crate_x_a", false}, {"a_xx_b_xx", false}, {"crate", false}};
        for (const Name& n : names)
            EXPECT_EQ(Entity::MaterialWarningExempt(n.name), n.exempt) << n.name;
        eHeld<eGameEntity> plain(Read(R"({Volume "v" {Box 1 1 1}})", "plain"));
        EXPECT_EQ(CountLines("Undefined material for entity"), 1);
        EXPECT_EQ(plain->volumes[0].Material(), &DefaultMaterial());
    }

    TEST(VolumeColours, ModesShowTheirFlagAndDisabledVolumesAreBlack)
    {
        Entity::eVolume volume(eTag("v"));
        struct Case
        {
            uint32_t flags;
            bool disabled;
            int32_t mode;
            uint32_t colour;
        };
        const Case cases[] = {
            {Entity::kDefaultVolumeFlags, false, 0, 0xFFFFFFFFu},
            {Entity::VOLUME_OVERLAP, false, 0, 0xFF00FFFFu},
            {Entity::VOLUME_BLAST, false, 0, 0xFFFF00FFu},
            {Entity::VOLUME_CONTACT_GROUND, false, 0, 0xFF7F7F7Fu},
            {0, false, 0, 0xFF00FF00u},
            {Entity::VOLUME_SELECT, false, 7, 0xFFFF0000u},
            {Entity::VOLUME_WINDOW, false, 11, 0xFF7F007Fu},
            {Entity::VOLUME_BULLET, false, 11, 0xFF000000u},
            {Entity::kDefaultVolumeFlags, false, 12, 0xFF000000u},
            {Entity::kDefaultVolumeFlags, true, 0, 0xFF000000u},
        };
        for (const Case& c : cases)
        {
            volume.flags = c.flags;
            volume.SetDisabled(c.disabled);
            EXPECT_EQ(Entity::VolumeDebugColour(volume, c.mode), c.colour) << c.mode << " " << c.flags;
        }
    }
}
