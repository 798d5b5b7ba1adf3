#pragma once
// The path every planner writes and every mover reads: waypoints {x, y, cost from the start}, the
// destination first and the start last, the total cost, the request it was planned for and whether
// a route was found. Operations that change the waypoints keep their costs unless they say so.

#include "actor/pather/path_request.h"

#include <vector>

namespace Pather
{
    struct eWaypoint
    {
        float x = 0.0f;
        float y = 0.0f;
        float cost = 0.0f;

        GenericVec2 Point() const { return {x, y}; }
    };

    class ePath
    {
    public:
        void Reset();
        void PushBack(float x, float y, float cost) { waypoints.push_back({x, y, cost}); }
        void Assign(const std::vector<eWaypoint>& list) { waypoints = list; }
        float Length() const;
        bool PointAtDistance(float distance, GenericVec2& point) const;
        void Append(const ePath& next);
        void RemoveRepeats();
        // a lies nearer the start than b.
        bool CanShortcut(const eWaypoint& a, const eWaypoint& b) const;
        void Smooth();
        void Simplify();

        std::vector<eWaypoint> waypoints;
        float cost = 0.0f;
        ePathRequest request;
        bool found = false;
        // Copied and stored with the path, cleared by Reset; the planner never sets it.
        bool marked = false;
    };
}
