// The tracked chassis and the human carrier: path scores, turning with a turn speed that brakes in
// time, driving a path, the veer of an uncontrolled run by its tracks, hand steering mirrored in
// reverse, road wheels following the ground, a trailer held within 45 degrees of its hitch, and a
// carrier laid between the grounds under its two soldiers.

#include "actor/actor_test_support.h"

#include "actor/locomotion/chassis_track.h"
#include "support/temp_tree.h"
#include "base/quant_control.h"
#include "entity/interaction/revolute_bone.h"
#include "entity/linker.h"
#include "entity/skeleton.h"
#include "scene/heightmap.h"
#include "scene/territory.h"

#include <cmath>
#include <fstream>
#include <iterator>

namespace KvTrackTest
{
    using namespace KvActorTest;
    using Actor::eChassis;
    using Actor::eChassisTrack;

    class TrackedChassis : public eActorFixture
    {
    protected:
        void SetUp() override
        {
            eActorFixture::SetUp();
            Core::QuantControl().ResetAll();
            Core::QuantControl().SetStep(20);
        }
        template <class T = eChassisTrack>
        eActor* Tank(T*& track)
        {
            auto* actor = eReferenced::New<eActor>();
            track = eReferenced::New<T>();
            actor->SetChassis(track);
            actor->actorState |= eActor::OPERATABLE;
            track->SetMovementMode(2, false);
            return actor;
        }
        static void Advance(int32_t ms) { Core::QuantControl().SetCounter(Core::QuantControl().Counter() + ms); }
    };

    TEST_F(TrackedChassis, PathsScoreReverseDearerAndChargeChangesAndTurns)
    {
        eChassisTrack track;
        struct Case
        {
            const char* what;
            bool reverse;
            bool second;         // a second leg
            bool secondReverse;
            float score;
        };
        const Case cases[] = {
            {"10 m forward", false, false, false, 1.5f},
            {"10 m in reverse", true, false, false, 1.9f},
            {"a change of direction", false, true, true, 1.5f + 1.9f + 2.0f},
        };
        for (const Case& c : cases)
        {
            Locomotion::ePath path;
            path.AddLine(0, {0, 0}, {200, 0});
            if (c.reverse)
                path.ToggleReverse();
            if (c.second)
            {
                // Backing the same way again: the body keeps facing +x.
                path.AddLine(1, {200, 0}, {0, 0});
                if (c.secondReverse)
                    path[1].segment->directionMode = 1;
            }
            const GenericVec2 facing = c.reverse ? GenericVec2(-1, 0) : GenericVec2(1, 0);
            EXPECT_NEAR(track.EvaluatePath(Locomotion::ePathStats(path, facing)), c.score, 1e-5f) << c.what;
        }
        // Half a turn at the corner costs 2.7 / 2.
        Locomotion::ePath corner;
        corner.AddLine(0, {0, 0}, {200, 0});
        corner.AddLine(1, {200, 0}, {0, 0.0f});
        EXPECT_NEAR(track.EvaluatePath(Locomotion::ePathStats(corner, {1, 0})), 3.0f + 1.35f, 1e-4f);
    }

    TEST_F(TrackedChassis, TurnsBrakeInTimeAndNeverOvershoot)
    {
        eChassisTrack* track = nullptr;
        eActor* tank = Tank(track);
        Actor::eLocomotionParams params;
        track->SetLocomotion(params);
        EXPECT_FLOAT_EQ(track->turnAcceleration, track->turnRate / 1000.0f);
        EXPECT_FLOAT_EQ(track->turnDeceleration, track->turnRate / 500.0f);

        struct Case
        {
            float target;        // radians from +x
            float turnSpeed;     // at the start
        };
        const Case cases[] = {{1.0f, 0.0f}, {-2.0f, 0.0f}, {0.7f, 0.003f}, {0.004f, 0.002f}};
        for (const Case& c : cases)
        {
            track->heading = {1, 0};
            track->currentTurnSpeed = c.turnSpeed;
            const GenericVec3 to{std::cos(c.target), std::sin(c.target), 0};
            int32_t steps = 0;
            float before = 0.0f;
            while (!track->TurnTowards(to) && steps < 2000)
            {
                const float now = std::atan2(track->heading.y, track->heading.x);
                // Every turn stays within what was left of it (once a wrong-way turn has stopped).
                if (c.turnSpeed == 0.0f)
                {
                    EXPECT_LE(std::fabs(now - c.target), std::fabs(before - c.target) + 1e-4f) << c.target << " step " << steps;
                }
                before = now;
                ++steps;
            }
            EXPECT_LT(steps, 2000) << c.target;
            EXPECT_EQ(track->currentTurnSpeed, 0.0f) << c.target;
            EXPECT_NEAR(std::atan2(track->heading.y, track->heading.x), c.target, 0.0051f) << c.target;
        }
        // A turn speed the wrong way is braked to zero first.
        track->heading = {1, 0};
        track->currentTurnSpeed = 0.004f;   // positive turns clockwise
        track->TurnTowards({0, 1, 0});
        EXPECT_NEAR(track->currentTurnSpeed, 0.004f - track->turnDeceleration * 20.0f, 1e-7f);
        tank->Release();
    }

