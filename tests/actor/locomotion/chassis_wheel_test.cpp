#include <gtest/gtest.h>

#include "actor/locomotion/chassis_wheel.h"

#include <cmath>

namespace
{
    constexpr float kWheelDeg = kPi / 180.0f;
}

TEST(ChassisWheel, PathSteeringAtFortyFiveSixtyAndNinetyDegrees)
{
    struct Case
    {
        float offDegrees;
        float expectedDegrees;
    } cases[] = {{0, 0}, {45, 63.434949f}, {60, 73.897886f}, {90, 90.0f}, {180, 0.0f}};
    for (const Case& c : cases)
    {
        const float cosine = c.offDegrees == 90 ? 0.0f : float(std::cos(double(c.offDegrees) * 3.14159265358979 / 180.0));
        EXPECT_NEAR(Actor::eChassisWheel::PathSteerAngle(cosine) / kWheelDeg, c.expectedDegrees, 1e-3f) << c.offDegrees;
    }
    // In single precision acos(0) lies above pi/2 and the angle would flip to -90 degrees.
    EXPECT_GT(Actor::eChassisWheel::PathSteerAngle(0.0f), 0.0f);

    // Following a path 90 degrees to the left of the heading steers left, unclamped by maxSteer.
    Locomotion::ePath path;
    path.AddLine(0, {0, 0}, {0, 1000});
    path.MarkStops();
    Locomotion::ePathCursor cursor;
    cursor.Reset(&path);
    Actor::eChassisWheel wheel;
    wheel.currentSpeed = 0.01f;
    wheel.steerBoneAngles.assign(2, 0.0f);
    EXPECT_EQ(wheel.PerformMove(cursor, 0, 40.0f), Actor::kMoveGoing);
    EXPECT_NEAR(wheel.steerAngle, 90.0f * kWheelDeg, 1e-4f);
    EXPECT_EQ(wheel.steerBoneAngles[0], wheel.steerAngle);
    EXPECT_FLOAT_EQ(cursor.travelled, 0.4f);
    EXPECT_EQ(wheel.PerformMove(cursor, 1, 40.0f), Actor::kMoveCannot);
    EXPECT_EQ(wheel.PerformRotate(), 5);

    // Rolling backwards at the very start stops at the path start.
    cursor.Reset(&path);
    wheel.currentSpeed = -0.01f;
    wheel.PerformMove(cursor, 0, 40.0f);
    EXPECT_EQ(cursor.travelled, 0.0f);
    EXPECT_EQ(wheel.currentSpeed, 0.0f);
    EXPECT_NE(wheel.movement & 4, 0u);
}

TEST(ChassisWheel, HandSteeringReturnsAndClamps)
{
    Actor::eChassisWheel wheel;
    wheel.steerAngle = 30.0f * kWheelDeg;
    const float off = wheel.steerOffRate * 40.0f;
    int steps = 0;
    while (wheel.steerAngle > 0.0f && steps < 100)
    {
        wheel.ManualSimulation(40.0f);
        ++steps;
        EXPECT_GE(wheel.steerAngle, 0.0f);
    }
    EXPECT_EQ(wheel.steerAngle, 0.0f);
    EXPECT_EQ(steps, int(std::ceil(30.0f * kWheelDeg / off)));

    // Steering right against a left angle returns first, then adds the rate in the same step.
    wheel.steerAngle = 10.0f * kWheelDeg;
    wheel.input = Actor::kInputSteerRight;
    wheel.ManualSimulation(40.0f);
    EXPECT_NEAR(wheel.steerAngle, 10.0f * kWheelDeg - off - wheel.steerOnRate * 40.0f, 1e-6f);
    for (int i = 0; i < 50; ++i)
        wheel.ManualSimulation(40.0f);
    EXPECT_FLOAT_EQ(wheel.steerAngle, -wheel.maxSteer);

    // Below 0.05 rad the vehicle drives straight.
    Actor::eChassisWheel car;
    car.currentSpeed = 0.01f;
    car.input = Actor::kInputForward;
    car.steerAngle = 0.04f;
    car.steerOffRate = 0.0f;
    car.ManualSimulation(100.0f);
    EXPECT_FLOAT_EQ(car.position.x, 1.0f);
    EXPECT_EQ(car.position.y, 0.0f);

    Actor::eChassisWheel follow;
    follow.FollowTurn(0.01f, 40.0f);
    EXPECT_FLOAT_EQ(follow.steerAngle, 0.2f);
    follow.FollowTurn(1.0f, 40.0f);
    EXPECT_FLOAT_EQ(follow.steerAngle, follow.maxSteer);
}

