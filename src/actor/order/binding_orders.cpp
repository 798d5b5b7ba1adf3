// The binding orders: the driver and its six kinds of spot.

#include "actor/order/binding_orders.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "actor/actor.h"
#include "actor/locomotion/chassis.h"
#include "actor/order/basic_orders.h"
#include "actor/order/move_orders.h"
#include "actor/order/order_registry.h"
#include "actor/pather/path.h"
#include "actor/pather/path_request.h"
#include "actor/pather/path_task.h"
#include "actor/target.h"
#include "base/sim_math.h"
#include "base/syncer.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/bone.h"
#include "entity/entity_area.h"
#include "entity/entity_network.h"
#include "entity/game_entity.h"
#include "entity/skeleton.h"
#include "entity/volume.h"
#include "geometry/bounding_intersect.h"
#include "text/randomizer.h"

namespace Order
{
    namespace
    {
        // A bone or place saved by its name ("" for none). Saves are outside input: a name longer
        // than any the game gives is refused before it reaches the tag table.
        eTag ReadTagName(eSDLReader& reader)
        {
            const std::string name = reader.ReadString();
            if (name.size() > 256)
                reader.ReportError("eBind", 0, "name too long");
            return name.empty() ? eTag() : eTag(name);
        }

        void WriteTagName(eSDLWriter& writer, const eTag& tag) { writer.WriteString(tag.IsEmpty() ? std::string() : tag.ToString()); }

        eOrderRegistration bindTightRegistration("eBindTight", []() -> eOrder* { return new eBindTight; });
        eOrderRegistration bindBoneRegistration("eBindBone", []() -> eOrder* { return new eBindBone; });
        eOrderRegistration bindVolumeRegistration("eBindVolume", []() -> eOrder* { return new eBindVolume; });
        eOrderRegistration bindForBoardRegistration("eBindForBoard", []() -> eOrder* { return new eBindForBoard; });
        eOrderRegistration bindPositionRegistration("eBindPosition", []() -> eOrder* { return new eBindPosition; });
        eOrderRegistration bindHandRegistration("eBindHand", []() -> eOrder* { return new eBindHand; });

        eBoardingPlaces* boardingPlaces = nullptr;

        // The path planner's cost of a cell it cannot enter; a plan at or above it is no plan.
        constexpr float kUnreachableCost = 100000.0f;
        // Samples along one edge of a volume's box; a save's or mod's gap cannot ask for more.
        constexpr int32_t kMaxEdgeSamples = 256;
        // Distances read from saves stay within the battlefield.
        constexpr float kMaxBindDistance = 100000.0f;
        constexpr float kBindPi = 3.14159265358979f;

        float DistanceSq(const GenericVec2& a, const GenericVec2& b)
        {
            const float dx = a.x - b.x, dy = a.y - b.y;
            return dx * dx + dy * dy;
        }

        GenericVec2 Ground(const GenericVec3& v) { return {v.x, v.y}; }

        GenericVec2 Normalised(const GenericVec2& v)
        {
            const float length = std::sqrt(v.x * v.x + v.y * v.y);
            return length < 1e-5f ? GenericVec2(1.0f, 0.0f) : GenericVec2(v.x / length, v.y / length);
        }

        bool SamePlace(const GenericVec2& a, const GenericVec2& b)
        {
            return std::fabs(a.x - b.x) <= 1e-5f && std::fabs(a.y - b.y) <= 1e-5f;
        }

        ePathRequest RequestOf(const eActor& actor)
        {
            ePathRequest request = ePathRequest::FromActor(actor);
            request.flags |= ePathRequest::IgnoreDamageKinds | ePathRequest::UseNetwork;
            return request;
        }

        eOrder* RotateTowards(const GenericVec3& point)
        {
            eTarget look;
            look.SetPoint(point);
            return MakeRotateOrder(look, 0.0f);
        }

