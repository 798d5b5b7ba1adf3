#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "base/quant_control.h"
#include "entity/entity_network.h"
#include "entity/game_entity.h"
#include "entity/placement_sync.h"
#include "entity_test_support.h"
#include "scene/scene.h"

namespace
{
    using KvEntityTest::eHeld;
    using KvEntityTest::SentCommands;

    class PlacementSync : public KvEntityTest::eEntityFixture
    {
    protected:
        void SetUp() override
        {
            eEntityFixture::SetUp();
            Core::QuantControl().SetCounter(1000);
            Core::QuantControl().SetStep(20);
            Entity::SetPlacementClock([] { return clock; });
            clock = 100000;
            savedStage = Scene::SceneStage();
            Scene::SetSceneStage(Scene::Running);
        }
        void TearDown() override
        {
            Scene::SetSceneStage(savedStage);
            Entity::SetPlacementClock(nullptr);
            Core::QuantControl().SetCounter(0);
            Core::QuantControl().SetStep(1);
            eEntityFixture::TearDown();
        }

        static eGameEntity* Thing(uint32_t id = 5)
        {
            auto* e = eReferenced::New<eGameEntity>();
            e->id = id;
            e->placement.o = {100, 100, 0};
            e->acceptedPlacement = e->placement;
            e->MarkPositionSet();
            return e;
        }

        static void Advance() { Core::QuantControl().SetCounter(Core::QuantControl().Counter() + 20); }

        static inline int64_t clock = 0;
        Scene::eSceneStage savedStage = Scene::None;
    };

    void PutFloatAt(std::vector<uint8_t>& bytes, size_t at, float value)
    {
        std::memcpy(bytes.data() + at, &value, 4);
    }

    TEST_F(PlacementSync, PayloadsRoundTripAndHostileOnesAreRefused)
    {
        Entity::ePlacementTrack track;
        track.moving = true;
        track.samplePosition = {1, 2, 3};
        track.sampleRotation = {0.5f, 0.5f, 0.5f, 0.5f};
        track.linearVelocity = {0.01f, 0.000001f, 0};
        track.angularVelocity = {0, 0, 0.002f};
        const std::vector<uint8_t> good = Entity::EncodePlacement(4321, track);
        // Two velocity components are large enough to travel.
        ASSERT_EQ(good.size(), 33u + 8u);
        uint32_t time = 0;
        Entity::ePlacementTrack back;
        ASSERT_TRUE(Entity::DecodePlacement(good.data(), good.size(), time, back));
        EXPECT_EQ(time, 4321u);
        EXPECT_EQ(back.samplePosition, track.samplePosition);
        EXPECT_EQ(back.linearVelocity, (GenericVec3{0.01f, 0, 0}));
        EXPECT_EQ(back.angularVelocity, track.angularVelocity);

        const float nan = std::numeric_limits<float>::quiet_NaN();
        struct eCase
        {
            const char* what;
            std::vector<uint8_t> bytes;
        };
        std::vector<eCase> cases;
        cases.push_back({"short", std::vector<uint8_t>(good.begin(), good.begin() + 20)});
        cases.push_back({"trailing byte", good});
        cases.back().bytes.push_back(0);
        cases.push_back({"mask beyond six components", good});
        cases.back().bytes[32] |= 0x80;
        cases.push_back({"mask larger than the payload", good});
        cases.back().bytes[32] = 0x3F;
        cases.push_back({"position not a number", good});
        PutFloatAt(cases.back().bytes, 8, nan);
        cases.push_back({"position finite but beyond any map", good});
        PutFloatAt(cases.back().bytes, 4, 3.0e38f);
        cases.push_back({"position height beyond any map", good});
        PutFloatAt(cases.back().bytes, 12, -1.0e20f);
        cases.push_back({"infinite rotation", good});
        PutFloatAt(cases.back().bytes, 16, std::numeric_limits<float>::infinity());
        cases.push_back({"zero rotation", good});
        for (size_t at = 16; at < 32; at += 4)
            PutFloatAt(cases.back().bytes, at, 0.0f);
        for (const eCase& c : cases)
            EXPECT_FALSE(Entity::DecodePlacement(c.bytes.data(), c.bytes.size(), time, back)) << c.what;

        // A rotation off unit length is normalised, non-finite velocities become zero, speeds are capped.
        std::vector<uint8_t> odd = good;
        PutFloatAt(odd, 16, 2.0f);
        PutFloatAt(odd, 20, 0.0f);
        PutFloatAt(odd, 24, 0.0f);
        PutFloatAt(odd, 28, 0.0f);
        PutFloatAt(odd, 33, 1000.0f);
        PutFloatAt(odd, 37, nan);
        ASSERT_TRUE(Entity::DecodePlacement(odd.data(), odd.size(), time, back));
        EXPECT_EQ(back.sampleRotation.w, 1.0f);
        EXPECT_EQ(back.linearVelocity.x, 5.0f);
        EXPECT_EQ(back.angularVelocity.z, 0.0f);
    }