TEST(ChassisWheel, PathCostsForwardReverseAndSwitches)
{
    Locomotion::ePath path;
    path.AddLine(0, {0, 0}, {200, 0});
    path.AddLine(0, {200, 0}, {100, 0});
    path[1].segment->directionMode = 1;
    Locomotion::ePathStats stats(path, {1, 0});
    // 10 m forward, then 5 m backing up the same line (no kink: the reversed tangent keeps the
    // heading), one switch.
    EXPECT_EQ(stats.headingKinks, 0.0f);
    EXPECT_FLOAT_EQ(Actor::eChassisWheel::PathCost(stats), 0.15f * 10 + 0.25f * 5 + 1);
    path.AddLine(0, {100, 0}, {100, 100});
    EXPECT_EQ(Actor::eChassisWheel::PathCost(Locomotion::ePathStats(path, {1, 0})), -1.0f);
}

#include "base/console_writer.h"
#include "entity/bone.h"

namespace
{
    std::vector<std::string> wheelLines;
    void WheelLine(int, const std::string& text) { wheelLines.push_back(text); }

    eBone* MakeBone(const char* name, eBone* parent, float x, const char* params = nullptr)
    {
        eBone* bone = eReferenced::New<eBone>();
        bone->name = eTag(name);
        if (parent)
            eBone::AttachTo(bone, parent);
        Matrix4x3 m;
        m.o = {x, 0, 0};
        bone->SetWorldTransform(m);
        if (params)
        {
            bone->params = eReferenced::New<Bone::eParams>();
            bone->params->Parse(params);
        }
        return bone;
    }
}

TEST(ChassisWheel, SkeletonGivesWheelbaseAxleSteerLimitAndSteerBones)
{
    eBone* root = MakeBone("root", nullptr, 0);
    MakeBone("pivot_front", root, 60, "main");
    MakeBone("pivot_back", root, -40);
    MakeBone("basis", root, 0, "steerMax=30");
    MakeBone("Steer_L", root, 60);
    MakeBone("steer_r", root, 60);
    MakeBone("wheel_l", root, 60);
    Actor::eChassisWheel wheel;
    wheel.BindSkeleton(root);
    EXPECT_FLOAT_EQ(wheel.wheelbase, 100.0f);
    EXPECT_FLOAT_EQ(wheel.fixedAxleOffset, 60.0f);
    EXPECT_NEAR(wheel.maxSteer, 30.0f * kWheelDeg, 1e-6f);
    EXPECT_EQ(wheel.steerBones.size(), 2u);
    wheel.SetSteerAngle(0.3f);
    EXPECT_EQ(wheel.steerBoneAngles, (std::vector<float>{0.3f, 0.3f}));
    root->Release();

    wheelLines.clear();
    auto& warnings = *static_cast<int32_t*>(Core::ConsoleVariable::Find("con_warnings")->Value());
    warnings = 1;
    Console::SetInGameConsole(&WheelLine);
    eBone* bare = MakeBone("root", nullptr, 0);
    Actor::eChassisWheel car;
    car.description = "jeep";
    car.BindSkeleton(bare);
    Console::SetInGameConsole(nullptr);
    warnings = 0;
    bare->Release();
    ASSERT_EQ(wheelLines.size(), 2u);
    EXPECT_NE(wheelLines[0].find("no \"pivot_front\" & \"pivot_back\" bones in jeep"), std::string::npos);
    EXPECT_NE(wheelLines[1].find("no `basis' bone in jeep"), std::string::npos);
    EXPECT_FLOAT_EQ(car.wheelbase, 100.0f);   // the defaults stay
}

TEST(ChassisWheel, TheRegistryMakesWheelsByName)
{
    for (const char* name : {"wheel", "Wheel"})
    {
        Actor::eChassis* chassis = Actor::CreateChassis(name);
        ASSERT_NE(chassis, nullptr) << name;
        EXPECT_EQ(chassis->name, eTag("wheel"));
        auto* wheel = dynamic_cast<Actor::eChassisWheel*>(chassis);
        ASSERT_NE(wheel, nullptr);
        EXPECT_STREQ(wheel->ChassisName(), "wheel");
        EXPECT_EQ(wheel->Kind(), 2);
        chassis->Release();
    }
    EXPECT_EQ(Actor::CreateChassis("hovercraft"), nullptr);
}

namespace
{
    // A vehicle whose owner records what the runaway asks of it.
    class eRecordingWheel : public Actor::eChassisWheel
    {
    public:
        void FireInteraction(const char* event) override { events.push_back(event); }
        bool OwnerHasTag(const char* tag) const override { return moto && std::string(tag) == "moto"; }
        bool StartSimulation(const char* reason) override
        {
            reasons.push_back(reason);
            return true;
        }
        void ApplyForce(const GenericVec3& force, const GenericVec3& at) override { forces.push_back({force, at}); }
        bool WheelGroundPoint(GenericVec3& out) const override
        {
            out = {7, 0, 0};
            return true;
        }

