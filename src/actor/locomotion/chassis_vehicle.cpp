#include "actor/locomotion/chassis_vehicle.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "actor/actor.h"
#include "actor/damage/component.h"
#include "actor/locomotion/tracks.h"
#include "actor/pather/collision_resolver.h"
#include "base/quant_control.h"
#include "base/sim_math.h"
#include "base/syncer.h"
#include "base/unit_constants.h"
#include "core/console_variable.h"
#include "core/report.h"
#include "data/dda/accessors.h"
#include "data/sdl_keyword.h"
#include "data/sdl_parser.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/bone.h"
#include "entity/entity_network.h"
#include "entity/interaction/prismatic_bone.h"
#include "entity/interaction/revolute_bone.h"
#include "entity/volume.h"
#include "geometry/quaternion.h"
#include "geometry/vector.h"
#include "io/stream.h"
#include "l10n/localization_manager.h"
#include "scene/scene_notification.h"
#include "entity/skeleton.h"
#include "scene/heightmap.h"
#include "scene/plane_fit.h"
#include "scene/scene_files.h"
#include "scene/territory.h"
#include "text/format.h"
#include "text/randomizer.h"

namespace Actor
{
    Core::eConsoleValue<float> g_pushedMassScale("g_pushedMassScale", 3.0f);
    Core::eConsoleValue<float> g_blockedSpeedRatio("g_blockedSpeedRatio", 0.2f);
    Core::eConsoleValue<float> g_crushSpeedRatio("g_crushSpeedRatio", 0.1f);
    Core::eConsoleValue<float> g_crushSlowTime("g_crushSlowTime", 1.3f);
    Core::eConsoleValue<float> g_obstacleHitRecoverTime("g_obstacleHitRecoverTime", 1.0f);

    namespace VehicleDetail
    {
        eSDLKeyword* keywords = nullptr;
        eSDLKeyword kLocomotion(keywords, "Locomotion", 1554);
        eSDLKeyword kMaxSpeed(keywords, "MaxSpeed", 1555);
        eSDLKeyword kMaxSpeedAtMaxTurn(keywords, "MaxSpeedAtMaxTurn", 1556);
        eSDLKeyword kStartTime(keywords, "StartTime", 1557);
        eSDLKeyword kBrakeTime(keywords, "BrakeTime", 1558);
        eSDLKeyword kStopTime(keywords, "StopTime", 1559);
        eSDLKeyword kTurnRadius(keywords, "TurnRadius", 1560);
        eSDLKeyword kTurnTime(keywords, "TurnTime", 1561);
        eSDLKeyword kTurnStart(keywords, "TurnStart", 1562);
        eSDLKeyword kTurnStop(keywords, "TurnStop", 1563);
        eSDLKeyword kGears(keywords, "Gears", 1564);
        eSDLKeyword kRearGears(keywords, "RearGears", 1565);
        eSDLKeyword kSteerOn(keywords, "SteerOn", 1566);
        eSDLKeyword kSteerOff(keywords, "SteerOff", 1567);
        eSDLKeyword kSplineRadius(keywords, "SplineRadius", 1568);
        eSDLKeyword kMaxSlope(keywords, "MaxSlope", 1569);
        eSDLKeyword kFallSlope(keywords, "FallSlope", 1570);
        eSDLKeyword kFuelBag(keywords, "FuelBag", 1571);
        eSDLKeyword kFuel(keywords, "Fuel", 1572);
        eSDLKeyword kRate(keywords, "Rate", 1573);
        eSDLKeyword kRemain(keywords, "Remain", 1574);
        eSDLKeyword kVolume(keywords, "Volume", 1575);
        eSDLKeyword kSpeed(keywords, "Speed", 1576);
        eSDLKeyword kSlow(keywords, "Slow", 1577);
        eSDLKeyword kNormal(keywords, "Normal", 1578);
        eSDLKeyword kFast(keywords, "Fast", 1579);
        eSDLKeyword kCurrentSpeed(keywords, "CurrentSpeed", 1580);
        eSDLKeyword kCurrentGear(keywords, "CurrentGear", 1581);
        eSDLKeyword kCurrentGearDir(keywords, "CurrentGearDir", 1582);
        eSDLKeyword kCurrentTurnSpeed(keywords, "CurrentTurnSpeed", 1583);
        eSDLKeyword kDontUseSlope(keywords, "DontUseSlope", 1584);
        eSDLKeyword kGearSwitchDelay(keywords, "GearSwitchDelay", 1585);
        eSDLKeyword kBoostFactor(keywords, "BoostFactor", 1586);

        const char* const kSource = "eChassisVehicle";
        // Degrees through pi rather than the shared degree: the two differ in the last bit, and
        // the turn rates and slopes of every vehicle already driven rest on these.
        constexpr float kDegree = kPi / 180.0f;
        constexpr float kDegreePerSecond = kPi / 180000.0f;
        // Outside data stays within these: a vehicle faster than sound, a minute to start or a
        // slope above a right angle is a data error.
        constexpr float kMaxKmh = 1200.0f;
        constexpr float kMaxSeconds = 60.0f;
        constexpr float kMaxMetres = 10000.0f;
        constexpr float kMaxDegrees = 90.0f;
        constexpr float kMaxDegreesPerSecond = 36000.0f;
        constexpr float kMaxFuel = 1e9f;

        float ReadIn(eSDLReader& reader, float low, float high)
        {
            const float v = ReadFiniteNumber(reader, kSource);
            if (!(v >= low && v <= high))
                reader.ReportError(kSource, reader.CurrentLine(), "value out of range");
            return v;
        }

        // A time of the speed model divides the top speed: zero or below is a data error.
        float ReadTime(eSDLReader& reader)
        {
            const float v = ReadFiniteNumber(reader, kSource);
            if (!(v > 0.0f && v <= kMaxSeconds))
                reader.ReportError(kSource, reader.CurrentLine(), "time out of range");
            return v * 1000.0f;
        }

        void ReadGears(eSDLReader& reader, eGearTable& table)
        {
            eGearTable read;
            read.count = 0;
            while (reader.Peek(TOKEN_NUMBER))
            {
                if (read.count == eGearTable::kMaxGears)
                    reader.ReportError(kSource, reader.CurrentLine(), "Too many gears specified");
                read.ratios[read.count++] = ReadFiniteNumber(reader, kSource);
            }
            // Every ratio divides the acceleration: the first must lie above 0.
            if (read.count == 0 || !(read.ratios[0] > 0.0f))
                reader.ReportError(kSource, reader.CurrentLine(), "Gear ratios must be above 0");
            for (int32_t i = 1; i < read.count; ++i)
                if (!(read.ratios[i] > read.ratios[i - 1]))
                    reader.ReportError(kSource, reader.CurrentLine(), "Gear ratios must have ascending order");
            table = read;
        }

        int32_t Sign(float v) { return v < -0.00001f ? -1 : (v > 0.00001f ? 1 : 0); }
        GenericVec3 Normalise(const GenericVec3& v)
        {
            const float l = Length(v);
            return l > 0.0f ? GenericVec3{v.x / l, v.y / l, v.z / l} : v;
        }
        float ClampedAcos(float c) { return SimMath::Acos(std::clamp(c, -1.0f, 1.0f)); }

        // A bone parameter in metres as units; false when missing or not a finite number.
        bool ParamUnits(const eBone& bone, const char* name, float& out)
        {
            const char* text = bone.FindParam(eTag(name));
            if (!text)
                return false;
            char* end = nullptr;
            const float value = std::strtof(text, &end);
            if (end == text || !std::isfinite(value) || std::fabs(value) > 1e6f)
                return false;
            out = value * Units::kUnitsPerMetre;
            return true;
        }

        template <class F>
        void VisitDepthFirst(eBone& bone, F&& visit)
        {
            visit(bone);
            for (eBone* child : bone.Children())
                VisitDepthFirst(*child, visit);
        }

        // The bone's origin in the coordinates of the root's frame.
        GenericVec3 ModelPosition(const eBone& bone, const eBone& root)
        {
            GenericVec3 p = bone.localF.o;
            for (const eBone* b = bone.Parent(); b && b != &root; b = b->Parent())
                p = TransformPoint(p, b->localF);
            return p;
        }
    }


