// The move task and the move, with the hooks that run the master's move commands on receivers.

#include "actor/order/move_orders.h"

#include <algorithm>
#include <cmath>

#include "actor/actor.h"
#include "actor/brain/brain.h"
#include "actor/command/movement_commands.h"
#include "actor/order/order_registry.h"
#include "actor/pather/collision_resolver.h"
#include "actor/pather/cost_integrator.h"
#include "actor/pather/path_request.h"
#include "base/quant_control.h"
#include "base/syncer.h"
#include "base/unit_constants.h"
#include "core/report.h"
#include "data/sdl_parser.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity_network.h"
#include "entity/interaction/spatial_storage.h"
#include "geometry/bounding_intersect.h"
#include "geometry/bounding_object.h"
#include "text/format.h"
#include "text/randomizer.h"

namespace Order
{
    namespace
    {
        eOrderRegistration moveTaskRegistration("eMoveTask", []() -> eOrder* { return new eMoveTask; });

        Actor::eChassis& ChassisOf(const eActor& actor) { return actor.Chassis(); }

        GenericVec2 PositionOf(const eActor& actor) { return {actor.placement.o.x, actor.placement.o.y}; }

        // The actor's pather profile, without building a whole request every step.
        const ePatherProfile& ProfileOf(const eActor& actor) { return Pather::PatherProfileAt(actor.PatherId()); }
        bool IsHumanMover(const eActor& actor) { return ProfileOf(actor).Has(ePatherProfile::Human); }

    }

    bool HasMovingChassis(const eActor* actor)
    {
        return actor && actor->Chassis().owner && actor->Chassis().Kind() != Actor::eChassis::KindGeneric;
    }

    int32_t ChassisResult(int32_t code)
    {
        static constexpr int32_t table[] = {2, 2, 0, 0, 0, 2, 1};
        return code >= 0 && code <= 6 ? table[code] : 2;
    }

    // --- eMoveRotateBase ----------------------------------------------------------------------

    void eMoveRotateBase::BindOwner(eOrdered* newOwner)
    {
        actor = dynamic_cast<eActor*>(newOwner);
        if (!actor)
            owner = nullptr;
    }

    void eMoveRotateBase::BaseStart()
    {
        flags |= STOP_NEEDED;
        isMaster = Entity::IsServerProcessMaster();
        isClient = Entity::IsServerProcessClient();
        lastStateQuant = Core::CurrentQuant();
        ChassisOf(*actor).SetOrderActive(true);
    }

    void eMoveRotateBase::BaseStep()
    {
        if (!isMaster)
            return;
        Actor::eOrderSyncClock clock;
        clock.Start(lastStateQuant);
        if (clock.Due(Core::CurrentQuant()))
        {
            SendState();
            lastStateQuant = clock.last;
        }
    }

    void eMoveRotateBase::BaseStop()
    {
        if (isMaster)
        {
            SendState();
            Actor::SendOrderDrop(*actor);
        }
        Actor::eChassis& chassis = ChassisOf(*actor);
        chassis.SetOrderActive(false);
        chassis.motion = {};
    }

    // --- eMove --------------------------------------------------------------------------------

    eMove::eMove(const Pather::ePath& route, int32_t moveFlags) : path(route), flags_(moveFlags) {}

    eMove::~eMove() = default;

    bool eMove::Query(eQuery& query) const
    {
        if (query.kind == eQuery::MOVEMENT_PATH)
        {
            query.path = const_cast<Locomotion::ePath*>(&segments);
            query.segment = progress.cursor.index;
            query.parameter = progress.cursor.t;
            query.distance = progress.cursor.travelled;
            query.sideOffset[0] = progress.offset.x;
            query.sideOffset[1] = progress.offset.y;
            return true;
        }
        if (query.kind == eQuery::COUNT)
            ++query.counter;
        return eMoveRotateBase::Query(query);
    }