        eOrder* StraightMove(const ePathSegment& segment, float cost, int32_t moveFlags)
        {
            Pather::ePath path;
            segment.ToPath(cost, path);
            return path.waypoints.size() >= 2 ? MakeMoveOrder(path, moveFlags) : nullptr;
        }

        // The bones of a name under a skeleton, in skeleton order (depth first).
        void CollectBones(eBone* bone, const eTag& name, std::vector<eBone*>& out)
        {
            if (!bone)
                return;
            if (bone->name == name)
                out.push_back(bone);
            for (eBone* child : bone->Children())
                CollectBones(child, name, out);
        }

        eBone* FindEntityBone(eGameEntity* entity, const eTag& name)
        {
            eBone* root = entity ? static_cast<eBone*>(entity->skeleton) : nullptr;
            return root ? root->FindBone(name) : nullptr;
        }

        float FiniteDistance(eSDLReader& reader, float value)
        {
            if (!std::isfinite(value))
                reader.ReportError("eBind", 0, "binding distance is not a number");
            return std::clamp(value, -kMaxBindDistance, kMaxBindDistance);
        }
    }

    void SetBoardingPlaces(eBoardingPlaces* places) { boardingPlaces = places; }
    eBoardingPlaces* BoardingPlaces() { return boardingPlaces; }

    // --- the driver ----------------------------------------------------------------------------

    void eBind::BindOwner(eOrdered* newOwner)
    {
        actor = dynamic_cast<eActor*>(newOwner);
        if (!actor)
            owner = nullptr;
    }

    GenericVec2 eBind::OwnerPosition() const { return actor ? Ground(actor->placement.o) : GenericVec2(); }
    GenericVec2 eBind::TargetPosition() const { return Ground(target.Position()); }
    float eBind::OwnerRadius() const { return actor ? actor->Radius() : 0.0f; }

    float eBind::TargetRadius() const
    {
        const eGameEntity* entity = target.Target();
        return entity ? entity->Radius() : 0.0f;
    }

    GenericVec2 eBind::Facing() const { return actor ? Normalised(Ground(actor->placement.x)) : GenericVec2(1.0f, 0.0f); }

    bool eBind::IsTargetLost() const
    {
        const eGameEntity* entity = target.Target();
        return !entity || entity->HasFlag(eEntity::INACTIVE);
    }

    void eBind::Release() { DropChild(); }

    eOrder* eBind::MakeBindOrder(int32_t)
    {
        const GenericVec2 to = TargetPosition() - OwnerPosition();
        const float length = std::sqrt(to.x * to.x + to.y * to.y);
        if (length <= 1e-5f)
            return nullptr;
        const GenericVec2 f = Facing();
        if (f.x * to.x / length + f.y * to.y / length >= 0.9f)
            return nullptr;
        return RotateTowards(target.Position());
    }

    eOrder* eBind::PlannedMoveTo(const GenericVec2& point, int32_t moveFlags, float* cost) const
    {
        if (!actor)
            return nullptr;
        Pather::ePath path;
        const Pather::Task::ePoint goal(point);
        if (!goal.PlanNow(RequestOf(*actor), OwnerPosition(), path) || path.waypoints.size() < 2 || !(path.cost < kUnreachableCost))
            return nullptr;
        if (cost)
            *cost = path.cost;
        return MakeMoveOrder(path, moveFlags);
    }

    int32_t eBind::Exec(int32_t mode)
    {
        if (mode == 2)
        {
            Release();
            return 1;
        }
        if (!actor)
            return 2;
        if (mode == 0)
        {
            Prepare();
            if (IsTargetLost())
                return 2;
            flags |= STOP_NEEDED;
            boundIndex = 0;
            escapes = 0;
            lastOwnerPos = {1e38f, 1e38f};
            radius += kRadiusMargin;
            state = STATE_PLANNING;
            return Update();
        }
        if (IsTargetLost())
            return 2;
        const GenericVec2 at = OwnerPosition();
        const GenericVec2 goal = TargetPosition();
        if (state == STATE_CIRCLE && DistanceSq(at, goal) < radius * radius)
            return Update();
        if (!child)
            return Update();
        const int32_t code = child->Process();
        if (code != 0)
        {
            DropChild();
            return Update();
        }
        if (state == STATE_CIRCLE || state == STATE_APPROACH)
        {
            // The limits are compared with squared distances as they stand: a target that walks
            // off re-plans, one that shuffles about near a far actor does not.
            const float moved = DistanceSq(lastTargetPos, goal);
            const float limit = state == STATE_CIRCLE ? radius : 32.0f;
            if (moved > limit && moved > 0.5f * DistanceSq(at, goal))
                return Update();
        }
        return 0;
    }