    bool BoneNameStartsWith(const std::string& name, const char* prefix)
    {
        for (size_t i = 0; prefix[i]; ++i)
            if (i >= name.size() || std::tolower(static_cast<unsigned char>(name[i])) != prefix[i])
                return false;
        return true;
    }

    float eGearTable::AccelerationFactor() const
    {
        float sum = 0.0f, previous = 0.0f;
        for (int32_t i = 0; i < count; ++i)
        {
            sum += (ratios[i] - previous) * ratios[i];
            previous = ratios[i];
        }
        return sum;
    }

    float eFuel::Add(float amount)
    {
        const float added = std::min(amount, volume - remain);
        remain += added;
        if (onChanged)
            onChanged();
        return added;
    }

    float eFuel::Take(float amount)
    {
        const float taken = std::min(amount, remain);
        remain -= taken;
        if (onChanged)
            onChanged();
        return taken;
    }

    float eFuel::SetRemain(float value)
    {
        remain = std::clamp(value, 0.0f, std::max(volume, 0.0f));
        if (onChanged)
            onChanged();
        return remain;
    }

    void eSPP_Height::Process(float dx, float dy, float h) { fitter.Add(dx, dy, h); }

    eChassisVehicle::eChassisVehicle()
    {
        fuel.onChanged = [this]() { SendActiveEvent(cmAEC_Fuel); };
    }

    void eChassisVehicle::SendActiveEvent(uint32_t eventId) const
    {
        if (owner)
            SendActiveUnitEvent(*owner, eventId);
    }

    // ---- the speed model --------------------------------------------------------------------------

    void eChassisVehicle::SetLocomotion(const eLocomotionParams& params)
    {
        maxSpeed = params.maxSpeed;
        stopDeceleration = maxSpeed / params.stopTime;
        brakeDeceleration = maxSpeed / params.brakeTime;
        acceleration = maxSpeed / params.startTime;
        turnRate = 6.2831855f / params.turnTime;
        if (gears.count > 1)
            acceleration *= gears.AccelerationFactor();
    }

    bool eChassisVehicle::SetGearDirection(bool rear)
    {
        const int32_t wanted = rear ? 1 : 0;
        if (currentGearDir == wanted)
            return false;
        currentGearDir = wanted;
        currentGear = 0;
        gearSign = rear ? -1 : 1;
        currentSpeed = -currentSpeed;
        return true;
    }

    void eChassisVehicle::ShiftGears()
    {
        const eGearTable& table = CurrentTable();
        const int32_t last = std::max(table.count, 1) - 1;
        currentGear = std::clamp(currentGear, 0, last);
        if (currentGear > 0 && table.ratios[currentGear - 1] * GetMaxSpeed() > currentSpeed)
            --currentGear;
        if (currentGear < last && acceleration / table.ratios[currentGear] * SlopeFactor() > 0.0f &&
            currentSpeed > table.ratios[currentGear] * GetMaxSpeed() * 0.9f)
            ++currentGear;
    }

    void eChassisVehicle::UpdateSlope()
    {
        if (dontUseSlope || !owner)
        {
            tilt = slopeAngle = pitch = 0.0f;
            return;
        }
        const Matrix4x3& m = owner->placement;
        const GenericVec3 up = m.z, forward = m.x;
        const GenericVec3 vertical{0.0f, 0.0f, 1.0f};
        tilt = VehicleDetail::ClampedAcos(Dot(up, vertical));
        // The uphill direction of the body's plane: the vertical less its part along the normal.
        const float along = Dot(vertical, up);
        GenericVec3 uphill{vertical.x - along * up.x, vertical.y - along * up.y, vertical.z - along * up.z};
        if (std::sqrt(Dot(uphill, uphill)) < 0.001f)
            uphill = VehicleDetail::Normalise(Cross(up, Cross(vertical, up)));
        else
            uphill = VehicleDetail::Normalise(uphill);
        slopeAngle = VehicleDetail::ClampedAcos(Dot(uphill, forward));
        const GenericVec3 flat = VehicleDetail::Normalise({forward.x, forward.y, 0.0f});
        pitch = VehicleDetail::ClampedAcos(Dot(forward, flat));
    }

    float eChassisVehicle::GravityAlongPath() const
    {
        return -float(gearSign) * SimMath::Sin(tilt) * SimMath::Cos(slopeAngle) * Units::kGravityUnitsPerQuant2;
    }

    float eChassisVehicle::SlopeFactor() const
    {
        const eGearTable& table = CurrentTable();
        const int32_t n = std::max(table.count, 1);
        const float exponent = n == 1 ? 2.0f : 2.0f + 2.0f * float(n - 1 - currentGear) / float(n - 1);
        if (!(maxSlope > 0.0f))
            return 1.0f;
        const float ratio = std::min(pitch, maxSlope) / maxSlope;
        return 1.0f - SimMath::Pow(ratio, exponent);
    }

    eChassisVehicle::eSpeedLimits eChassisVehicle::ComputeLimits(float step)
    {
        eSpeedLimits l;
        const eGearTable& table = CurrentTable();
        const float ratio = table.ratios[std::clamp(currentGear, 0, std::max(table.count, 1) - 1)];
        l.a = acceleration / ratio * step;
        l.g = GravityAlongPath() * step;
        l.s = l.g < 0.0f ? SlopeFactor() : 1.0f;
        const float mass = owner ? owner->ownMass + owner->carriedMass : totalMass;
        const float denominator = mass + (float(g_pushedMassScale) - 1.0f) * pushedMass;
        float w = denominator > 0.0f ? mass / denominator : 1.0f;
        if (HasFlag(Contact))
            w = std::min(w, float(g_blockedSpeedRatio));
        if (uint32_t(Core::CurrentQuant()) < crushUntil)
        {
            const float cap = GetMaxSpeed() * float(g_crushSpeedRatio);
            currentSpeed = std::clamp(currentSpeed, -cap, cap);
        }
        l.top = GetMaxSpeed() * std::min(ratio, w) * l.s;
        return l;
    }

    void eChassisVehicle::StepPathSpeed(float distanceLeft, float step)
    {
        quantState |= StateMoving;
        if (gearSign < 0)
            quantState |= StateBackward;
        else
            quantState &= ~StateBackward;
        UpdateSlope();
        ShiftGears();
        eSpeedLimits l = ComputeLimits(step);
        l.top = std::min(l.top, movementSpeed);
        const float v = currentSpeed;
        const float d = brakeDeceleration > 0.0f ? v * v / (2.0f * brakeDeceleration) : 0.0f;
        float low = -l.top;
        float delta;
        const bool braking = d >= distanceLeft;
        if (braking)
        {
            quantState |= StateOwn8;
            delta = -brakeDeceleration * step;
            if (l.top > 0.0f)
                low = 0.0f;
        }
        else
        {
            delta = l.s * l.a + (l.g > 0.0f ? l.g : 0.0f);
            if (v < 0.6f * movementSpeed)
                quantState |= StateOwn4;
            else
                quantState &= ~StateOwn4;
        }
        if (low <= v && v <= l.top)
            currentSpeed = std::clamp(v + delta, low, l.top);
        else if (v * delta > 0.0f)
            currentSpeed = v - stopDeceleration * step * float(VehicleDetail::Sign(v));
        else
            currentSpeed = v + delta;
    }

