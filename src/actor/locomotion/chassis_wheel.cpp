#include "actor/locomotion/chassis_wheel.h"

#include "actor/locomotion/car_path_builder.h"
#include "actor/pather/path_request.h"
#include "text/tag.h"

#include "actor/actor.h"
#include "base/quant_control.h"
#include "base/sim_math.h"
#include "base/syncer.h"
#include "core/report.h"
#include "entity/bone.h"
#include "text/format.h"
#include "text/text_utils.h"

#include <cmath>
#include <cctype>
#include <cstdlib>
#include <functional>

namespace Actor
{
    Core::eConsoleValue<float> g_carFollowTurnKoef("g_carFollowTurnKoef", 0.5f);

    namespace WheelDetail
    {
        const eChassisRegistration wheel("wheel", []() -> eChassis* { return eReferenced::New<eChassisWheel>(); });
    }

    namespace
    {
        constexpr float kDegrees = kPi / 180.0f;

        GenericVec2 Rotate(const GenericVec2& v, float a)
        {
            const float c = SimMath::Cos(a), s = SimMath::Sin(a);
            return {v.x * c - v.y * s, v.x * s + v.y * c};
        }

        // tan from the simulation's own sine and cosine, in double precision.
        double Tan(double a) { return SimMath::Sin(a) / SimMath::Cos(a); }
    }

    float eChassisWheel::PathCost(const Locomotion::ePathStats& stats)
    {
        if (stats.headingKinks > 0.0f)
            return -1.0f;
        return 0.15f * stats.forwardLength / 20.0f + 0.25f * stats.reverseLength / 20.0f + float(stats.switches);
    }

    float eChassisWheel::PathSteerAngle(float cosine)
    {
        const double c = double(Clamp(cosine, -1.0f, 1.0f));
        return float(SimMath::Atan(2.0 * Tan(SimMath::Acos(c))));
    }

    void eChassisWheel::ApplyLocomotion(const eSettings& settings)
    {
        steerOnRate = settings.steerOn * kDegrees / 1000.0f;
        steerOffRate = settings.steerOff * kDegrees / 1000.0f;
        splineRadius = settings.splineRadius * 20.0f;
    }

    void eChassisWheel::BindSkeleton(eBone* root)
    {
        if (!root)
            return;
        eBone* front = root->FindBone(eTag("pivot_front"));
        eBone* back = root->FindBone(eTag("pivot_back"));
        if (front && back)
        {
            const GenericVec3 f = front->WorldMatrix().o, b = back->WorldMatrix().o;
            wheelbase = Distance(f, b);
            const GenericVec3 origin = root->WorldMatrix().o;
            if (front->FindParam(eTag("main")))
                fixedAxleOffset = Distance(origin, f);
            else
                fixedAxleOffset = -Distance(origin, b);
        }
        else
        {
            std::string missing;
            if (!front)
                missing = "\"pivot_front\"";
            if (!back)
                missing += std::string(missing.empty() ? "" : " & ") + "\"pivot_back\"";
            KV_WARNING(eFormat("no %1% bones in %2%").Arg(missing).Arg(description).Text());
        }
        if (eBone* basis = root->FindBone(eTag("basis")))
        {
            if (const char* text = basis->FindParam(eTag("steerMax")))
            {
                const float degrees = float(std::strtod(text, nullptr));
                if (IsValid(degrees))
                    maxSteer = degrees * kDegrees;
            }
        }
        else
            KV_WARNING(eFormat("no `basis' bone in %s").Arg(description).Text());
        steerBones.clear();
        std::function<void(eBone*)> collect = [&](eBone* bone) {
            if (BoneNameStartsWith(bone->name.ToString(), "steer"))
                steerBones.push_back(bone);
            for (eBone* child : bone->Children())
                collect(child);
        };
        collect(root);
        steerBoneAngles.assign(steerBones.size(), 0.0f);
    }

    void eChassisWheel::SetSteerAngle(float angle)
    {
        for (float& a : steerBoneAngles)
            a = angle;
    }

    void eChassisWheel::CopyFrom(const eResource& source, uint32_t requestFlags)
    {
        eChassisVehicle::CopyFrom(source, requestFlags);
        if (const auto* wheel = dynamic_cast<const eChassisWheel*>(&source))
            CopyFrom(*wheel);
    }

