#include "interaction_test_support.h"

#include <cstring>
#include <string>
#include <vector>

#include "entity/bone.h"
#include "entity/entity_network.h"
#include "entity/volume.h"
#include "scene/unit_ref.h"
#include "support/stuff_lookup.h"

namespace KvInteractionTest
{
    using namespace Interaction;

    class InteractionInfo : public eInteractionFixture
    {
    protected:
        void SetUp() override
        {
            eInteractionFixture::SetUp();
            KvTest::InstallTestStuffLookup();
            owner = Make("x");
            owner->volumes.Add(new Entity::eVolume(eTag("hull")));
            turret = eReferenced::New<eBone>();
            turret->name = eTag("turret");
            eBone::AttachTo(turret, owner->EnsureSkeleton());
            Entity::RegisterEntity(owner, false);
            other = Make("y");
            Entity::RegisterEntity(other, false);
        }
        void TearDown() override
        {
            Entity::UnregisterEntity(owner);
            Entity::UnregisterEntity(other);
            InfoServices() = {};
            eInteractionFixture::TearDown();
        }

        static std::vector<uint8_t> Stream(const eInfo& info)
        {
            IO::eMemoryStream out;
            info.WriteStream(out);
            const std::string bytes = out.Content();
            return {bytes.begin(), bytes.end()};
        }

        static bool FromStream(eInfo& info, const std::vector<uint8_t>& bytes)
        {
            IO::eBufferStream in(bytes.data(), bytes.size());
            return info.ReadStream(in) && in.Remaining() == 0;
        }

        // An info with every field this machine can resolve.
        eInfo Full()
        {
            eInfo info(owner);
            info.SetEffector(other);
            info.SetVolume(&owner->volumes[0]);
            info.SetVolumeSide(-3);
            info.SetBone(turret);
            info.SetDataFloat(2.5f);
            info.SetPosition({1.0f, -2.0f, 3.5f});
            info.SetDirection({0.0f, 1.0f, 0.0f});
            info.SetNormal({0.0f, 0.0f, 1.0f});
            info.SetStuff(Scene::eStuffs::GetByTags("shell ap"));
            info.SetName(eTag("forward"));
            info.SetLevel(2);
            info.SetEventByte(9);
            info.SetBit(INFO_FRIENDLY_FIRE, true);
            return info;
        }

        eGameEntity* owner = nullptr;
        eGameEntity* other = nullptr;
        eBone* turret = nullptr;
    };

    TEST_F(InteractionInfo, PresenceBitsFollowTheFields)
    {
        EXPECT_EQ(eInfo(owner).flags, INFO_ENTITY);
        EXPECT_EQ(eInfo().flags, 0u);

        eInfo info(owner);
        info.SetVolume(&owner->volumes[0]);
        EXPECT_TRUE(info.Has(INFO_VOLUME));
        info.SetVolume(nullptr);
        EXPECT_FALSE(info.Has(INFO_VOLUME));
        info.SetDetached(false);
        EXPECT_EQ(info.volume, nullptr);

        // Detached: the effector is forgotten; reattached: the volume is found again by name, the
        // bone and bullet are gone.
        eInfo kept = Full();
        kept.SetDetached(true);
        EXPECT_TRUE(kept.Has(INFO_DETACHED));
        EXPECT_FALSE(kept.Has(INFO_EFFECTOR));
        kept.volume = nullptr;
        kept.SetDetached(false);
        EXPECT_FALSE(kept.Has(INFO_DETACHED) || kept.Has(INFO_EFFECTOR) || kept.Has(INFO_BONE));
        EXPECT_EQ(kept.volume, &owner->volumes[0]);
        EXPECT_EQ(kept.bone, nullptr);
    }