    void eChassisVehicle::ManualSpeedStep(bool throttle, float steer, float step)
    {
        const uint32_t now = uint32_t(Core::CurrentQuant());
        if (now < recoverUntil)
        {
            currentSpeed = 0.0f;
            return;
        }
        const bool back = (manualInput & InputBackward) != 0;
        if (throttle && int32_t(back ? 1 : 0) != currentGearDir)
        {
            currentSpeed = -currentSpeed;
            currentGearDir = back ? 1 : 0;
            currentGear = 0;
            gearSign = back ? -1 : 1;
        }
        UpdateSlope();
        ShiftGears();
        eSpeedLimits l = ComputeLimits(step);
        if (capByMovementSpeed && GetMovementModeLimit() < 2)
            l.top = movementSpeed;
        if (currentTurnSpeed != 0.0f)
            l.top = std::min(l.top, maxSpeed + (maxSpeedAtMaxTurn - maxSpeed) * std::fabs(steer));
        const float low = -l.top;
        float f = 0.0f, delta = 0.0f;
        const bool canDrive = IsManual() && CanDrive();
        const bool uncontrolled = (driveState & DriveUncontrolled) != 0;
        if ((canDrive || uncontrolled) && throttle)
        {
            const float dir = (manualInput & InputForward) ? 1.0f : -1.0f;
            if (dir * float(gearSign) * currentSpeed >= 0.0f)
            {
                if (gearSwitchUntil != 0 && now >= gearSwitchUntil)
                    gearSwitchUntil = 0;
                if (gearSwitchUntil == 0 || currentSpeed != 0.0f)
                {
                    if (std::fabs(currentSpeed) >= 0.00001f && currentSpeed < 0.6f * movementSpeed)
                        quantState |= StateOwn4;
                    else
                        quantState &= ~StateOwn4;
                    delta = l.s * l.a + (l.g > 0.0f ? l.g : 0.0f);
                }
            }
            else
            {
                quantState |= StateOwn8;
                gearSwitchUntil = now + uint32_t(gearSwitchDelay * 1000.0f);
                f = brakeDeceleration * step;
            }
            if (coastUncontrolled && uncontrolled)
                delta = stopDeceleration * step;
        }
        else
        {
            delta = l.g * currentSpeed < 0.0f ? l.g : 0.0f;
            if (!canDrive)
                quantState |= StateOwn8;
            else
                quantState &= ~StateOwn8;
            f = canDrive && !HasFlag(Contact) ? stopDeceleration * step : brakeDeceleration * step;
        }
        const float v = currentSpeed;
        float next;
        if (low <= v && v <= l.top)
            next = std::clamp(v + delta, low - f, l.top + f);
        else
        {
            if (v * delta >= 0.0f)
            {
                delta = 0.0f;
                f = std::max(stopDeceleration * step, f);
            }
            next = v + delta;
        }
        currentSpeed = next > f ? next - f : (next < -f ? next + f : 0.0f);
        if (!throttle && std::fabs(currentSpeed) < 0.00001f)
            gearSwitchUntil = now + uint32_t(gearSwitchDelay * 1000.0f);
    }

    bool eChassisVehicle::UpdateSpeed(float distanceLeft)
    {
        if (owner)
            StepPathSpeed(distanceLeft, float(Core::QuantControl().Step()));
        return false;
    }

    void eChassisVehicle::ManualSpeed(bool throttle, float steer)
    {
        if (owner)
            ManualSpeedStep(throttle, steer, float(Core::QuantControl().Step()));
    }

    void eChassisVehicle::UpdateDriveState(float step, bool crewless)
    {
        if (currentSpeed == 0.0f)
        {
            driveState &= ~DriveCrewLost;
            return;
        }
        if (!(((driveState & DriveCrewLost) && crewless) || HasFlag(Broken)))
        {
            driveState &= ~DriveCrewLost;
            return;
        }
        if (driveState & DriveUncontrolled)
        {
            uncontrolledElapsed = uint16_t(std::min(float(uncontrolledElapsed) + step, 65535.0f));
            return;
        }
        XRnd::eRandomizer& rnd = XRnd::CurrentRandomizer();
        const uint32_t base = HasFlag(Broken) ? 500u : 1000u;
        const uint32_t duration = base + rnd.Next() % base;
        const float r = rnd.Unit();
        driveState &= ~(DriveVeerLeft | DriveVeerRight | DriveRandomSide | (0xFFFFu << DriveDurationShift));
        driveState |= (duration & 0xFFFFu) << DriveDurationShift;
        if (r > 0.5f)
            driveState |= DriveRandomSide;
        driveState |= DriveUncontrolled;
        uncontrolledElapsed = 0;
    }

    void eChassisVehicle::OnMoved(float step)
    {
        quantState |= StateConsuming;
        if (owner && IsUserControlled(owner) && fuel.Exists())
            fuel.SetRemain(fuel.remain - step * fuel.rate * maxSpeed);
        SendActiveEvent(cmAEC_Speed);
    }

    bool eChassisVehicle::IsOverturned() const
    {
        if (!owner)
            return false;
        return VehicleDetail::ClampedAcos(owner->placement.z.z) > kOverturnAngle;
    }

    bool eChassisVehicle::IsOperable() const
    {
        return (!fuel.Exists() || fuel.remain > 0.0f) && !IsOverturned() && eChassis::IsOperable();
    }

    bool eChassisVehicle::IsBoosting() const
    {
        return (manualInput & 0x41) == 0x41 && currentSpeed > fastSpeed * terrainSpeedFactor;
    }

    float eChassisVehicle::GetMaxSpeed() const
    {
        return ((manualInput & InputBoost) ? maxSpeed : fastSpeed) * terrainSpeedFactor;
    }

    float eChassisVehicle::GetTurnRate() const { return turnRate * terrainSpeedFactor; }

    float eChassisVehicle::GetSpeedForMode(int32_t mode, int32_t type) const
    {
        return mode == 0 ? slowSpeed : mode == 1 ? normalSpeed : mode == 2 ? fastSpeed : 0.0f;
    }

    void eChassisVehicle::SetMovementSpeed(float value, bool forced)
    {
        if (!forced && Entity::IsServerProcessClient())
            return;
        const int32_t limit = GetMovementModeLimit();
        const float cap = limit == 2 ? 1e38f : GetSpeedForMode(limit, 0);
        movementSpeed = std::min(std::max(std::isfinite(value) ? value : 0.0f, 0.0f), std::min(cap, maxSpeed));
        const int32_t mode = movementSpeed <= slowSpeed ? 0 : movementSpeed <= normalSpeed ? 1 : 2;
        movementMode = currentMovementMode = mode;
        SendMovementSpeed();
    }

    void eChassisVehicle::SetMovementMode(int32_t mode, bool forced)
    {
        if (!forced && Entity::IsServerProcessClient())
            return;
        if (mode == 3 || mode == 6 || mode == 7)
            mode = 0;
        else if (mode == 4 || mode == 5)
            mode = 2;
        mode = std::min(mode, GetMovementModeLimit());
        movementMode = currentMovementMode = mode;
        movementSpeed = GetSpeedForMode(mode, 0);
        SendMovementMode();
    }

    void eChassisVehicle::SetMovementModeLimit(int32_t limit, bool forced)
    {
        if (!forced && Entity::IsServerProcessClient())
            return;
        movementModeLimit = limit;
        SendMovementModeLimit();
        SetMovementMode(currentMovementMode, false);
    }

    bool eChassisVehicle::NeedsUpdate() const
    {
        return std::fabs(currentSpeed) >= 0.00001f || uint32_t(Core::CurrentQuant()) < suspensionUntil;
    }

    void eChassisVehicle::AddImpulse(const GenericVec3& at, const GenericVec3& impulse, float factor)
    {
        pushPending = 1;
        pushAccumulator.x += factor * impulse.x;
        pushAccumulator.y += factor * impulse.y;
        pushAccumulator.z += factor * impulse.z;
    }

    void eChassisVehicle::OnNotify(int32_t kind, uint64_t p1, uint64_t p2)
    {
        eChassis::OnNotify(kind, p1, p2);
        if (kind == 31)
            driveState |= DriveCrewLost;
        else if (kind == 40)
            crushUntil = uint32_t(Core::CurrentQuant() + Core::SecondsToQuants(float(g_crushSlowTime)));
    }

    // ---- ground placement -------------------------------------------------------------------------

    void eChassisVehicle::OnAttach()
    {
        eChassis::OnAttach();
        SetupFromSkeleton();
    }

