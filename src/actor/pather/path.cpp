#include "actor/pather/path.h"

namespace Pather
{
    void ePath::Reset()
    {
        waypoints.clear();
        cost = 0.0f;
        found = false;
        marked = false;
        request = ePathRequest();
    }

    float ePath::Length() const
    {
        if (!found)
            return 0.0f;
        float total = 0.0f;
        for (size_t i = 1; i < waypoints.size(); ++i)
            total += Distance(waypoints[i - 1].Point(), waypoints[i].Point());
        return total;
    }

    bool ePath::PointAtDistance(float d, GenericVec2& point) const
    {
        if (!found || !(d < Length()))
            return false;
        float walked = 0.0f;
        for (size_t i = waypoints.size() - 1; i > 0; --i)
        {
            const GenericVec2 a = waypoints[i].Point();
            const GenericVec2 b = waypoints[i - 1].Point();
            const float length = Distance(a, b);
            if (length > 0.0f && walked + length > d)
            {
                point = a + (b - a) * ((d - walked) / length);
                return true;
            }
            walked += length;
        }
        return false;
    }

    void ePath::Append(const ePath& next)
    {
        if (!found || !next.found || waypoints.size() < 2 || next.waypoints.size() < 2)
            return;
        const float base = waypoints.front().cost;
        std::vector<eWaypoint> joined;
        joined.reserve(waypoints.size() + next.waypoints.size() - 1);
        for (size_t i = 0; i + 1 < next.waypoints.size(); ++i)
        {
            eWaypoint w = next.waypoints[i];
            w.cost += base;
            joined.push_back(w);
        }
        joined.insert(joined.end(), waypoints.begin(), waypoints.end());
        waypoints = std::move(joined);
        cost = waypoints.front().cost;
    }

    void ePath::RemoveRepeats()
    {
        if (!found || waypoints.size() < 2)
            return;
        std::vector<eWaypoint> kept;
        kept.push_back(waypoints.front());
        for (size_t i = 1; i < waypoints.size(); ++i)
            if (waypoints[i].x != waypoints[i - 1].x || waypoints[i].y != waypoints[i - 1].y)
                kept.push_back(waypoints[i]);
        if (kept.size() >= 2)
            waypoints = std::move(kept);
    }

    bool ePath::CanShortcut(const eWaypoint& a, const eWaypoint& b) const
    {
        const float joined = ePathSegment(request, a.Point(), b.Point()).Cost();
        return joined < request.Profile().LinearPathThreshold() * (b.cost - a.cost);
    }

    void ePath::Smooth()
    {
        if (!found || waypoints.size() < 3)
            return;
        for (size_t i = 0; i + 2 < waypoints.size(); ++i)
            if (CanShortcut(waypoints[i + 2], waypoints[i]))
            {
                waypoints[i + 1].x = (waypoints[i].x + waypoints[i + 2].x) * 0.5f;
                waypoints[i + 1].y = (waypoints[i].y + waypoints[i + 2].y) * 0.5f;
            }
    }

    void ePath::Simplify()
    {
        if (!found || waypoints.size() < 2)
            return;
        const size_t n = waypoints.size();
        std::vector<eWaypoint> kept;
        kept.push_back(waypoints[n - 1]);
        size_t anchor = n - 1;
        for (size_t p = n - 2; p >= 1; --p)
        {
            if (CanShortcut(waypoints[anchor], waypoints[p - 1]))
                continue;
            kept.push_back(waypoints[p]);
            anchor = p;
        }
        if (n >= 2)
            kept.push_back(waypoints[0]);
        waypoints.assign(kept.rbegin(), kept.rend());
    }
}
