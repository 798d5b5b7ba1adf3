#include "entity/placement_sync.h"

#include <cmath>
#include <cstring>

#include "base/quant_control.h"
#include "base/sim_math.h"
#include "base/unit_constants.h"
#include "core/console_variable.h"
#include "core/report.h"
#include "entity/body_simulator.h"
#include "entity/entity_network.h"
#include "entity/game_entity.h"
#include "io/stream.h"
#include "platform/perf_counter.h"
#include "scene/scene.h"

namespace PlacementSyncDetail
{
    Core::eConsoleValue<int32_t> mp_placementSyncDelay("mp_placementSyncDelay", 150);
    Core::eConsoleValue<bool> mp_disablePlacementSync("mp_disablePlacementSync", false);
    Core::eConsoleValue<float> mp_maxClientSmoothUpdateDistance("mp_maxClientSmoothUpdateDistance", 5.0f);
    Core::eConsoleValue<float> mp_maxClientSmoothUpdateAngle("mp_maxClientSmoothUpdateAngle", 90.0f);
    Core::eConsoleValue<float> mp_minClientLinearCorrectionSpeed("mp_minClientLinearCorrectionSpeed", 0.5f);
    Core::eConsoleValue<float> mp_maxClientLinearCorrectionSpeed("mp_maxClientLinearCorrectionSpeed", 5.0f);
    Core::eConsoleValue<float> mp_minClientAngularCorrectionSpeed("mp_minClientAngularCorrectionSpeed", 45.0f);
    Core::eConsoleValue<float> mp_maxClientAngularCorrectionSpeed("mp_maxClientAngularCorrectionSpeed", 120.0f);
    constexpr float kMetrePerSecond = 0.02f;
    constexpr float kDegreePerSecond = kPi / 180.0f / 1000.0f;
    constexpr float kMaxSpeed = 5.0f;                                // 250 m/s
    constexpr float kMaxSpin = 10.0f * 2.0f * kPi / 1000.0f;         // ten turns per second
    // No map reaches this far; a finite position beyond it still overflows the squared distance the
    // client smooths over and would turn the placement into NaN.
    constexpr float kMaxCoordinate = 1.0e7f;

    std::function<int64_t()>& Clock()
    {
        static std::function<int64_t()> clock;
        return clock;
    }

    Interface::eManualSink& ManualSink()
    {
        static Interface::eManualSink sink;
        return sink;
    }

    Physics::Quaternion Multiply(const Physics::Quaternion& a, const Physics::Quaternion& b)
    {
        return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
    }

    Physics::Quaternion Conjugate(const Physics::Quaternion& q) { return {q.w, -q.x, -q.y, -q.z}; }

    // The turn by the angle about a unit axis.
    Physics::Quaternion FromAxisAngle(const GenericVec3& axis, float angle)
    {
        const float s = SimMath::Sin(angle * 0.5f);
        return {SimMath::Cos(angle * 0.5f), axis.x * s, axis.y * s, axis.z * s};
    }

    Matrix3 MatrixOf(const Physics::Quaternion& q)
    {
        const float w2 = q.w * q.w;
        return {{2.0f * (w2 + q.x * q.x) - 1.0f, 2.0f * (q.w * q.z + q.x * q.y), 2.0f * (q.x * q.z - q.w * q.y)},
                {2.0f * (q.x * q.y - q.w * q.z), 2.0f * (w2 + q.y * q.y) - 1.0f, 2.0f * (q.y * q.z + q.w * q.x)},
                {2.0f * (q.x * q.z + q.w * q.y), 2.0f * (q.y * q.z - q.w * q.x), 2.0f * (w2 + q.z * q.z) - 1.0f}};
    }

    // The angle of a unit quaternion in [-pi, pi] and its unit axis (x when it has none).
    float AngleOf(const Physics::Quaternion& r, GenericVec3& axis)
    {
        float angle = 2.0f * SimMath::Acos(std::fmax(-1.0f, std::fmin(1.0f, r.w)));
        if (angle > kPi)
            angle -= 2.0f * kPi;
        const GenericVec3 v{r.x, r.y, r.z};
        const float length = std::sqrt(LengthSquared(v));
        axis = length > 0.0f ? v / length : GenericVec3{1, 0, 0};
        return angle;
    }

    void ZeroSmall(GenericVec3& v)
    {
        if (LengthSquared(v) < 1e-10f)
            v = {};
    }

