#pragma once
// Cost integrators: what it costs to follow a route a mover already has (a straight line, a
// trajectory segment, a chain of segments, a stretch of a locomotion path), step by step, with the
// terrain and obstacle rules of the path requests, and how far it gets before the route is blocked.
// Curve and cursor walks take their step lengths from the calling thread's current randomizer (one
// draw per step), so on the simulation thread every machine walks the same steps.

#include "actor/pather/path_request.h"
#include "entity/interaction/spatial_storage.h"

#include <vector>

namespace Trajectory
{
    class Basic;
}
namespace Locomotion
{
    class ePath;
    class ePathCursor;
}

namespace Pather
{
    class eCostIntegrator
    {
    public:
        eCostIntegrator(const ePathRequest& request, const GenericVec2& start) : request(request), last(start) {}
        virtual ~eCostIntegrator() = default;

        ePathRequest request;
        GenericVec2 last;
    };

    class eAreaCostIntegrator : public eCostIntegrator
    {
    public:
        eAreaCostIntegrator(const ePathRequest& request, const GenericVec2& start, ePathBlocker* blocker = nullptr);
        // The cost of the step from the last point to p (terrain blocked: unclamped, at least 100000).
        float Step(const GenericVec2& p);

    private:
        std::vector<eArea*> areas;
        ePathBlocker* blocker;
        eBoundingCapsule2 capsule;
    };

    float WalkCost(const ePathRequest& request, const GenericVec2& from, const GenericVec2& to, GenericVec2& reached);
    float CurveCost(const ePathRequest& request, const Trajectory::Basic& segment, float t0, float t1,
                    ePathBlocker* blocker = nullptr);
    float CurvesCost(const ePathRequest& request, const Locomotion::ePath& path, int32_t& passable);
    float PathCursorCost(const ePathRequest& request, const Locomotion::ePathCursor& cursor, float distance,
                         float& advanced, ePathBlocker* blocker = nullptr);
    bool AnyObstacleOverlaps(const eBoundingObject& shape, uint32_t mask);
    void FindAreaBoundary(GenericVec2& out, const GenericVec2& from, const GenericVec2& to, const eBoundingArea& area,
                          float tolerance, bool outsideSide);
}
