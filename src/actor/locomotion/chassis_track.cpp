#include "actor/locomotion/chassis_track.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "actor/actor.h"
#include "actor/damage/component.h"
#include "actor/locomotion/car_path_builder.h"
#include "actor/locomotion/tracks.h"
#include "actor/pather/path_request.h"
#include "base/quant_control.h"
#include "base/sim_math.h"
#include "base/syncer.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "entity/bone.h"
#include "entity/interaction/revolute_bone.h"
#include "entity/linker.h"
#include "entity/skeleton.h"
#include "geometry/quaternion.h"
#include "geometry/vector.h"
#include "scene/heightmap.h"
#include "scene/territory.h"
#include "text/randomizer.h"

namespace Actor
{
    namespace TrackDetail
    {
        const eChassisRegistration track("track", []() -> eChassis* { return eReferenced::New<eChassisTrack>(); });
        const eChassisRegistration carrier("human_carrier", []() -> eChassis* { return eReferenced::New<eChassisHumanCarrier>(); });

        eSDLKeyword* keywords = nullptr;
        eSDLKeyword kCarrierPlace(keywords, "CarrierPlace", 206);
        eSDLKeyword kCarrierBone(keywords, "CarrierBone", 207);

        constexpr float kMaxTrailerAngle = 45.0f * kPi / 180.0f;

        float StepMs() { return float(Core::QuantControl().Step()); }
        float Sign(float v) { return v < -0.00001f ? -1.0f : (v > 0.00001f ? 1.0f : 0.0f); }

        float TerrainHeight(float x, float y)
        {
            const Scene::eTerritory* terrain = Scene::SceneTerrain();
            return terrain ? terrain->Heightmap().HeightAt(x, y, 0) : 0.0f;
        }

        GenericVec3 TerrainNormal(float x, float y)
        {
            const Scene::eTerritory* terrain = Scene::SceneTerrain();
            return terrain ? terrain->Heightmap().NormalAt(x, y, 0) : GenericVec3{0.0f, 0.0f, 1.0f};
        }

        GenericVec3 Normalised(const GenericVec3& v, const GenericVec3& fallback)
        {
            const float l2 = Dot(v, v);
            if (!(l2 > 1e-6f))
                return fallback;
            const float l = std::sqrt(l2);
            return {v.x / l, v.y / l, v.z / l};
        }

        // Brings a value toward 0 by at most the amount.
        float Decay(float value, float amount)
        {
            if (value > amount)
                return value - amount;
            if (value < -amount)
                return value + amount;
            return 0.0f;
        }

        // The upright orientation facing the direction, at a point.
        Matrix4x3 Flat(const GenericVec3& at, const GenericVec2& h)
        {
            Matrix4x3 m;
            m.x = {h.x, h.y, 0.0f};
            m.y = {-h.y, h.x, 0.0f};
            m.z = {0.0f, 0.0f, 1.0f};
            m.o = at;
            return m;
        }

        // Inverse of a rigid placement (orthonormal rows).
        GenericVec3 IntoFrame(const Matrix4x3& m, const GenericVec3& p)
        {
            const GenericVec3 r{p.x - m.o.x, p.y - m.o.y, p.z - m.o.z};
            return {Dot(r, m.x), Dot(r, m.y), Dot(r, m.z)};
        }

        // Each worker steps its own carriers.
        std::vector<eChassisHumanCarrier::eCarrierPair>& PairBuffer()
        {
            thread_local std::vector<eChassisHumanCarrier::eCarrierPair> pairs;
            return pairs;
        }
    }

    eActor* PlaceOccupant(const eActor& owner, const eTag& place)
    {
        for (eGameEntity* linked : owner.Linker().linked)
            if (linked && linked->Linker().hostBoneName == place)
                if (auto* actor = dynamic_cast<eActor*>(linked))
                    return actor;
        return nullptr;
    }

    // ---- tracked chassis ----------------------------------------------------------------------

    eChassisTrack::eChassisTrack() { coastUncontrolled = 1; }