    bool eMove::CanUpdateFrom(const eOrder& order) const { return dynamic_cast<const eMove*>(&order) != nullptr; }

    void eMove::BuildSegments(Actor::eChassis& chassis)
    {
        std::vector<GenericVec3> points;
        points.reserve(path.waypoints.size());
        for (const Pather::eWaypoint& w : path.waypoints)
            points.push_back({w.x, w.y, 0.0f});
        segments.Clear();
        chassis.CreateLocomotionPath(points, segments, (flags_ & MOVE_DIRECT) != 0);
        if (!segments.Empty())
            segments.MarkStops();
    }

    void eMove::SetState(Actor::eChassis& chassis, int32_t state)
    {
        chassis.patherState = state;
        // A waiting actor is an obstacle the others plan around; one that walks again is not.
        if (state == STATE_MOVING)
            actor->RegisterObstacles(false);
        else if (state == STATE_WAITING)
        {
            actor->RegisterObstacles(true);
            chassis.motion = {};
            chassis.InsertCollisionTrack(progress.cursor, 0);
        }
    }

    void eMove::UpdateFrom(eOrder& order)
    {
        auto& other = static_cast<eMove&>(order);
        path = other.path;
        flags_ = other.flags_;
        if (!actor)
            return;
        Actor::eChassis& chassis = ChassisOf(*actor);
        chassis.flags = (flags_ & MOVE_DISABLE_FORWARD) ? (chassis.flags | Actor::eChassis::DisableForward)
                                                        : (chassis.flags & ~uint32_t(Actor::eChassis::DisableForward));
        bool yielding = false;
        if (isMaster || other.segments.Empty())
        {
            BuildSegments(chassis);
            if (segments.Empty())
            {
                // Nothing to follow: one short straight piece ahead, and the actor waits its turn.
                const GenericVec2 at = PositionOf(*actor);
                segments.AddLine(0, at, at + GenericVec2(actor->placement.x.x, actor->placement.x.y));
                yielding = true;
            }
        }
        else
            segments = std::move(other.segments);
        progress.cursor.Reset(&segments);
        if (yielding)
        {
            SetState(chassis, STATE_YIELD);
            if (isMaster)
            {
                Actor::eMovePath sent;
                ToMovePath(sent);
                Actor::SendMoveRepath(*actor, sent, segments, flags_, STATE_YIELD);
            }
            return;
        }
        SetState(chassis, STATE_MOVING);
        if (isMaster)
        {
            Actor::eMovePath sent;
            ToMovePath(sent);
            Actor::SendMoveRepath(*actor, sent, segments, flags_, STATE_MOVING);
        }
    }

    void eMove::Describe(std::string& text) const
    {
        const GenericVec2 goal = path.waypoints.empty() ? GenericVec2() : path.waypoints.front().Point();
        text += eFormat("(%1%, %2%)").Arg(goal.x).Arg(goal.y).Text();
    }

    void eMove::DumpState(eSyncer& syncer) const
    {
        eMoveRotateBase::DumpState(syncer);
        syncer.SyncInt("segment", &progress.cursor.index, "eMove", 1);
        syncer.SyncFloat("t", &progress.cursor.t, "eMove", 2);
        syncer.SyncFloat("travelled", &progress.cursor.travelled, "eMove", 3);
        syncer.SyncFloat("offset.x", &progress.offset.x, "eMove", 4);
        syncer.SyncFloat("offset.y", &progress.offset.y, "eMove", 5);
        syncer.SyncInt("nextCheck", &nextCheckQuant, "eMove", 6);
        syncer.SyncInt("wait", &waitQuant, "eMove", 7);
        syncer.SyncInt("flags", &flags_, "eMove", 8);
    }