    TEST_F(PlacementSync, OnlyTheMastersCommandMovesAClient)
    {
        eHeld<eGameEntity> thing(Thing());
        Entity::ePlacementTrack track;
        track.moving = true;
        track.samplePosition = {200, 0, 0};
        Entity::eCommand command;
        command.id = 38;
        Entity::PutU32(command.payload, 5);
        const std::vector<uint8_t> body = Entity::EncodePlacement(900, track);
        command.payload.insert(command.payload.end(), body.begin(), body.end());
        // The registry knows no entity 5 outside a scene: handled directly, as the router would.
        EXPECT_FALSE(Entity::ExecuteReceivedCommand(command, false));
        IO::eMemoryStream stream(body.size() + 1);
        stream.Write(body.data(), uint32_t(body.size()));
        stream.Seek(0);
        EXPECT_TRUE(thing->HandleCommand(38, stream));
        EXPECT_TRUE(thing->track.moving);
        EXPECT_EQ(thing->track.samplePosition.x, 200.0f);
        EXPECT_EQ(thing->track.sampleTime, 900u);
    }

    TEST_F(PlacementSync, TheMasterSendsMovementsAtMostEveryDelayAndStopsAtOnce)
    {
        Entity::NetworkRole().serverProcessMaster = true;
        eHeld<eGameEntity> thing(Thing());
        thing->state &= ~eGameEntity::STABLE;
        auto moveBy = [&](float dx) {
            thing->placement.o.x += dx;
            thing->acceptedPlacement = thing->placement;
            thing->placementDirty = 1;
            Advance();
            thing->SampleTrack();
            thing->SyncPlacement();
        };
        // The first sample has no earlier one: no velocities, only position and rotation.
        moveBy(1.0f);
        ASSERT_EQ(SentCommands().size(), 1u);
        EXPECT_EQ(SentCommands()[0].payload.size(), 4u + 33u);
        EXPECT_FALSE(thing->track.moving);
        moveBy(1.0f);   // now moving: sent at once, as the start of a movement
        ASSERT_EQ(SentCommands().size(), 2u);
        EXPECT_TRUE(thing->track.moving);
        EXPECT_FLOAT_EQ(thing->track.linearVelocity.x, 0.05f);
        clock += 100;
        moveBy(1.0f);   // within 150 ms: held back
        EXPECT_EQ(SentCommands().size(), 2u);
        clock += 60;
        moveBy(1.0f);
        EXPECT_EQ(SentCommands().size(), 3u);
        clock += 10;
        moveBy(0.0f);   // it stopped: sent at once
        EXPECT_EQ(SentCommands().size(), 4u);
        EXPECT_FALSE(thing->track.moving);
        moveBy(0.0f);
        thing->placementDirty = 0;
        thing->SyncPlacement();
        EXPECT_EQ(SentCommands().size(), 4u);
    }

    TEST_F(PlacementSync, AClientJumpsBeyondTheSmoothingDistanceAndSmoothsTheRest)
    {
        Entity::NetworkRole().serverProcessClient = true;
        eHeld<eGameEntity> thing(Thing());
        thing->state &= ~eGameEntity::STABLE;
        Entity::ePlacementTrack received;
        received.samplePosition = {100 + 120, 100, 0};   // 6 m ahead, standing
        thing->ApplyReceivedPlacement(uint32_t(Core::CurrentQuant()), received);
        thing->SmoothTowardsTrack();
        // A 1 m jump, moving with the track's (zero) velocity in that update...
        EXPECT_NEAR(thing->placement.o.x, 100 + 20, 1e-3f);
        // ...then the remaining 5 m at up to 5 m/s: 2 units in a step of 20 ms.
        Advance();
        thing->SmoothTowardsTrack();
        EXPECT_NEAR(thing->placement.o.x, 100 + 20 + 2, 1e-3f);

        // A rotation error of 45 degrees is corrected at 82.5 degrees per second at most.
        eHeld<eGameEntity> turner(Thing(6));
        turner->state &= ~eGameEntity::STABLE;
        Entity::ePlacementTrack turned;
        turned.samplePosition = turner->placement.o;
        const float half = 3.14159265f / 8.0f;
        turned.sampleRotation = {std::cos(half), 0, 0, std::sin(half)};
        turner->ApplyReceivedPlacement(uint32_t(Core::CurrentQuant()), turned);
        turner->SmoothTowardsTrack();
        const float turnedBy = std::atan2(turner->placement.x.y, turner->placement.x.x);
        EXPECT_NEAR(turnedBy, 82.5f * 3.14159265f / 180.0f / 1000.0f * 20.0f, 1e-4f);

        // Switched off, nothing follows.
        KvEntityTest::ConsoleValue<bool>("mp_disablePlacementSync") = true;
        const GenericVec3 before = thing->placement.o;
        thing->SmoothTowardsTrack();
        EXPECT_EQ(thing->placement.o, before);
        KvEntityTest::ConsoleValue<bool>("mp_disablePlacementSync") = false;
    }
}