    int32_t eBind::Update()
    {
        DropChild();
        const GenericVec2 at = OwnerPosition();
        const GenericVec2 goal = TargetPosition();
        const float d2 = DistanceSq(at, goal);
        if (!(radius * radius > d2))
        {
            if (SamePlace(lastOwnerPos, at))
                return 2;
            lastOwnerPos = at;
            lastTargetPos = goal;
            SetChild(MakeMoveTaskAreaOrder(std::make_shared<eBoundingCircle2>(goal, radius), 0));
            state = STATE_CIRCLE;
            return 0;
        }
        ComputePoints(d2, radius * radius);
        if (points.empty())
            return 2;
        for (int32_t i = 0; i < int32_t(points.size()); ++i)
        {
            if (!IsPointReached(i))
                continue;
            if (eOrder* final = MakeBindOrder(i))
            {
                SetChild(final);
                state = STATE_FINAL;
                return 0;
            }
            boundIndex = i;
            return 1;
        }
        const ePathRequest request = RequestOf(*actor);
        if (request.IsBlocked(at))
        {
            state = STATE_ESCAPE;
            if (escapes > kMaxEscapes)
                return 2;
            if (eMove* escape = MakeEscapeMoveOrder(request, escapes))
                SetChild(escape);
            ++escapes;
            return 0;
        }
        escapes = 0;
        if (SamePlace(lastOwnerPos, at))
            return 2;
        lastOwnerPos = at;
        lastTargetPos = goal;
        eOrder* approach = MakeApproachOrder();
        if (!approach)
            return 2;
        SetChild(approach);
        state = STATE_APPROACH;
        return 0;
    }

    void eBind::Read(eSDLReader& reader) { target.Read(reader); }
    void eBind::Write(eSDLWriter& writer) const { target.Write(writer); }

    bool eBind::Query(eQuery& query) const
    {
        if (query.kind == eQuery::BIND_POINTS)
        {
            query.points = &points;
            return true;
        }
        return eSingleOrder::Query(query);
    }

    void eBind::DumpState(eSyncer& syncer) const
    {
        eSingleOrder::DumpState(syncer);
        syncer.SyncInt("state", &state, "eBind", 1);
        syncer.SyncFloat("radius", &radius, "eBind", 2);
        syncer.SyncInt("boundIndex", &boundIndex, "eBind", 3);
        syncer.SyncInt("escapes", &escapes, "eBind", 4);
        const uint32_t count = uint32_t(points.size());
        syncer.SyncUInt("points.size()", &count, "eBind", 5);
        syncer.SyncFloat("lastOwnerPos.x", &lastOwnerPos.x, "eBind", 6);
        syncer.SyncFloat("lastOwnerPos.y", &lastOwnerPos.y, "eBind", 7);
    }

    // --- close to an entity --------------------------------------------------------------------

    eBindTight::eBindTight(eGameEntity* entity, bool exactly, float stopShort) : distance(stopShort), exact(exactly ? 1 : 0)
    {
        target.SetEntity(entity, eTag());
    }

    void eBindTight::Read(eSDLReader& reader)
    {
        eBind::Read(reader);
        if (reader.Peek(TOKEN_NUMBER))
            exact = reader.ReadInteger() != 0 ? 1 : 0;
        if (reader.Peek(TOKEN_NUMBER))
            distance = FiniteDistance(reader, reader.ReadNumber());
    }

