// An owned vehicle on the move: a wheeled vehicle driving its path with the speed model, the
// first step of a move (stops, reversing, turning to a segment first), turning on the spot, slopes
// that hand the body to physics, pushes and terrain steps, the suspension, easing the body onto
// the ground, placements from outside, the state record and the hand-over between chassis.

#include "actor/actor_test_support.h"

#include "actor/locomotion/chassis_wheel.h"
#include "base/quant_control.h"
#include "entity/interaction/prismatic_bone.h"
#include "entity/interaction/revolute_bone.h"
#include "entity/skeleton.h"
#include "io/stream.h"
#include "scene/scene_notification.h"
#include "scene/scene_players.h"

#include <cmath>

namespace KvVehicleDriveTest
{
    using namespace KvActorTest;
    using Actor::eChassis;
    using Actor::eChassisWheel;

    constexpr float kKmh = 1.0f / 180.0f;

    class VehicleDrive : public eActorFixture
    {
    protected:
        void SetUp() override
        {
            eActorFixture::SetUp();
            Core::QuantControl().ResetAll();
            Core::QuantControl().SetStep(20);
        }

        // An operable actor on a wheeled chassis at the origin facing +x.
        eActor* Car(eChassisWheel*& wheel)
        {
            auto* actor = eReferenced::New<eActor>();
            wheel = eReferenced::New<eChassisWheel>();
            actor->SetChassis(wheel);
            actor->actorState |= eActor::OPERATABLE;
            wheel->SetMovementMode(2, false);
            return actor;
        }

        static void Reading(IO::eMemoryStream& stream, const std::string& bytes)
        {
            stream.Write(bytes.data(), uint32_t(bytes.size()));
            stream.Seek(0);
        }
        static void Advance(int32_t ms) { Core::QuantControl().SetCounter(Core::QuantControl().Counter() + ms); }
    };

    TEST_F(VehicleDrive, AWheeledVehicleDrivesItsPathWithTheSpeedModelAndStopsAtItsEnd)
    {
        eChassisWheel* wheel = nullptr;
        eActor* car = Car(wheel);
        Locomotion::ePath path;
        path.AddLine(0, {0, 0}, {400, 0});
        path.MarkStops();
        Actor::eMoveProgress move;
        move.cursor.Reset(&path);
        wheel->patherState = 2;

        const float step = 20.0f;
        float previous = 0.0f, fastest = 0.0f;
        int32_t answer = eChassis::MoveRunning, steps = 0;
        bool braked = false;
        for (; steps < 2000 && answer == eChassis::MoveRunning; ++steps)
        {
            answer = wheel->PerformMove(move, steps == 0 ? eChassis::PhaseFirst : eChassis::PhaseNext);
            Advance(20);
            if (steps == 0)
            {
                // The first gear's gain: a / ratio with the default table (0.61 / 0.2).
                EXPECT_NEAR(wheel->currentSpeed, wheel->acceleration / 0.2f * step, 1e-6f);
                EXPECT_EQ(wheel->currentGearDir, 0) << "the first segment chose the forward table";
            }
            braked = braked || wheel->currentSpeed < previous;
            fastest = std::fmax(fastest, wheel->currentSpeed);
            previous = wheel->currentSpeed;
        }
        EXPECT_EQ(answer, eChassis::MoveFinished);
        EXPECT_TRUE(braked) << "it brakes toward its stop";
        EXPECT_LE(fastest, wheel->fastSpeed + 1e-6f) << "never above the top speed without boost";
        EXPECT_GT(wheel->currentGear, 0) << "it shifted up on the way";
        EXPECT_NEAR(car->placement.o.x, 400.0f, 1.0f);
        EXPECT_NEAR(car->placement.o.y, 0.0f, 1e-3f);
        EXPECT_EQ(car->placement.z.z, 1.0f) << "laid flat on level ground";
        EXPECT_NE(wheel->quantState & eChassis::StateConsuming, 0u);
        car->Release();
    }

