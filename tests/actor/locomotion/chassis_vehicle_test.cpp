// The vehicle chassis: the "Locomotion" and "FuelBag" blocks with their data errors, the gear
// factor and shifting, the speed steps of path following and direct control, the fuel bag, the
// uncontrolled run's draws, and laying the body on its support points or default grid.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "actor/locomotion/chassis_vehicle.h"
#include "actor/actor_test_support.h"
#include "base/quant_control.h"
#include "entity/bone.h"
#include "entity/interaction/revolute_bone.h"
#include "entity/skeleton.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "io/stream.h"
#include "scene/scene_files.h"
#include "text/randomizer.h"

namespace KvVehicleChassisTest
{
    using Actor::eChassisVehicle;

    constexpr float kKmh = 1.0f / 180.0f;

    void ReadInto(eChassisVehicle& vehicle, const std::string& text)
    {
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        reader.OpenText(text);
        vehicle.Read(reader);
        reader.Close();
    }

    std::string Written(eChassisVehicle& vehicle, const eChassisVehicle* prototype)
    {
        IO::eMemoryStream out;
        {
            eSDLWriter writer(out);
            vehicle.Write(writer, prototype);
            writer.Close();
        }
        return out.Content();
    }

    // Notes every sample it is handed.
    struct eSamples : Actor::eSupportPointsProcessor
    {
        struct eSample
        {
            float dx, dy, h;
        };
        std::vector<eSample> samples;
        void Process(float dx, float dy, float h) override { samples.push_back({dx, dy, h}); }
    };

    TEST(ChassisVehicle, LocomotionSetsTheSpeedModelWithTheGearFactor)
    {
        EXPECT_NEAR(Actor::eGearTable().AccelerationFactor(), 0.61f, 1e-6f);

        eChassisVehicle plain;
        EXPECT_FLOAT_EQ(plain.acceleration, 25.0f * kKmh / 2000.0f) << "without a block the constructor's value";

        struct Case
        {
            const char* text;
            float acceleration;   // in units of maxSpeed / startTime
            float maxSpeed;       // km/h
        };
        const Case cases[] = {
            {"{Locomotion {MaxSpeed 60} {StartTime 3}}", 0.61f, 60.0f},
            {"{Locomotion {MaxSpeed 60} {StartTime 3} {Gears 1}}", 1.0f, 60.0f},
            {"{Locomotion {Gears 0.5 1} {MaxSpeed 36} {StartTime 2}}", 0.25f + 0.5f, 36.0f},
            {"{Locomotion {StartTime 3} {MaxSpeed 60} {RearGears 1}}", 0.61f, 60.0f},
        };
        for (const Case& c : cases)
        {
            eChassisVehicle v;
            ReadInto(v, c.text);
            const float start = c.maxSpeed == 36.0f ? 2000.0f : 3000.0f;
            EXPECT_NEAR(v.maxSpeed, c.maxSpeed * kKmh, 1e-7f) << c.text;
            EXPECT_NEAR(v.acceleration, c.acceleration * c.maxSpeed * kKmh / start, 1e-9f) << c.text;
            EXPECT_NEAR(v.brakeDeceleration, v.maxSpeed / 500.0f, 1e-9f) << c.text;
        }
    }

    TEST(ChassisVehicle, BadBlocksAreDataErrors)
    {
        struct Case
        {
            const char* text;
            const char* message;
        };
        const Case cases[] = {
            {"{Locomotion {Gears 0.2 0.3 0.3}}", "Gear ratios must have ascending order"},
            {"{Locomotion {Gears 0.1 0.2 0.3 0.4 0.5 1}}", "Too many gears specified"},
            {"{Locomotion {Gears 0 0.5}}", "above 0"},
            {"{Locomotion {Gears}}", "above 0"},
            {"{Locomotion {StartTime 0}}", "time"},
            {"{Locomotion {BrakeTime -1}}", "time"},
            {"{Locomotion {StopTime 0}}", "time"},
            {"{Locomotion {MaxSpeed nan}}", ""},
            {"{Locomotion {MaxSpeed 1e30}}", "range"},
            {"{Locomotion {Turbo 3}}", "unexpected token"},
            {"{Locomotion {Fuel \"diesel\"}}", "unexpected token"},
            {"{FuelBag {Speed 3}}", "unexpected token"},
            {"{FuelBag {Rate inf}}", ""},
            {"{Locomotion {MaxSpeed 3}", ""},
        };
        for (const Case& c : cases)
        {
            eChassisVehicle v;
            try
            {
                ReadInto(v, c.text);
                ADD_FAILURE() << c.text << ": read without error";
            }
            catch (const eSDLError& error)
            {
                EXPECT_NE(error.Message().find(c.message), std::string::npos) << c.text << ": " << error.Message();
            }
        }
    }

