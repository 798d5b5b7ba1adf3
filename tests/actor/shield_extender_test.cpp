// The shield extender: which volumes it switches and which of their flags, the "on" property, the
// block read in the definition and written against it.

#include <gtest/gtest.h>

#include <string>

#include "actor/shield_extender.h"
#include "actor_test_support.h"
#include "data/dda/browse.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/bone.h"
#include "io/stream.h"

namespace KvShieldTest
{
    using Entity::eShieldExtender;
    using KvActorTest::eHeld;

    constexpr uint32_t kSwitched = Entity::VOLUME_VISIBLE | Entity::VOLUME_BULLET | Entity::VOLUME_THROWING |
                                   Entity::VOLUME_CONTACT | Entity::VOLUME_CONTACT_GROUND | Entity::VOLUME_BLAST;
    constexpr uint32_t kKept = Entity::VOLUME_OVERLAP | Entity::VOLUME_OBSTACLE;

    class Shield : public KvActorTest::eActorFixture
    {
    protected:
        void SetUp() override
        {
            eActorFixture::SetUp();
            Define("guns/pak.def", R"({actor {Skeleton {Bone {Name "body"} {Bone {Name "shield"}}}}
                {Volume "shield" {Box 2 2 2} {Bone "shield"} {able {overlap} {obstacle}}}
                {Volume "shield_left" {Box 2 2 2}}
                {Volume "my_shield" {Box 2 2 2}}
                {Volume "shie" {Box 1 1 1}}
                {Extender shield {on} {no_blast}}})");
        }
        static eShieldExtender& Of(eActor& actor)
        {
            eShieldExtender* shield = Entity::FindShield(actor);
            EXPECT_NE(shield, nullptr);
            return *shield;
        }
        static uint32_t Flags(eActor& actor, const char* volume)
        {
            const Entity::eVolume* found = actor.volumes.FindVolume(eTag(volume));
            EXPECT_NE(found, nullptr) << volume;
            return found ? found->flags : 0;
        }
        static std::string Written(eShieldExtender& shield, const eShieldExtender* prototype)
        {
            IO::eMemoryStream out;
            {
                eSDLWriter writer(out);
                shield.Write(writer, prototype);
                writer.Close();
            }
            return out.Content();
        }
    };

    TEST_F(Shield, RaisedShieldVolumesStopAllButBlastsAndLoweredOnesNothing)
    {
        eHeld<eActor> gun(Copy("pak"));
        ASSERT_NE(gun.get(), nullptr);
        eShieldExtender& shield = Of(*gun);
        EXPECT_TRUE(shield.on);
        EXPECT_TRUE(shield.noBlast) << "a copy takes the definition's settings";
        for (const char* name : {"shield", "shield_left", "my_shield", "shie"})
            gun->volumes.FindVolume(eTag(name))->flags &= ~kSwitched;
        const uint32_t untouched = Flags(*gun, "my_shield");
        shield.OnEvent({Entity::EE_PLACED, 0});

        const uint32_t raised = kSwitched & ~uint32_t(Entity::VOLUME_BLAST);
        struct Case
        {
            const char* volume;
            uint32_t on;
            uint32_t off;
        };
        // Only names that begin with the six letters are shield volumes.
        const Case cases[] = {{"shield", raised, 0}, {"shield_left", raised, 0}, {"my_shield", untouched, untouched}, {"shie", untouched, untouched}};
        const uint32_t keptBefore = Flags(*gun, "shield") & kKept;
        for (const Case& c : cases)
            EXPECT_EQ(Flags(*gun, c.volume) & kSwitched, c.on & kSwitched) << c.volume << " raised";

        // The property lowers it at once: volumes and the bone of that name go, the rest stays.
        ASSERT_TRUE(DDA::SetPropertyFromText(shield, DDA::eParameterPath("on"), "false"));
        EXPECT_FALSE(shield.on);
        for (const Case& c : cases)
            EXPECT_EQ(Flags(*gun, c.volume) & kSwitched, c.off & kSwitched) << c.volume << " lowered";
        EXPECT_FALSE(gun->volumes.FindVolume(eTag("shield"))->IsOn());
        EXPECT_FALSE(gun->skeleton->FindBone(eTag("shield"))->HasFlag(eBone::VISIBLE));
        EXPECT_EQ(Flags(*gun, "shield") & kKept, keptBefore) << "overlap and obstacle are not the shield's";

        // Raised again it still lets blasts through.
        ASSERT_TRUE(DDA::SetPropertyFromText(shield, DDA::eParameterPath("on"), "true"));
        EXPECT_EQ(Flags(*gun, "shield") & kSwitched, raised);
        EXPECT_TRUE(gun->volumes.FindVolume(eTag("shield"))->IsOn());
        shield.noBlast = false;
        shield.Apply();
        EXPECT_EQ(Flags(*gun, "shield") & kSwitched, kSwitched) << "without no_blast blasts are stopped too";
    }

    TEST_F(Shield, TheBlockIsReadInTheDefinitionAndWrittenOnlyWhenTheStateDiffers)
    {
        eHeld<eActor> gun(Copy("pak"));
        const auto* prototype = Entity::FindShield(*static_cast<eActor*>(LoadRawEntity("pak")));
        ASSERT_NE(prototype, nullptr);
        eShieldExtender& shield = Of(*gun);
        EXPECT_EQ(Written(shield, prototype), "") << "the definition's state writes nothing";
        shield.on = false;
        EXPECT_EQ(Written(shield, prototype), "{off}\r\n");
        shield.noBlast = false;
        EXPECT_EQ(Written(shield, prototype), "{off}\r\n") << "no_blast is the definition's alone";

        // The written block reads back; another word is the reader's error.
        struct Case
        {
            const char* text;
            bool on;
            const char* message;
        };
        const Case cases[] = {{"{shield {off}}", false, nullptr},
                              {"{shield {on}}", true, nullptr},
                              {"{shield}", true, nullptr},
                              {"{shield {ON}}", true, nullptr},
                              {"{shield {up}}", true, "unexpected token"},
                              {"{shield {12}}", true, ""},
                              {"{shield {off}", true, ""}};
        for (const Case& c : cases)
        {
            eHeld<eActor> read(Copy("pak"));
            eSDLReader reader;
            reader.SetErrorMode(eSDLReader::ERROR_EXCEPTION);
            try
            {
                reader.OpenText(c.text);
                reader.ReadBlockStart();
                read->ReadExtender(reader, eTag());
                reader.ReadBlockEnd();
                reader.Close();
                EXPECT_EQ(c.message, nullptr) << c.text << ": read without error";
                EXPECT_EQ(Of(*read).on, c.on) << c.text;
            }
            catch (const eSDLError& error)
            {
                ASSERT_NE(c.message, nullptr) << c.text << ": " << error.Message();
                EXPECT_NE(error.Message().find(c.message), std::string::npos) << c.text << ": " << error.Message();
            }
        }
    }
}