    TEST_F(InteractionInfo, StreamFormRoundTripsByteForByte)
    {
        struct eCase
        {
            const char* what;
            eInfo info;
        };
        eInfo named(owner);
        named.SetName(eTag("reload"));
        eInfo data(nullptr);
        data.SetDataInt(-7);
        const eCase cases[] = {
            {"every field", Full()},
            {"a name", named},
            {"data without an entity", data},
            {"nothing", eInfo()},
        };
        for (const eCase& c : cases)
        {
            const std::vector<uint8_t> bytes = Stream(c.info);
            eInfo back;
            ASSERT_TRUE(FromStream(back, bytes) || bytes.empty()) << c.what;
            EXPECT_EQ(Stream(back), bytes) << c.what;
            EXPECT_EQ(back.flags, c.info.flags) << c.what;
        }
        eInfo back;
        ASSERT_TRUE(FromStream(back, Stream(Full())));
        EXPECT_EQ(back.entity, owner);
        EXPECT_EQ(back.effector, other);
        EXPECT_EQ(back.volume, &owner->volumes[0]);
        EXPECT_EQ(back.bone, turret);
        EXPECT_EQ(back.DataFloat(), 2.5f);
        EXPECT_EQ(back.volumeSide, -3);
        EXPECT_EQ(back.stuff, Scene::eStuffs::GetByTags("shell ap"));
        EXPECT_EQ(back.name, eTag("forward"));
    }

    TEST_F(InteractionInfo, StreamFormDropsWhatTheReaderLacks)
    {
        // A bullet whose id is 0 does not travel.
        InfoServices().bulletId = [](const eBullet&) { return 0u; };
        eInfo info(owner);
        info.SetBullet(reinterpret_cast<eBullet*>(&info));
        const std::vector<uint8_t> bytes = Stream(info);
        ASSERT_EQ(bytes.size(), 8u);
        uint32_t word = 0;
        std::memcpy(&word, bytes.data(), 4);
        EXPECT_EQ(word & INFO_BULLET, 0u);

        // Entities, volumes and bones this machine does not have leave their bits clear.
        eInfo full = Full();
        std::vector<uint8_t> stream = Stream(full);
        Entity::UnregisterEntity(other);
        eInfo back;
        ASSERT_TRUE(FromStream(back, stream));
        EXPECT_FALSE(back.Has(INFO_EFFECTOR));
        EXPECT_EQ(back.effector, nullptr);
        EXPECT_TRUE(back.Has(INFO_ENTITY));
    }

    TEST_F(InteractionInfo, TruncatedOrOversizedStreamsAreRefused)
    {
        const std::vector<uint8_t> bytes = Stream(Full());
        for (size_t n = 0; n < bytes.size(); ++n)
        {
            eInfo back;
            EXPECT_FALSE(FromStream(back, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)))) << n;
        }
        // A name of 2000 bytes behind a long length.
        // Filled in place: GCC 12 with ThreadSanitizer at -O2 took the insert behind a 4-byte
        // vector for a write past its end (-Warray-bounds).
        std::vector<uint8_t> huge(8 + 2000, 'a');
        const uint32_t word = INFO_NAME;
        std::memcpy(huge.data(), &word, 4);
        const uint8_t length[4] = {255, 0xD0, 0x07, 0x00};
        std::memcpy(huge.data() + 4, length, 4);
        eInfo back;
        EXPECT_FALSE(FromStream(back, huge));
    }

    TEST_F(InteractionInfo, BlockFormKeepsWhatASaveNeeds)
    {
        const std::string text = Written(Full());
        eInfo back(owner);
        ReadText(back, text);
        EXPECT_EQ(Written(back), text);
        EXPECT_EQ(back.volume, &owner->volumes[0]);
        EXPECT_FALSE(back.Has(INFO_DATA) || back.Has(INFO_BONE) || back.Has(INFO_EFFECTOR) || back.Has(INFO_BULLET));
        EXPECT_EQ(back.position, GenericVec3(1.0f, -2.0f, 3.5f));

        // Data, bullet, effector and bone alone are not worth a word.
        eInfo bare;
        bare.SetDataInt(3);
        bare.SetEffector(other);
        EXPECT_EQ(Written(bare), "");

        eInfo broken(owner);
        EXPECT_EQ(ReadError(broken, "8650752 {Speed 3}"), "unexpected token");
        EXPECT_EQ(ReadError(broken, "8650752 {Position 1 2}"), "Number expected!");
    }
}