    void eChassisWheel::CopyFrom(const eChassisWheel& o)
    {
        maxSteer = o.maxSteer;
        steerOnRate = o.steerOnRate;
        steerOffRate = o.steerOffRate;
        wheelbase = o.wheelbase;
        splineRadius = o.splineRadius;
        fixedAxleOffset = o.fixedAxleOffset;
        steerAngle = 0.0f;
    }

    int32_t eChassisWheel::PerformMove(Locomotion::ePathCursor& cursor, int32_t mode, float stepMs)
    {
        if (mode == 1)
            return kMoveCannot;
        const int32_t prologue = BeginMoveStep(mode);
        if (prologue != kMoveGoing)
            return prologue;
        if (!cursor.path || cursor.index < 0 || size_t(cursor.index) >= cursor.path->Size())
            return kMoveFinished;
        float toStop = (*cursor.path)[size_t(cursor.index)].stopDistance - cursor.travelled;
        GenericVec2 d = cursor.Direction();
        if (mode == 4)
        {
            if (currentSpeed == 0.0f)
                return kMoveGoing;
            toStop = 0.0f;
        }
        if (UpdateSpeed(toStop))
            return kMoveCannot;
        if (gearSign * currentSpeed < 0.0f)
        {
            Locomotion::ePathCursor behind = cursor;
            behind.Advance(-fixedAxleOffset);
            d = behind.Direction();
        }
        const float c = Clamp(Dot(d, heading), -1.0f, 1.0f);
        const float phi = PathSteerAngle(c);
        const GenericVec2 left{-heading.y, heading.x};
        const float side = gearSign * currentSpeed * Dot(d, left);
        const float sign = side > 1e-5f ? 1.0f : (side < -1e-5f ? -1.0f : 0.0f);
        steerAngle = sign * phi;
        SetSteerAngle(steerAngle);
        const float yaw = std::fabs(steerAngle) < 1e-5f
                              ? 0.0f
                              : gearSign * currentSpeed * float(Tan(double(steerAngle))) / wheelbase * stepMs;
        const GenericVec2 newHeading = Rotate(heading, yaw);
        const float s = currentSpeed, sz = s * forwardZ;
        const float ground = s * s - sz * sz;
        float dist = (s < 0.0f ? -1.0f : 1.0f) * std::sqrt(ground > 0.0f ? ground : 0.0f) * stepMs;
        if (cursor.index == 0 && cursor.t == 0.0f && dist < 0.0f)
        {
            movement |= 4;
            currentSpeed = 0.0f;
            dist = 0.0f;
        }
        float move = hold ? 0.0f : dist;
        cursor.Step(move);
        const GenericVec2 p = cursor.Position();
        if ((cursor.t == 0.0f || cursor.t == 1.0f) && cursor.AtStop())
            currentSpeed = 0.0f;
        MoveBody(p, newHeading, gearSign * dist);
        return size_t(cursor.index) + 1 >= cursor.path->Size() && cursor.t >= 1.0f ? kMoveFinished : kMoveGoing;
    }

    void eChassisWheel::ManualSimulation(float stepMs)
    {
        const bool able = drivable || runaway;
        const bool forward = (input & kInputForward) != 0, backward = (input & kInputBackward) != 0;
        const bool throttle = able && forward != backward;
        const bool right = (input & kInputSteerRight) != 0, leftKey = (input & kInputSteerLeft) != 0;
        float r = 0.0f;
        if (able && right != leftKey)
            r = right ? -steerOnRate : steerOnRate;
        const float before = steerAngle;
        if (r * steerAngle <= 0.0f)
        {
            const float back = steerOffRate * stepMs;
            if (steerAngle > 0.0f)
                steerAngle = steerAngle > back ? steerAngle - back : 0.0f;
            else if (steerAngle < 0.0f)
                steerAngle = -steerAngle > back ? steerAngle + back : 0.0f;
        }
        steerAngle = Clamp(steerAngle + r * stepMs, -maxSteer, maxSteer);
        turnValue = steerAngle;
        if (steerAngle != before)
            SetSteerAngle(steerAngle);
        if (!throttle && currentSpeed == 0.0f)
            return;
        ManualSpeed(throttle, maxSteer > 0.0f ? steerAngle / maxSteer : 0.0f);
        if (currentSpeed == 0.0f)
            return;
        movement |= 1;
        if (gearSign < 0.0f)
            movement |= 2;
        const float dist = gearSign * currentSpeed * stepMs;
        const float travel = hold ? 0.0f : dist;
        if (std::fabs(steerAngle) < 0.05f)
        {
            MoveBody(position + heading * travel, heading, dist);
            return;
        }
        const float radius = wheelbase / float(Tan(double(steerAngle)));
        const GenericVec2 left{-heading.y, heading.x};
        const GenericVec2 centre = position + heading * fixedAxleOffset + left * radius;
        const float a = travel / radius;
        MoveBody(centre + Rotate(position - centre, a), Rotate(heading, a), dist);
    }