    TEST_F(TrackedChassis, ATankDrivesItsPathToTheEnd)
    {
        eChassisTrack* track = nullptr;
        eActor* tank = Tank(track);
        Locomotion::ePath path;
        track->CreateLocomotionPath({{300, 0, 0}, {0, 0, 0}}, path, true);
        ASSERT_FALSE(path.Empty());
        path.MarkStops();
        Actor::eMoveProgress move;
        move.cursor.Reset(&path);
        track->patherState = 2;
        int32_t answer = eChassis::MoveRunning, steps = 0;
        for (; steps < 3000 && answer == eChassis::MoveRunning; ++steps)
        {
            answer = track->PerformMove(move, steps == 0 ? eChassis::PhaseFirst : eChassis::PhaseNext);
            Advance(20);
        }
        EXPECT_EQ(answer, eChassis::MoveFinished);
        EXPECT_NEAR(tank->placement.o.x, 300.0f, 1.0f);
        EXPECT_EQ(track->PerformMove(move, eChassis::PhaseStop), eChassis::MoveStopped);
        tank->Release();
    }

    TEST_F(TrackedChassis, AnUncontrolledRunVeersByItsTracksAndEndsWhenSlow)
    {
        Define("vehicles/tracked.def", R"({actor {Chassis "track"} {Component "trackleft"} {Component "trackright"}})");
        eActor* tank = Copy("tracked");
        ASSERT_NE(tank, nullptr);
        auto* track = dynamic_cast<eChassisTrack*>(&tank->Chassis());
        ASSERT_NE(track, nullptr);
        tank->actorState |= eActor::OPERATABLE;
        Actor::eComponent* left = Actor::FindComponent(tank->components, eTag("trackleft"));
        ASSERT_NE(left, nullptr);
        struct Case
        {
            int32_t leftState;   // of the component "trackleft"
            uint32_t veer;
            uint32_t steerInput;
        };
        const Case cases[] = {
            {Actor::COMPONENT_BROKEN, Actor::eChassisVehicle::DriveVeerLeft, eChassis::InputLeft},
            {Actor::COMPONENT_WORK, 0, eChassis::InputRight},
        };
        for (const Case& c : cases)
        {
            left->state = c.leftState;
            track->flags |= eChassis::Broken;
            track->currentSpeed = 0.1f;
            track->driveState = Actor::eChassisVehicle::DriveUncontrolled | (600u << Actor::eChassisVehicle::DriveDurationShift);
            track->uncontrolledElapsed = 0;
            track->manualInput = 0;
            track->ApplyUncontrolledInput();
            EXPECT_EQ(track->driveState & 0x6u, c.veer) << c.leftState;
            EXPECT_EQ(track->manualInput, uint32_t(eChassis::InputForward)) << "throttle only at first";
            track->uncontrolledElapsed = 601;
            track->ApplyUncontrolledInput();
            EXPECT_EQ(track->manualInput, eChassis::InputForward | c.steerInput) << c.leftState;
            track->uncontrolledElapsed = 1200;
            track->ApplyUncontrolledInput();
            EXPECT_EQ(track->manualInput & (eChassis::InputForward | eChassis::InputBackward), 0u) << "released after 2 D";
            track->currentSpeed = 0.5f * track->slowSpeed;
            track->ApplyUncontrolledInput();
            EXPECT_EQ(track->driveState & Actor::eChassisVehicle::DriveUncontrolled, 0u);
        }
        tank->Release();
    }

