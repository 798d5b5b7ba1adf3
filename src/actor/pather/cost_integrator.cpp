#include "actor/pather/cost_integrator.h"

#include "actor/locomotion/locomotion_path.h"
#include "actor/locomotion/trajectory.h"
#include "text/randomizer.h"

#include <cmath>

namespace Pather
{
    namespace
    {
        float Draw() { return XRnd::CurrentRandomizer().Unit(); }
    }

    eAreaCostIntegrator::eAreaCostIntegrator(const ePathRequest& r, const GenericVec2& start, ePathBlocker* b)
        : eCostIntegrator(r, start), blocker(b)
    {
        capsule.radius = request.Profile().radius;
    }

    float eAreaCostIntegrator::Step(const GenericVec2& p)
    {
        const GenericVec2 from = last;
        const float d = Distance(p, from);
        last = p;
        const float c = request.CellCostFactor(p) * d;
        if (c >= kBlockedCost)
        {
            if (blocker)
                *blocker = {ePathBlocker::Terrain, nullptr};
            return c;
        }
        capsule.SetSegment(from, p);
        areas.clear();
        if (request.context)
            eSpatialQuery(&request.context->SpatialStorage(), &capsule, 0, kSpatialObstacle).Collect(areas);
        return c + (areas.empty() ? 0.0f : request.ObstacleCost(areas, blocker));
    }

    float WalkCost(const ePathRequest& request, const GenericVec2& from, const GenericVec2& to, GenericVec2& reached)
    {
        reached = from;
        const float length = Distance(to, from);
        // A walk of a non-finite or absurd length takes no steps: its count would not fit.
        if (!(length < 16.0f * 1e7f))
            return 0.0f;
        const int n = 1 + int(std::floor(length / 16.0f));
        eAreaCostIntegrator integrator(request, from);
        float total = 0.0f;
        for (int i = 1; i <= n; ++i)
        {
            const GenericVec2 p = from + (to - from) * (float(i) / float(n));
            const float c = integrator.Step(p);
            if (total + c >= kBlockedCost)
                break;
            total += c;
            reached = p;
        }
        return total;
    }

    float CurveCost(const ePathRequest& request, const Trajectory::Basic& segment, float t0, float t1, ePathBlocker* blocker)
    {
        eAreaCostIntegrator integrator(request, segment.Position(t0), blocker);
        float total = 0.0f;
        if (!(t0 < t1))
            return total;
        const float length = segment.length > 1e-5f ? segment.length : 1e-5f;
        float t = t0;
        while (total < kBlockedCost)
        {
            t += (Draw() + 0.5f) * 16.0f / length;
            t = Clamp(t, 0.0f, 1.0f);
            total += integrator.Step(segment.Position(t));
            if (total >= kBlockedCost || t >= t1)
                break;
        }
        return total;
    }

    float CurvesCost(const ePathRequest& request, const Locomotion::ePath& path, int32_t& passable)
    {
        float sum = 0.0f;
        for (size_t i = 0; i < path.Size(); ++i)
        {
            if (path[i].segment)
                sum += CurveCost(request, *path[i].segment, 0.0f, 1.0f);
            if (sum >= kBlockedCost)
            {
                passable = int32_t(i);
                return kBlockedCost;
            }
        }
        passable = int32_t(path.Size());
        return sum;
    }

    float PathCursorCost(const ePathRequest& request, const Locomotion::ePathCursor& original, float distance,
                         float& advanced, ePathBlocker* blocker)
    {
        Locomotion::ePathCursor cursor = original;
        advanced = 0.0f;
        if (!cursor.path || cursor.index < 0 || size_t(cursor.index) >= cursor.path->Size())
            return 0.0f;
        eAreaCostIntegrator integrator(request, cursor.Position(), blocker);
        float total = 0.0f;
        float remaining = distance;
        auto atEnd = [&] { return size_t(cursor.index) + 1 >= cursor.path->Size() && cursor.t >= 1.0f; };
        // Each pass either moves the cursor or reaches a boundary; a pass that does neither ends it.
        while (!atEnd() && total < kBlockedCost && remaining > 1e-5f)
        {
            float step = (Draw() + 0.5f) * 10.0f;
            if (step > remaining)
                step = remaining;
            float left = step;
            const int32_t index = cursor.index;
            const float t = cursor.t;
            const float travelled = cursor.travelled;
            cursor.Step(left);
            // At the path's end the cursor swallows the rest of the step; only the way it went counts.
            const float moved = atEnd() ? cursor.travelled - travelled : step - left;
            remaining -= moved;
            total += integrator.Step(cursor.Position());
            if (moved <= 0.0f && cursor.index == index && cursor.t == t)
                break;
        }
        advanced = distance - remaining;
        return total;
    }

    bool AnyObstacleOverlaps(const eBoundingObject& shape, uint32_t)
    {
        std::vector<eArea*> areas;
        eSpatialQuery(&DefaultPatherContext()->SpatialStorage(), &shape, 0, kSpatialObstacle).Collect(areas);
        return !areas.empty();
    }

    void FindAreaBoundary(GenericVec2& out, const GenericVec2& from, const GenericVec2& to, const eBoundingArea& area,
                          float tolerance, bool outsideSide)
    {
        float lo = 0.0f, hi = 1.0f;
        if (!(std::fabs(from.x - to.x) <= 1e-5f && std::fabs(from.y - to.y) <= 1e-5f))
        {
            const float limit = tolerance / Distance(to, from);
            // Halving ends within 64 steps even for a tolerance of 0.
            for (int guard = 0; hi - lo >= limit && guard < 64; ++guard)
            {
                const float mid = (lo + hi) * 0.5f;
                if (area.ContainsPoint2(from + (to - from) * mid))
                    hi = mid;
                else
                    lo = mid;
            }
        }
        out = from + (to - from) * (outsideSide ? lo : hi);
    }
}