    TEST(ChassisVehicle, SavedGearsStayWithinTheirTables)
    {
        struct Case
        {
            const char* text;
            int32_t gear;
            int32_t dir;
            int32_t sign;
        };
        const Case cases[] = {
            {"{CurrentGearDir 0} {CurrentGear 3}", 3, 0, 1},
            {"{CurrentGearDir 0} {CurrentGear 9}", 4, 0, 1},
            {"{CurrentGear -2}", 0, 2, 1},
            {"{Locomotion {RearGears 1}} {CurrentGearDir 1} {CurrentGear 3}", 0, 1, -1},
            {"{CurrentGearDir 7}", 0, 2, 0},
            {"{CurrentGearDir -1}", 0, 0, 1},
        };
        for (const Case& c : cases)
        {
            eChassisVehicle v;
            ReadInto(v, c.text);
            EXPECT_EQ(v.currentGear, c.gear) << c.text;
            EXPECT_EQ(v.currentGearDir, c.dir) << c.text;
            EXPECT_EQ(v.gearSign, c.sign) << c.text;
        }
    }

    TEST(ChassisVehicle, TheFuelBagMovesWhatFitsAndWritesItsRatePerKilometre)
    {
        eChassisVehicle v;
        ReadInto(v, "{FuelBag {Fuel \"diesel petrol\"} {Rate 20} {Volume 10} {Remain 9.5}}");
        ASSERT_TRUE(v.fuel.Exists());
        EXPECT_EQ(v.fuel.kinds.size(), 2u);
        EXPECT_FLOAT_EQ(v.fuel.rate, 0.001f);
        int changes = 0;
        v.fuel.onChanged = [&]() { ++changes; };
        struct Case
        {
            char op;
            float amount;
            float result;
            float remain;
        };
        const Case cases[] = {{'+', 5.0f, 0.5f, 10.0f}, {'-', 3.0f, 3.0f, 7.0f}, {'-', 9.0f, 7.0f, 0.0f},
                              {'=', -1.0f, 0.0f, 0.0f}, {'=', 99.0f, 10.0f, 10.0f}, {'=', 4.0f, 4.0f, 4.0f}};
        for (const Case& c : cases)
        {
            const float result = c.op == '+' ? v.fuel.Add(c.amount) : c.op == '-' ? v.fuel.Take(c.amount) : v.fuel.SetRemain(c.amount);
            EXPECT_FLOAT_EQ(result, c.result) << c.op << c.amount;
            EXPECT_FLOAT_EQ(v.fuel.remain, c.remain) << c.op << c.amount;
        }
        EXPECT_EQ(changes, 6);

        eChassisVehicle prototype;
        prototype.CopyFrom(v, 0);
        EXPECT_EQ(Written(v, &prototype), "") << "nothing differs";
        v.fuel.rate = 0.002f;
        EXPECT_EQ(Written(v, &prototype), "{FuelBag {Rate 40}}\r\n");
        eChassisVehicle empty;
        EXPECT_FALSE(empty.fuel.Exists());
        EXPECT_EQ(Written(empty, nullptr), "") << "no bag, no block";

        // The motion state is written only with a saved game's state; direction 2 never.
        v.currentSpeed = 0.05f;
        const int mode = Scene::SceneWriteMode();
        Scene::SetSceneWriteMode(0x20);
        EXPECT_EQ(Written(v, &prototype), "{FuelBag {Rate 40}}\r\n{CurrentSpeed 0.05}\r\n");
        Scene::SetSceneWriteMode(mode);
    }