    TEST_F(VehicleDrive, TheFirstStepOfAMoveStopsReversesAndTurnsFirst)
    {
        eChassisWheel* wheel = nullptr;
        eActor* car = Car(wheel);
        Actor::eMoveProgress move;

        // A path shorter than one unit is done; a stopped owner, or one under the hand, cannot go.
        Locomotion::ePath tiny;
        tiny.AddLine(0, {0, 0}, {0.5f, 0});
        move.cursor.Reset(&tiny);
        EXPECT_EQ(wheel->PrepareMove(move.cursor, 0), eChassis::MoveFinished);
        Locomotion::ePath path;
        path.AddLine(0, {0, 0}, {0, 200});
        path.tasks[0].flags |= Locomotion::Task::StartsAfterStop;
        move.cursor.Reset(&path);
        wheel->manualMode = eChassis::ManualDirect;
        EXPECT_EQ(wheel->PrepareMove(move.cursor, 0), eChassis::MoveStopped);
        wheel->manualMode = eChassis::ManualOff;
        car->actorState &= ~eActor::OPERATABLE;
        EXPECT_EQ(wheel->PrepareMove(move.cursor, 0), eChassis::MoveStopped);
        car->actorState |= eActor::OPERATABLE;

        // A segment that starts after a stop is turned to first, by the turn rate per call.
        int32_t turns = 0;
        while (wheel->PrepareMove(move.cursor, 0) == eChassis::MoveRunning && turns < 10000)
            ++turns;
        EXPECT_NEAR(turns, int32_t(std::ceil((1.5707964f - 0.005f) / wheel->GetTurnRate())), 1);
        EXPECT_EQ(wheel->aligning, 0);
        EXPECT_NEAR(wheel->heading.y, 1.0f, 1e-4f);
        EXPECT_NEAR(car->placement.x.y, 1.0f, 1e-4f) << "the body turned with it";
        EXPECT_EQ(wheel->PrepareMove(move.cursor, eChassis::PhaseHold), eChassis::MoveRunning);

        // A reverse segment selects the rear table and negates the speed.
        Locomotion::ePath back;
        back.AddLine(0, {0, 0}, {0, -200});
        back.ToggleReverse();
        move.cursor.Reset(&back);
        wheel->currentSpeed = 0.01f;
        EXPECT_EQ(wheel->PrepareMove(move.cursor, 0), 7);
        EXPECT_EQ(wheel->currentGearDir, 1);
        EXPECT_EQ(wheel->gearSign, -1);
        EXPECT_EQ(wheel->currentSpeed, -0.01f);
        car->Release();
    }

    TEST_F(VehicleDrive, TurningOnTheSpotStopsAtTheToleranceAndReportsItsSide)
    {
        eChassisWheel* wheel = nullptr;
        eActor* car = Car(wheel);
        struct Case
        {
            float angle;         // of the wanted direction from the heading
            bool aligned;
            uint32_t bit;
        };
        const Case cases[] = {
            {0.005f, true, 0},
            {-0.004f, true, 0},
            {0.5f, false, eChassis::StateTurnCounterClockwise},
            {-0.5f, false, eChassis::StateTurnClockwise},
        };
        for (const Case& c : cases)
        {
            wheel->heading = {1, 0};
            wheel->quantState = 0;
            wheel->currentSpeed = 0.1f;
            const bool aligned = wheel->TurnTowards({std::cos(c.angle), std::sin(c.angle), 0});
            EXPECT_EQ(aligned, c.aligned) << c.angle;
            EXPECT_EQ(wheel->quantState & 0x3u, c.bit) << c.angle;
            if (!c.aligned)
            {
                const float turned = std::atan2(wheel->heading.y, wheel->heading.x);
                EXPECT_NEAR(turned, std::copysign(wheel->GetTurnRate(), c.angle), 1e-5f) << "one turn rate per call";
                EXPECT_EQ(wheel->currentSpeed, 0.0f);
            }
            else
            {
                EXPECT_EQ(wheel->heading, GenericVec2(1, 0));
            }
        }
        car->Release();
    }