    void eBindTight::Write(eSDLWriter& writer) const
    {
        eBind::Write(writer);
        writer.WriteInt32(exact).WriteFloat(distance);
    }

    void eBindTight::Prepare() { radius = OwnerRadius() + 4.0f * TargetRadius() + distance; }

    void eBindTight::ComputePoints(float, float)
    {
        direct = false;
        points.clear();
        eGameEntity* entity = target.Target();
        if (!entity)
            return;
        const GenericVec2 from = OwnerPosition();
        GenericVec2 to = TargetPosition();
        auto shorten = [&](GenericVec2& end) {
            const GenericVec2 back = from - end;
            const float length = std::sqrt(back.x * back.x + back.y * back.y);
            if (length > 1e-5f)
                end = end + back * (std::min(distance, length) / length);
        };
        if (distance != 0.0f && !exact)
            shorten(to);
        ePathSegment segment(RequestOf(*actor), from, to);
        segment.CutAtEntity(entity);
        float cost = segment.Cost();
        const float length = segment.Length();
        if (cost <= 1.5f * length || (cost < kUnreachableCost && length < 32.0f))
        {
            if (distance != 0.0f && exact)
            {
                shorten(segment.end);
                cost = segment.Cost();
            }
            pathCost = cost;
            direct = true;
            points.push_back(segment.end);
            return;
        }
        points.push_back(TargetPosition());
    }

    bool eBindTight::IsPointReached(int32_t index)
    {
        const GenericVec2 at = OwnerPosition();
        const float d2 = DistanceSq(at, points[size_t(index)]);
        eGameEntity* entity = target.Target();
        if (direct)
        {
            const float near = !entity || entity->HasState(eGameEntity::AT_REST) ? 5.0f : 30.0f;
            return d2 < near * near;
        }
        if (entity)
        {
            // Touching the target's obstacle is as good as reaching its centre.
            const eBoundingCircle2 body(at, OwnerRadius() + 32.0f);
            for (const Entity::eArea& area : entity->areas)
                if (area.IsObstacle() && area.obstacleIndex >= 0 && area.shape &&
                    AreasIntersect(body.TypeCode(), body, area.shape->TypeCode(), *area.shape))
                    return true;
        }
        return d2 < 1024.0f;
    }

    eOrder* eBindTight::MakeApproachOrder()
    {
        if (direct && !points.empty())
            return StraightMove(ePathSegment(RequestOf(*actor), OwnerPosition(), points.front()), pathCost, MOVE_NO_DESTINATION_CHECK);
        return MakeMoveTaskOrder(TargetPosition(), 0);
    }

    // --- on a bone -----------------------------------------------------------------------------

    eBindBone::eBindBone(eGameEntity* entity, const eTag& name, float near) : boneName(name), tolerance(near)
    {
        target.SetEntity(entity, eTag());
    }

    void eBindBone::Read(eSDLReader& reader)
    {
        eBind::Read(reader);
        boneName = ReadTagName(reader);
    }

    void eBindBone::Write(eSDLWriter& writer) const
    {
        eBind::Write(writer);
        WriteTagName(writer, boneName);
    }

    void eBindBone::Prepare() { radius = (TargetRadius() + OwnerRadius()) * 3.0f; }

    void eBindBone::ComputePoints(float, float)
    {
        bones.clear();
        points.clear();
        eGameEntity* entity = target.Target();
        if (!entity || boneName.IsEmpty())
            return;
        CollectBones(entity->skeleton, boneName, bones);
        for (eBone* bone : bones)
            points.push_back(Ground(bone->WorldMatrix().o));
    }

    bool eBindBone::IsPointReached(int32_t index) { return DistanceSq(OwnerPosition(), points[size_t(index)]) < tolerance * tolerance; }