    void eChassisVehicle::SetupFromSkeleton(eBone* root)
    {
        if (!root && owner)
            root = owner->skeleton;
        if (!root || root->Children().empty())
            return;
        const std::string entityName = DescribeEntity(owner);
        wheelRadius = 0.00001f;
        float modelRadius = 0.0f;
        if (VehicleDetail::ParamUnits(*root, "wheelradius", modelRadius))
        {
            // A mod's model: a zero radius is reported and the default kept, not the end.
            if (modelRadius == 0.0f)
                WarningString(eReportPlace{VehicleDetail::kSource, 520}, "Wheel radius is zero");
            else
                wheelRadius = modelRadius;
        }
        wheels.clear();
        supportPoints.clear();
        VehicleDetail::VisitDepthFirst(*root, [&](eBone& bone) {
            const std::string boneName = bone.name.ToString();
            if (dynamic_cast<eRevoluteBone*>(&bone) && BoneNameStartsWith(boneName, "wheel"))
            {
                eWheelEntry wheel;
                wheel.bone = &bone;
                wheel.radius = -1.0f;
                VehicleDetail::ParamUnits(bone, "radius", wheel.radius);
                // A radius too small to roll on would divide the wheel's turn by nearly zero.
                if (std::fabs(wheel.radius) < 0.00001f)
                {
                    WarningString(eReportPlace{VehicleDetail::kSource, 540},
                                  eFormat("Invalid bone \"%1%\" radius in entity %2%").Arg(boneName).Arg(entityName).Text());
                    wheel.radius = wheelRadius;
                }
                if (wheel.radius < 0.0f)
                    wheel.radius = wheelRadius;
                // The slide above the wheel: 0.3 m each way at 2 m/s unless the model says.
                auto* suspension = dynamic_cast<ePrismaticBone*>(bone.Parent());
                if (suspension && BoneNameStartsWith(suspension->name.ToString(), "suspension"))
                {
                    if (!(suspension->prismaticFlags & ePrismaticBone::HAS_LIMITS))
                    {
                        suspension->low = -6.0f;
                        suspension->high = 6.0f;
                        suspension->prismaticFlags |= ePrismaticBone::HAS_LIMITS;
                    }
                    if (!(suspension->prismaticFlags & ePrismaticBone::HAS_SPEED))
                    {
                        suspension->speed = 2.0f * Units::kUnitsPerMetre / 1000.0f;
                        suspension->prismaticFlags |= ePrismaticBone::HAS_SPEED;
                    }
                    suspension->flags |= eBone::ENABLED;
                    wheel.suspension = suspension;
                }
                wheels.push_back(wheel);
            }
            if (&bone != root && (bone.FindParam(eTag("support")) || BoneNameStartsWith(boneName, "support")))
            {
                float radius = wheelRadius;
                VehicleDetail::ParamUnits(bone, "radius", radius);
                GenericVec3 p = VehicleDetail::ModelPosition(bone, *root);
                p.z -= radius;
                supportPoints.push_back(p);
            }
        });
    }

    int32_t eChassisVehicle::GridIntervals() const
    {
        const float k = (frontExtent - rearExtent) / (1.2f * 20.0f);
        return std::clamp(std::isfinite(k) ? int32_t(std::clamp(k, -1e6f, 1e6f)) : 2, 2, 4);
    }

    void eChassisVehicle::LayOnSupportPoints(eSupportPointsProcessor& processor, const GenericVec3& forward, const GenericVec3& left,
                                             const GenericVec3& origin) const
    {
        // The terrain is looked up once per placement, not once per sample.
        const Scene::eTerritory* terrain = Scene::SceneTerrain();
        const Scene::eHeightmap* map = terrain ? &terrain->Heightmap() : nullptr;
        auto height = [map](float x, float y) { return map ? map->HeightAt(x, y, 0) : 0.0f; };
        if (supportPoints.size() > 2)
        {
            for (const GenericVec3& p : supportPoints)
            {
                const float dx = p.x * forward.x + p.y * left.x, dy = p.x * forward.y + p.y * left.y;
                processor.Process(dx, dy, height(origin.x + dx, origin.y + dy) - p.z);
            }
            return;
        }
        const int32_t k = GridIntervals();
        for (int32_t i = 0; i <= k; ++i)
        {
            const float x = rearExtent + (frontExtent - rearExtent) * float(i) / float(k);
            for (float side : {-1.0f, 1.0f})
            {
                const float y = side * halfWidth;
                const float dx = x * forward.x + y * left.x, dy = x * forward.y + y * left.y;
                processor.Process(dx, dy, height(origin.x + dx, origin.y + dy));
            }
        }
    }

    void eChassisVehicle::ComputePlacement(Matrix4x3& out, const GenericVec3* point, const GenericVec3* direction) const
    {
        const GenericVec3 origin = point ? *point : owner ? owner->placement.o : GenericVec3{};
        GenericVec2 h = heading;
        if (direction)
        {
            const float l2 = direction->x * direction->x + direction->y * direction->y;
            if (l2 > 0.00001f)
            {
                const float l = std::sqrt(l2);
                h = {direction->x / l, direction->y / l};
            }
            else
                h = {1.0f, 0.0f};
        }
        const GenericVec3 forward{h.x, h.y, 0.0f}, left{-h.y, h.x, 0.0f};
        Scene::PlaneFit fitter;
        eSPP_Height processor(fitter);
        LayOnSupportPoints(processor, forward, left, origin);
        double a = 0.0, b = 0.0, c = double(origin.z);
        if (fitter.Solve())
        {
            a = fitter.a;
            b = fitter.b;
            c = fitter.c;
        }
        static const eTag helicopter("helicopter"), airborne("airborne");
        const bool keepsHeight = owner && (owner->tags.Contains(helicopter) || owner->tags.Contains(airborne)) && CanDrive();
        const GenericVec3 up = VehicleDetail::Normalise({float(-a), float(-b), 1.0f});
        const float along = Dot(forward, up);
        GenericVec3 x = VehicleDetail::Normalise({forward.x - along * up.x, forward.y - along * up.y, forward.z - along * up.z});
        out.x = x;
        out.z = up;
        out.y = Cross(up, x);
        out.o = {origin.x, origin.y, keepsHeight ? origin.z : float(c)};
    }

    // ---- block text -------------------------------------------------------------------------------

