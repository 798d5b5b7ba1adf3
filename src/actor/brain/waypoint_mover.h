#pragma once
// Routes of waypoints that mission logic sends actors along. The mission owns the waypoints and
// their scripts and installs a source that finds them by name; a brain's WaypointMover keeps where
// its actor is on the route, hands out the next movement order when a brain state asks for it in
// its idle step, runs each waypoint's script on arrival and gives up on a waypoint the actor
// cannot reach after six tries (waiting 1.5^n x (0.5 + r) s between them, r a synchronised draw).
//
// Runs on the "quant" thread within the brain's situation update. The mover's place on its route is
// part of the brain's saved state (inside its "Walker" block) and of its out-of-sync dump.

#include <cstdint>

#include "geometry/vector.h"
#include "text/tag.h"

class eActor;
class eSDLReader;
class eSDLWriter;
class eSyncer;

namespace Order
{
    class eOrder;
}

namespace Actor
{
    // What the mission gives of one waypoint.
    struct eWaypointRecord
    {
        eTag name;
        GenericVec3 position{};
        // Arrival radius in world units.
        float radius = 0.0f;
        // The goal is a random point within the radius.
        bool randomGoal = false;
        eTag next;
        eTag previous;
    };

    class eWaypointSource
    {
    public:
        virtual ~eWaypointSource() = default;
        // Null for a name the mission does not know.
        virtual const eWaypointRecord* Find(const eTag& name) const = 0;
        // Starts the waypoint's script for the actor.
        virtual void RunScript(const eWaypointRecord& waypoint, eActor& actor) {}
    };
    // Installed by mission logic; none: no waypoint is ever found.
    void SetWaypointSource(eWaypointSource* source);
    eWaypointSource* WaypointSource();

    // The position on a route: its direction (0 forward, 1 backward, other: stay), the names around
    // the current waypoint, and whether it is paused.
    struct eWaypointRoute
    {
        void Restart(const eTag& start, eActor* actor);
        // One waypoint on in the direction (the current one is looked up again when staying).
        void Advance();
        const eWaypointRecord* Current() const;
        // The next name from a waypoint in the route's direction.
        eTag Following(const eTag& from) const;

        int32_t direction = 0;
        eActor* actor = nullptr;
        bool paused = false;
        eTag start;
        eTag previous;
        eTag current;
        eTag next;
    };

    class eWaypointMover
    {
    public:
        // Tries at one waypoint before the actor gives it up.
        static constexpr int32_t kMaxAttempts = 6;
        // Longest waypoint name a save may give.
        static constexpr size_t kMaxNameLength = 256;

        void Start(const eTag& waypoint, eActor* actor, bool startReached);
        void Stop();
        // The next movement order for the actor, or null.
        Order::eOrder* NextOrder(eActor& actor);
        // A new direction advances the route one waypoint in it; the same direction does nothing.
        void SetMode(int32_t mode);
        void Pause(bool on) { route.paused = on; }
        bool HasWaypoint() const { return route.Current() != nullptr; }
        bool Paused() const { return route.paused; }
        const eWaypointRoute& Route() const { return route; }
        int32_t Attempts() const { return attempts; }
        bool Started() const { return started; }
        bool StartReached() const { return startReached; }
        const GenericVec2& LastPosition() const { return lastPosition; }

        // Nothing to save: no route and no try under way.
        bool IsIdle() const;
        // The content of the brain's "Walker" block. Reading is for saves and mods: a bad block is a
        // data error of the reader, and what was read before it is dropped.
        void Read(eSDLReader& reader);
        void Write(eSDLWriter& writer) const;
        // The actor the route belongs to, once the brain knows it after loading.
        void BindActor(eActor* actor) { route.actor = actor; }
        void DumpState(eSyncer& syncer) const;

    private:
        Order::eOrder* OrderAhead(eActor& actor, const eWaypointRecord& waypoint);

        eWaypointRoute route;
        int32_t attempts = 0;
        GenericVec2 lastPosition;
        bool started = false;
        bool startReached = false;
    };
}
