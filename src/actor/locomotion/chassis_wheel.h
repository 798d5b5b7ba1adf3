#pragma once
// The chassis of wheeled vehicles: one steering angle for the front wheels (positive steers left),
// a bicycle model between the axles, cars' path costs, the steered wheel bones and the steering of
// driving by hand and of following outside motion.
//
// It sits on the vehicle chassis, which owns speed, gears and the body placement; eChassisVehicle
// here holds the part of it this chassis drives (speed with its gear sign, position and heading,
// the hold flag, the step hooks), which the vehicle chassis proper fills in as it grows.
//
// Following a path, the angle is phi = atan(2 tan(acos c)) for the cosine c between heading and
// path direction, computed in double precision: in single precision acos(0) lands just above pi/2,
// its tangent is negative, and a path at a right angle would steer the wrong way.

#include "actor/locomotion/locomotion_path.h"
#include "core/console_variable.h"

#include <string>
#include <vector>

class eBone;

namespace Actor
{
    // Input bits of a chassis.
    enum : uint32_t
    {
        kInputForward = 0x1,
        kInputBackward = 0x2,
        kInputSteerRight = 0x4,
        kInputSteerLeft = 0x8,
    };

    // Move-step answers read by the move order.
    enum : int32_t
    {
        kMoveGoing = 3,
        kMoveCannot = 5,
        kMoveFinished = 6,
    };

    class eChassisVehicle
    {
    public:
        virtual ~eChassisVehicle() = default;
        // The vehicle's prologue of a move step: kMoveGoing to go on.
        virtual int32_t BeginMoveStep(int32_t mode) { return kMoveGoing; }
        // Speeds up or brakes toward a stop toStop units ahead; true when the hold pulse fired.
        virtual bool UpdateSpeed(float toStop) { return false; }
        virtual void ManualSpeed(bool throttle, float turn) {}
        virtual void MoveBody(const GenericVec2& position, const GenericVec2& heading, float distance)
        {
            this->position = position;
            this->heading = heading;
        }

        float speed = 0.0f;      // units per ms, with its own sign
        float gearSign = 1.0f;   // -1 in a reverse gear
        GenericVec2 position;
        GenericVec2 heading{1.0f, 0.0f};
        float forwardZ = 0.0f;   // z of the owner's forward axis
        bool hold = false;
        bool drivable = true;
        bool runaway = false;
        float turnValue = 0.0f;
        uint32_t input = 0;
        uint32_t movement = 0;   // state bits: 1 moving, 2 reversing, 4 stopped, 8 starting
        std::string description;
    };

    class eChassisWheel : public eChassisVehicle
    {
    public:
        struct eSettings
        {
            float steerOn = 80.0f;        // degrees per second
            float steerOff = 80.0f;
            float splineRadius = 2.0f;    // metres
        };

        int32_t Kind() const { return 2; }
        float BackConeAngle() const { return 45.0f; }
        int32_t PerformRotate() const { return kMoveCannot; }
        void SetReverseMode(bool on) { reverseMode = on ? 1 : 0; }
        bool GetReverseMode() const { return reverseMode != 0; }

        // -1 (reject) for a path with heading kinks; else 0.15 per forward metre, 0.25 per reverse
        // metre and 1 per switch.
        static float PathCost(const Locomotion::ePathStats& stats);
        // The path-following steering angle for the cosine between heading and path direction.
        static float PathSteerAngle(float cosine);

        void ApplyLocomotion(const eSettings& settings);
        void BindSkeleton(eBone* root);
        int32_t PerformMove(Locomotion::ePathCursor& cursor, int32_t mode, float stepMs);
        void ManualSimulation(float stepMs);
        // The steering part of following outside motion: the change of heading since last step.
        void FollowTurn(float headingChange, float stepMs);
        virtual void SetSteerAngle(float angle);
        void CopyFrom(const eChassisWheel& other);

        float maxSteer = 45.0f * kPi / 180.0f;
        float steerOnRate = 80.0f * kPi / 180.0f / 1000.0f;
        float steerOffRate = 80.0f * kPi / 180.0f / 1000.0f;
        float wheelbase = 100.0f;
        float splineRadius = 40.0f;
        float fixedAxleOffset = -50.0f;
        float steerAngle = 0.0f;
        std::vector<eBone*> steerBones;
        std::vector<float> steerBoneAngles;
        uint8_t reverseMode = 0;
    };

    extern Core::eConsoleValue<float> g_carFollowTurnKoef;
}