    void eChassisTrack::CopyFrom(const eResource& source, uint32_t requestFlags)
    {
        eChassisVehicle::CopyFrom(source, requestFlags);
        if (const auto* o = dynamic_cast<const eChassisTrack*>(&source))
        {
            turnAcceleration = o->turnAcceleration;
            turnDeceleration = o->turnDeceleration;
        }
    }

    void eChassisTrack::SetLocomotion(const eLocomotionParams& params)
    {
        eChassisVehicle::SetLocomotion(params);
        turnDeceleration = turnRate / params.turnStop;
        turnAcceleration = turnRate / params.turnStart;
    }

    float eChassisTrack::EvaluatePath(const Locomotion::ePathStats& stats) const
    {
        return 0.15f * stats.forwardLength / 20.0f + 0.19f * stats.reverseLength / 20.0f + 2.0f * float(stats.switches) +
               2.7f * stats.headingKinks / (2.0f * kPi);
    }

    void eChassisTrack::CreateLocomotionPath(const std::vector<GenericVec3>& points, Locomotion::ePath& path, bool flag)
    {
        const std::vector<GenericVec2> route = Locomotion::StartFirst(points);
        if (route.size() < 2)
            return;
        if (route.size() == 2)
        {
            std::vector<Locomotion::ePath> candidates;
            Locomotion::BuildTwoPointCandidates(route[0], route[1], heading, turnRadius, candidates);
            SelectLocomotionPath(path, candidates, heading, flag);
            return;
        }
        // Straight legs; the vehicle turns on the spot where they meet (their stops are marked).
        const GenericVec2 d = HasFlag(DisableForward) ? GenericVec2{-heading.x, -heading.y} : heading;
        for (size_t i = 0; i + 1 < route.size(); ++i)
            path.AddLineChecked(int32_t(i), route[i], route[i + 1]);
        const GenericVec2 first = route[1] - route[0];
        if (HasFlag(DisableForward))
            path.ToggleReverse();
        else if (!HasFlag(DisableBackward) && Dot(d, first) < 0.0f)
        {
            const float forward = EvaluatePath(Locomotion::ePathStats(path, heading));
            path.ToggleReverse();
            if (EvaluatePath(Locomotion::ePathStats(path, heading)) > forward)
                path.ToggleReverse();
        }
    }

    int32_t eChassisTrack::PerformMove(eMoveProgress& move, int32_t phase)
    {
        if (phase == PhaseStop)
            return MoveStopped;
        if (!owner)
            return MoveStopped;
        const int32_t prepared = PrepareMove(move.cursor, phase);
        if (prepared != 7)
            return prepared;
        Locomotion::ePathCursor& cursor = move.cursor;
        if (!cursor.path || cursor.index < 0 || size_t(cursor.index) >= cursor.path->Size())
            return MoveFinished;
        const GenericVec2 t = cursor.Direction();
        float distanceLeft = (*cursor.path)[size_t(cursor.index)].stopDistance - cursor.travelled;
        if (phase == PhaseHoldCollision)
        {
            if (std::fabs(currentSpeed) < 0.00001f)
                return MoveRunning;
            distanceLeft = 0.0f;
        }
        UpdateSpeed(distanceLeft);
        if (ContactTimerElapsed())
            return MoveStopped;
        const float step = TrackDetail::StepMs();
        const float v = currentSpeed, fz = owner->placement.x.z;
        const float ground = v * v - (v * fz) * (v * fz);
        float distance = step * std::sqrt(ground > 0.0f ? ground : 0.0f);
        if (v < 0.0f)
            distance = -distance;
        if (cursor.index == 0 && cursor.t == 0.0f && distance < 0.0f)
        {
            distance = 0.0f;
            currentSpeed = 0.0f;
            quantState |= StateOwn8;
        }
        float advance = HasFlag(Contact) ? 0.0f : distance;
        cursor.Step(advance);
        const GenericVec2 p = cursor.Position();
        if ((cursor.t == 0.0f || cursor.t == 1.0f) && cursor.AtStop())
            currentSpeed = 0.0f;
        ApplyMove({p.x, p.y, owner->placement.o.z}, {t.x, t.y, 0.0f}, float(gearSign) * distance);
        const bool last = size_t(cursor.index) + 1 >= cursor.path->Size();
        return last && cursor.t >= 1.0f ? MoveFinished : MoveRunning;
    }