    TEST(ChassisVehicle, ClimbingWeakensFromTheFirstGearToTheTop)
    {
        eChassisVehicle v;
        v.currentGearDir = 0;
        v.maxSlope = 0.5f;
        struct Case
        {
            int32_t gear;
            float pitch;
            float factor;
        };
        const Case cases[] = {{0, 0.0f, 1.0f},          {0, 0.25f, 1.0f - 0.0625f}, {4, 0.25f, 0.75f},
                              {2, 0.25f, 1.0f - 0.125f}, {4, 0.5f, 0.0f},            {0, 0.9f, 0.0f}};
        for (const Case& c : cases)
        {
            v.currentGear = c.gear;
            v.pitch = c.pitch;
            EXPECT_NEAR(v.SlopeFactor(), c.factor, 1e-6f) << c.gear << " " << c.pitch;
        }
        v.gears.count = 1;
        v.currentGear = 0;
        v.pitch = 0.25f;
        EXPECT_NEAR(v.SlopeFactor(), 0.75f, 1e-6f) << "one gear: exponent 2";
    }

    TEST(ChassisVehicle, PathSpeedAcceleratesShiftsAndBrakesWithoutReversing)
    {
        eChassisVehicle v;
        v.dontUseSlope = 1;
        v.currentGearDir = 0;
        v.movementSpeed = 1.0f;
        const float top = v.GetMaxSpeed();

        // From standstill: the first gear gains a / 0.2 a step up to its share of the top speed,
        // then shifts up.
        v.StepPathSpeed(1e6f, 10.0f);
        EXPECT_FLOAT_EQ(v.currentSpeed, v.acceleration / 0.2f * 10.0f);
        EXPECT_NE(v.quantState & Actor::eChassis::StateMoving, 0u);
        for (int i = 0; i < 400; ++i)
            v.StepPathSpeed(1e6f, 10.0f);
        EXPECT_EQ(v.currentGear, 4);
        EXPECT_FLOAT_EQ(v.currentSpeed, top) << "the top gear reaches the top speed";

        // A stop ahead closer than the stopping distance brakes down to 0, never below.
        for (int i = 0; i < 50; ++i)
            v.StepPathSpeed(0.0f, 10.0f);
        EXPECT_EQ(v.currentSpeed, 0.0f);
        EXPECT_NE(v.quantState & Actor::eChassis::StateOwn8, 0u);

        // Above the top speed with acceleration pending it falls by the stop deceleration.
        v.currentGear = 4;
        v.currentSpeed = 2.0f * top;
        v.StepPathSpeed(1e6f, 10.0f);
        EXPECT_FLOAT_EQ(v.currentSpeed, 2.0f * top - v.stopDeceleration * 10.0f);

        // While a crush slows it, the speed is first clamped to a tenth of the top speed.
        Core::QuantControl().SetCounter(100);
        v.crushUntil = 200;
        v.currentSpeed = top;
        v.StepPathSpeed(1e6f, 10.0f);
        EXPECT_LE(v.currentSpeed, 0.1f * top + v.acceleration / 0.2f * 10.0f);
        Core::QuantControl().SetCounter(0);
    }

    TEST(ChassisVehicle, DirectControlBrakesAgainstTheMotionAndWaitsToReverse)
    {
        eChassisVehicle v;
        v.dontUseSlope = 1;
        v.currentGearDir = 0;
        v.movementSpeed = 1.0f;
        v.gearSwitchDelay = 0.5f;
        v.currentSpeed = 0.05f;
        v.currentGear = 2;
        Core::QuantControl().SetCounter(1000);

        // Reverse pressed while rolling forward: the direction switches at once, the speed is
        // negated and brakes at the brake deceleration.
        v.manualInput = Actor::eChassis::InputBackward;
        v.ManualSpeedStep(true, 0.0f, 10.0f);
        EXPECT_EQ(v.currentGearDir, 1);
        EXPECT_EQ(v.gearSign, -1);
        EXPECT_EQ(v.currentGear, 0);
        EXPECT_NEAR(v.currentSpeed, -0.05f + v.brakeDeceleration * 10.0f, 1e-7f);
        // Without throttle, and unable to drive without direct control, the brake stops it; at
        // standstill the switch pause starts.
        for (int i = 0; i < 20; ++i)
            v.ManualSpeedStep(false, 0.0f, 10.0f);
        EXPECT_EQ(v.currentSpeed, 0.0f);
        EXPECT_EQ(v.gearSwitchUntil, 1500u);

        // A hit obstacle holds the speed at 0 until the recovery ends.
        v.recoverUntil = 1100;
        v.currentSpeed = 0.1f;
        v.ManualSpeedStep(true, 0.0f, 10.0f);
        EXPECT_EQ(v.currentSpeed, 0.0f);
        Core::QuantControl().SetCounter(0);
    }