    eOrder* eBindBone::MakeApproachOrder()
    {
        const ePathRequest request = RequestOf(*actor);
        const GenericVec2 from = OwnerPosition();
        int32_t best = -1;
        Pather::ePath bestPath;
        for (int32_t i = 0; i < int32_t(points.size()); ++i)
        {
            Pather::ePath path;
            const Pather::Task::ePoint goal(points[size_t(i)]);
            if (!goal.PlanNow(request, from, path) || path.waypoints.size() < 2 || !(path.cost < kUnreachableCost))
                continue;
            if (best < 0 || path.cost < bestPath.cost)
            {
                best = i;
                bestPath = std::move(path);
            }
        }
        if (best < 0)
            return nullptr;
        const ePathSegment segment(request, from, points[size_t(best)]);
        const float cost = segment.Cost();
        if (cost <= 1.5f * segment.Length())
            if (eOrder* straight = StraightMove(segment, cost, MOVE_NO_DESTINATION_CHECK))
                return straight;
        return MakeMoveOrder(bestPath, 0);
    }

    eOrder* eBindBone::MakeBindOrder(int32_t index)
    {
        if (size_t(index) >= bones.size())
            return nullptr;
        const GenericVec2 b = Normalised(Ground(bones[size_t(index)]->WorldMatrix().x));
        const GenericVec2 f = Facing();
        if (SamePlace(points[size_t(index)], TargetPosition()) || f.x * b.x + f.y * b.y >= 0.9f)
            return nullptr;
        const GenericVec3 at = actor->placement.o;
        return RotateTowards({at.x + radius * b.x, at.y + radius * b.y, at.z});
    }

    // --- next to a volume ----------------------------------------------------------------------

    eBindVolume::eBindVolume(eGameEntity* entity, const eTag& volumeName, float clearance) : gap(clearance)
    {
        target.SetEntity(entity, volumeName);
    }

    bool eBindVolume::IsTargetLost() const
    {
        eGameEntity* entity = target.Target();
        return !entity || target.volume.IsEmpty() || !entity->FindVolume(target.volume);
    }

    void eBindVolume::Prepare()
    {
        radius = (TargetRadius() + OwnerRadius()) * 4.0f;
        if (!(std::fabs(gap) >= 1e-5f) || !std::isfinite(gap))
            gap = 2.0f * OwnerRadius();
        reach = step = gap;
    }

    void eBindVolume::ComputePoints(float, float)
    {
        points.clear();
        eGameEntity* entity = target.Target();
        Entity::eVolume* volume = entity ? entity->FindVolume(target.volume) : nullptr;
        if (!volume)
            return;
        volume->UpdatePosition();
        GenericVec3 corners[8];
        volume->WorldCorners(corners);
        FitObb2(std::span<const GenericVec3>(corners, 8), box, 16);
        GenericVec2 c[4];
        box.Corners(c);
        // The box is the outline each obstacle area offers the actor; an entity without obstacle
        // areas still offers it once.
        int32_t outlines = 0;
        for (const Entity::eArea& area : entity->areas)
            outlines += area.IsObstacle() ? 1 : 0;
        outlines = std::clamp(outlines, 1, 4);
        const float spacing = std::max(std::fabs(step), 1.0f);
        for (int32_t k = 0; k < outlines; ++k)
            for (int32_t e = 0; e < 4; ++e)
            {
                const GenericVec2 a = c[e], b = c[(e + 1) % 4];
                const GenericVec2 edge = b - a;
                const float g = std::sqrt(edge.x * edge.x + edge.y * edge.y);
                if (!(g > 1e-5f))
                    continue;
                const int32_t count = std::min(int32_t(std::floor(g / spacing)), kMaxEdgeSamples);
                const float offset = (g - float(count) * spacing) / 2.0f;
                // Outward from the box's centre, across the edge.
                GenericVec2 out(edge.y / g, -edge.x / g);
                const GenericVec2 middle = (a + b) * 0.5f;
                if ((middle.x - box.center.x) * out.x + (middle.y - box.center.y) * out.y < 0.0f)
                    out = out * -1.0f;
                for (int32_t i = 0; i <= count; ++i)
                {
                    const float t = std::min((float(i) * spacing + offset) / g, 1.0f);
                    points.push_back(a + edge * t + out * std::fabs(gap));
                }
            }
    }