    void eMove::ToMovePath(Actor::eMovePath& out) const
    {
        // The route is held goal-first; the command carries it start-first, each point with the
        // distance that remains from it to the goal.
        out.found = path.found ? 1 : 0;
        out.followUpFlag = 0;
        out.points.clear();
        float length = 0.0f;
        for (size_t i = 1; i < path.waypoints.size(); ++i)
            length += Length(path.waypoints[i].Point() - path.waypoints[i - 1].Point());
        out.length = length;
        float walked = 0.0f;
        for (size_t i = path.waypoints.size(); i-- > 0;)
        {
            if (i + 1 < path.waypoints.size())
                walked += Length(path.waypoints[i + 1].Point() - path.waypoints[i].Point());
            out.points.push_back({std::max(length - walked, 0.0f), path.waypoints[i].x, path.waypoints[i].y});
        }
    }

    int32_t eMove::Exec(int32_t mode)
    {
        if (mode == 2)
        {
            if (!actor)
                return 1;
            if (isClient)
                ClientStep();
            BaseStop();
            Actor::eChassis& chassis = ChassisOf(*actor);
            if (flags_ & MOVE_ORDER_FLAG)
                chassis.flags &= ~uint32_t(Actor::eChassis::OrderFlag);
            if (flags_ & MOVE_DISABLE_FORWARD)
                chassis.flags &= ~uint32_t(Actor::eChassis::DisableForward);
            chassis.PerformMove(progress, Actor::eChassis::PhaseStop);
            if (chassis.HasFlag(Actor::eChassis::CollisionTrackInserted))
                chassis.RemoveCollisionTrack();
            actor->RegisterObstacles(true);
            chassis.EngageCrew(false);
            chassis.patherState = STATE_IDLE;
            // The speed shown for the active unit drops to nothing.
            Actor::SendActiveUnitEvent(*actor, eActor::cmAEC_Speed);
            return 1;
        }
        if (mode == 1)
            return Step(false);

        if (started)
            return 2;
        started = true;
        if (!HasMovingChassis(actor) || path.waypoints.size() < 2)
            return 2;
        BaseStart();
        // An actor held by another entity goes where its holder takes it, cover and all.
        if (!actor->IsLinked())
            actor->Cover().Leave("eMove::Exec");
        if (Actor::eBrain* brain = actor->Brain())
            brain->ClearLookPoint();
        const int32_t now = Core::CurrentQuant();
        nextCheckQuant = waitQuant = now;
        Actor::eChassis& chassis = ChassisOf(*actor);
        if (chassis.Kind() == Actor::eChassis::KindRailway)
            flags_ |= MOVE_DIRECT;
        chassis.patherState = STATE_MOVING;
        if (flags_ & MOVE_ORDER_FLAG)
            chassis.flags |= Actor::eChassis::OrderFlag;
        if (flags_ & MOVE_DISABLE_FORWARD)
            chassis.flags |= Actor::eChassis::DisableForward;
        chassis.EngageCrew(true);
        if (!(isClient && !segments.Empty()))
        {
            BuildSegments(chassis);
            if (segments.Empty())
                return 2;
        }
        progress.cursor.Reset(&segments);
        if (isMaster)
        {
            Actor::eMovePath sent;
            ToMovePath(sent);
            Actor::SendMoveStart(*actor, sent, segments, flags_);
        }
        return Step(true);
    }

