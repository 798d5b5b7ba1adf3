#include "actor/brain/waypoint_mover.h"

#include <cmath>

#include "actor/actor.h"
#include "actor/locomotion/chassis.h"
#include "actor/order/basic_orders.h"
#include "actor/order/move_orders.h"
#include "actor/pather/path_request.h"
#include "actor/pather/path_task.h"
#include "base/sim_math.h"
#include "base/syncer.h"
#include "core/report.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "text/format.h"
#include "text/randomizer.h"

namespace Actor
{
    namespace
    {
        eWaypointSource* source = nullptr;
        constexpr float kPi = 3.14159265358979f;

        GenericVec2 PositionOf(const eActor& actor) { return {actor.placement.o.x, actor.placement.o.y}; }

        // The blocks inside a brain's "Walker" block.
        enum : int32_t { WALKER_ROUTE = 1, WALKER_DIRECTION, WALKER_PAUSED, WALKER_ATTEMPTS, WALKER_LAST_POSITION, WALKER_STARTED, WALKER_START_REACHED };
        eSDLKeyword* walkerKeywords = nullptr;
        eSDLKeyword kWalkerRoute(walkerKeywords, "Route", WALKER_ROUTE);
        eSDLKeyword kWalkerDirection(walkerKeywords, "Direction", WALKER_DIRECTION);
        eSDLKeyword kWalkerPaused(walkerKeywords, "Paused", WALKER_PAUSED);
        eSDLKeyword kWalkerAttempts(walkerKeywords, "Attempts", WALKER_ATTEMPTS);
        eSDLKeyword kWalkerLastPosition(walkerKeywords, "LastPosition", WALKER_LAST_POSITION);
        eSDLKeyword kWalkerStarted(walkerKeywords, "Started", WALKER_STARTED);
        eSDLKeyword kWalkerStartReached(walkerKeywords, "StartReached", WALKER_START_REACHED);

        // Any direction but forward and backward means staying; one value stands for all of them,
        // so that a save of any of them reads back the same.
        constexpr int32_t kWalkerStay = 2;

        eTag ReadWaypointName(eSDLReader& reader)
        {
            const std::string name = reader.ReadString();
            if (name.size() > eWaypointMover::kMaxNameLength)
                reader.ReportError("eWaypointMover", 0, "waypoint name too long");
            return name.empty() ? eTag() : eTag(name);
        }

        float ReadWaypointCoordinate(eSDLReader& reader)
        {
            const float value = reader.ReadNumber();
            if (!std::isfinite(value))
                reader.ReportError("eWaypointMover", 0, "waypoint position is not a number");
            return value;
        }

        void SyncWaypointName(eSyncer& syncer, const char* what, const eTag& name)
        {
            syncer.SyncText(what, name.IsEmpty() ? std::string() : name.ToString(), "eWaypointMover", 1);
        }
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

namespace Actor
{
    // --- saved state and dump ----------------------------------------------------------------

    bool eWaypointMover::IsIdle() const
    {
        return route.start.IsEmpty() && route.previous.IsEmpty() && route.current.IsEmpty() && route.next.IsEmpty() &&
               route.direction == 0 && !route.paused && attempts == 0 && !started && !startReached;
    }

    void eWaypointMover::Read(eSDLReader& reader)
    {
        // Read into a fresh mover, so that a block refused half-way leaves this one as it was.
        eWaypointMover loaded;
        loaded.route.actor = route.actor;
        reader.PushKeywords(walkerKeywords);
        try
        {
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                switch (reader.ReadKeywordBlock())
                {
                case WALKER_ROUTE:
                    loaded.route.start = ReadWaypointName(reader);
                    loaded.route.previous = ReadWaypointName(reader);
                    loaded.route.current = ReadWaypointName(reader);
                    loaded.route.next = ReadWaypointName(reader);
                    break;
                case WALKER_DIRECTION:
                {
                    const int32_t direction = reader.ReadInteger();
                    loaded.route.direction = direction == 0 || direction == 1 ? direction : kWalkerStay;
                    break;
                }
                case WALKER_PAUSED: loaded.route.paused = true; break;
                case WALKER_ATTEMPTS:
                {
                    const int32_t count = reader.ReadInteger();
                    // Past the last try the waypoint is given up at the next call, as it would have been.
                    loaded.attempts = count < 0 ? 0 : (count >= kMaxAttempts ? kMaxAttempts - 1 : count);
                    break;
                }
                case WALKER_LAST_POSITION:
                    loaded.lastPosition.x = ReadWaypointCoordinate(reader);
                    loaded.lastPosition.y = ReadWaypointCoordinate(reader);
                    break;
                case WALKER_STARTED: loaded.started = true; break;
                case WALKER_START_REACHED: loaded.startReached = true; break;
                default: reader.ReportError("eWaypointMover", 0, "unexpected token"); break;
                }
                reader.ReadBlockEnd();
            }
        }
        catch (...)
        {
            reader.PopKeywords();
            throw;
        }
        reader.PopKeywords();
        *this = loaded;
    }

    void eWaypointMover::Write(eSDLWriter& writer) const
    {
        writer.PushKeywords(walkerKeywords);
        if (!route.start.IsEmpty() || !route.previous.IsEmpty() || !route.current.IsEmpty() || !route.next.IsEmpty())
        {
            auto text = [](const eTag& name) { return name.IsEmpty() ? std::string() : name.ToString(); };
            writer.WriteKeywordBlock(WALKER_ROUTE)
                .WriteString(text(route.start))
                .WriteString(text(route.previous))
                .WriteString(text(route.current))
                .WriteString(text(route.next))
                .EndBlock()
                .NewLine();
        }
        if (route.direction != 0)
            writer.WriteKeywordBlock(WALKER_DIRECTION).WriteInt32(route.direction == 1 ? 1 : kWalkerStay).EndBlock().NewLine();
        if (route.paused)
            writer.WriteKeywordBlock(WALKER_PAUSED).EndBlock().NewLine();
        if (attempts != 0)
            writer.WriteKeywordBlock(WALKER_ATTEMPTS).WriteInt32(attempts).EndBlock().NewLine();
        // The text has no negative zero: "-0" reads back as 0, so it is written as 0 in the first place.
        if (lastPosition.x != 0.0f || lastPosition.y != 0.0f)
            writer.WriteKeywordBlock(WALKER_LAST_POSITION)
                .WriteFloat(lastPosition.x + 0.0f)
                .WriteFloat(lastPosition.y + 0.0f)
                .EndBlock()
                .NewLine();
        if (started)
            writer.WriteKeywordBlock(WALKER_STARTED).EndBlock().NewLine();
        if (startReached)
            writer.WriteKeywordBlock(WALKER_START_REACHED).EndBlock().NewLine();
        writer.PopKeywords();
    }

    void eWaypointMover::DumpState(eSyncer& syncer) const
    {
        const char* source = "eWaypointMover";
        syncer.SyncInt("route.direction", &route.direction, source, 1);
        syncer.SyncBool("route.paused", &route.paused, source, 2);
        SyncWaypointName(syncer, "route.start", route.start);
        SyncWaypointName(syncer, "route.previous", route.previous);
        SyncWaypointName(syncer, "route.current", route.current);
        SyncWaypointName(syncer, "route.next", route.next);
        syncer.SyncInt("attempts", &attempts, source, 3);
        syncer.SyncFloat("lastPosition.x", &lastPosition.x, source, 4);
        syncer.SyncFloat("lastPosition.y", &lastPosition.y, source, 5);
        syncer.SyncBool("started", &started, source, 6);
        syncer.SyncBool("startReached", &startReached, source, 7);
    }
}