    int32_t eChassisTrack::PerformRotate(eRotateProgress& rotate, int32_t phase)
    {
        if (phase == PhaseStop || !owner || !CanDrive() || OwnerSimulating())
            return MoveStopped;
        const GenericVec3 d{rotate.target.x - owner->placement.o.x, rotate.target.y - owner->placement.o.y, 0.0f};
        return TurnTowards(d) ? MoveFinished : MoveRunning;
    }

    bool eChassisTrack::TurnTowards(const GenericVec3& direction)
    {
        const float a = -WrapAngle(SimMath::Atan2(direction.y, direction.x) - SimMath::Atan2(heading.y, heading.x));
        const float e = std::fabs(a);
        if (e <= 0.005f)
        {
            currentTurnSpeed = 0.0f;
            return true;
        }
        const float step = TrackDetail::StepMs();
        const float w = std::fabs(currentTurnSpeed);
        const float m = turnDeceleration > 0.0f ? w / turnDeceleration : 0.0f;
        const float stopping = (w - 0.5f * turnDeceleration * m) * m;
        if (e <= stopping || currentTurnSpeed * a < 0.0f)
            currentTurnSpeed = TrackDetail::Decay(currentTurnSpeed, turnDeceleration * step);
        else
        {
            const float r = GetTurnRate();
            currentTurnSpeed = std::clamp(currentTurnSpeed + TrackDetail::Sign(a) * turnAcceleration * step, -r, r);
        }
        ApplyRotate(std::clamp(currentTurnSpeed * step, -e, e));
        return false;
    }

    void eChassisTrack::ManualSimulation()
    {
        if (!owner || StartPhysics() || OwnerSimulating())
            return;
        const float step = TrackDetail::StepMs();
        const uint32_t now = uint32_t(Core::CurrentQuant());
        const bool uncontrolled = (driveState & DriveUncontrolled) != 0;
        const bool able = CanDrive() || uncontrolled;
        const bool throttle = able && (((manualInput & InputForward) != 0) != ((manualInput & InputBackward) != 0));
        const bool steer = able && (((manualInput & InputLeft) != 0) != ((manualInput & InputRight) != 0));
        const bool moving = currentSpeed != 0.0f || throttle;
        const bool turning = currentTurnSpeed != 0.0f || steer;
        if (!moving && HasFlag(CollisionTrackInserted))
            RemoveCollisionTrack();
        const float r = GetTurnRate();
        if (turning)
        {
            if (uncontrolled || (IsManual() && CanDrive() && steer))
                currentTurnSpeed += ((manualInput & InputLeft) ? 1.0f : -1.0f) * turnAcceleration * step;
            else
                currentTurnSpeed = TrackDetail::Decay(currentTurnSpeed, turnDeceleration * step);
            currentTurnSpeed = std::clamp(currentTurnSpeed, -r, r);
        }
        if (moving)
        {
            ManualSpeedStep(throttle, r > 0.0f ? currentTurnSpeed / r : 0.0f, step);
            if (std::fabs(currentSpeed) >= 0.00001f)
                quantState |= StateMoving;
            else
                quantState &= ~StateMoving;
            if (gearSign < 0)
                quantState |= StateBackward;
            else
                quantState &= ~StateBackward;
        }
        float s = 1.0f;
        bool pauseRunning = gearSwitchUntil != 0 && now < gearSwitchUntil;
        if (gearSwitchUntil != 0 && !pauseRunning)
            gearSwitchUntil = 0;
        if ((manualInput & InputBackward) && !pauseRunning)
            s = -1.0f;
        const bool blocked = HasFlag(Contact);
        if (turning && !(throttle && pauseRunning) && (std::fabs(currentSpeed) < 0.00001f || (moving && blocked)))
        {
            ApplyRotate(step * currentTurnSpeed * s);
            quantState |= StateMoving;
            if (pushPending)
                ApplyMove(owner->placement.o, owner->placement.x, 0.0f);
            return;
        }
        if (!moving || std::fabs(currentSpeed) < 0.00001f)
            return;
        const float dist = float(gearSign) * currentSpeed * step;
        const GenericVec3 p = owner->placement.o;
        const GenericVec2 h = heading;
        GenericVec2 to{p.x, p.y};
        GenericVec2 newHeading = h;
        const double turn = double(-currentTurnSpeed * step);
        const float k = float(SimMath::Sin(turn) / SimMath::Cos(turn));
        if (turning && std::fabs(currentTurnSpeed) >= 0.00001f && std::fabs(dist) >= 0.00001f && std::fabs(k) > 1e-9f)
        {
            const float radius = dist / k;
            const GenericVec2 c{p.x - radius * h.y, p.y + radius * h.x};
            const float cs = SimMath::Cos(k), sn = SimMath::Sin(k);
            const GenericVec2 rel{p.x - c.x, p.y - c.y};
            to = {c.x + rel.x * cs - rel.y * sn, c.y + rel.x * sn + rel.y * cs};
            const float hc = SimMath::Cos(k * s), hs = SimMath::Sin(k * s);
            newHeading = {h.x * hc - h.y * hs, h.x * hs + h.y * hc};
            MarkArcTrack(float(gearSign) * currentSpeed, {p.x - s * radius * h.y, p.y + s * radius * h.x, p.z}, s * radius);
        }
        else
        {
            if (!blocked)
                to = {p.x + h.x * dist, p.y + h.y * dist};
            MarkStraightTrack(float(gearSign) * currentSpeed);
        }
        ClampToPatherBounds(to, {p.x, p.y});
        ApplyMove({to.x, to.y, p.z}, {newHeading.x, newHeading.y, 0.0f}, dist);
    }