    int32_t eMove::Step(bool first)
    {
        if (!actor)
            return 2;
        Actor::eChassis& chassis = ChassisOf(*actor);
        const int32_t now = Core::CurrentQuant();
        int32_t result = 0;
        switch (chassis.patherState)
        {
        case STATE_MOVING:
        {
            const bool human = IsHumanMover(*actor);
            bool check = false;
            if (now >= nextCheckQuant)
            {
                // Spread over 0.2 to 0.295 s by the actor's id, so that a crowd does not check at once.
                nextCheckQuant = now + Core::SecondsToQuants(0.2f + 0.1f * float(actor->actorId % 20) / 20.0f);
                chassis.InsertCollisionTrack(progress.cursor, 0);
                check = true;
            }
            if (check && !isClient)
            {
                if (!chassis.HasFlag(Actor::eChassis::CrushMode) && !actor->HasActorState(eActor::NEVER_YIELD) &&
                    Pather::CollisionResolver().MustYield(*actor) != 0)
                {
                    chassis.patherState = STATE_YIELD;
                    if (isMaster)
                        Actor::SendMoveState(*actor, STATE_YIELD, progress.offset, progress.cursor.travelled);
                    return 0;
                }
                // The request is worth building only for the probes that read it.
                const bool probe = !(flags_ & MOVE_DIRECT);
                const bool destination = human && !(flags_ & MOVE_NO_DESTINATION_CHECK);
                if (probe || destination)
                {
                    ePathRequest request = ePathRequest::FromActor(*actor);
                    if (probe)
                    {
                        ePathBlocker blocker;
                        float advanced = 0.0f;
                        const float cost = Pather::PathCursorCost(request, progress.cursor, chassis.lookAhead, advanced, &blocker);
                        if (cost >= Pather::kBlockedCost && blocker.reason != ePathBlocker::None)
                            return 2;
                    }
                    if (destination)
                    {
                        Locomotion::ePathCursor ahead = progress.cursor;
                        ahead.Advance(7.0f * Units::kUnitsPerMetre);
                        if (ahead.path && size_t(ahead.index) + 1 >= ahead.path->Size() && ahead.t >= 1.0f)
                        {
                            request.flags |= ePathRequest::HumanKindsBlock;
                            if (request.IsBlocked(ahead.Position()))
                                return 2;
                        }
                    }
                }
            }
            const GenericVec2 before = PositionOf(*actor);
            result = ChassisResult(chassis.PerformMove(progress, first ? Actor::eChassis::PhaseFirst : Actor::eChassis::PhaseNext));
            if (!isClient && human && (chassis.quantState & Actor::eChassis::StateMoving))
                Separate(before, PositionOf(*actor));
            break;
        }
        case STATE_YIELD:
            result = ChassisResult(chassis.PerformMove(progress, Actor::eChassis::PhaseHoldCollision));
            if (!isClient && !(chassis.quantState & Actor::eChassis::StateMoving))
            {
                waitQuant = now;
                SetState(chassis, STATE_WAITING);
                if (isMaster)
                    Actor::SendMoveState(*actor, STATE_WAITING, progress.offset, progress.cursor.travelled);
            }
            break;
        case STATE_WAITING:
            chassis.PerformMove(progress, Actor::eChassis::PhaseHold);
            if (!isClient && now - waitQuant > Core::SecondsToQuants(0.3f))
            {
                waitQuant = nextCheckQuant = now;
                Pather::CollisionResolver().RebaseTrack(*actor);
                if (Pather::CollisionResolver().MustYield(*actor) == 0)
                {
                    SetState(chassis, STATE_MOVING);
                    if (isMaster)
                        Actor::SendMoveState(*actor, STATE_MOVING, progress.offset, progress.cursor.travelled);
                }
            }
            break;
        default:
            break;
        }
        if (isClient)
            ClientStep();
        BaseStep();
        return result;
    }

    void eMove::SendState() { Actor::SendMoveSync(*actor, progress.offset, progress.cursor.travelled); }

