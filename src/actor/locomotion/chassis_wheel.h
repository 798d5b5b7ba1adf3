#pragma once
// The chassis of wheeled vehicles: one steering angle for the front wheels (positive steers left),
// a bicycle model between the axles, cars' path costs, the steered wheel bones and the steering of
// driving by hand and of following outside motion.
//
// It sits on the vehicle chassis, which owns speed, gears, fuel and the body placement.
//
// Following a path, the angle is phi = atan(2 tan(acos c)) for the cosine c between heading and
// path direction, computed in double precision: in single precision acos(0) lands just above pi/2,
// its tangent is negative, and a path at a right angle would steer the wrong way.

#include "actor/locomotion/chassis_vehicle.h"
#include "actor/locomotion/locomotion_path.h"
#include "core/console_variable.h"

#include <memory>
#include <string>
#include <vector>

class eBone;
class ePathRequest;
class eSyncer;

namespace Actor
{
    class eChassisWheel : public eChassisVehicle
    {
    public:
        struct eSettings
        {
            float steerOn = 80.0f;        // degrees per second
            float steerOff = 80.0f;
            float splineRadius = 2.0f;    // metres
        };

        using eChassis::CreateLocomotionPath;
        using eChassis::PerformRotate;

        // An owned wheeled vehicle drives its move order's path with the vehicle's speed model and
        // lays its body on the ground; steering and the path follow as for a chassis on its own.
        int32_t PerformMove(eMoveProgress& move, int32_t phase) override;
        void ManualSimulation() override;
        // Holds the throttle in the gear's direction and veers to the run's side until the run's
        // time is up or the vehicle has nearly stopped.
        void ApplyUncontrolledInput() override;
        // Steers the wheels by the turn of the body that carries the vehicle along.
        void FollowBody() override;

        const char* ChassisName() const override { return "wheel"; }
        eResource* CreateSameClass() const override { return eReferenced::New<eChassisWheel>(); }
        // The prototype's chassis part, then the wheel's own fields.
        void CopyFrom(const eResource& source, uint32_t requestFlags) override;
        int32_t Kind() const override { return KindWheel; }
        float GetSteerLimit() const override { return 45.0f; }
        void SetReverse(int32_t value) override { reverseMode = uint8_t(value & 0xFF); }
        bool IsReverse() const override { return reverseMode != 0; }
        float EvaluatePath(const Locomotion::ePathStats& stats) const override { return PathCost(stats); }
        // The chassis part, then the wheel's own state.
        void DumpState(eSyncer& syncer) const override;
        float BackConeAngle() const { return 45.0f; }
        int32_t PerformRotate() const { return kMoveCannot; }
        void SetReverseMode(bool on) { reverseMode = on ? 1 : 0; }
        // The chassis's battle state for the scene's check sum (its owner feeds it in).
        void Sync(eSyncer& syncer) const;
        bool GetReverseMode() const { return reverseMode != 0; }

        // -1 (reject) for a path with heading kinks; else 0.15 per forward metre, 0.25 per reverse
        // metre and 1 per switch.
        static float PathCost(const Locomotion::ePathStats& stats);
        // The path-following steering angle for the cosine between heading and path direction.
        static float PathSteerAngle(float cosine);

        void ApplyLocomotion(const eSettings& settings);
        // The planner's route (goal first) as a drivable path: two points choose among the
        // two-point candidates, more run the car path builder. The request is the owner's own.
        // False when no candidate survives; a builder that stops early leaves what it made.
        bool CreateLocomotionPath(const std::vector<GenericVec3>& route, Locomotion::ePath& path, bool skipCostTest,
                                  const ePathRequest& request) const;
        // One step of a driverless vehicle: holds the throttle, weaves after the duration and
        // throws a motorcycle that turns too hard too fast. Reads the runaway state of the vehicle.
        void RunawayStep(float stepMs);
        // The vehicle's runaway step: the runaway's input for this step only, then driving by it.
        void RunawayQuant(float stepMs);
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
        float crashTimer = 0.0f;   // ms turning too hard too fast
    };

    extern Core::eConsoleValue<float> g_carFollowTurnKoef;
}