    bool eBindVolume::IsPointReached(int32_t index) { return DistanceSq(OwnerPosition(), points[size_t(index)]) < reach * reach; }

    eOrder* eBindVolume::MakeApproachOrder()
    {
        const ePathRequest request = RequestOf(*actor);
        const GenericVec2 from = OwnerPosition();
        bool found = false;
        Pather::ePath best;
        for (const GenericVec2& spot : points)
        {
            Pather::ePath path;
            const Pather::Task::ePoint goal(spot);
            if (!goal.PlanNow(request, from, path) || path.waypoints.size() < 2)
                continue;
            // The plan's end (its first point) must come within reach of the spot.
            if (DistanceSq(path.waypoints.front().Point(), spot) >= reach * reach)
                continue;
            if (!found || path.cost < best.cost)
            {
                found = true;
                best = std::move(path);
            }
        }
        return found ? MakeMoveOrder(best, 0) : nullptr;
    }

    // --- in front of a door ----------------------------------------------------------------------

    eBindForBoard::eBindForBoard(eGameEntity* entity, const eTag& place, bool flag) : placeName(place), creatorFlag(flag)
    {
        target.SetEntity(entity, eTag());
    }

    eGameEntity* eBindForBoard::DoorHost() const { return doorHost.Get(); }

    void eBindForBoard::Read(eSDLReader& reader)
    {
        eBind::Read(reader);
        placeName = ReadTagName(reader);
    }

    void eBindForBoard::Write(eSDLWriter& writer) const
    {
        eBind::Write(writer);
        WriteTagName(writer, placeName);
    }

    bool eBindForBoard::IsTargetLost() const { return eBind::IsTargetLost() || !doorHost.Get(); }

    void eBindForBoard::Prepare()
    {
        eGameEntity* entity = target.Target();
        if (!entity)
            return;
        radius = (TargetRadius() + OwnerRadius()) * 3.0f;
        doorHost.Set(boardingPlaces ? boardingPlaces->DoorHost(*entity) : nullptr);
    }

    void eBindForBoard::LeaveDoors()
    {
        if (!boardingPlaces || !actor)
            return;
        if (eGameEntity* host = doorHost.Get())
        {
            boardingPlaces->ReleaseDoor(*host, *actor);
            boardingPlaces->LeaveDoorQueues(*host, *actor);
        }
        if (eGameEntity* entity = target.Target())
            boardingPlaces->ReleasePlace(*entity, *actor);
    }

    void eBindForBoard::ComputePoints(float, float)
    {
        LeaveDoors();
        points.clear();
        doorNames.clear();
        eGameEntity* entity = target.Target();
        if (!boardingPlaces || !entity || !boardingPlaces->ReservePlace(*entity, placeName, *actor))
            return;
        std::vector<eTag> doors;
        doorHost.Set(boardingPlaces->PlaceDoors(*entity, placeName, doors));
        eGameEntity* host = doorHost.Get();
        if (!host)
            return;
        const ePathRequest request = RequestOf(*actor);
        const float body = request.profile ? request.Profile().radius : OwnerRadius();
        for (const eTag& door : doors)
        {
            eBone* bone = FindEntityBone(host, door);
            if (!bone)
                continue;
            const Matrix4x3& world = bone->WorldMatrix();
            const GenericVec2 p = Ground(world.o);
            const GenericVec2 d = Normalised(Ground(world.x)) * -1.0f;
            bool placed = false;
            for (int32_t k = 0; k < kRings && !placed; ++k)
                for (int32_t j = 0; j < 2 * k + 1 && !placed; ++j)
                {
                    const float angle = float(j) * kBindPi / float(std::max(2 * k, 1)) - kBindPi / 2.0f;
                    const float cs = SimMath::Cos(angle), sn = SimMath::Sin(angle);
                    const GenericVec2 v = d * (float(k) * body);
                    const GenericVec2 spot(p.x + v.x * cs - v.y * sn, p.y + v.x * sn + v.y * cs);
                    if (request.IsBlocked(spot))
                        continue;
                    points.push_back(spot);
                    doorNames.push_back(door);
                    placed = true;
                }
        }
    }