    void eMove::Separate(const GenericVec2& before, const GenericVec2& after)
    {
        const float step = float(Core::QuantControl().Step());
        GenericVec2& offset = progress.offset;
        if (isClient)
        {
            // Towards the master's offset at no more than 1 m/s.
            const GenericVec2 d = targetOffset - offset;
            const float length = Length(d);
            const float most = 0.02f * step;
            offset = length <= most ? targetOffset : offset + d * (most / length);
            return;
        }
        const float r = ProfileOf(*actor).radius;
        GenericVec2 push;
        // One result list for every move: they all run on the one "quant" thread.
        static std::vector<eArea*> found;
        found.clear();
        const eBoundingCircle2 around(after, 2.0f * Units::kUnitsPerMetre);
        eSpatialQuery(&ObstacleStorage(), &around, 0, kSpatialObstacle).Collect(found);
        const eActor* last = nullptr;
        for (const eArea* area : found)
        {
            auto* other = area->ownerIsActor ? dynamic_cast<eActor*>(area->owner) : nullptr;
            if (!other || other == actor || other == last || !other->IsHuman())
                continue;
            last = other;
            const GenericVec2 there = PositionOf(*other);
            GenericVec2 away = after - there;
            float distance = Length(away);
            if (distance <= 1e-5f)
            {
                away = {1.0f, 0.0f};
                distance = 0.0f;
            }
            else
                away = away * (1.0f / distance);
            const int32_t state = other->Chassis().patherState;
            if (state == STATE_MOVING)
            {
                push = push + away * (r / std::max(distance, 0.1f));
                continue;
            }
            const eBoundingCapsule2 swept(before, after, r);
            const eBoundingCircle2 body(there, r);
            if (!AreasIntersect(swept.TypeCode(), swept, body.TypeCode(), body))
                continue;
            GenericVec2 moved = after - before;
            GenericVec2 side = Length(moved) > 1e-5f ? GenericVec2(-moved.y, moved.x) * (1.0f / Length(moved)) : away * -1.0f;
            const GenericVec2 towards = there - after;
            if (side.x * towards.x + side.y * towards.y < 0.0f)
                side = side * -1.0f;
            const GenericVec2 e = side * (0.02f * step);
            offset = offset - e;
        }
        found.clear();
        // The pull back to the path; a tiny offset has no direction to pull along.
        const float o = Length(offset);
        if (o > 1e-5f)
        {
            const GenericVec2 unit = offset * (1.0f / o);
            push = o > 0.6f * Units::kUnitsPerMetre ? push - unit : push - unit * std::sqrt(o / (0.6f * Units::kUnitsPerMetre));
        }
        const float p = Length(push);
        if (p > 4.0f)
            push = push * (4.0f / p);
        offset = offset + push * (0.02f * step);
        const float limit = 1.2f * Units::kUnitsPerMetre;
        const float n = Length(offset);
        if (n > limit)
            offset = offset * (limit / n);
    }

    void eMove::ClientStep()
    {
        if (IsHumanMover(*actor))
            Separate({}, {});
        progress.cursor.ApproachTarget(float(Core::QuantControl().Step()));
    }

    void eMove::ApplyRemotePath(const Pather::ePath& route, Locomotion::ePath&& received, int32_t moveFlags)
    {
        path = route;
        flags_ = moveFlags;
        segments = std::move(received);
        progress.cursor.Reset(&segments);
        if (!actor)
            return;
        Actor::eChassis& chassis = ChassisOf(*actor);
        chassis.flags = (flags_ & MOVE_DISABLE_FORWARD) ? (chassis.flags | Actor::eChassis::DisableForward)
                                                        : (chassis.flags & ~uint32_t(Actor::eChassis::DisableForward));
    }

    void eMove::ApplyRemoteState(uint8_t state)
    {
        if (actor && state <= STATE_WAITING)
            SetState(ChassisOf(*actor), state);
    }

    void eMove::SetMasterProgress(const GenericVec2& offset, float distance)
    {
        targetOffset = offset;
        progress.cursor.target = distance;
    }

    // --- eMoveTask ----------------------------------------------------------------------------

    eMoveTask::eMoveTask(std::unique_ptr<Pather::Task::eGeneric> target, int32_t moveFlags)
        : goal(std::move(target)), flags_(moveFlags)
    {
    }

    eMoveTask::~eMoveTask() = default;

    bool eMoveTask::IsRegistered() const { return goal && !goal->IsArea(); }

