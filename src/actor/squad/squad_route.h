#pragma once
// The route a squad follows: a cursor over the mission's waypoints. The mission logic owns
// waypoints and their scripts; it installs the route maker, and a squad asks it for a route by
// the name of the start waypoint. Without a maker a squad follows no route, and the route of a
// saved squad is kept as read and written back unchanged.

#include <functional>
#include <memory>

#include "geometry/vector.h"
#include "text/tag.h"

class eSDLReader;
class eSDLWriter;

namespace Actor
{
    class eSquad;
}

namespace Actor::Squad
{
    struct eWaypoint
    {
        GenericVec3 position{};
        float radius = 0.0f;
        bool hasNext = false;
    };

    class eRoute
    {
    public:
        virtual ~eRoute() = default;
        virtual bool HasWaypoint() const = 0;
        virtual eWaypoint Current() const = 0;
        // The point to go to: the waypoint's position, or a point within it for a scattering one.
        virtual GenericVec2 CurrentPoint() = 0;
        virtual void Advance() = 0;
        virtual bool Stopped() const { return false; }
        // Starts the current waypoint's script for the squad.
        virtual void StartScript(eSquad& squad) {}
        // The body of the "Waypoint" block (after its keyword, up to its end, not read).
        virtual void Write(eSDLWriter& writer) const = 0;
        virtual void Read(eSDLReader& reader) = 0;
    };

    using eRouteMaker = std::function<std::unique_ptr<eRoute>(const eTag& startWaypoint)>;
    void SetRouteMaker(eRouteMaker maker);
    // A route from the installed maker; a route kept as read when the name is empty and no maker
    // is installed (for reading a save); null for an empty name otherwise.
    std::unique_ptr<eRoute> MakeRoute(const eTag& startWaypoint);
}
