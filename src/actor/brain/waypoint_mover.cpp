#include "actor/brain/waypoint_mover.h"

#include <cmath>

#include "actor/actor.h"
#include "actor/locomotion/chassis.h"
#include "actor/order/basic_orders.h"
#include "actor/order/move_orders.h"
#include "actor/pather/path_request.h"
#include "actor/pather/path_task.h"
#include "base/sim_math.h"
#include "core/report.h"
#include "text/format.h"
#include "text/randomizer.h"

namespace Actor
{
    namespace
    {
        eWaypointSource* source = nullptr;
        constexpr float kPi = 3.14159265358979f;

        GenericVec2 PositionOf(const eActor& actor) { return {actor.placement.o.x, actor.placement.o.y}; }
    }

    void SetWaypointSource(eWaypointSource* value) { source = value; }
    eWaypointSource* WaypointSource() { return source; }

    // --- the route ----------------------------------------------------------------------------

    const eWaypointRecord* eWaypointRoute::Current() const
    {
        return source && !current.IsEmpty() ? source->Find(current) : nullptr;
    }

    eTag eWaypointRoute::Following(const eTag& from) const
    {
        const eWaypointRecord* record = source && !from.IsEmpty() ? source->Find(from) : nullptr;
        if (!record)
            return eTag();
        if (direction == 0)
            return record->next;
        if (direction == 1)
            return record->previous;
        return eTag();
    }

    void eWaypointRoute::Restart(const eTag& name, eActor* who)
    {
        start = current = name;
        previous = next = eTag();
        paused = false;
        actor = who;
        next = Following(current);
    }

    void eWaypointRoute::Advance()
    {
        if (direction == 0)
        {
            previous = current;
            current = next;
            next = Following(current);
        }
        else if (direction == 1)
        {
            next = current;
            current = previous;
            previous = Following(current);
        }
    }

    // --- the mover ----------------------------------------------------------------------------

    void eWaypointMover::Start(const eTag& waypoint, eActor* actor, bool reached)
    {
        route.Restart(waypoint, actor);
        startReached = reached;
        started = false;
        attempts = 0;
    }

    void eWaypointMover::Stop()
    {
        started = startReached = false;
        attempts = 0;
        lastPosition = {};
        route.Restart(eTag(), nullptr);
    }

    void eWaypointMover::SetMode(int32_t mode)
    {
        if (mode == route.direction)
            return;
        route.direction = mode;
        // The names on the far side were resolved for the old direction.
        if (mode == 0)
            route.next = route.Following(route.current);
        else if (mode == 1)
            route.previous = route.Following(route.current);
        route.Advance();
        started = startReached = false;
    }

    Order::eOrder* eWaypointMover::OrderAhead(eActor& actor, const eWaypointRecord& waypoint)
    {
        GenericVec2 first{waypoint.position.x, waypoint.position.y};
        if (waypoint.randomGoal)
        {
            XRnd::eRandomizer& random = XRnd::CurrentRandomizer();
            const float u = random.Unit();
            const float v = random.Unit();
            const float angle = (2.0f * v - 1.0f) * kPi / 2.0f;
            first = first + GenericVec2(SimMath::Cos(angle), SimMath::Sin(angle)) * (u * waypoint.radius);
        }
        GenericVec2 ahead[2];
        int32_t count = 0;
        if (route.direction == 0 || route.direction == 1)
        {
            eTag name = route.Following(waypoint.name);
            for (; count < 2 && !name.IsEmpty(); ++count)
            {
                const eWaypointRecord* further = source ? source->Find(name) : nullptr;
                if (!further)
                    break;
                ahead[count] = {further->position.x, further->position.y};
                name = route.Following(name);
            }
        }
        if (count == 0)
            return Order::MakeMoveTaskOrder(first, 0);
        return Order::MakeMoveSmoothOrder(first, ahead[0], count > 1 ? ahead[1] : ahead[0]);
    }

    Order::eOrder* eWaypointMover::NextOrder(eActor& actor)
    {
        if (!actor.Chassis().IsOperable())
            return nullptr;
        // Each pass either hands out an order or arrives and moves the route on; a route of names
        // that lead back to themselves ends after as many arrivals as it could hold.
        for (int32_t guard = 0; guard < 4096; ++guard)
        {
            const eWaypointRecord* waypoint = route.Current();
            if (!waypoint)
                return nullptr;
            bool arrived = false;
            if (!started)
            {
                if (route.paused)
                    return nullptr;
                started = true;
                lastPosition = PositionOf(actor);
                if (!startReached)
                    return OrderAhead(actor, *waypoint);
                arrived = true;
            }
            if (!arrived)
            {
                const GenericVec2 at = PositionOf(actor);
                if (Distance(at, GenericVec2(waypoint->position.x, waypoint->position.y)) <= waypoint->radius)
                    arrived = true;
                else
                {
                    if (std::fabs(at.x - lastPosition.x) > 1e-5f || std::fabs(at.y - lastPosition.y) > 1e-5f)
                    {
                        Pather::ePath path;
                        const Pather::Task::ePoint goal({waypoint->position.x, waypoint->position.y});
                        if (goal.PlanNow(ePathRequest::FromActor(actor), at, path) && path.waypoints.size() >= 2)
                        {
                            lastPosition = at;
                            return Order::MakeMoveOrder(path, 0);
                        }
                    }
                    if (++attempts < kMaxAttempts)
                    {
                        // Moved by a hair, so that the next call plans again.
                        lastPosition.x += 1.0f;
                        const float r = XRnd::CurrentRandomizer().Unit();
                        return Order::MakeWaitOrder(std::pow(1.5f, float(attempts)) * (0.5f + r));
                    }
                    KV_WARNING(eFormat("Actor %s cannot move to waypoint %s").Arg(DescribeEntity(&actor)).Arg(waypoint->name.ToString()).Text());
                    arrived = true;
                }
            }
            if (source)
                source->RunScript(*waypoint, actor);
            attempts = 0;
            started = startReached = false;
            route.Advance();
        }
        return nullptr;
    }
}