        bool moto = false;
        std::vector<std::string> events, reasons;
        std::vector<std::pair<GenericVec3, GenericVec3>> forces;
    };

    eRecordingWheel Runaway(bool moto, bool coin)
    {
        eRecordingWheel w;
        w.moto = moto;
        w.runaway = true;
        w.currentSpeed = 0.5f;   // faster than "Normal"
        w.runawayState.duration = 100.0f;
        w.runawayState.coin = coin;
        w.turnRate = 0.2f;
        w.bodyCentre = {0, 0, 10};
        w.totalMass = 200.0f;
        return w;
    }
}

TEST(ChassisWheel, RunawayHoldsTheThrottleThenWeavesAndThrowsAMotorcycle)
{
    eRecordingWheel w = Runaway(true, false);
    w.RunawayStep(10.0f);
    EXPECT_EQ(w.events, (std::vector<std::string>{"crashDrive"}));
    EXPECT_EQ(w.input, Actor::kInputForward);   // no weaving before the duration
    w.runawayState.elapsed = 150.0f;            // sin(2 pi sqrt(0.5)) < 0: steer right
    w.input = 0;
    w.RunawayStep(10.0f);
    EXPECT_EQ(w.events.size(), 1u);
    EXPECT_EQ(w.input, Actor::kInputForward | Actor::kInputSteerRight);
    eRecordingWheel other = Runaway(true, true);   // the coin weaves the other way
    other.runawayState.elapsed = 150.0f;
    other.RunawayStep(10.0f);
    EXPECT_EQ(other.input & (Actor::kInputSteerRight | Actor::kInputSteerLeft), Actor::kInputSteerLeft);

    // A hard turn at speed for more than 300 ms throws the motorcycle: throttle off, physics on
    // with "crash driver", one push 5 units behind and above the centre.
    w.turnValue = 0.2f;
    for (int i = 0; i < 31; ++i)
        w.RunawayStep(10.0f);
    EXPECT_EQ(w.input & (Actor::kInputForward | Actor::kInputBackward), 0u);
    ASSERT_EQ(w.reasons, (std::vector<std::string>{"crash driver"}));
    ASSERT_EQ(w.forces.size(), 1u);
    EXPECT_NEAR(w.forces[0].second.x, -5.0f, 1e-4f);
    EXPECT_NEAR(w.forces[0].second.z, 15.0f, 1e-4f);
    // Turned by -(turn / rate) * 45 degrees: full left steering pushes 45 degrees to the right.
    EXPECT_NEAR(w.forces[0].first.x, 0.5f * 200.0f * std::cos(kPi / 4), 1e-2f);
    EXPECT_NEAR(w.forces[0].first.y, -0.5f * 200.0f * std::sin(kPi / 4), 1e-2f);

    // Broken: the push at the centre and a brake at the wheel's ground point.
    eRecordingWheel broken = Runaway(true, false);
    broken.broken = true;
    broken.runawayState.elapsed = 150.0f;
    for (int i = 0; i < 31; ++i)
        broken.RunawayStep(10.0f);
    ASSERT_EQ(broken.forces.size(), 2u);
    EXPECT_EQ(broken.forces[1].second, GenericVec3(7, 0, 0));
    EXPECT_NEAR(broken.forces[1].first.x, -0.5f * 0.5f * 200.0f, 1e-3f);

    // Without the tag "moto" nothing is thrown, whatever the speed and steering.
    eRecordingWheel car = Runaway(false, false);
    car.runawayState.elapsed = 150.0f;
    car.turnValue = 0.2f;
    for (int i = 0; i < 100; ++i)
        car.RunawayStep(10.0f);
    EXPECT_TRUE(car.forces.empty());
    EXPECT_TRUE(car.reasons.empty());

    // Slower than 0.9 x "Slow": the runaway ends.
    eRecordingWheel slow = Runaway(true, false);
    slow.currentSpeed = 0.02f;
    slow.RunawayQuant(10.0f);
    EXPECT_FALSE(slow.runaway);
    EXPECT_TRUE(slow.events.empty());
}

TEST(ChassisWheel, RunawayInputLastsOneStep)
{
    eRecordingWheel w = Runaway(false, false);
    w.input = Actor::kInputSteerLeft;
    w.currentSpeed = 0.2f;
    w.RunawayQuant(10.0f);
    EXPECT_EQ(w.input, Actor::kInputSteerLeft);
    EXPECT_FLOAT_EQ(w.runawayState.elapsed, 10.0f);
    EXPECT_GT(w.position.x, 0.0f);   // driven forward by the held throttle
}