    TEST(ChassisVehicle, AnUncontrolledRunLastsOneToTwoSecondsOrHalfThatBroken)
    {
        for (const bool broken : {false, true})
            for (uint32_t seed : {1u, 77u, 12345u, 0xDEADBEEFu})
            {
                eChassisVehicle v;
                v.currentSpeed = 0.1f;
                if (broken)
                    v.flags |= Actor::eChassis::Broken;
                else
                    v.driveState |= eChassisVehicle::DriveCrewLost;
                XRnd::eRandomizer rnd(seed);
                XRnd::eRandomizer& previous = XRnd::SetCurrentRandomizer(rnd);
                v.UpdateDriveState(10.0f, true);
                XRnd::SetCurrentRandomizer(previous);
                EXPECT_EQ(rnd.Count(), 2u) << "two draws";
                ASSERT_NE(v.driveState & eChassisVehicle::DriveUncontrolled, 0u);
                const uint32_t duration = (v.driveState >> eChassisVehicle::DriveDurationShift) & 0xFFFF;
                EXPECT_GE(duration, broken ? 500u : 1000u) << seed;
                EXPECT_LT(duration, broken ? 1000u : 2000u) << seed;
                v.UpdateDriveState(10.0f, true);
                EXPECT_EQ(v.uncontrolledElapsed, 10) << "a run counts its time";
            }

        // Standing still, or with a crew that can drive, nothing starts.
        eChassisVehicle still;
        still.driveState = eChassisVehicle::DriveCrewLost;
        still.UpdateDriveState(10.0f, true);
        EXPECT_EQ(still.driveState, 0u);
        eChassisVehicle crewed;
        crewed.currentSpeed = 0.1f;
        crewed.driveState = eChassisVehicle::DriveCrewLost;
        crewed.UpdateDriveState(10.0f, false);
        EXPECT_EQ(crewed.driveState, 0u);
    }

    TEST(ChassisVehicle, MovementRequestsMapModesAndSpeeds)
    {
        eChassisVehicle v;
        struct Case
        {
            int32_t limit;
            int32_t mode;
            int32_t applied;
        };
        const Case cases[] = {{2, 3, 0}, {2, 4, 2}, {2, 5, 2}, {2, 6, 0}, {1, 2, 1}, {0, 1, 0}, {2, 1, 1}};
        for (const Case& c : cases)
        {
            v.movementModeLimit = c.limit;
            v.SetMovementMode(c.mode, false);
            EXPECT_EQ(v.movementMode, c.applied) << c.limit << " " << c.mode;
            EXPECT_EQ(v.movementSpeed, v.GetSpeedForMode(c.applied, 0)) << c.limit << " " << c.mode;
        }
        v.movementModeLimit = 2;
        v.SetMovementSpeed(15.0f * kKmh, false);
        EXPECT_EQ(v.movementMode, 2);
        v.SetMovementSpeed(1.0f, false);
        EXPECT_EQ(v.movementSpeed, v.maxSpeed) << "never above the top speed";
        v.movementModeLimit = 1;
        v.SetMovementSpeed(1.0f, false);
        EXPECT_EQ(v.movementSpeed, v.normalSpeed);
        EXPECT_EQ(v.movementMode, 1);
    }

    TEST(ChassisVehicle, SupportSamplesComeFromThePointsOrTheDefaultGrid)
    {
        struct Case
        {
            float rear, front;
            size_t points;
            size_t samples;
        };
        // The default extents (3.5 m) give three stations a side; 4.8 m or more five.
        const Case cases[] = {{-35.0f, 35.0f, 0, 6},  {-48.0f, 48.0f, 0, 10}, {-30.0f, 30.0f, 2, 6},
                              {-35.0f, 35.0f, 3, 3},  {-1.0f, 1.0f, 0, 6},    {-1000.0f, 1000.0f, 0, 10}};
        for (const Case& c : cases)
        {
            eChassisVehicle v;
            v.rearExtent = c.rear;
            v.frontExtent = c.front;
            for (size_t i = 0; i < c.points; ++i)
                v.supportPoints.push_back({float(i) * 10.0f, float(i % 2) * 10.0f - 5.0f, 0.0f});
            eSamples samples;
            v.LayOnSupportPoints(samples, {1, 0, 0}, {0, 1, 0}, {0, 0, 0});
            EXPECT_EQ(samples.samples.size(), c.samples) << c.rear << " " << c.points;
        }
    }