    bool AllSmall(const GenericVec3& v, float limit)
    {
        return std::fabs(v.x) <= limit && std::fabs(v.y) <= limit && std::fabs(v.z) <= limit;
    }

    void Cap(GenericVec3& v, float limit)
    {
        const float length = std::sqrt(LengthSquared(v));
        if (length > limit)
            v *= limit / length;
    }

    void PutFloat(std::vector<uint8_t>& out, float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        Entity::PutU32(out, bits);
    }

    float GetFloat(const uint8_t* p)
    {
        const uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
}

namespace Entity
{
    using namespace PlacementSyncDetail;

    void ExtrapolateTrack(const ePlacementTrack& track, uint32_t time, GenericVec3& position, Physics::Quaternion& rotation)
    {
        position = track.samplePosition;
        rotation = track.sampleRotation;
        if (track.sampleTime >= time)
            return;
        const float dt = float(time - track.sampleTime);
        position = track.samplePosition + track.linearVelocity * dt;
        const GenericVec3 w = track.angularVelocity * dt;
        const float squared = LengthSquared(w);
        if (squared > 1e-6f)
        {
            const float angle = std::sqrt(squared);
            rotation = Multiply(FromAxisAngle(w / angle, angle), track.sampleRotation);
            Physics::NormalizeQuaternion(rotation);
        }
    }

    void SetPlacementClock(std::function<int64_t()> clock)
    {
        Clock() = std::move(clock);
    }

    int64_t PlacementClock()
    {
        if (Clock())
            return Clock()();
        return Platform::PerfCounter() * 1000 / Platform::PerfFrequency();
    }

    // time, position (3), rotation (4), a mask of the velocity components present (bits 0-5), then
    // those components in order.
    std::vector<uint8_t> EncodePlacement(uint32_t time, const ePlacementTrack& track)
    {
        std::vector<uint8_t> out;
        PutU32(out, time);
        for (int i = 0; i < 3; ++i)
            PutFloat(out, track.samplePosition[i]);
        for (float q : {track.sampleRotation.w, track.sampleRotation.x, track.sampleRotation.y, track.sampleRotation.z})
            PutFloat(out, q);
        const float components[6] = {track.linearVelocity.x,  track.linearVelocity.y,  track.linearVelocity.z,
                                     track.angularVelocity.x, track.angularVelocity.y, track.angularVelocity.z};
        uint8_t mask = 0;
        const bool finite = IsValid(track.linearVelocity) && IsValid(track.angularVelocity);
        if (track.moving && finite)
            for (int i = 0; i < 6; ++i)
                if (std::fabs(components[i]) >= 1e-5f)
                    mask |= uint8_t(1u << i);
        PutU8(out, mask);
        for (int i = 0; i < 6; ++i)
            if (mask & (1u << i))
                PutFloat(out, components[i]);
        return out;
    }

    bool DecodePlacement(const uint8_t* bytes, size_t size, uint32_t& time, ePlacementTrack& track)
    {
        constexpr size_t kFixed = 4 + 12 + 16 + 1;
        if (size < kFixed)
            return false;
        const uint8_t mask = bytes[kFixed - 1];
        if (mask & 0xC0)
            return false;
        size_t count = 0;
        for (int i = 0; i < 6; ++i)
            count += (mask >> i) & 1u;
        if (size != kFixed + 4 * count)
            return false;
        time = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
        const uint8_t* p = bytes + 4;
        GenericVec3 position;
        for (int i = 0; i < 3; ++i, p += 4)
            position[i] = GetFloat(p);
        Physics::Quaternion q{GetFloat(p), GetFloat(p + 4), GetFloat(p + 8), GetFloat(p + 12)};
        p += 16 + 1;
        if (!IsValid(position) || std::fabs(position.x) >= kMaxCoordinate || std::fabs(position.y) >= kMaxCoordinate ||
            std::fabs(position.z) >= kMaxCoordinate || !IsValid(q.w) || !IsValid(q.x) || !IsValid(q.y) || !IsValid(q.z))
            return false;
        const float length = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
        if (!(length > 1e-6f) || !IsValid(length))
            return false;
        Physics::NormalizeQuaternion(q);
        float components[6] = {0, 0, 0, 0, 0, 0};
        for (int i = 0; i < 6; ++i)
            if (mask & (1u << i))
            {
                components[i] = GetFloat(p);
                p += 4;
                if (!IsValid(components[i]))
                    components[i] = 0.0f;
            }
        track.samplePosition = position;
        track.sampleRotation = q;
        track.linearVelocity = {components[0], components[1], components[2]};
        track.angularVelocity = {components[3], components[4], components[5]};
        Cap(track.linearVelocity, kMaxSpeed);
        Cap(track.angularVelocity, kMaxSpin);
        return true;
    }
}

namespace Interface
{
    void SetManualSink(eManualSink sink)
    {
        PlacementSyncDetail::ManualSink() = std::move(sink);
    }