    void eChassisVehicle::ReadBlock(int32_t phase, eSDLReader& reader)
    {
        const int32_t id = BodyKeyword(phase, reader, VehicleDetail::keywords);
        if (id == 0)
        {
            eChassis::ReadBlock(phase, reader);
            return;
        }
        // The blocks inside use the same words.
        reader.PushKeywords(VehicleDetail::keywords);
        switch (id)
        {
        case 1554:
        {
            eLocomotionParams params;
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                reader.ReadBlockStart();
                if (!reader.Peek(TOKEN_KEYWORD))
                    reader.ReportError(VehicleDetail::kSource, reader.CurrentLine(), "unexpected token");
                switch (reader.ReadKeyword())
                {
                case 1555: params.maxSpeed = VehicleDetail::ReadIn(reader, 0.0f, VehicleDetail::kMaxKmh) * Units::kUnitsPerQuantPerKmh; break;
                case 1556: maxSpeedAtMaxTurn = VehicleDetail::ReadIn(reader, 0.0f, VehicleDetail::kMaxKmh) * Units::kUnitsPerQuantPerKmh; break;
                case 1557: params.startTime = VehicleDetail::ReadTime(reader); break;
                case 1558: params.brakeTime = VehicleDetail::ReadTime(reader); break;
                case 1559: params.stopTime = VehicleDetail::ReadTime(reader); break;
                case 1561: params.turnTime = VehicleDetail::ReadTime(reader); break;
                case 1562: params.turnStart = VehicleDetail::ReadTime(reader); break;
                case 1563: params.turnStop = VehicleDetail::ReadTime(reader); break;
                case 1560: turnRadius = VehicleDetail::ReadIn(reader, 0.0f, VehicleDetail::kMaxMetres) * Units::kUnitsPerMetre; break;
                case 1564: VehicleDetail::ReadGears(reader, gears); break;
                case 1565: VehicleDetail::ReadGears(reader, rearGears); break;
                case 1566: params.steerOn = VehicleDetail::ReadIn(reader, 0.0f, VehicleDetail::kMaxDegreesPerSecond) * VehicleDetail::kDegreePerSecond; break;
                case 1567: params.steerOff = VehicleDetail::ReadIn(reader, 0.0f, VehicleDetail::kMaxDegreesPerSecond) * VehicleDetail::kDegreePerSecond; break;
                case 1568: params.splineRadius = VehicleDetail::ReadIn(reader, 0.0f, VehicleDetail::kMaxMetres) * Units::kUnitsPerMetre; break;
                case 1569: maxSlope = VehicleDetail::ReadIn(reader, 0.0f, VehicleDetail::kMaxDegrees) * VehicleDetail::kDegree; break;
                case 1570: fallSlope = VehicleDetail::ReadIn(reader, 0.0f, VehicleDetail::kMaxDegrees) * VehicleDetail::kDegree; break;
                case 1577: slowSpeed = VehicleDetail::ReadIn(reader, 0.0f, VehicleDetail::kMaxKmh) * Units::kUnitsPerQuantPerKmh; break;
                case 1578: normalSpeed = VehicleDetail::ReadIn(reader, 0.0f, VehicleDetail::kMaxKmh) * Units::kUnitsPerQuantPerKmh; break;
                case 1579: fastSpeed = VehicleDetail::ReadIn(reader, 0.0f, VehicleDetail::kMaxKmh) * Units::kUnitsPerQuantPerKmh; break;
                case 1585: gearSwitchDelay = VehicleDetail::ReadIn(reader, 0.0f, VehicleDetail::kMaxSeconds); break;
                case 1586: ReadFiniteNumber(reader, VehicleDetail::kSource); break;
                default: reader.ReportError(VehicleDetail::kSource, reader.CurrentLine(), "unexpected token");
                }
                reader.ReadBlockEnd();
            }
            SetLocomotion(params);
            break;
        }
        case 1571:
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                reader.ReadBlockStart();
                if (!reader.Peek(TOKEN_KEYWORD))
                    reader.ReportError(VehicleDetail::kSource, reader.CurrentLine(), "unexpected token");
                switch (reader.ReadKeyword())
                {
                case 1572:
                {
                    const std::string text = reader.ReadString();
                    eTags kinds(text.c_str(), ' ');
                    fuel.kinds.AddAll(kinds);
                    break;
                }
                case 1573: fuel.rate = VehicleDetail::ReadIn(reader, 0.0f, VehicleDetail::kMaxFuel) / Units::kUnitsPerKilometre; break;
                case 1574: fuel.remain = VehicleDetail::ReadIn(reader, 0.0f, VehicleDetail::kMaxFuel); break;
                case 1575: fuel.volume = VehicleDetail::ReadIn(reader, 0.0f, VehicleDetail::kMaxFuel); break;
                default: reader.ReportError(VehicleDetail::kSource, reader.CurrentLine(), "unexpected token");
                }
                reader.ReadBlockEnd();
            }
            break;
        case 1576: SkipRestOfBlock(reader); break;
        case 1580: currentSpeed = VehicleDetail::ReadIn(reader, -VehicleDetail::kMaxKmh * Units::kUnitsPerQuantPerKmh, VehicleDetail::kMaxKmh * Units::kUnitsPerQuantPerKmh); break;
        case 1581: currentGear = reader.ReadInteger(); break;
        case 1582:
            // A saved direction outside the three known ones selects none.
            currentGearDir = std::clamp(reader.ReadInteger(), 0, 2);
            gearSign = currentGearDir == 0 ? 1 : currentGearDir == 1 ? -1 : 0;
            break;
        case 1583: currentTurnSpeed = VehicleDetail::ReadIn(reader, -1e3f, 1e3f); break;
        case 1584: dontUseSlope = 1; break;
        default: reader.ReportError(VehicleDetail::kSource, reader.CurrentLine(), "unexpected token");
        }
        // A saved gear beyond its table is the table's last.
        currentGear = std::clamp(currentGear, 0, std::max(CurrentTable().count, 1) - 1);
        reader.PopKeywords();
    }

    void eChassisVehicle::Write(eSDLWriter& writer, const eResource* prototype)
    {
        eChassis::Write(writer, prototype);
        const auto* base = dynamic_cast<const eChassisVehicle*>(prototype);
        writer.PushKeywords(VehicleDetail::keywords);
        const bool remainDiffers = !base || base->fuel.remain != fuel.remain;
        const bool rateDiffers = !base || base->fuel.rate != fuel.rate;
        if (fuel.Exists() && (remainDiffers || rateDiffers))
        {
            writer.WriteKeywordBlock(1571);
            if (remainDiffers)
                writer.WriteKeywordBlock(1574).WriteFloat(fuel.remain).EndBlock();
            if (rateDiffers)
                writer.WriteKeywordBlock(1573).WriteFloat(fuel.rate * Units::kUnitsPerKilometre).EndBlock();
            writer.EndBlock().NewLine();
        }
        if (Scene::SceneWriteMode() & 0x20)
        {
            if (std::fabs(currentSpeed) >= 0.00001f)
                writer.WriteKeywordBlock(1580).WriteFloat(currentSpeed).EndBlock().NewLine();
            if (currentGear != 0)
                writer.WriteKeywordBlock(1581).WriteInt32(currentGear).EndBlock().NewLine();
            if (currentGearDir != 2)
                writer.WriteKeywordBlock(1582).WriteInt32(currentGearDir).EndBlock().NewLine();
            if (std::fabs(currentTurnSpeed) >= 0.00001f)
                writer.WriteKeywordBlock(1583).WriteFloat(currentTurnSpeed).EndBlock().NewLine();
        }
        writer.PopKeywords();
    }

    void eChassisVehicle::CopyFrom(const eResource& source, uint32_t requestFlags)
    {
        eChassis::CopyFrom(source, requestFlags);
        const auto* o = dynamic_cast<const eChassisVehicle*>(&source);
        if (!o)
            return;
        slowSpeed = o->slowSpeed;
        normalSpeed = o->normalSpeed;
        fastSpeed = o->fastSpeed;
        maxSpeed = o->maxSpeed;
        maxSpeedAtMaxTurn = o->maxSpeedAtMaxTurn;
        acceleration = o->acceleration;
        brakeDeceleration = o->brakeDeceleration;
        stopDeceleration = o->stopDeceleration;
        gearSwitchDelay = o->gearSwitchDelay;
        turnRate = o->turnRate;
        turnRadius = o->turnRadius;
        wheelRadius = o->wheelRadius;
        maxSlope = o->maxSlope;
        fallSlope = o->fallSlope;
        gears = o->gears;
        rearGears = o->rearGears;
        fuel.remain = o->fuel.remain;
        fuel.rate = o->fuel.rate;
        fuel.volume = o->fuel.volume;
        fuel.kinds = o->fuel.kinds;
        coastUncontrolled = o->coastUncontrolled;
        capByMovementSpeed = o->capByMovementSpeed;
        dontUseSlope = o->dontUseSlope;
        supportPoints = o->supportPoints;
        rearExtent = o->rearExtent;
        frontExtent = o->frontExtent;
        halfWidth = o->halfWidth;
        movementSpeed = GetSpeedForMode(currentMovementMode, 0);
    }

    void eChassisVehicle::Properties()
    {
        eChassis::Properties();
        if (!fuel.Exists())
            return;
        float remain = fuel.remain;
        if (DDA::Property("fuel", remain).Assigned() && std::isfinite(remain))
            fuel.SetRemain(remain);
        float rate = fuel.rate * Units::kUnitsPerKilometre;
        if (DDA::Property("rate", rate).Assigned() && std::isfinite(rate))
            fuel.rate = std::max(0.0f, rate / Units::kUnitsPerKilometre);
    }

    void eChassisVehicle::Sync(eSyncer& syncer) const
    {
        syncer.SyncFloat("vehicle.currentSpeed", &currentSpeed, VehicleDetail::kSource, 1);
        syncer.SyncInt("vehicle.currentGear", &currentGear, VehicleDetail::kSource, 2);
        syncer.SyncInt("vehicle.currentGearDir", &currentGearDir, VehicleDetail::kSource, 3);
        syncer.SyncInt("vehicle.gearSign", &gearSign, VehicleDetail::kSource, 4);
        syncer.SyncFloat("vehicle.fuel", &fuel.remain, VehicleDetail::kSource, 5);
        syncer.SyncUInt("vehicle.driveState", &driveState, VehicleDetail::kSource, 6);
        syncer.SyncUInt("vehicle.gearSwitchUntil", &gearSwitchUntil, VehicleDetail::kSource, 7);
        syncer.SyncUInt("vehicle.recoverUntil", &recoverUntil, VehicleDetail::kSource, 8);
        syncer.SyncFloat("vehicle.currentTurnSpeed", &currentTurnSpeed, VehicleDetail::kSource, 9);
        syncer.SyncInt("vehicle.slopeTimer", &slopeTimer, VehicleDetail::kSource, 10);
        syncer.SyncUInt("vehicle.crushUntil", &crushUntil, VehicleDetail::kSource, 11);
        syncer.SyncUInt("vehicle.suspensionUntil", &suspensionUntil, VehicleDetail::kSource, 12);
        syncer.SyncUInt("vehicle.trackMarkUntil", &trackMarkUntil, VehicleDetail::kSource, 13);
        syncer.SyncUInt8("vehicle.aligning", &aligning, VehicleDetail::kSource, 14);
        syncer.SyncUInt8("vehicle.easing", &easing, VehicleDetail::kSource, 17);
        syncer.SyncUInt8("vehicle.pushPending", &pushPending, VehicleDetail::kSource, 18);
        syncer.SyncUInt16("vehicle.uncontrolledElapsed", &uncontrolledElapsed, VehicleDetail::kSource, 19);
        syncer.SyncFloat("vehicle.heading.x", &heading.x, VehicleDetail::kSource, 15);
        syncer.SyncFloat("vehicle.heading.y", &heading.y, VehicleDetail::kSource, 16);
        // Where a body-following vehicle was last step: its next turn and wheel roll start there.
        syncer.SyncUInt("vehicle.motionStart", &motionStart, VehicleDetail::kSource, 20);
        const float last[3] = {lastPosition.x, lastPosition.y, lastPosition.z};
        syncer.SyncVector("vehicle.lastPosition", last, VehicleDetail::kSource, 21);
        syncer.SyncFloat("vehicle.lastHeading.x", &lastHeading.x, VehicleDetail::kSource, 22);
        syncer.SyncFloat("vehicle.lastHeading.y", &lastHeading.y, VehicleDetail::kSource, 23);
    }
}