    void eChassisTrack::ApplyUncontrolledInput()
    {
        if (std::fabs(currentSpeed) <= 0.5f * slowSpeed)
        {
            driveState &= ~DriveUncontrolled;
            return;
        }
        if (uncontrolledElapsed == 0)
        {
            driveState &= ~(DriveVeerLeft | DriveVeerRight);
            if (HasFlag(Broken))
            {
                if (!IsPartIntact("trackleft"))
                    driveState |= DriveVeerLeft;
                else if (!IsPartIntact("trackright"))
                    driveState |= DriveVeerRight;
            }
            else
                driveState |= XRnd::CurrentRandomizer().Unit() > 0.5f ? DriveVeerRight : DriveVeerLeft;
        }
        const uint32_t duration = (driveState >> DriveDurationShift) & 0xFFFFu;
        const uint32_t t = uncontrolledElapsed;
        manualInput &= ~(InputForward | InputBackward);
        if (t < 2u * duration)
            manualInput |= currentSpeed >= 0.0f ? InputForward : InputBackward;
        if (t > duration)
        {
            manualInput &= ~(InputLeft | InputRight);
            manualInput |= (driveState & DriveVeerLeft) ? InputLeft : InputRight;
        }
    }

    bool eChassisTrack::CanMove() const
    {
        return eChassis::CanMove();
    }

    bool eChassisTrack::CanDrive() const { return eChassisVehicle::CanDrive(); }