    void SendManual(const eManual& command)
    {
        if (PlacementSyncDetail::ManualSink())
            PlacementSyncDetail::ManualSink()(command);
    }
}

void eGameEntity::SampleTrack()
{
    using namespace PlacementSyncDetail;
    Entity::ePlacementTrack& t = track;
    if (!placementDirty && !t.moving)
        return;
    Physics::Quaternion q = Physics::QuaternionFromMatrix(placement.Rotation());
    Physics::NormalizeQuaternion(q);
    if (HasState(SIMULATING) && simulator)
    {
        t.linearVelocity = simulator->body.GetLinearVelocity();
        t.angularVelocity = simulator->body.GetAngularVelocity();
    }
    else if (t.sampleTime != 0)
    {
        int32_t s = Core::QuantControl().Step();
        if (s < 1)
        {
            KV_WARNING("ZERO DeltaQuant?");
            s = 1;
        }
        t.linearVelocity = (placement.o - t.samplePosition) / float(s);
        Physics::Quaternion r = Multiply(q, Conjugate(t.sampleRotation));
        Physics::NormalizeQuaternion(r);
        GenericVec3 axis;
        const float angle = AngleOf(r, axis);
        t.angularVelocity = axis * (angle / float(s));
    }
    else
    {
        t.linearVelocity = {};
        t.angularVelocity = {};
    }
    ZeroSmall(t.linearVelocity);
    ZeroSmall(t.angularVelocity);
    const bool was = t.moving;
    t.samplePosition = placement.o;
    t.sampleRotation = q;
    t.moving = !(AllSmall(t.linearVelocity, 1e-5f) && AllSmall(t.angularVelocity, 1e-5f));
    t.sampleTime = uint32_t(Core::CurrentQuant());
    if (t.moving != was)
    {
        t.lastSendTime = 0;
        placementDirty = 1;
    }
}

void eGameEntity::DeltaQuant()
{
    eEntity::DeltaQuant();
    if (Entity::IsServerProcessMaster() && Scene::SceneStage() == Scene::Running)
        SampleTrack();
}

void eGameEntity::SyncPlacement()
{
    using namespace PlacementSyncDetail;
    if (IsLinked() || !Entity::IsServerProcessMaster() || Scene::SceneStage() != Scene::Running)
    {
        placementDirty = 0;
        return;
    }
    if (!placementDirty && !track.moving)
        return;
    if (id == 0 || !IsFreeMoving())
    {
        placementDirty = 0;
        return;
    }
    const int64_t now = Entity::PlacementClock();
    if (track.lastSendTime != 0 && now - track.lastSendTime < int64_t(int32_t(mp_placementSyncDelay)))
        return;
    track.lastSendTime = now;
    Entity::eCommand command;
    command.id = Entity::kPlacementUpdateCommand;
    Entity::PutU32(command.payload, id);
    const std::vector<uint8_t> body = Entity::EncodePlacement(uint32_t(Core::CurrentQuant()), track);
    command.payload.insert(command.payload.end(), body.begin(), body.end());
    Entity::SendCommand(command);
    placementDirty = 0;
}

void eGameEntity::ApplyReceivedPlacement(uint32_t time, const Entity::ePlacementTrack& received)
{
    track.moving = true;
    track.sampleTime = time;
    track.samplePosition = received.samplePosition;
    track.sampleRotation = received.sampleRotation;
    track.linearVelocity = received.linearVelocity;
    track.angularVelocity = received.angularVelocity;
    eEntity::UpdateActive(this);
}

void eGameEntity::ResetTrack()
{
    track.moving = false;
    track.sampleTime = 0;
    track.linearVelocity = {};
    track.angularVelocity = {};
    if (Entity::IsServerProcessMaster())
        placementDirty = 1;
}

void eGameEntity::ForceResend(bool resetMotion)
{
    if (resetMotion)
    {
        track.moving = false;
        track.sampleTime = 0;
        track.linearVelocity = {};
        track.angularVelocity = {};
    }
    track.lastSendTime = 0;
    placementDirty = 1;
}

void eGameEntity::SmoothTowardsTrack()
{
    using namespace PlacementSyncDetail;
    if (!IsFreeMoving() || mp_disablePlacementSync || !Entity::IsServerProcessClient() || !track.moving || IsManual())
        return;
    const int32_t s = std::max(1, Core::QuantControl().Step());
    GenericVec3 targetPosition;
    Physics::Quaternion target;
    Entity::ExtrapolateTrack(track, uint32_t(Core::CurrentQuant() - s), targetPosition, target);
    Physics::Quaternion q = Physics::QuaternionFromMatrix(placement.Rotation());
    Physics::NormalizeQuaternion(q);
    const GenericVec3 e = targetPosition - placement.o;
    Physics::Quaternion r = Multiply(target, Conjugate(q));
    Physics::NormalizeQuaternion(r);
    const float dot = target.w * q.w + target.x * q.x + target.y * q.y + target.z * q.z;
    track.moving = !(AllSmall(track.linearVelocity, 1e-5f) && AllSmall(track.angularVelocity, 1e-5f) && AllSmall(e, 1e-5f) &&
                     std::fabs(dot - 1.0f) <= 1e-4f);
    float d = 0.0f;
    GenericVec3 u;
    if (LengthSquared(e) > 1e-6f)
    {
        d = std::sqrt(LengthSquared(e));
        u = e / d;
    }
    GenericVec3 n;
    const float a = AngleOf(r, n);
    if (std::fabs(d) < 1e-5f && std::fabs(a) < 1e-5f)
        return;
    const float D = mp_maxClientSmoothUpdateDistance * Units::kUnitsPerMetre;
    const float A = mp_maxClientSmoothUpdateAngle * kPi / 180.0f;
    GenericVec3 jump;
    const bool beyond = d > D;
    if (beyond)
    {
        jump = u * (d - D);
        d = D;
    }
    const float minLinear = mp_minClientLinearCorrectionSpeed * kMetrePerSecond;
    const float maxLinear = mp_maxClientLinearCorrectionSpeed * kMetrePerSecond;
    const float vmax = minLinear + (maxLinear - minLinear) * std::fmin(d / D, 1.0f);
    const float v = std::fmin(d / float(s), vmax);
    const float minAngular = mp_minClientAngularCorrectionSpeed * kDegreePerSecond;
    const float maxAngular = mp_maxClientAngularCorrectionSpeed * kDegreePerSecond;
    const float wmax = minAngular + (maxAngular - minAngular) * std::fmin(std::fabs(a) / A, 1.0f);
    float w = std::fmin(std::fabs(a) / float(s), wmax);
    if (w < 1e-5f)
        w = 0.0f;
    const float sign = a > 0.0f ? 1.0f : -1.0f;
    const bool simulating = HasState(SIMULATING) && simulator;
    GenericVec3 linear = beyond ? track.linearVelocity : u * v + (simulating ? track.linearVelocity : GenericVec3{});
    const GenericVec3 angular = n * (w * sign) + (simulating ? track.angularVelocity : GenericVec3{});
    if (beyond)
    {
        Matrix4x3 jumped = placement;
        jumped.o += jump;
        SetPlacement(jumped, 1);
    }
    if (simulating)
    {
        simulator->body.SetLinearVelocity(linear);
        simulator->body.SetAngularVelocity(angular);
        return;
    }
    const float turn = std::sqrt(LengthSquared(angular)) * float(s);
    Physics::Quaternion next = q;
    if (turn > 0.0f)
    {
        next = Multiply(FromAxisAngle(angular / std::sqrt(LengthSquared(angular)), turn), q);
        Physics::NormalizeQuaternion(next);
    }
    Matrix4x3 moved = Matrix4x3::FromRotation(MatrixOf(next), placement.o + linear * float(s));
    SetPlacement(moved, 1);
}

bool eGameEntity::ApplyPlacementCommand(IO::eStream& payload)
{
    const int64_t size = payload.Length() - payload.Position();
    if (size <= 0 || size > 64)
        return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    payload.Read(bytes.data(), uint32_t(bytes.size()));
    uint32_t time = 0;
    Entity::ePlacementTrack received;
    if (!Entity::DecodePlacement(bytes.data(), bytes.size(), time, received))
        return false;
    ApplyReceivedPlacement(time, received);
    return true;
}
