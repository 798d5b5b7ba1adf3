#pragma once
// Rounded corners: how chassis that may follow a route loosely (on foot, tracked, helicopters) turn
// the planner's polyline into a smooth locomotion path. Every route point gets a turning circle of
// a radius from a range, tried from the largest of six steps down; circles are joined by their
// common tangents, circles that do not fit are shrunk step by step until every arc turns the short
// way round its corner, and circles whose arc or following line is blocked are dropped. Arcs are
// split where the corner's bisector meets them, so each half counts towards its own route leg.
//
// Runs on the calling thread; the blocked test walks the cost integrators, which draw from the
// current randomizer.
//
//     Locomotion::eCornerPath corners(route, minRadius, maxRadius);
//     corners.PlaceCircles();
//     corners.Relax();
//     corners.DropBlockedCorners(request);
//     Locomotion::BuildFromCorners(path, corners);

#include <cstdint>
#include <vector>

#include "geometry/vector.h"

class ePathRequest;

namespace Locomotion
{
    class ePath;

    struct eCorner
    {
        GenericVec2 centre;
        float radius = 0.0f;
        GenericVec2 corner;
        // Unit, towards the inside of the turn.
        GenericVec2 normal;
        uint8_t leftSide = 0;
        uint8_t hasIn = 0;
        uint8_t hasOut = 0;
        GenericVec2 tangentIn;
        GenericVec2 tangentOut;
        // The radius is step * radiusStep + minRadius for steps 5 down to 0; -1: no circle.
        int32_t step = -1;
        float radiusStep = 0.0f;
        float minRadius = 0.0f;

        void SetStep(int32_t n);
    };

    class eCornerPath
    {
    public:
        static constexpr int32_t kSteps = 5;

        // The route in driving order, at least two points; it must outlive the builder.
        eCornerPath(const std::vector<GenericVec2>& route, float minRadius, float maxRadius);

        void SetStartHeading(const GenericVec2& heading);
        void SetEndHeading(const GenericVec2& heading);
        void PlaceCircles();
        void FitTangents();
        void Relax();
        void DropBlockedCorners(const ePathRequest& request);

        const std::vector<GenericVec2>* route;
        std::vector<eCorner> corners;
        float minRadius;
        float maxRadius;
        float radiusStep;
        bool hasStartHeading = false;
        bool hasEndHeading = false;
        GenericVec2 startHeading{1.0f, 0.0f};
        GenericVec2 endHeading{1.0f, 0.0f};

    private:
        // The largest step from `first` down whose circle keeps the neighbours outside it and
        // fits the legs.
        void FitStep(eCorner& corner, int32_t first, const GenericVec2* before, const GenericVec2* after);
        bool FitsItsArc(const eCorner& corner) const;
    };

    void BuildFromCorners(ePath& path, const eCornerPath& corners);
}