    void eMoveTask::Read(eSDLReader& reader)
    {
        const float x = ReadCoordinate(reader, "eMoveTask");
        const float y = ReadCoordinate(reader, "eMoveTask");
        if (std::fabs(x) <= 1e-5f && std::fabs(y) <= 1e-5f)
            KV_WARNING("loaded zero movetask");
        if (reader.Peek(TOKEN_NUMBER) || reader.Peek(TOKEN_INTEGER) || reader.Peek(TOKEN_FLOAT))
            flags_ = reader.ReadInteger() & 0xF;
        goal = std::make_unique<Pather::Task::ePoint>(GenericVec2(x, y));
        stage = STAGE_START;
        tries = 0;
        planOrigin = {};
    }

    void eMoveTask::Write(eSDLWriter& writer) const
    {
        const GenericVec2 p = goal ? goal->Point() : GenericVec2();
        writer.WriteFloat(p.x).WriteFloat(p.y).WriteInt32(flags_);
    }

    bool eMoveTask::CanUpdateFrom(const eOrder& order) const
    {
        return Has(STARTED) && dynamic_cast<const eMoveTask*>(&order) != nullptr;
    }

    void eMoveTask::BindOwner(eOrdered* newOwner)
    {
        actor = dynamic_cast<eActor*>(newOwner);
        if (!actor)
            owner = nullptr;
    }

    void eMoveTask::Describe(std::string& text) const
    {
        const GenericVec2 p = goal ? goal->Point() : GenericVec2();
        text += eFormat("(%1%, %2%) stage %3%").Arg(p.x).Arg(p.y).Arg(stage).Text();
    }

    void eMoveTask::DumpState(eSyncer& syncer) const
    {
        eSingleOrder::DumpState(syncer);
        syncer.SyncInt("stage", &stage, "eMoveTask", 1);
        syncer.SyncInt("tries", &tries, "eMoveTask", 2);
        syncer.SyncInt("flags", &flags_, "eMoveTask", 3);
        const GenericVec2 p = goal ? goal->Point() : GenericVec2();
        syncer.SyncFloat("goal.x", &p.x, "eMoveTask", 4);
        syncer.SyncFloat("goal.y", &p.y, "eMoveTask", 5);
    }

    void eMoveTask::UpdateFrom(eOrder& order)
    {
        auto& other = static_cast<eMoveTask&>(order);
        if (other.goal)
            goal = other.goal->Clone();
        flags_ = other.flags_;
        if (!actor || !goal)
            return;
        if (stage == STAGE_MOVE || stage == STAGE_MOVE_PARTIAL)
        {
            Pather::ePath route;
            bool partial = false;
            if (goal->PlanNow(ePathRequest::FromActor(*actor), PositionOf(*actor), route, &partial))
            {
                eMove* fresh = MakeMoveOrder(route, flags_);
                if (child && child->CanUpdateFrom(*fresh))
                {
                    child->UpdateFrom(*fresh);
                    delete fresh;
                }
                else
                    SetChild(fresh);
                planOrigin = PositionOf(*actor);
                stage = partial ? STAGE_MOVE_PARTIAL : STAGE_MOVE;
                return;
            }
        }
        pending.reset();
        StartPlanning();
    }

    int32_t eMoveTask::StartPlanning()
    {
        Actor::eChassis& chassis = ChassisOf(*actor);
        chassis.EngageCrew(true);
        flags |= STOP_NEEDED;
        stage = STAGE_START;
        DropChild();
        pending.reset();
        if (!chassis.CanDrive())
            return 2;
        ePathRequest request = ePathRequest::FromActor(*actor);
        request.flags |= ePathRequest::IgnoreDamageKinds | ePathRequest::UseNetwork;
        if (request.IsBlocked(PositionOf(*actor)))
        {
            stage = STAGE_ESCAPE;
            if (tries > kMaxEscapes)
                return 2;
            const int32_t attempt = tries++;
            if (eMove* escape = MakeEscapeMoveOrder(request, attempt))
                SetChild(escape);
            return 0;
        }
        tries = 0;
        stage = STAGE_PLAN;
        return 0;
    }