    TEST(ChassisVehicle, ThePlaneThroughTheSupportPointsTiltsTheBody)
    {
        // Without terrain every sample's height is the support point's own drop: points that sit
        // lower at the front (z = 0.1 x) lift the front of the plane the body rests on.
        eChassisVehicle v;
        v.supportPoints = {{-20, -10, -2}, {-20, 10, -2}, {20, -10, 2}, {20, 10, 2}};
        Matrix4x3 placement;
        const GenericVec3 at{100, 50, 7};
        const GenericVec3 along{0, 3, 0};
        v.ComputePlacement(placement, &at, &along);
        EXPECT_NEAR(placement.o.z, 0.0f, 1e-5f);
        EXPECT_EQ(placement.o.x, 100.0f);
        // Facing +y the samples' heights fall along y: h = -0.1 dy.
        EXPECT_NEAR(placement.z.y, 0.1f / std::sqrt(1.01f), 1e-5f);
        EXPECT_NEAR(placement.z.x, 0.0f, 1e-6f);
        EXPECT_NEAR(placement.x.x, 0.0f, 1e-6f);
        EXPECT_GT(placement.x.y, 0.99f);
        EXPECT_LT(placement.x.z, 0.0f) << "the nose points down the plane";

        // Degenerate samples (all in one line) keep the point's own height and stand upright.
        eChassisVehicle line;
        line.supportPoints = {{-20, 0, 0}, {0, 0, 0}, {20, 0, 0}};
        line.ComputePlacement(placement, &at, nullptr);
        EXPECT_EQ(placement.o.z, 7.0f);
        EXPECT_EQ(placement.z.z, 1.0f);
    }
}

namespace KvVehicleChassisTest
{
    TEST(ChassisVehicle, WheelsAndSupportPointsComeFromTheModel)
    {
        eSkeleton* skeleton = eReferenced::New<eSkeleton>();
        skeleton->params = eReferenced::New<Bone::eParams>();
        skeleton->params->Parse("wheelradius=0.5");
        eBone* hull = KvActorTest::AddBone(eReferenced::New<eBone>(), "hull", {0, 0, 10}, skeleton, nullptr);
        KvActorTest::AddBone(eReferenced::New<eRevoluteBone>(), "Wheel_FL", {20, 10, -4}, hull, "radius=0.4");
        // A radius of zero is warned about and the model's radius taken instead.
        KvActorTest::AddBone(eReferenced::New<eRevoluteBone>(), "wheel_FR", {20, -10, -4}, hull, "radius=0");
        KvActorTest::AddBone(eReferenced::New<eRevoluteBone>(), "wheel_R", {-20, 0, -4}, hull, nullptr);
        KvActorTest::AddBone(eReferenced::New<eBone>(), "wheelbase", {0, 0, 0}, hull, "radius=2");
        KvActorTest::AddBone(eReferenced::New<eBone>(), "Support_front", {20, 0, -5}, hull, nullptr);
        KvActorTest::AddBone(eReferenced::New<eBone>(), "skid", {-20, 5, -5}, hull, "support radius=0.1");

        eChassisVehicle v;
        v.SetupFromSkeleton(skeleton);
        EXPECT_EQ(v.wheelRadius, 10.0f);
        ASSERT_EQ(v.wheels.size(), 3u) << "revolute bones named wheel*, in any case";
        const float radii[] = {8.0f, 10.0f, 10.0f};
        for (size_t i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(v.wheels[i].radius, radii[i]) << i;
        ASSERT_EQ(v.supportPoints.size(), 2u);
        EXPECT_EQ(v.supportPoints[0], GenericVec3(20, 0, -5)) << "in model coordinates, lowered by the model's radius";
        EXPECT_EQ(v.supportPoints[1], GenericVec3(-20, 5, 3)) << "lowered by its own radius";

        // A model radius of zero keeps the default; a model without bones changes nothing.
        skeleton->params->Parse("wheelradius=0");
        v.SetupFromSkeleton(skeleton);
        EXPECT_EQ(v.wheelRadius, 0.00001f);
        EXPECT_FLOAT_EQ(v.wheels[1].radius, 0.00001f);
        eSkeleton* bare = eReferenced::New<eSkeleton>();
        v.SetupFromSkeleton(bare);
        EXPECT_EQ(v.wheels.size(), 3u);
        bare->Release();
        skeleton->Release();
    }
}