    void eChassisTrack::SetupFromSkeleton(eBone* root)
    {
        if (!root && owner)
            root = owner->skeleton;
        if (!root || root->Children().empty())
            return;
        eChassisVehicle::SetupFromSkeleton(root);
        rollers.clear();
        std::vector<eBone*> named;
        std::vector<eBone*> stack{root};
        while (!stack.empty())
        {
            eBone* bone = stack.back();
            stack.pop_back();
            if (BoneNameStartsWith(bone->name.ToString(), "roller"))
                named.push_back(bone);
            for (eBone* child : bone->Children())
                stack.push_back(child);
        }
        auto take = [&named](const std::string& name) -> eBone* {
            for (auto it = named.begin(); it != named.end(); ++it)
                if ((*it)->name.ToString() == name)
                {
                    eBone* found = *it;
                    named.erase(it);
                    return found;
                }
            return nullptr;
        };
        for (int32_t n = 1; !named.empty() && n < 100; ++n)
        {
            char name[16];
            std::snprintf(name, sizeof name, "roller_%02d", n);
            eBone* bone = take(name);
            if (!bone)
                break;
            eRollerEntry roller;
            roller.bone = bone;
            if (const char* text = bone->FindParam(eTag("radius")))
            {
                const float r = std::strtof(text, nullptr);
                roller.radius = std::isfinite(r) && std::fabs(r) < 1e6f ? r * 20.0f : 0.0f;
            }
            roller.joint = dynamic_cast<eRevoluteBone*>(take(std::string(name) + "_joint"));
            rollers.push_back(roller);
        }
        // A wheel under a slide touches the ground its radius below the slide's height.
        const Matrix4x3& frame = root->WorldMatrix();
        const float det = Dot(frame.x, Cross(frame.y, frame.z));
        if (std::fabs(det) < 1e-10f)
            return;
        for (eWheelEntry& wheel : wheels)
            if (wheel.suspension)
            {
                const GenericVec3 at = wheel.suspension->WorldMatrix().o;
                const GenericVec3 r{at.x - frame.o.x, at.y - frame.o.y, at.z - frame.o.z};
                const float z = Dot(r, frame.z) / Dot(frame.z, frame.z);
                wheel.offset = z - wheel.radius;
            }
    }

    void eChassisTrack::UpdateRollers()
    {
        for (eRollerEntry& roller : rollers)
        {
            if (!roller.bone || !roller.joint)
                continue;
            const GenericVec3 at = roller.bone->WorldMatrix().o;
            const float diff = at.z - roller.radius - TrackDetail::TerrainHeight(at.x, at.y);
            if (std::fabs(diff) < 0.5f)
                continue;
            roller.joint->angle -= std::clamp(diff * 0.01f, -0.1f, 0.1f);
            roller.joint->goal = roller.joint->angle;
        }
    }

    void eChassisTrack::FollowHost()
    {
        const Entity::eLinker& link = owner->Linker();
        if (link.kind != Entity::LINK_TRAILER || !link.host || !link.hostBone || !link.ownBone)
            return;
        const GenericVec3 b = link.hostBone->WorldMatrix().o;
        const GenericVec3 a = link.ownBone->WorldMatrix().o;
        if (b == lastHostPoint && a == lastHitchPoint)
            return;
        lastHostPoint = b;
        lastHitchPoint = a;
        const GenericVec3 o = owner->placement.o;
        const GenericVec3 ao{a.x - o.x, a.y - o.y, a.z - o.z};
        const float r = std::sqrt(Dot(ao, ao));
        const float hitchGap = Length(GenericVec3{a.x - b.x, a.y - b.y, a.z - b.z});
        GenericVec3 u = TrackDetail::Normalised({o.x - b.x, o.y - b.y, o.z - b.z}, {0.0f, 0.0f, 1.0f});
        const GenericVec3 f = link.hostBone->WorldMatrix().x;
        const float angle = SimMath::Acos(std::clamp(Dot(u, f), -1.0f, 1.0f));
        if (angle > TrackDetail::kMaxTrailerAngle)
        {
            const GenericVec3 axis = TrackDetail::Normalised(Cross(f, u), {0.0f, 0.0f, 1.0f});
            const Matrix3 turn = MatrixFromQuaternion(QuaternionFromAxisAngle(axis, TrackDetail::kMaxTrailerAngle));
            u = {f.x * turn.x.x + f.y * turn.y.x + f.z * turn.z.x, f.x * turn.x.y + f.y * turn.y.y + f.z * turn.z.y,
                 f.x * turn.x.z + f.y * turn.y.z + f.z * turn.z.z};
        }
        const GenericVec3 before = owner->placement.o, forward = owner->placement.x;
        PlaceOnGround({b.x + r * u.x, b.y + r * u.y, b.z + r * u.z}, u, false);
        const GenericVec3 moved{owner->placement.o.x - before.x, owner->placement.o.y - before.y, owner->placement.o.z - before.z};
        const float m = Dot(moved, forward);
        if (tracks)
            tracks->Scroll(m, m);
        RotateWheels(m);
        if (link.host->HasState(eGameEntity::SIMULATING) && hitchGap >= 30.0f)
            owner->Linker().Unlink();
    }