    TEST_F(TrackedChassis, TurnKeysActMirroredInReverse)
    {
        eChassisTrack* track = nullptr;
        eActor* tank = Tank(track);
        track->manualMode = eChassis::ManualDirect;
        float turned[2] = {};
        for (int32_t back = 0; back < 2; ++back)
        {
            track->heading = {1, 0};
            track->currentTurnSpeed = 0.001f;
            track->currentSpeed = 0.0f;
            track->gearSwitchUntil = 0;
            // Blocked while the throttle is held: it turns on the spot.
            track->flags |= eChassis::Contact;
            track->manualInput = eChassis::InputLeft | (back ? eChassis::InputBackward : eChassis::InputForward);
            track->ManualSimulation();
            turned[back] = std::atan2(track->heading.y, track->heading.x);
        }
        EXPECT_NE(turned[0], 0.0f);
        EXPECT_FLOAT_EQ(turned[1], -turned[0]);
        tank->Release();
    }

    TEST_F(TrackedChassis, RollersFollowTheGroundAndComeFromTheirNumberedBones)
    {
        eChassisTrack* track = nullptr;
        eActor* tank = Tank(track);
        eSkeleton* skeleton = eReferenced::New<eSkeleton>();
        AddBone(eReferenced::New<eBone>(), "roller_01", {0, 0, 10.4f}, skeleton, "radius=0.5");
        AddBone(eReferenced::New<eRevoluteBone>(), "roller_01_joint", {0, 0, 0}, skeleton);
        AddBone(eReferenced::New<eBone>(), "roller_02", {10, 0, 20}, skeleton, "radius=0.5");
        AddBone(eReferenced::New<eRevoluteBone>(), "roller_02_joint", {0, 0, 0}, skeleton);
        AddBone(eReferenced::New<eBone>(), "roller_04", {20, 0, 20}, skeleton);
        tank->skeleton = skeleton;
        track->SetupFromSkeleton();
        ASSERT_EQ(track->rollers.size(), 2u) << "the numbers stop at the first missing one";
        EXPECT_EQ(track->rollers[0].radius, 10.0f);
        ASSERT_NE(track->rollers[1].joint, nullptr);
        track->UpdateRollers();
        EXPECT_EQ(track->rollers[0].joint->angle, 0.0f) << "0.4 above its contact: left alone";
        EXPECT_FLOAT_EQ(track->rollers[1].joint->angle, -0.1f) << "10 above: at most 0.1";
        tank->skeleton = nullptr;
        skeleton->Release();
        tank->Release();
    }

    TEST_F(TrackedChassis, ATrailerIsHeldWithin45DegreesOfItsHitch)
    {
        eChassisTrack* track = nullptr;
        eActor* trailer = Tank(track);
        eChassisTrack* tractorChassis = nullptr;
        eActor* tractor = Tank(tractorChassis);
        eSkeleton* tractorBones = eReferenced::New<eSkeleton>();
        // The hitch's axis points back, toward where its trailer belongs.
        eBone* hitch = AddBone(eReferenced::New<eBone>(), "link2", {-40, 0, 0}, tractorBones);
        Matrix4x3 back;
        back.x = {-1, 0, 0};
        back.y = {0, -1, 0};
        back.o = {-40, 0, 0};
        hitch->SetTransform(back);
        tractor->skeleton = tractorBones;
        tractorBones->owner = tractor;
        tractorBones->SetTransform(tractor->placement);
        eSkeleton* trailerBones = eReferenced::New<eSkeleton>();
        AddBone(eReferenced::New<eBone>(), "link1", {30, 0, 0}, trailerBones);
        trailer->skeleton = trailerBones;
        trailerBones->owner = trailer;
        // The trailer stands 60 degrees off the line behind the hitch, its coupling 30 units ahead.
        Matrix4x3 m;
        const float a = 60.0f * kPi / 180.0f;
        m.o = {-40.0f - 30.0f * std::cos(a), 30.0f * std::sin(a), 0};
        m.x = {std::cos(a), -std::sin(a), 0};
        m.y = {std::sin(a), std::cos(a), 0};
        trailer->SetPlacement(m, 0);
        trailerBones->SetTransform(trailer->placement);
        ASSERT_TRUE(Entity::LinkTrailer(*tractor, *trailer, false));
        track->FollowHost();
        const GenericVec3 off{trailer->placement.o.x + 40.0f, trailer->placement.o.y, 0};
        // 45 degrees off the hitch's backward axis.
        const float angle = std::atan2(off.y, off.x);
        EXPECT_NEAR(std::fabs(angle), 135.0f * kPi / 180.0f, 1e-3f);
        EXPECT_NEAR(std::sqrt(off.x * off.x + off.y * off.y), 30.0f, 1e-2f) << "at the coupling's distance";
        trailer->Linker().Unlink();
        tractor->skeleton = nullptr;
        trailer->skeleton = nullptr;
        tractorBones->owner = nullptr;
        trailerBones->owner = nullptr;
        tractorBones->Release();
        trailerBones->Release();
        trailer->Release();
        tractor->Release();
    }