    bool eBindForBoard::IsPointReached(int32_t index)
    {
        const float r = OwnerRadius() + 32.0f;
        return DistanceSq(OwnerPosition(), points[size_t(index)]) < r * r;
    }

    eOrder* eBindForBoard::MakeApproachOrder()
    {
        const ePathRequest request = RequestOf(*actor);
        const GenericVec2 from = OwnerPosition();
        int32_t best = -1;
        Pather::ePath bestPath;
        for (int32_t i = 0; i < int32_t(points.size()); ++i)
        {
            Pather::ePath path;
            const Pather::Task::ePoint goal(points[size_t(i)]);
            if (!goal.PlanNow(request, from, path) || path.waypoints.size() < 2)
                continue;
            if (best < 0 || path.cost < bestPath.cost)
            {
                best = i;
                bestPath = std::move(path);
            }
        }
        if (best < 0)
            return nullptr;
        if (boardingPlaces && doorHost.Get())
            boardingPlaces->QueueAtDoor(*doorHost.Get(), doorNames[size_t(best)], *actor);
        return MakeMoveOrder(bestPath, 0);
    }

    eOrder* eBindForBoard::MakeBindOrder(int32_t index)
    {
        eGameEntity* host = doorHost.Get();
        if (!boardingPlaces || !host || size_t(index) >= doorNames.size())
            return nullptr;
        if (!boardingPlaces->TakeDoor(*host, doorNames[size_t(index)], *actor))
            return MakeWaitOrder(0.2f + 0.5f * XRnd::CurrentRandomizer().Unit());
        const GenericVec2 spot = points[size_t(index)];
        if (SamePlace(OwnerPosition(), spot) || (std::fabs(OwnerPosition().x - spot.x) < 1.0f && std::fabs(OwnerPosition().y - spot.y) < 1.0f))
            return eBind::MakeBindOrder(index);
        Pather::ePath path;
        RequestOf(*actor).StraightPath(spot, path);
        return path.waypoints.size() >= 2 ? MakeMoveOrder(path, MOVE_DIRECT) : nullptr;
    }

    void eBindForBoard::Release()
    {
        eBind::Release();
        LeaveDoors();
        eGameEntity* entity = target.Target();
        if (entity && actor && Entity::IsServerProcessMaster())
        {
            Entity::eCommand command;
            command.id = 54;
            Entity::PutU32(command.payload, entity->id);
            Entity::PutU32(command.payload, actor->id);
            Entity::SendCommand(command);
        }
    }

    // --- on a point ------------------------------------------------------------------------------

    eBindPosition::eBindPosition(const GenericVec3& point) { target.SetPoint(point); }

    void eBindPosition::Prepare()
    {
        radius = OwnerRadius() + 400.0f;
        firstTest = true;
    }

    void eBindPosition::ComputePoints(float, float)
    {
        points.clear();
        points.push_back(TargetPosition());
    }

    bool eBindPosition::IsPointReached(int32_t index)
    {
        const float near = firstTest ? 1.0f : 16.0f;
        firstTest = false;
        return DistanceSq(OwnerPosition(), points[size_t(index)]) < near * near;
    }

    eOrder* eBindPosition::MakeApproachOrder() { return PlannedMoveTo(TargetPosition(), 0); }

    // --- within hand reach -----------------------------------------------------------------------

    eBindHand::eBindHand(const GenericVec3& point, float handRange, float near) : range(handRange), tolerance(near)
    {
        target.SetPoint(point);
    }