    void eChassisTrack::Quant()
    {
        eChassisVehicle::Quant();
        if (!owner || OwnerSimulating())
            return;
        UpdateRollers();
        FollowHost();
    }

    void eChassisTrack::DumpState(eSyncer& syncer) const
    {
        eChassisVehicle::DumpState(syncer);
        // Both hitch points decide whether a trailer is placed again this step.
        const float host[3] = {lastHostPoint.x, lastHostPoint.y, lastHostPoint.z};
        const float hitch[3] = {lastHitchPoint.x, lastHitchPoint.y, lastHitchPoint.z};
        syncer.SyncVector("track.lastHostPoint", host, "eChassisTrack", 1);
        syncer.SyncVector("track.lastHitchPoint", hitch, "eChassisTrack", 2);
        syncer.SyncInt("track.reverseSelector", &reverseSelector, "eChassisTrack", 3);
    }

    // ---- human carrier ------------------------------------------------------------------------

    void eChassisHumanCarrier::CopyFrom(const eResource& source, uint32_t requestFlags)
    {
        eChassisTrack::CopyFrom(source, requestFlags);
        if (const auto* o = dynamic_cast<const eChassisHumanCarrier*>(&source))
        {
            carrierPlaces = o->carrierPlaces;
            carrierBones = o->carrierBones;
        }
    }

    void eChassisHumanCarrier::ReadBlock(int32_t phase, eSDLReader& reader)
    {
        switch (BodyKeyword(phase, reader, TrackDetail::keywords))
        {
        case 206: carrierPlaces.Read(reader, false); break;
        case 207: carrierBones.Read(reader, false); break;
        default: eChassisTrack::ReadBlock(phase, reader);
        }
    }

    const std::vector<eChassisHumanCarrier::eCarrierPair>& eChassisHumanCarrier::CarrierPairs() const
    {
        std::vector<eCarrierPair>& pairs = TrackDetail::PairBuffer();
        pairs.clear();
        if (!owner)
            return pairs;
        const size_t count = std::min(carrierPlaces.size(), carrierBones.size());
        for (size_t i = 0; i < count; ++i)
        {
            eActor* soldier = PlaceOccupant(*owner, carrierPlaces[i]);
            eBone* bone = owner->skeleton ? owner->skeleton->FindBone(carrierBones[i]) : nullptr;
            if (soldier && bone)
                pairs.push_back({soldier, bone});
        }
        return pairs;
    }

    void eChassisHumanCarrier::ComputePlacement(Matrix4x3& out, const GenericVec3* position, const GenericVec3* direction) const
    {
        const GenericVec3 at = position ? *position : owner ? owner->placement.o : GenericVec3{};
        GenericVec2 h = heading;
        if (direction)
        {
            const float l2 = direction->x * direction->x + direction->y * direction->y;
            h = l2 > 0.00001f ? GenericVec2{direction->x / std::sqrt(l2), direction->y / std::sqrt(l2)} : GenericVec2{1.0f, 0.0f};
        }
        const float ground = TrackDetail::TerrainHeight(at.x, at.y);
        const std::vector<eCarrierPair>& pairs = CarrierPairs();
        if (pairs.size() != 2 || !owner)
        {
            out = TrackDetail::Flat({at.x, at.y, ground}, h);
            return;
        }
        const Matrix4x3 m0 = TrackDetail::Flat({at.x, at.y, ground}, h);
        GenericVec3 local[2], g[2];
        float heights[2];
        for (int32_t i = 0; i < 2; ++i)
        {
            const eBone* hold = pairs[size_t(i)].soldier->Linker().hostBone;
            const GenericVec3 world = hold ? const_cast<eBone*>(hold)->WorldMatrix().o : pairs[size_t(i)].soldier->placement.o;
            local[i] = TrackDetail::IntoFrame(owner->placement, world);
            g[i] = TransformPoint(local[i], m0);
            heights[i] = TrackDetail::TerrainHeight(g[i].x, g[i].y);
        }
        const float l1 = Length(local[0]), l2 = Length(local[1]);
        float height;
        if (l1 <= 0.0f)
            height = heights[0];
        else if (l1 >= l1 + l2)
            height = heights[1];
        else
            height = heights[0] + (heights[1] - heights[0]) * l1 / (l1 + l2);
        const GenericVec3 v{g[0].x - g[1].x, g[0].y - g[1].y, heights[0] - heights[1]};
        const GenericVec3 n = TrackDetail::Normalised(v, {0.0f, 0.0f, 1.0f});
        const GenericVec3 w = TrackDetail::Normalised({v.x, v.y, 0.0f}, {0.0f, 0.0f, 1.0f});
        out = TrackDetail::Flat({at.x, at.y, height}, h);
        const float angle = SimMath::Acos(std::clamp(Dot(n, w), -1.0f, 1.0f));
        if (angle == 0.0f)
            return;
        const GenericVec3 axis = TrackDetail::Normalised(Cross(n, w), {0.0f, 0.0f, 1.0f});
        const Matrix3 turn = MatrixFromQuaternion(QuaternionFromAxisAngle(axis, angle));
        auto apply = [&turn](const GenericVec3& a) {
            return GenericVec3{a.x * turn.x.x + a.y * turn.y.x + a.z * turn.z.x, a.x * turn.x.y + a.y * turn.y.y + a.z * turn.z.y,
                               a.x * turn.x.z + a.y * turn.y.z + a.z * turn.z.z};
        };
        out.x = apply(out.x);
        out.y = apply(out.y);
        out.z = apply(out.z);
    }