    int32_t eChassisWheel::PerformMove(eMoveProgress& move, int32_t phase)
    {
        if (!owner)
            return MoveStopped;
        if (phase == PhaseStop)
        {
            OnStop();
            return MoveStopped;
        }
        const int32_t prepared = PrepareMove(move.cursor, phase);
        if (prepared != 7)
            return prepared;
        position = {owner->placement.o.x, owner->placement.o.y};
        forwardZ = owner->placement.x.z;
        return PerformMove(move.cursor, phase, float(Core::QuantControl().Step()));
    }

    void eChassisWheel::ManualSimulation()
    {
        if (!owner)
            return;
        // The hand's bits in the wheel's own order (its right and left are swapped).
        input = manualInput & (InputForward | InputBackward);
        if (manualInput & InputRight)
            input |= kInputSteerRight;
        if (manualInput & InputLeft)
            input |= kInputSteerLeft;
        drivable = IsManual() && CanDrive();
        runaway = (driveState & DriveUncontrolled) != 0;
        position = {owner->placement.o.x, owner->placement.o.y};
        forwardZ = owner->placement.x.z;
        ManualSimulation(float(Core::QuantControl().Step()));
    }

    void eChassisWheel::ApplyUncontrolledInput()
    {
        const uint32_t duration = (driveState >> DriveDurationShift) & 0xFFFFu;
        if (uncontrolledElapsed >= duration || std::fabs(currentSpeed) < 0.9f * slowSpeed)
        {
            driveState &= ~DriveUncontrolled;
            return;
        }
        manualInput &= ~(InputForward | InputBackward | InputLeft | InputRight);
        manualInput |= gearSign < 0 ? InputBackward : InputForward;
        // The second half of the run veers: to the side a subclass chose, else the drawn one.
        if (uncontrolledElapsed * 2u < duration)
            return;
        if (driveState & DriveVeerLeft)
            manualInput |= InputLeft;
        else if (driveState & DriveVeerRight)
            manualInput |= InputRight;
        else
            manualInput |= (driveState & DriveRandomSide) ? InputLeft : InputRight;
    }

    void eChassisWheel::FollowBody()
    {
        if (!owner)
            return;
        const float step = float(Core::QuantControl().Step());
        const GenericVec2 now{owner->placement.x.x, owner->placement.x.y};
        const float change = SimMath::Atan2(now.y, now.x) - SimMath::Atan2(lastHeading.y, lastHeading.x);
        if (motionStart != 0 && step > 0.0f)
        {
            FollowTurn(change, step);
            const GenericVec3& p = owner->placement.o;
            RotateWheels(std::sqrt((p.x - lastPosition.x) * (p.x - lastPosition.x) + (p.y - lastPosition.y) * (p.y - lastPosition.y)));
        }
        motionStart = uint32_t(Core::CurrentQuant()) | 1u;
        lastPosition = owner->placement.o;
        lastHeading = now;
    }

    void eChassisWheel::FollowTurn(float change, float stepMs)
    {
        if (change > kPi)
            change -= kTwoPi;
        else if (change < -kPi)
            change += kTwoPi;
        steerAngle = Clamp(change * stepMs * float(g_carFollowTurnKoef), -maxSteer, maxSteer);
        turnValue = steerAngle;
        SetSteerAngle(steerAngle);
    }

    bool eChassisWheel::CreateLocomotionPath(const std::vector<GenericVec3>& route, Locomotion::ePath& path, bool skipCostTest,
                                             const ePathRequest& request) const
    {
        std::vector<GenericVec2> points = Locomotion::StartFirst(route);
        if (points.size() == 2)
        {
            std::vector<Locomotion::ePath> candidates;
            Locomotion::BuildTwoPointCandidates(points[0], points[1], heading, turnRadius, candidates);
            Locomotion::eCandidateRules rules;
            rules.pathCost = [](const Locomotion::ePathStats& stats) { return PathCost(stats); };
            rules.disableForward = disableForward;
            rules.disableBackward = disableBackward;
            rules.skipCostTest = skipCostTest;
            return Locomotion::ChooseCandidate(candidates, heading, request, rules, path);
        }
        // The builder starts from the vehicle where it stands.
        ePathRequest own = request;
        own.position = {position.x, position.y, own.position.z};
        Locomotion::eCarPathBuilder builder(path, points, own, heading, turnRadius, splineRadius);
        builder.Run(wheelbase * 0.5f, !disableForward, !disableBackward);
        return !path.Empty();
    }

