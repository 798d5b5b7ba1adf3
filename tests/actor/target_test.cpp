// The target's form in entity commands: bytes by kind, read back on a machine where the entity
// may be gone, and what a reader refuses.

#include <gtest/gtest.h>

#include "actor/actor.h"
#include "actor/actor_test_support.h"
#include "actor/target.h"
#include "io/stream.h"
#include "support/payload_bytes.h"
#include "scene/registrator.h"

namespace KvTargetTest
{
    using eIn = KvTest::ePayloadIn;
    inline std::vector<uint8_t> Bytes(const IO::eMemoryStream& stream) { return KvTest::StreamBytes(stream); }

    class TargetForm : public KvActorTest::eActorFixture
    {
    };
}

using namespace KvTargetTest;

TEST_F(TargetForm, TargetsTravelByKindAndFallBackToNoneWithoutTheirEntity)
{
    eTarget point;
    point.SetPoint({1.0f, 2.0f, 3.0f});
    IO::eMemoryStream out;
    point.WriteTo(out);
    EXPECT_EQ(out.Length(), 13) << "a point target is its kind and three floats";
    eTarget back;
    eIn pointIn(Bytes(out));
    ASSERT_TRUE(back.ReadFrom(pointIn.stream));
    EXPECT_EQ(back.Kind(), eTarget::POINT);
    EXPECT_EQ(back.Point().z, 3.0f);

    KvEntityTest::eHeld<eActor> actor(eReferenced::New<eActor>());
    actor->flags &= ~eEntity::RAW;
    Entity::RegisterEntity(actor.get(), false);
    Scene::RegisterActor(actor.get(), true);
    ASSERT_NE(actor->actorId, 0);
    actor->placement.o = {40.0f, 50.0f, 0.0f};
    eTarget aimed;
    aimed.SetEntityPoint(actor.get(), {41.0f, 51.0f, 2.0f}, eTag("turret"));
    IO::eMemoryStream aimedOut;
    aimed.WriteTo(aimedOut);
    const std::vector<uint8_t> aimedBytes = Bytes(aimedOut);
    ASSERT_EQ(aimedBytes.size(), 1u + 2u + 7u + 12u);
    EXPECT_EQ(aimedBytes[0], 3);
    EXPECT_EQ(aimedBytes[1] | (aimedBytes[2] << 8), actor->actorId);
    EXPECT_EQ(std::string(aimedBytes.begin() + 4, aimedBytes.begin() + 10), "turret");
    eIn aimedIn(aimedBytes);
    ASSERT_TRUE(back.ReadFrom(aimedIn.stream));
    EXPECT_EQ(back.Kind(), eTarget::ENTITY_POINT);
    EXPECT_EQ(back.EntityId(), actor->id);
    EXPECT_EQ(back.Volume(), eTag("turret"));

    // On a machine where the entity is gone the same bytes name no target; where it was stays.
    Scene::RegisterActor(actor.get(), false);
    Entity::UnregisterEntity(actor.get());
    eIn goneIn(aimedBytes);
    ASSERT_TRUE(back.ReadFrom(goneIn.stream));
    EXPECT_EQ(back.Kind(), eTarget::NONE);
    EXPECT_EQ(back.Point().x, 41.0f);
    IO::eMemoryStream lostOut;
    aimed.WriteTo(lostOut);
    const std::vector<uint8_t> lost = Bytes(lostOut);
    EXPECT_EQ(std::vector<uint8_t>(lost.begin(), lost.begin() + 4), (std::vector<uint8_t>{3, 0, 0, 0}))
        << "a gone entity is written as actor id 0 and an empty name";

    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case refused[] = {
        {"unknown kind", {4}},
        {"short point", {2, 0, 0, 0x80, 0x3F}},
        {"point not a number", {2, 0, 0, 0xC0, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"name longer than its bytes", {1, 5, 0, 9, 'a'}},
    };
    for (const Case& c : refused)
    {
        eIn in(c.bytes);
        eTarget target;
        target.SetPoint({1.0f, 2.0f, 3.0f});
        EXPECT_FALSE(target.ReadFrom(in.stream)) << c.what;
        EXPECT_EQ(target.Kind(), eTarget::POINT) << c.what << ": a refused form changes nothing";
        EXPECT_EQ(target.Point().y, 2.0f) << c.what;
    }
}
