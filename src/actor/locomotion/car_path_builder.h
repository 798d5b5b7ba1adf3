#pragma once
// Drivable paths for vehicles that cannot turn on the spot (wheeled vehicles, boats). A route of
// two points becomes up to ten candidates of at most one turning arc and one straight line, which
// the chassis scores and filters; a longer route becomes a chain of Hermite spline pieces through
// its points, with a short manoeuvre (a straight move or an arc, forwards or backwards) put in front
// of a piece wherever the piece alone bends too sharply or runs into something.
//
// Everything runs on the calling thread, on the chassis's stack; passability is the cost of the
// owner's path request (its pather profile, its context), so the builder draws from the current
// randomizer through the cost integrators exactly as they do.
//
//     eCarPathBuilder builder(path, route, request, heading, turnRadius, splineRadius);
//     builder.Run(wheelbase / 2, !disableForward, !disableBackward);

#include "actor/locomotion/locomotion_path.h"

#include <functional>
#include <vector>

class ePathRequest;

namespace Locomotion
{
    // A circle the vehicle can turn on from its start, and the two points where a line through the
    // goal touches it.
    struct eTurningCircle
    {
        eTurningCircle(const GenericVec2& start, const GenericVec2& heading, float radius, bool left, const GenericVec2& goal);

        GenericVec2 centre;
        float radius = 0.0f;
        GenericVec2 origin;
        GenericVec2 normal;
        uint8_t leftSide = 0;
        uint8_t hasTangents[2] = {0, 0};
        GenericVec2 tangentB, tangentA;   // A: the circle's own sense heads straight at the goal there
    };

    // The unit normals n with n . d = -k, solved along the larger component of d (the other found
    // from it); false when d is within 1e-5 of zero on both axes or there is no solution. The
    // tangent lines of circles are found this way: k is the radius for a line through a point, the
    // difference or the sum of the radii for the outer or the crossing tangent of two circles.
    bool TangentNormals(const GenericVec2& d, float k, GenericVec2 (&n)[2]);

    // Appends the ten candidates in their fixed order: line forward, line backward, then per circle
    // (right, left) forward arc to A + line, forward arc to B + backward line, backward arc to A +
    // line, backward arc to B + backward line.
    void BuildTwoPointCandidates(const GenericVec2& start, const GenericVec2& goal, const GenericVec2& heading, float turnRadius,
                                 std::vector<ePath>& candidates);

    // The vehicle chassis's choice among candidates: drops those that drive a disabled sense or
    // that the cost answers negative for, sorts the rest by rising cost (ties keep list order) and
    // takes the first whose cost-map test passes (skipped on request). False: no path.
    struct eCandidateRules
    {
        std::function<float(const ePathStats&)> pathCost;
        bool disableForward = false;
        bool disableBackward = false;
        bool skipCostTest = false;
    };
    bool ChooseCandidate(std::vector<ePath>& candidates, const GenericVec2& heading, const ePathRequest& request,
                         const eCandidateRules& rules, ePath& out);

    class eCarPathBuilder
    {
    public:
        // The route in driving order (point 0 the start); the builder may move points sideways.
        // The request is the vehicle's own (ePathRequest::FromActor): position and profile.
        eCarPathBuilder(ePath& path, std::vector<GenericVec2>& route, const ePathRequest& request, const GenericVec2& heading,
                        float turnRadius, float splineRadius);

        // Appends tasks until every route point is reached or one cannot be; what was appended stays.
        void Run(float manoeuvreSize, bool forwardAllowed, bool backwardAllowed);

        // The manoeuvre of a type (0-5) and size from the current driving state; false when its
        // type is off for this target or the move cannot be made. A type of 6 or more is fatal.
        bool TryMove(int32_t type, float size);
        bool TryDirect();
        bool CurvatureOK(const Trajectory::Basic& segment) const;
        bool IsPassable(const Trajectory::Basic& segment) const;

        ePath* path;
        std::vector<GenericVec2>* route;
        const ePathRequest* request;
        GenericVec2 heading;
        float turnRadius;
        float splineRadius;
        float startBias = 1.0f;
        float endBias = 0.0f;
        GenericVec2 previous;
        GenericVec2 direction, position;
        int32_t targetIndex = 0, nextIndex = 0;
        GenericVec2 rightCentre, leftCentre;
        uint8_t available[6] = {1, 1, 1, 1, 1, 1};
        uint8_t reversing = 0;

    private:
        bool Try(float manoeuvreSize);
        void SetDrivingState();
        std::unique_ptr<Trajectory::Basic> Manoeuvre(int32_t type, float size) const;

        bool forwardAllowed = true;
        bool backwardAllowed = true;
    };
}