    void eChassisHumanCarrier::Quant()
    {
        eChassisTrack::Quant();
        if (!owner || OwnerSimulating() || owner->placementCount == lastMatrixCount)
            return;
        lastMatrixCount = owner->placementCount;
        // A copy: placing a soldier may step another carrier on this thread.
        const std::vector<eCarrierPair> pairs = CarrierPairs();
        for (const eCarrierPair& pair : pairs)
        {
            eActor& soldier = *pair.soldier;
            Entity::eLinker& link = soldier.Linker();
            link.follow = false;
            const GenericVec3 hold = link.hostBone ? link.hostBone->WorldMatrix().o : soldier.placement.o;
            const GenericVec3 w = pair.bone->WorldMatrix().o;
            const GenericVec3 a = TrackDetail::IntoFrame(owner->placement, hold), b = TrackDetail::IntoFrame(owner->placement, w);
            const GenericVec3 d{a.x - b.x, a.y - b.y, a.z - b.z};
            const GenericVec2 h = heading;
            Matrix4x3 placement = TrackDetail::Flat({w.x + h.x * d.x - h.y * d.y, w.y + h.y * d.x + h.x * d.y, w.z + d.z}, h);
            soldier.SetPlacement(placement, 0);
        }
    }

    void eChassisHumanCarrier::UpdateSlope()
    {
        if (!owner)
        {
            tilt = slopeAngle = pitch = 0.0f;
            return;
        }
        const GenericVec3 p = owner->placement.o;
        const GenericVec3 n1 = TrackDetail::TerrainNormal(p.x, p.y);
        const GenericVec3 n2 = TrackDetail::TerrainNormal(p.x + 20.0f * heading.x, p.y + 20.0f * heading.y);
        const GenericVec3 n = TrackDetail::Normalised({n1.x + n2.x, n1.y + n2.y, n1.z + n2.z}, {0.0f, 0.0f, 1.0f});
        const GenericVec3 vertical{0.0f, 0.0f, 1.0f};
        tilt = SimMath::Acos(std::clamp(n.z, -1.0f, 1.0f));
        const float along = Dot(vertical, n);
        const GenericVec3 uphill = TrackDetail::Normalised({-along * n.x, -along * n.y, 1.0f - along * n.z}, {1.0f, 0.0f, 0.0f});
        const GenericVec3 forward = owner->placement.x;
        slopeAngle = SimMath::Acos(std::clamp(Dot(uphill, forward), -1.0f, 1.0f));
        const GenericVec3 flat = TrackDetail::Normalised({forward.x, forward.y, 0.0f}, {1.0f, 0.0f, 0.0f});
        pitch = SimMath::Acos(std::clamp(Dot(forward, flat), -1.0f, 1.0f));
    }
}