// ---- moving the body --------------------------------------------------------------------------

namespace Actor
{
    Core::eConsoleValue<float> g_suspensionPositionSpeed("g_suspensionPositionSpeed", 1.0f);
    Core::eConsoleValue<float> g_suspensionAngleSpeed("g_suspensionAngleSpeed", 30.0f);

    namespace VehicleDetail
    {
        uint32_t Now() { return uint32_t(Core::CurrentQuant()); }
        float StepMs() { return float(Core::QuantControl().Step()); }

        float TerrainHeight(float x, float y)
        {
            const Scene::eTerritory* terrain = Scene::SceneTerrain();
            return terrain ? terrain->Heightmap().HeightAt(x, y, 0) : 0.0f;
        }

        GenericVec2 Flat(const GenericVec3& v, const GenericVec2& fallback)
        {
            const float l2 = v.x * v.x + v.y * v.y;
            if (!(l2 > 0.00001f))
                return fallback;
            const float l = std::sqrt(l2);
            return {v.x / l, v.y / l};
        }

        // The bumper points of one step: workers step vehicles side by side, so each has its own.
        std::vector<GenericVec3>& BumperBuffer()
        {
            thread_local std::vector<GenericVec3> buffer;
            return buffer;
        }

    }

    float WrapAngle(float a)
    {
        if (a > kPi)
            a -= 2.0f * kPi;
        else if (a < -kPi)
            a += 2.0f * kPi;
        return a;
    }

    void eChassisVehicle::MoveBody(const GenericVec2& to, const GenericVec2& toHeading, float distance)
    {
        if (!owner)
        {
            position = to;
            heading = toHeading;
            return;
        }
        ApplyMove({to.x, to.y, owner->placement.o.z}, {toHeading.x, toHeading.y, 0.0f}, distance);
        position = {owner->placement.o.x, owner->placement.o.y};
    }

    bool eChassisVehicle::OwnerSimulating() const { return owner && owner->HasState(eGameEntity::SIMULATING); }

    void eChassisVehicle::CommitPlacement(const Matrix4x3& placement)
    {
        if (owner)
            owner->SetPlacement(placement, kOwnPlacement);
    }

    void eChassisVehicle::RotateWheels(float distance)
    {
        for (eWheelEntry& wheel : wheels)
            if (auto* bone = dynamic_cast<eRevoluteBone*>(wheel.bone); bone && wheel.radius != 0.0f)
                bone->goal = bone->angle = bone->angle + distance / wheel.radius;
    }

    void eChassisVehicle::ApplyMove(const GenericVec3& point, const GenericVec3& direction, float distance)
    {
        if (!owner)
            return;
        const Matrix4x3& at = owner->placement;
        const float sense = float(gearSign) * currentSpeed;
        std::vector<GenericVec3>& bumpers = VehicleDetail::BumperBuffer();
        bumpers.clear();
        for (Entity::eVolume& volume : owner->volumes)
            if ((volume.flags & Entity::VOLUME_CONTACT_GROUND) && !volume.disabled)
                bumpers.push_back(volume.World().o);
        for (const GenericVec3& p : bumpers)
        {
            const GenericVec3 offset{p.x - at.o.x, p.y - at.o.y, p.z - at.o.z};
            if (VehicleDetail::TerrainHeight(p.x, p.y) - p.z > 20.0f && Dot(offset, at.x) * sense > 0.0f)
                pushPending = 1;
        }
        Matrix4x3 placement = at;
        if (pushPending)
        {
            currentSpeed = 0.0f;
            motion = {};
            const GenericVec3 to{quantStartPosition.x + pushAccumulator.x, quantStartPosition.y + pushAccumulator.y, quantStartPosition.z};
            heading = VehicleDetail::Flat(direction, heading);
            ComputePlacement(placement, &to, &direction);
            SettleSuspension();
            CommitPlacement(placement);
            pushAccumulator = {};
            recoverUntil = VehicleDetail::Now() + uint32_t(Core::SecondsToQuants(float(g_obstacleHitRecoverTime)));
            pushPending = 0;
            return;
        }
        heading = VehicleDetail::Flat(direction, heading);
        ComputePlacement(placement, &point, &direction);
        SettleSuspension();
        CommitPlacement(placement);
        if (tracks)
        {
            tracks->SetLaying(true);
            tracks->Scroll(distance, distance);
        }
        OnMoved(VehicleDetail::StepMs());
        const float along = float(gearSign) * currentSpeed;
        motion = {owner->placement.x.x * along, owner->placement.x.y * along, owner->placement.x.z * along};
        RotateWheels(distance);
    }

    void eChassisVehicle::ApplyRotate(float angle)
    {
        OnMoved(VehicleDetail::StepMs());
        quantState &= ~(StateTurnClockwise | StateTurnCounterClockwise);
        if (angle > 0.0f)
            quantState |= StateTurnClockwise;
        else if (angle < 0.0f)
            quantState |= StateTurnCounterClockwise;
        currentSpeed = 0.0f;
        motion = {};
        const float c = SimMath::Cos(-angle), s = SimMath::Sin(-angle);
        const GenericVec3 turned{heading.x * c - heading.y * s, heading.x * s + heading.y * c, 0.0f};
        heading = VehicleDetail::Flat(turned, {1.0f, 0.0f});
        if (!owner)
            return;
        Matrix4x3 placement = owner->placement;
        const GenericVec3 where{owner->placement.o.x, owner->placement.o.y, owner->placement.o.z};
        const GenericVec3 direction{heading.x, heading.y, 0.0f};
        ComputePlacement(placement, &where, &direction);
        SettleSuspension();
        CommitPlacement(placement);
        const float radius = owner->Radius();
        if (tracks)
            tracks->Scroll(-radius * angle, radius * angle);
        if (!(radius > 0.0f))
            return;
        const GenericVec3 origin = owner->placement.o;
        for (eWheelEntry& wheel : wheels)
        {
            auto* bone = dynamic_cast<eRevoluteBone*>(wheel.bone);
            if (!bone)
                continue;
            const GenericVec3 w = bone->WorldMatrix().o;
            const float dx = w.x - origin.x, dy = w.y - origin.y;
            const float turn = std::sqrt(dx * dx + dy * dy) * angle / radius;
            // A wheel right of the forward axis rolls the other way.
            const bool clockwiseSide = heading.x * dy - heading.y * dx < 0.0f;
            bone->goal = bone->angle = bone->angle + (clockwiseSide ? -turn : turn);
        }
    }

    bool eChassisVehicle::TurnTowards(const GenericVec3& direction)
    {
        const float delta = WrapAngle(SimMath::Atan2(direction.y, direction.x) - SimMath::Atan2(heading.y, heading.x));
        if (std::fabs(delta) <= 0.005f)
            return true;
        const float r = GetTurnRate();
        ApplyRotate(-std::clamp(delta, -r, r));
        return false;
    }