    int32_t eMoveTask::PlanStep()
    {
        if (!pending)
        {
            pending = std::make_shared<Pather::ePatherTaskResult>();
            ePathRequest request = ePathRequest::FromActor(*actor);
            request.flags |= ePathRequest::IgnoreDamageKinds | ePathRequest::UseNetwork;
            goal->Start(request, PositionOf(*actor), pending);
            // The planner thread's answer is taken on the next step.
            if (pending->queued)
                return 0;
        }
        else
            Pather::Await(*pending);
        std::shared_ptr<Pather::ePatherTaskResult> plan = std::move(pending);
        if (plan->found)
        {
            // Already there: a route of one point has nothing to walk.
            if (plan->path.waypoints.size() < 2)
                return 1;
            planOrigin = PositionOf(*actor);
            tries = 0;
            stage = plan->partial ? STAGE_MOVE_PARTIAL : STAGE_MOVE;
            SetChild(MakeMoveOrder(plan->path, flags_));
            return 0;
        }
        if (goal->IsArea() || tries++ >= kMaxShifts)
            return 2;
        const eBoundingCircle2 around(goal->Point(), actor->Radius());
        goal->SetPoint(around.RandomPoint());
        return 0;
    }

    int32_t eMoveTask::Exec(int32_t mode)
    {
        if (mode == 2)
        {
            if (actor)
                ChassisOf(*actor).EngageCrew(false);
            DropChild();
            pending.reset();
            return 1;
        }
        if (!actor || !goal)
            return 2;
        if (mode == 0)
        {
            if (!HasMovingChassis(actor) || !ChassisOf(*actor).CanMove())
                return 2;
            flags |= STOP_NEEDED;
            if (const int32_t r = StartPlanning())
                return r;
        }
        if (stage == STAGE_PLAN)
            return PlanStep();
        int32_t r = 1;
        if (child)
        {
            r = child->Process();
            if (r == 0)
                return 0;
            DropChild();
        }
        if (stage == STAGE_ESCAPE)
            return StartPlanning();
        if ((stage == STAGE_MOVE && r == 2) || stage == STAGE_MOVE_PARTIAL)
        {
            const GenericVec2 at = PositionOf(*actor);
            if (std::fabs(at.x - planOrigin.x) > 1e-5f || std::fabs(at.y - planOrigin.y) > 1e-5f)
                return StartPlanning();
        }
        return r;
    }

    // --- factories ----------------------------------------------------------------------------

    eOrder* MakeMoveTaskOrder(const GenericVec2& point, int32_t moveFlags)
    {
        if (std::fabs(point.x) < 1e-5f || std::fabs(point.y) < 1e-5f)
            KV_WARNING("Moving to zero bug!");
        return new eMoveTask(std::make_unique<Pather::Task::ePoint>(point), moveFlags);
    }

    eOrder* MakeMoveTaskAreaOrder(std::shared_ptr<const eBoundingArea> area, int32_t moveFlags)
    {
        return new eMoveTask(std::make_unique<Pather::Task::eAreaInside>(std::move(area)), moveFlags);
    }

    eMove* MakeMoveOrder(const Pather::ePath& route, int32_t moveFlags) { return new eMove(route, moveFlags); }

    eMove* MakeMoveOrderWithSegments(const Pather::ePath& route, Locomotion::ePath&& segments, int32_t moveFlags)
    {
        auto* move = new eMove(route, moveFlags);
        move->TakeSegments(std::move(segments));
        return move;
    }

    eMove* MakeEscapeMoveOrder(const ePathRequest& request, int32_t attempt)
    {
        GenericVec2 point;
        if (!request.FindFreePointNear(point, attempt, 7))
            return nullptr;
        Pather::ePath route;
        request.StraightPath(point, route);
        return new eMove(route, MOVE_DIRECT);
    }
}