    TEST_F(VehicleDrive, ASteepSlopeHandsTheBodyToPhysicsAfterItsTimer)
    {
        eChassisWheel* wheel = nullptr;
        eActor* car = Car(wheel);
        wheel->tilt = wheel->fallSlope;
        EXPECT_FALSE(wheel->StartPhysics()) << "at the fall slope itself nothing happens";
        wheel->tilt = wheel->fallSlope + 0.1f;
        EXPECT_TRUE(wheel->StartPhysics()) << "standing: once";
        EXPECT_EQ(wheel->slopeTimer, 320);
        EXPECT_FALSE(wheel->StartPhysics());
        EXPECT_EQ(wheel->slopeTimer, 320) << "the timer runs only while it moves";
        wheel->motion = {0.1f, 0, 0};
        for (int32_t i = 0; i < 16; ++i)
            EXPECT_FALSE(wheel->StartPhysics());
        EXPECT_EQ(wheel->slopeTimer, 0);
        wheel->StartPhysics();
        EXPECT_EQ(wheel->slopeTimer, 320) << "then physics is asked, and the timer starts again";
        wheel->tilt = 0.0f;
        EXPECT_FALSE(wheel->StartPhysics());
        EXPECT_EQ(wheel->slopeTimer, 0);
        car->Release();
    }

    TEST_F(VehicleDrive, APushReplacesTheMoveAndHoldsTheSpeedForTheRecoverTime)
    {
        eChassisWheel* wheel = nullptr;
        eActor* car = Car(wheel);
        car->placement.o = {50, 60, 0};
        wheel->quantStartPosition = car->placement.o;
        wheel->currentSpeed = 0.1f;
        wheel->AddImpulse({}, {3, -4, 0}, 2.0f);
        wheel->ApplyMove({80, 60, 0}, {0, 1, 0}, 30.0f);
        EXPECT_EQ(car->placement.o, GenericVec3(56, 52, 0)) << "moved by the push, not along the path";
        EXPECT_NEAR(car->placement.x.y, 1.0f, 1e-6f) << "facing the requested direction";
        EXPECT_EQ(wheel->currentSpeed, 0.0f);
        EXPECT_EQ(wheel->pushPending, 0);
        EXPECT_EQ(wheel->pushAccumulator, GenericVec3());
        EXPECT_EQ(wheel->recoverUntil, uint32_t(Core::CurrentQuant()) + 1000u);
        // Under the hand the speed stays 0 until then.
        wheel->manualMode = eChassis::ManualDirect;
        wheel->manualInput = eChassis::InputForward;
        wheel->ManualSpeedStep(true, 0.0f, 20.0f);
        EXPECT_EQ(wheel->currentSpeed, 0.0f);
        Advance(1000);
        wheel->ManualSpeedStep(true, 0.0f, 20.0f);
        EXPECT_GT(wheel->currentSpeed, 0.0f);
        car->Release();
    }

    TEST_F(VehicleDrive, SuspensionSlidesTowardTheGroundWithinItsTravel)
    {
        eChassisWheel* wheel = nullptr;
        eActor* car = Car(wheel);
        eSkeleton* skeleton = eReferenced::New<eSkeleton>();
        auto* slide = eReferenced::New<ePrismaticBone>();
        slide->name = eTag("suspension_fl");
        slide->localF.o = {20, 10, 14};
        eBone::AttachTo(slide, skeleton);
        AddBone(eReferenced::New<eRevoluteBone>(), "wheel_fl", {0, 0, 0}, slide, "radius=0.4");
        // A second slide whose model gave its own travel and speed keeps them.
        auto* stiff = eReferenced::New<ePrismaticBone>();
        stiff->name = eTag("Suspension_r");
        stiff->localF.o = {-20, 0, 9};
        stiff->low = -1.0f;
        stiff->high = 1.0f;
        stiff->speed = 0.01f;
        stiff->prismaticFlags = ePrismaticBone::HAS_LIMITS | ePrismaticBone::HAS_SPEED;
        eBone::AttachTo(stiff, skeleton);
        AddBone(eReferenced::New<eRevoluteBone>(), "wheel_r", {0, 0, 0}, stiff);
        car->skeleton = skeleton;
        wheel->SetupFromSkeleton();
        ASSERT_EQ(wheel->wheels.size(), 2u);
        EXPECT_EQ(wheel->wheels[0].suspension, slide);
        EXPECT_EQ(slide->low, -6.0f);
        EXPECT_EQ(slide->high, 6.0f);
        EXPECT_FLOAT_EQ(slide->speed, 0.04f) << "2 m/s";
        EXPECT_EQ(stiff->low, -1.0f);
        EXPECT_EQ(stiff->speed, 0.01f);

        // The front wheel hangs 6 units above the ground (14 - 8), the rear 9: both drop to their
        // travel's end, the front at 2 m/s, the rear at its own speed.
        const uint32_t start = uint32_t(Core::CurrentQuant());
        wheel->SettleSuspension();
        EXPECT_EQ(slide->target, -6.0f);
        EXPECT_EQ(stiff->target, -1.0f);
        EXPECT_EQ(wheel->suspensionUntil, start + 150u) << "the longer slide: 6 units at 0.04";
        EXPECT_TRUE(wheel->NeedsUpdate());
        Advance(150);
        wheel->Quant();
        EXPECT_EQ(slide->displacement, -6.0f);
        EXPECT_FLOAT_EQ(slide->localF.o.z, 8.0f);
        EXPECT_EQ(stiff->displacement, -1.0f);
        EXPECT_FALSE(wheel->NeedsUpdate());
        car->skeleton = nullptr;
        skeleton->Release();
        car->Release();
    }

