#include "actor/locomotion/chassis_vehicle.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "actor/actor.h"
#include "base/quant_control.h"
#include "base/sim_math.h"
#include "base/syncer.h"
#include "core/console_variable.h"
#include "core/report.h"
#include "data/dda/accessors.h"
#include "data/sdl_keyword.h"
#include "data/sdl_parser.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/bone.h"
#include "entity/entity_network.h"
#include "entity/interaction/revolute_bone.h"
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
        constexpr float kPiF = 3.14159265f;
        constexpr float kKmh = 1.0f / 180.0f;           // km/h to units per ms
        constexpr float kMetre = 20.0f;                  // metres to units
        constexpr float kDegree = kPiF / 180.0f;         // degrees to radians
        constexpr float kDegreePerSecond = kPiF / 180000.0f;
        constexpr float kGravity = 9.81f / 50000.0f;     // units per ms squared
        constexpr float kRatePerKm = 20000.0f;           // "Rate" per km to per unit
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
            out = value * kMetre;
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
        return -float(gearSign) * SimMath::Sin(tilt) * SimMath::Cos(slopeAngle) * VehicleDetail::kGravity;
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

    bool eChassisVehicle::NeedsUpdate() const { return std::fabs(currentSpeed) >= 0.00001f; }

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
        if (phase < 0)
        {
            eChassis::ReadBlock(phase, reader);
            return;
        }
        reader.PushKeywords(VehicleDetail::keywords);
        if (!reader.Peek(TOKEN_KEYWORD))
        {
            reader.PopKeywords();
            eChassis::ReadBlock(phase, reader);
            return;
        }
        switch (reader.ReadKeyword())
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
                case 1555: params.maxSpeed = VehicleDetail::ReadIn(reader, 0.0f, VehicleDetail::kMaxKmh) * VehicleDetail::kKmh; break;
                case 1556: maxSpeedAtMaxTurn = VehicleDetail::ReadIn(reader, 0.0f, VehicleDetail::kMaxKmh) * VehicleDetail::kKmh; break;
                case 1557: params.startTime = VehicleDetail::ReadTime(reader); break;
                case 1558: params.brakeTime = VehicleDetail::ReadTime(reader); break;
                case 1559: params.stopTime = VehicleDetail::ReadTime(reader); break;
                case 1561: params.turnTime = VehicleDetail::ReadTime(reader); break;
                case 1562: params.turnStart = VehicleDetail::ReadTime(reader); break;
                case 1563: params.turnStop = VehicleDetail::ReadTime(reader); break;
                case 1560: turnRadius = VehicleDetail::ReadIn(reader, 0.0f, VehicleDetail::kMaxMetres) * VehicleDetail::kMetre; break;
                case 1564: VehicleDetail::ReadGears(reader, gears); break;
                case 1565: VehicleDetail::ReadGears(reader, rearGears); break;
                case 1566: params.steerOn = VehicleDetail::ReadIn(reader, 0.0f, VehicleDetail::kMaxDegreesPerSecond) * VehicleDetail::kDegreePerSecond; break;
                case 1567: params.steerOff = VehicleDetail::ReadIn(reader, 0.0f, VehicleDetail::kMaxDegreesPerSecond) * VehicleDetail::kDegreePerSecond; break;
                case 1568: params.splineRadius = VehicleDetail::ReadIn(reader, 0.0f, VehicleDetail::kMaxMetres) * VehicleDetail::kMetre; break;
                case 1569: maxSlope = VehicleDetail::ReadIn(reader, 0.0f, VehicleDetail::kMaxDegrees) * VehicleDetail::kDegree; break;
                case 1570: fallSlope = VehicleDetail::ReadIn(reader, 0.0f, VehicleDetail::kMaxDegrees) * VehicleDetail::kDegree; break;
                case 1577: slowSpeed = VehicleDetail::ReadIn(reader, 0.0f, VehicleDetail::kMaxKmh) * VehicleDetail::kKmh; break;
                case 1578: normalSpeed = VehicleDetail::ReadIn(reader, 0.0f, VehicleDetail::kMaxKmh) * VehicleDetail::kKmh; break;
                case 1579: fastSpeed = VehicleDetail::ReadIn(reader, 0.0f, VehicleDetail::kMaxKmh) * VehicleDetail::kKmh; break;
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
                case 1573: fuel.rate = VehicleDetail::ReadIn(reader, 0.0f, VehicleDetail::kMaxFuel) / VehicleDetail::kRatePerKm; break;
                case 1574: fuel.remain = VehicleDetail::ReadIn(reader, 0.0f, VehicleDetail::kMaxFuel); break;
                case 1575: fuel.volume = VehicleDetail::ReadIn(reader, 0.0f, VehicleDetail::kMaxFuel); break;
                default: reader.ReportError(VehicleDetail::kSource, reader.CurrentLine(), "unexpected token");
                }
                reader.ReadBlockEnd();
            }
            break;
        case 1576: SkipRestOfBlock(reader); break;
        case 1580: currentSpeed = VehicleDetail::ReadIn(reader, -VehicleDetail::kMaxKmh * VehicleDetail::kKmh, VehicleDetail::kMaxKmh * VehicleDetail::kKmh); break;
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
                writer.WriteKeywordBlock(1573).WriteFloat(fuel.rate * VehicleDetail::kRatePerKm).EndBlock();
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
        float rate = fuel.rate * VehicleDetail::kRatePerKm;
        if (DDA::Property("rate", rate).Assigned() && std::isfinite(rate))
            fuel.rate = std::max(0.0f, rate / VehicleDetail::kRatePerKm);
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
    }
}