    bool eChassisVehicle::StartPhysics()
    {
        if (tilt <= fallSlope)
        {
            slopeTimer = 0;
            return false;
        }
        const bool still = motion.x == 0.0f && motion.y == 0.0f && motion.z == 0.0f;
        if (slopeTimer > 0)
        {
            if (!still)
                slopeTimer -= int32_t(VehicleDetail::StepMs());
            return false;
        }
        slopeTimer = 320;
        if (still)
            return true;
        return owner ? owner->StartSimulation(0, "StartPhysicsOnSlope") : StartSimulation("StartPhysicsOnSlope");
    }

    int32_t eChassisVehicle::PrepareMove(const Locomotion::ePathCursor& cursor, int32_t kind)
    {
        if (!CanDrive() || StartPhysics() || OwnerSimulating() || IsManual())
            return MoveStopped;
        const Locomotion::ePath* path = cursor.path;
        if (!path || cursor.index < 0 || size_t(cursor.index) >= path->Size())
            return MoveFinished;
        const Locomotion::Task& task = (*path)[size_t(cursor.index)];
        if (cursor.t == 0.0f || cursor.t == 1.0f)
        {
            const bool last = size_t(cursor.index) + 1 >= path->Size();
            if ((last && cursor.t >= 1.0f) || cursor.total < 1.0f)
                return MoveFinished;
            aligning = (task.flags & Locomotion::Task::StartsAfterStop) && cursor.t == 0.0f ? 1 : 0;
            if (SetGearDirection(task.DirectionMode() == 1))
                reportedState &= ~StateMoving;
        }
        if (aligning)
        {
            const GenericVec2 d = task.segment ? task.segment->Direction(cursor.t) : heading;
            if (!TurnTowards({d.x, d.y, 0.0f}))
                return MoveRunning;
            aligning = 0;
        }
        return kind == PhaseHold ? MoveRunning : 7;
    }

    void eChassisVehicle::ManualSimulation()
    {
        FatalError(eReportPlace{VehicleDetail::kSource, 0}, "unimplemented function", 1);
    }

    void eChassisVehicle::FollowBody()
    {
        FatalError(eReportPlace{VehicleDetail::kSource, 0}, "unimplemented function", 1);
    }

    void eChassisVehicle::Quant()
    {
        if (!owner)
            return;
        quantStartPosition = owner->placement.o;
        if (!OwnerSimulating() && patherState == 0)
        {
            const float step = VehicleDetail::StepMs();
            const bool crewless = !Placer::HasCrew(*owner, crewPlaces);
            UpdateDriveState(step, crewless);
            if (driveState & DriveUncontrolled)
            {
                const uint32_t saved = manualInput;
                ApplyUncontrolledInput();
                ManualSimulation();
                manualInput = saved;
            }
            else if (HasFlag(ExternalPlacement))
                FollowBody();
            else
                ManualSimulation();
        }
        if (easing)
        {
            easing = EaseToPlacement() ? 1 : 0;
            SettleSuspension();
        }
        else if (VehicleDetail::Now() < suspensionUntil)
            SettleSuspension();
        else if (suspensionUntil != 0)
        {
            // The slides' time is up: they end where they were going.
            const uint32_t now = VehicleDetail::Now();
            for (eWheelEntry& wheel : wheels)
                if (auto* bone = dynamic_cast<ePrismaticBone*>(wheel.suspension))
                    bone->Release(now);
            suspensionUntil = 0;
        }
    }

    // ---- suspension and easing ----------------------------------------------------------------

    void eChassisVehicle::SettleSuspension()
    {
        if (!owner)
            return;
        const uint32_t now = VehicleDetail::Now();
        uint32_t longest = 0;
        bool any = false;
        for (eWheelEntry& wheel : wheels)
        {
            auto* bone = dynamic_cast<ePrismaticBone*>(wheel.suspension);
            if (!bone)
                continue;
            const Matrix4x3& local = bone->localF;
            const float drop = wheel.radius + wheel.offset;
            const GenericVec3 contactLocal{local.o.x - local.z.x * drop, local.o.y - local.z.y * drop, local.o.z - local.z.z * drop};
            const GenericVec3 contact = bone->Parent() ? TransformPoint(contactLocal, bone->Parent()->WorldMatrix()) : contactLocal;
            const float h = VehicleDetail::TerrainHeight(contact.x, contact.y);
            longest = std::max(longest, bone->Drive(bone->displacement + (h - contact.z), now));
            any = true;
        }
        if (!any)
            return;
        suspensionUntil = now + longest;
        if (owner->skeleton)
            owner->skeleton->UpdateTransforms(true);
    }

    bool eChassisVehicle::EaseToPlacement()
    {
        if (!owner || OwnerSimulating())
            return false;
        Matrix4x3 target = owner->placement;
        const GenericVec3 where = owner->placement.o;
        const GenericVec3 direction{heading.x, heading.y, 0.0f};
        ComputePlacement(target, &where, &direction);
        Matrix4x3 next = owner->placement;
        bool changed = false;
        const float step = VehicleDetail::StepMs();
        const GenericVec3 d{target.o.x - next.o.x, target.o.y - next.o.y, target.o.z - next.o.z};
        const float distance = Length(d);
        if (distance >= 0.01f)
        {
            const float most = step * float(g_suspensionPositionSpeed) * Units::kUnitsPerMetre / 1000.0f;
            const float f = std::min(1.0f, most / distance);
            next.o = {next.o.x + d.x * f, next.o.y + d.y * f, next.o.z + d.z * f};
            changed = true;
        }
        const float angle = VehicleDetail::ClampedAcos(Dot(next.z, target.z));
        if (angle >= 0.01f)
        {
            const float most = step * float(g_suspensionAngleSpeed) * VehicleDetail::kDegreePerSecond;
            const Quaternion from = QuaternionFromMatrix({next.x, next.y, next.z});
            const Quaternion to = QuaternionFromMatrix({target.x, target.y, target.z});
            const Matrix3 turned = MatrixFromQuaternion(QuaternionSlerp(from, to, std::min(1.0f, most / angle)));
            next.x = turned.x;
            next.y = turned.y;
            next.z = turned.z;
            changed = true;
        }
        if (changed)
            CommitPlacement(next);
        return changed;
    }

    void eChassisVehicle::PlaceOnGround(const GenericVec3& point, const GenericVec3& direction, bool ease)
    {
        if (!owner)
            return;
        heading = VehicleDetail::Flat(direction, heading);
        const GenericVec3 flat{heading.x, heading.y, 0.0f};
        Matrix4x3 placement = owner->placement;
        ComputePlacement(placement, &point, &flat);
        if (ease)
        {
            // The position at once; the body keeps its tilt and turns to the new heading.
            const GenericVec3 up = owner->placement.z;
            const float along = Dot(flat, up);
            const GenericVec3 x = VehicleDetail::Normalise({flat.x - along * up.x, flat.y - along * up.y, flat.z - along * up.z});
            placement.x = x;
            placement.z = up;
            placement.y = Cross(up, x);
            easing = 1;
        }
        SettleSuspension();
        CommitPlacement(placement);
    }

    // ---- hooks --------------------------------------------------------------------------------