    TEST_F(VehicleDrive, AnOutsidePlacementTurnsTheHeadingAndEasingTiltsTheBodyBack)
    {
        eChassisWheel* wheel = nullptr;
        eActor* car = Car(wheel);
        Matrix4x3 m;
        m.x = {0, 1, 0};
        m.y = {-1, 0, 0};
        m.o = {10, 10, 0};
        car->SetPlacement(m, 0);
        EXPECT_EQ(wheel->heading, GenericVec2(0, 1)) << "a placement from outside reaches the chassis";
        wheel->ApplyRotate(0.5f);
        const GenericVec2 turned = wheel->heading;
        m.x = {1, 0, 0};
        m.y = {0, 1, 0};
        car->SetPlacement(m, eChassis::kOwnPlacement);
        EXPECT_EQ(wheel->heading, turned) << "the chassis's own placement does not come back";

        // Tilted by 0.3 rad about x: it rights itself at 30 degrees per second.
        const float a = 0.3f;
        m.y = {0, std::cos(a), std::sin(a)};
        m.z = {0, -std::sin(a), std::cos(a)};
        m.o = {10, 10, 5};
        car->SetPlacement(m, eChassis::kOwnPlacement);
        wheel->heading = {1, 0};
        int32_t steps = 0;
        while (wheel->EaseToPlacement() && steps < 100)
        {
            ++steps;
            Advance(20);
        }
        // 0.3 rad at 0.6 degrees a step is about 29 steps; 5 units at 0.4 a step, 13.
        EXPECT_NEAR(steps, 29, 1);
        EXPECT_NEAR(car->placement.z.z, 1.0f, 1e-4f);
        EXPECT_NEAR(car->placement.o.z, 0.0f, 1e-4f);
        car->Release();
    }

    TEST_F(VehicleDrive, TheStateRecordRoundTripsAndRefusesShortOrBrokenRecords)
    {
        eChassisWheel* wheel = nullptr;
        eActor* car = Car(wheel);
        wheel->heading = {0, 1};
        wheel->currentSpeed = 0.05f;
        wheel->currentTurnSpeed = -0.25f;
        wheel->aligning = 1;
        IO::eMemoryStream stream;
        wheel->SaveState(stream);
        EXPECT_EQ(stream.Content().size(), wheel->StateSize());
        const std::string record = stream.Content();

        eChassisWheel copy;
        IO::eMemoryStream in;
        Reading(in, record);
        ASSERT_TRUE(copy.LoadState(in));
        EXPECT_EQ(copy.heading, GenericVec2(0, 1));
        EXPECT_EQ(copy.currentSpeed, 0.05f);
        EXPECT_EQ(copy.currentTurnSpeed, -0.25f);
        EXPECT_EQ(copy.aligning, 1);

        std::string nan = record;
        const float bad = std::nanf("");
        nan.replace(12, 4, reinterpret_cast<const char*>(&bad), 4);
        // A movement speed beyond what a definition may give would be saved and never read again.
        std::string huge = record;
        const float vast = -3e38f;
        huge.replace(8, 4, reinterpret_cast<const char*>(&vast), 4);
        for (const std::string& broken : {record.substr(0, record.size() - 1), record.substr(0, 12), nan, huge})
        {
            eChassisWheel untouched;
            IO::eMemoryStream cut;
            Reading(cut, broken);
            EXPECT_FALSE(untouched.LoadState(cut)) << broken.size();
            EXPECT_EQ(untouched.heading, GenericVec2(1, 0));
            EXPECT_EQ(untouched.currentSpeed, 0.0f);
        }
        car->Release();
    }