    void eBindHand::Prepare()
    {
        radius = OwnerRadius() + 400.0f;
        if (!actor)
            return;
        const ePathRequest request = RequestOf(*actor);
        const float body = request.profile ? request.Profile().radius : OwnerRadius();
        reach = (actor->Chassis().GetMovementType() == 1 ? 3.0f : 1.5f) * body + range;
    }

    void eBindHand::ComputePoints(float, float)
    {
        points.clear();
        points.push_back(TargetPosition());
    }

    bool eBindHand::IsPointReached(int32_t index)
    {
        const float near = reach + 1.0f + tolerance;
        return DistanceSq(OwnerPosition(), points[size_t(index)]) < near * near;
    }

    eOrder* eBindHand::MakeApproachOrder()
    {
        const GenericVec2 p = TargetPosition();
        const GenericVec2 o = OwnerPosition();
        const ePathRequest request = RequestOf(*actor);
        const float d = std::sqrt(DistanceSq(o, p));
        if (d > reach && d > 1e-5f)
        {
            const GenericVec2 g = p + (o - p) * (reach / d);
            const ePathSegment segment(request, o, g);
            const float cost = segment.Cost();
            if (cost < 2.0f * segment.Length())
                if (eOrder* straight = StraightMove(segment, cost, 0))
                    return straight;
        }
        Pather::ePath path;
        const Pather::Task::ePoint goal(p);
        if (!goal.PlanNow(request, o, path) || path.waypoints.size() < 2)
            return nullptr;
        // The plan is held goal first: drop its end inside the reach, then stop where it enters.
        std::vector<Pather::eWaypoint>& w = path.waypoints;
        const float reachSq = reach * reach;
        while (w.size() > 2 && DistanceSq(w[1].Point(), p) < reachSq)
            w.erase(w.begin());
        if (DistanceSq(w[0].Point(), p) < reachSq && DistanceSq(w[1].Point(), p) >= reachSq)
        {
            // Where the segment from the outer point crosses the circle.
            const GenericVec2 a = w[1].Point(), b = w[0].Point();
            const GenericVec2 ab = b - a, ap = a - p;
            const float qa = ab.x * ab.x + ab.y * ab.y;
            const float qb = 2.0f * (ab.x * ap.x + ab.y * ap.y);
            const float qc = ap.x * ap.x + ap.y * ap.y - reachSq;
            const float disc = qb * qb - 4.0f * qa * qc;
            if (qa > 1e-10f && disc >= 0.0f)
            {
                const float t = std::clamp((-qb - std::sqrt(disc)) / (2.0f * qa), 0.0f, 1.0f);
                w[0].x = a.x + ab.x * t;
                w[0].y = a.y + ab.y * t;
            }
        }
        return MakeMoveOrder(path, 0);
    }

    // --- factories -------------------------------------------------------------------------------

    eOrder* MakeBindTightOrder(eGameEntity* entity, bool exact, float distance) { return new eBindTight(entity, exact, distance); }
    eOrder* MakeBindBoneOrder(eGameEntity* entity, const eTag& boneName, float tolerance) { return new eBindBone(entity, boneName, tolerance); }
    eOrder* MakeBindVolumeOrder(eGameEntity* entity, const eTag& volumeName, float gap) { return new eBindVolume(entity, volumeName, gap); }
    eOrder* MakeBindForBoardOrder(eGameEntity* entity, const eTag& placeName, bool flag) { return new eBindForBoard(entity, placeName, flag); }
    eOrder* MakeBindPositionOrder(const GenericVec3& point) { return new eBindPosition(point); }
    eOrder* MakeBindHandOrder(const GenericVec3& point, float range, float tolerance) { return new eBindHand(point, range, tolerance); }

    eOrder* MakeExamineBindOrder(eGameEntity* entity)
    {
        static const eTag examine("examine");
        if (FindEntityBone(entity, examine))
            return new eBindBone(entity, examine, 1.0f);
        return new eBindTight(entity, false, dynamic_cast<eActor*>(entity) ? 20.0f : 0.0f);
    }
}