    void eChassisVehicle::Initialize()
    {
        eChassis::Initialize();
        if (!owner || !owner->skeleton)
            return;
        eBone* track = owner->skeleton->FindBone(eTag("trackleft"));
        if (!track)
            return;
        Box3 box;
        box.min = {1e30f, 1e30f, 1e30f};
        box.max = {-1e30f, -1e30f, -1e30f};
        track->AddMeshBounds(box, false);
        if (!IsValid(box))
            return;
        // The part's extent in body coordinates, from its bounds' corners.
        const Matrix4x3& m = owner->placement;
        float minX = 1e30f, maxX = -1e30f, minY = 1e30f, maxY = -1e30f;
        for (int32_t i = 0; i < 8; ++i)
        {
            const GenericVec3 p{(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y, (i & 4) ? box.max.z : box.min.z};
            const GenericVec3 r{p.x - m.o.x, p.y - m.o.y, p.z - m.o.z};
            const float x = Dot(r, m.x), y = Dot(r, m.y);
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
        rearExtent = minX + 0.3f * Units::kUnitsPerMetre;
        frontExtent = maxX - 0.3f * Units::kUnitsPerMetre;
        halfWidth = std::fabs((minY + maxY) * 0.5f);
    }

    void eChassisVehicle::OnEnterScene()
    {
        eChassis::OnEnterScene();
        SetupFromSkeleton();
        if (!owner || !owner->skeleton)
            return;
        const uint32_t now = VehicleDetail::Now();
        for (eWheelEntry& wheel : wheels)
            if (auto* bone = dynamic_cast<ePrismaticBone*>(wheel.suspension))
                bone->Reset(now);
        if (owner->HasFlag(0x2000) && CanSettleOnGround())
            easing = 1;
    }

    void eChassisVehicle::OnLinkChanged(bool linked)
    {
        eChassis::OnLinkChanged(linked);
        if (linked)
        {
            if (tracks)
                tracks->SetLaying(false);
            if (HasFlag(CollisionTrackInserted))
                RemoveCollisionTrack();
            return;
        }
        motion = {};
        currentSpeed = 0.0f;
        currentTurnSpeed = 0.0f;
        if (owner)
            heading = VehicleDetail::Flat(owner->placement.x, heading);
    }

    void eChassisVehicle::OnMatrixChanged(uint32_t changes, int32_t mode)
    {
        if (!owner)
            return;
        // The forward axis laid onto the ground along the up axis.
        const Matrix4x3& m = owner->placement;
        GenericVec3 f = m.x;
        if (std::fabs(m.z.z) > 0.00001f)
        {
            const float k = m.x.z / m.z.z;
            f = {m.x.x - m.z.x * k, m.x.y - m.z.y * k, 0.0f};
        }
        heading = VehicleDetail::Flat(f, heading);
        if (mode != 4 && !OwnerSimulating())
        {
            SettleSuspension();
            return;
        }
        const uint32_t now = VehicleDetail::Now();
        for (eWheelEntry& wheel : wheels)
            if (auto* bone = dynamic_cast<ePrismaticBone*>(wheel.suspension))
                bone->Release(now);
        suspensionUntil = 0;
        easing = 0;
    }

    void eChassisVehicle::OnStop()
    {
        aligning = 0;
    }

    void eChassisVehicle::RemoveCollisionTrack()
    {
        eChassis::RemoveCollisionTrack();
        trackMarkUntil = VehicleDetail::Now();
    }

    void eChassisVehicle::OnManualModeChanged()
    {
        eChassis::OnManualModeChanged();
        if (!IsManual())
            return;
        if (currentGearDir != 0)
        {
            currentGearDir = 0;
            currentGear = 0;
            gearSign = 1;
        }
        currentTurnSpeed = 0.0f;
        currentSpeed = owner ? Dot(motion, owner->placement.x) : 0.0f;
    }

    void eChassisVehicle::OnManualCommand(const eManualCommand& command)
    {
        eChassis::OnManualCommand(command);
        const bool forwardOrBack = ((manualInput & InputForward) != 0) != ((manualInput & InputBackward) != 0);
        const bool leftOrRight = ((manualInput & InputLeft) != 0) != ((manualInput & InputRight) != 0);
        if (!(forwardOrBack || leftOrRight) || !owner || !IsOwnedByLocalPlayer(owner) || IsOperable())
            return;
        const std::string key = "hints/vehicle_not_working";
        Events::Scene::cmNotificationText event(Text::eLocalizationManager::Instance().Text(eTag(key), key), 2500);
        SendEvent(event);
    }

    void eChassisVehicle::InheritState(const eChassis& previous)
    {
        eChassis::InheritState(previous);
        if (const auto* o = dynamic_cast<const eChassisVehicle*>(&previous))
        {
            currentGear = o->currentGear;
            currentGearDir = o->currentGearDir;
            gearSign = o->gearSign;
            tilt = o->tilt;
            slopeAngle = o->slopeAngle;
            pitch = o->pitch;
            currentSpeed = o->currentSpeed;
            currentTurnSpeed = o->currentTurnSpeed;
            aligning = o->aligning;
            trackMarkUntil = o->trackMarkUntil;
            slopeTimer = o->slopeTimer;
        }
        SetupFromSkeleton();
    }

    void eChassisVehicle::SaveState(IO::eStream& stream) const
    {
        eChassis::SaveState(stream);
        stream.Write(&currentSpeed, 4);
        stream.Write(&currentTurnSpeed, 4);
        stream.Write(&aligning, 1);
    }

    bool eChassisVehicle::LoadState(IO::eStream& stream)
    {
        const GenericVec2 savedHeading = heading;
        const float savedSpeed = movementSpeed;
        if (!eChassis::LoadState(stream))
            return false;
        float v[2];
        uint8_t align = 0;
        // A short record, or values a definition could not hold, leave the chassis as it was.
        if (stream.ReadSome(v, sizeof v) != int64_t(sizeof v) || stream.ReadSome(&align, 1) != 1 || !std::isfinite(v[0]) ||
            !std::isfinite(v[1]) || std::fabs(v[0]) > VehicleDetail::kMaxKmh * Units::kUnitsPerQuantPerKmh || std::fabs(v[1]) > 1e3f)
        {
            heading = savedHeading;
            movementSpeed = savedSpeed;
            return false;
        }
        currentSpeed = v[0];
        currentTurnSpeed = v[1];
        aligning = align ? 1 : 0;
        return true;
    }

    void eChassisVehicle::DumpState(eSyncer& syncer) const
    {
        eChassis::DumpState(syncer);
        Sync(syncer);
    }

    void eChassisVehicle::InsertCollisionTrack(const Locomotion::ePathCursor& cursor, uint8_t flag)
    {
        if (!owner)
            return;
        constexpr int32_t kStep = 100;
        Pather::eCollisionTrack track(*owner, kStep, false);
        Locomotion::ePathCursor copy = cursor;
        track.points.push_back(copy.Position());
        GenericVec2 reference = heading;
        float pendingTurn = 0.0f;
        int32_t turnedIndex = -1;
        for (int32_t i = 0; i < 29; ++i)
        {
            if (!copy.path || (size_t(copy.index) + 1 >= copy.path->Size() && copy.t >= 1.0f))
                break;
            if ((copy.t == 0.0f || copy.t == 1.0f) && pendingTurn == 0.0f && copy.index != turnedIndex)
            {
                const GenericVec2 d = copy.Direction();
                float u = std::fabs(WrapAngle(SimMath::Atan2(d.y, d.x) - SimMath::Atan2(reference.y, reference.x)));
                pendingTurn = u <= 0.005f ? 0.0f : u;
                reference = d;
                turnedIndex = copy.index;
            }
            if (pendingTurn > 0.0f)
                pendingTurn = std::max(0.0f, pendingTurn - GetTurnRate() * float(kStep));
            else
                copy.Advance(float(kStep) * movementSpeed);
            track.points.push_back(copy.Position());
        }
        RegisterCollisionTrack(track);
    }

    void eChassisVehicle::MarkStraightTrack(float speed)
    {
        const uint32_t now = VehicleDetail::Now();
        if (!owner || (trackMarkUntil != 0 && now < trackMarkUntil))
            return;
        trackMarkUntil = now + 300;
        Pather::eCollisionTrack track(*owner, 300, false);
        const GenericVec3& p = owner->placement.o;
        for (int32_t i = 0; i < 10; ++i)
            track.points.push_back({p.x + heading.x * 300.0f * speed * float(i), p.y + heading.y * 300.0f * speed * float(i)});
        RegisterCollisionTrack(track);
    }

    void eChassisVehicle::MarkArcTrack(float speed, const GenericVec3& centre, float radius)
    {
        const uint32_t now = VehicleDetail::Now();
        if (!owner || (trackMarkUntil != 0 && now < trackMarkUntil) || radius == 0.0f)
            return;
        trackMarkUntil = now + 300;
        Pather::eCollisionTrack track(*owner, 300, false);
        const GenericVec3& p = owner->placement.o;
        const float r = std::fabs(radius);
        const float start = SimMath::Atan2(p.y - centre.y, p.x - centre.x);
        const float step = 300.0f * speed / radius;
        for (int32_t i = 0; i < 10; ++i)
        {
            const float a = start + step * float(i);
            track.points.push_back({centre.x + r * SimMath::Cos(a), centre.y + r * SimMath::Sin(a)});
        }
        RegisterCollisionTrack(track);
    }

    bool eChassisVehicle::IsPartIntact(const char* part) const
    {
        if (!owner)
            return false;
        const eComponent* component = FindComponent(owner->components, eTag(part));
        return component && component->state == COMPONENT_WORK;
    }
}