    TEST_F(VehicleDrive, AnotherVehicleHandsOverItsMotion)
    {
        eChassisWheel* wheel = nullptr;
        eActor* car = Car(wheel);
        eChassisWheel before;
        before.currentGear = 2;
        before.currentGearDir = 1;
        before.gearSign = -1;
        before.currentSpeed = 0.07f;
        before.slopeTimer = 100;
        before.aligning = 1;
        wheel->InheritState(before);
        EXPECT_EQ(wheel->currentGear, 2);
        EXPECT_EQ(wheel->currentGearDir, 1);
        EXPECT_EQ(wheel->gearSign, -1);
        EXPECT_EQ(wheel->currentSpeed, 0.07f);
        EXPECT_EQ(wheel->slopeTimer, 100);
        EXPECT_EQ(wheel->aligning, 1);
        Actor::eChassis foot;
        wheel->InheritState(foot);
        EXPECT_EQ(wheel->currentSpeed, 0.07f) << "a chassis that is no vehicle hands over only the common part";
        car->Release();
    }

    TEST_F(VehicleDrive, ABrokenVehicleRollsOnUncontrolledAndTheRunEnds)
    {
        eChassisWheel* wheel = nullptr;
        eActor* car = Car(wheel);
        XRnd::SyncedGlobalRandomizer().SetSeed(77);
        wheel->currentSpeed = 0.1f;
        wheel->currentGearDir = 0;
        wheel->flags |= eChassis::Broken;
        wheel->Quant();
        ASSERT_NE(wheel->driveState & Actor::eChassisVehicle::DriveUncontrolled, 0u);
        const uint32_t duration = (wheel->driveState >> Actor::eChassisVehicle::DriveDurationShift) & 0xFFFFu;
        EXPECT_GE(duration, 500u);
        EXPECT_LT(duration, 1000u);
        EXPECT_EQ(wheel->manualInput, 0u) << "the run's input is for its own step only";
        int32_t steps = 0;
        while ((wheel->driveState & Actor::eChassisVehicle::DriveUncontrolled) && steps < 200)
        {
            Advance(20);
            wheel->Quant();
            ++steps;
        }
        EXPECT_LT(steps, 200);
        EXPECT_GT(car->placement.o.x, 0.0f) << "it rolled on";
        car->Release();
    }

    TEST_F(VehicleDrive, TryingToDriveADeadVehicleShowsTheHintToItsOwnerOnly)
    {
        struct eHints : eEventable
        {
            std::vector<int32_t> times;
            eHints() { Subscribe(Events::Scene::cmNotificationText::kId); }
            void OnEvent(eEvent& event) override
            {
                if (auto* hint = EventAs<Events::Scene::cmNotificationText>(event))
                    times.push_back(hint->Get<1>());
            }
        } hints;
        eChassisWheel* wheel = nullptr;
        eActor* car = Car(wheel);
        car->SetPlayer(Scene::CurrentPlayer());
        wheel->fuel.kinds = eTags("diesel", ' ');
        wheel->fuel.remain = 0.0f;
        struct Case
        {
            int32_t command;
            bool local;
            bool fuelled;
            size_t hints;
        };
        const Case cases[] = {
            {8, true, false, 1},    // forward, no fuel
            {10, true, false, 1},   // steering alone asks for motion too
            {14, true, false, 0},   // boost alone does not
            {8, false, false, 0},   // another player's vehicle
            {8, true, true, 0},     // fuelled
        };
        for (const Case& c : cases)
        {
            hints.times.clear();
            wheel->manualInput = 0;
            wheel->fuel.remain = c.fuelled ? 1.0f : 0.0f;
            car->SetPlayer(c.local ? Scene::CurrentPlayer() : uint8_t(Scene::CurrentPlayer() + 1));
            wheel->OnManualCommand({c.command, Actor::eManualCommand::kPressed});
            EXPECT_EQ(hints.times.size(), c.hints) << c.command << " " << c.local << " " << c.fuelled;
            if (!hints.times.empty())
            {
                EXPECT_EQ(hints.times[0], 2500);
            }
        }
        car->Release();
    }
}