    void eChassisWheel::RunawayStep(float stepMs)
    {
        eRunawayState& r = runawayState;
        if (!(std::fabs(currentSpeed) > 0.9f * slowSpeed))
        {
            runaway = false;
            return;
        }
        if (r.elapsed == 0.0f)
            FireInteraction("crashDrive");
        const bool weaving = r.elapsed > r.duration;
        if (r.elapsed < 2.0f * r.duration)
        {
            input = (input & ~(kInputForward | kInputBackward)) | (currentSpeed >= 0.0f ? kInputForward : kInputBackward);
            if (weaving)
            {
                const double s = SimMath::Sin(2.0 * 3.14159265358979323846 *
                                              std::sqrt(double(r.elapsed - r.duration) / double(r.duration)));
                const bool right = (s < 0.0) != r.coin;
                r.steer = right ? 1 : 2;
            }
        }
        if (!weaving)
            return;
        input = (input & ~(kInputSteerRight | kInputSteerLeft)) | ((r.steer & 1) ? uint32_t(kInputSteerRight) : 0u) |
                ((r.steer & 2) ? uint32_t(kInputSteerLeft) : 0u);
        // A motorcycle thrown by a hard turn at speed, or by a broken chassis.
        if (currentSpeed > normalSpeed && (broken || std::fabs(turnValue) > 0.5f * turnRate))
            crashTimer += stepMs;
        else
            crashTimer = 0.0f;
        if (crashTimer <= 300.0f)
            return;
        input &= ~(kInputForward | kInputBackward);
        if (!OwnerHasTag("moto") || !StartSimulation("crash driver"))
            return;
        const GenericVec2 u = Rotate(heading, -(turnRate != 0.0f ? turnValue / turnRate : 0.0f) * 45.0f * kDegrees);
        const GenericVec3 force{u.x * currentSpeed * totalMass, u.y * currentSpeed * totalMass, 0.0f};
        if (!broken)
        {
            ApplyForce(force, bodyCentre + GenericVec3{-heading.x * 5.0f, -heading.y * 5.0f, 5.0f});
            return;
        }
        ApplyForce(force, bodyCentre);
        GenericVec3 ground;
        if (WheelGroundPoint(ground))
            ApplyForce({-heading.x * currentSpeed * 0.5f * totalMass, -heading.y * currentSpeed * 0.5f * totalMass, 0.0f}, ground);
    }

    void eChassisWheel::RunawayQuant(float stepMs)
    {
        if (!runaway)
            return;
        const uint32_t saved = input;
        RunawayStep(stepMs);
        ManualSimulation(stepMs);
        input = saved;
        runawayState.elapsed += stepMs;
    }

    void eChassisWheel::DumpState(eSyncer& syncer) const
    {
        eChassis::DumpState(syncer);
        Sync(syncer);
    }

    void eChassisWheel::Sync(eSyncer& syncer) const
    {
        eChassisVehicle::Sync(syncer);
        syncer.SyncFloat("chassis.position.x", &position.x, __FILE__, __LINE__);
        syncer.SyncFloat("chassis.position.y", &position.y, __FILE__, __LINE__);
        syncer.SyncFloat("chassis.heading.x", &heading.x, __FILE__, __LINE__);
        syncer.SyncFloat("chassis.heading.y", &heading.y, __FILE__, __LINE__);
        syncer.SyncFloat("chassis.speed", &currentSpeed, __FILE__, __LINE__);
        syncer.SyncFloat("chassis.steerAngle", &steerAngle, __FILE__, __LINE__);
        syncer.SyncUInt("chassis.movement", &movement, __FILE__, __LINE__);
        syncer.SyncFloat("chassis.runaway.elapsed", &runawayState.elapsed, __FILE__, __LINE__);
        syncer.SyncFloat("chassis.crashTimer", &crashTimer, __FILE__, __LINE__);
    }
}