    TEST_F(TrackedChassis, AHumanCarrierReadsItsPlacesAndLiesFlatWithoutTwoCarriers)
    {
        Actor::eChassisHumanCarrier* carrier = nullptr;
        eActor* gun = Tank(carrier);
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        reader.OpenText(R"({CarrierPlace "left" "right"} {CarrierBone "grip_l" "grip_r"} {Locomotion {MaxSpeed 5}})");
        carrier->Read(reader);
        reader.Close();
        ASSERT_EQ(carrier->carrierPlaces.size(), 2u);
        EXPECT_EQ(carrier->carrierPlaces[1], eTag("right"));
        EXPECT_EQ(carrier->carrierBones[0], eTag("grip_l"));
        EXPECT_NEAR(carrier->maxSpeed, 5.0f / 180.0f, 1e-7f);
        EXPECT_EQ(carrier->Kind(), eChassis::KindHumanCarrier);
        EXPECT_FALSE(carrier->StartPhysics());
        EXPECT_TRUE(carrier->CarrierPairs().empty()) << "nobody holds it";
        Matrix4x3 out;
        const GenericVec3 at{5, 6, 40};
        const GenericVec3 dir{0, 2, 0};
        carrier->ComputePlacement(out, &at, &dir);
        EXPECT_EQ(out.o, GenericVec3(5, 6, 0)) << "on the ground";
        EXPECT_EQ(out.x, GenericVec3(0, 1, 0));
        EXPECT_EQ(out.z, GenericVec3(0, 0, 1));
        gun->Release();
    }

    // The shipped light tank reads cleanly: its tracked chassis with the speed model, gears and
    // fuel of its block, the support points and rollers of its model, and it drives a path.
    TEST_F(TrackedChassis, TheShippedLightTankReadsAndDrives)
    {
        std::ifstream in(KvTest::GameData() / "resource" / "entity/vehicles/light_tank.def", std::ios::binary);
        ASSERT_TRUE(in.good());
        data.Resource("entity/vehicles/light_tank.def", std::string(std::istreambuf_iterator<char>(in), {}));
        IndexDefinitions();
        eActor* tank = Copy("light_tank");
        ASSERT_NE(tank, nullptr);
        auto* track = dynamic_cast<eChassisTrack*>(&tank->Chassis());
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(track->Kind(), eChassis::KindTrack);
        EXPECT_NEAR(track->maxSpeed, 38.0f / 180.0f, 1e-6f);
        EXPECT_NEAR(track->fastSpeed, 30.0f / 180.0f, 1e-6f);
        EXPECT_EQ(track->gears.count, 5);
        EXPECT_EQ(track->rearGears.count, 2);
        EXPECT_TRUE(track->fuel.Exists());
        EXPECT_EQ(track->fuel.remain, 300.0f);
        EXPECT_NEAR(track->turnRate, 2.0f * kPi / 3000.0f, 1e-7f);
        EXPECT_NEAR(track->turnAcceleration, track->turnRate / 600.0f, 1e-9f);
        track->SetupFromSkeleton();
        EXPECT_EQ(track->supportPoints.size(), 3u);
        EXPECT_EQ(track->rollers.size(), 3u);

        tank->actorState |= eActor::OPERATABLE;
        Locomotion::ePath path;
        path.AddLine(0, {0, 0}, {200, 0});
        path.MarkStops();
        Actor::eMoveProgress move;
        move.cursor.Reset(&path);
        track->SetMovementMode(2, false);
        track->patherState = 2;
        int32_t answer = eChassis::MoveRunning;
        for (int32_t steps = 0; steps < 2000 && answer == eChassis::MoveRunning; ++steps)
        {
            answer = track->PerformMove(move, steps == 0 ? eChassis::PhaseFirst : eChassis::PhaseNext);
            Advance(20);
        }
        EXPECT_EQ(answer, eChassis::MoveFinished);
        EXPECT_NEAR(tank->placement.o.x, 200.0f, 1.0f);
        tank->Release();
    }
}
