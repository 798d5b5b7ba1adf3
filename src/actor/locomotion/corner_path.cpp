#include "actor/locomotion/corner_path.h"

#include "actor/locomotion/car_path_builder.h"
#include "actor/locomotion/locomotion_path.h"
#include "actor/locomotion/trajectory.h"
#include "actor/pather/cost_integrator.h"
#include "actor/pather/pather_profiles.h"

#include <cmath>
#include <numbers>

namespace Locomotion
{
    namespace
    {
        constexpr float kPi = std::numbers::pi_v<float>;

        GenericVec2 UnitOr(const GenericVec2& v)
        {
            const float length = Length(v);
            return length < std::sqrt(1e-5f) ? GenericVec2{1.0f, 0.0f} : v * (1.0f / length);
        }

        GenericVec2 ToLeft(const GenericVec2& h) { return {-h.y, h.x}; }
        GenericVec2 ToRight(const GenericVec2& h) { return {h.y, -h.x}; }

        float WrapAngle(float a)
        {
            while (a > kPi)
                a -= 2.0f * kPi;
            while (a < -kPi)
                a += 2.0f * kPi;
            return a;
        }
    }

    void eCorner::SetStep(int32_t n)
    {
        step = n;
        radius = n >= 0 ? float(n) * radiusStep + minRadius : 0.0f;
        centre = corner + normal * radius;
    }

    eCornerPath::eCornerPath(const std::vector<GenericVec2>& points, float minimum, float maximum)
        : route(&points), minRadius(minimum), maxRadius(maximum), radiusStep((maximum - minimum) / float(kSteps))
    {
    }

    void eCornerPath::SetStartHeading(const GenericVec2& heading)
    {
        startHeading = heading;
        hasStartHeading = true;
    }

    void eCornerPath::SetEndHeading(const GenericVec2& heading)
    {
        endHeading = heading;
        hasEndHeading = true;
    }

    void eCornerPath::FitStep(eCorner& corner, int32_t first, const GenericVec2* before, const GenericVec2* after)
    {
        const auto fits = [&corner](const GenericVec2* neighbour) {
            return !neighbour || (DistanceSquared(*neighbour, corner.centre) >= corner.radius * corner.radius &&
                                  Distance(*neighbour, corner.corner) >= corner.radius);
        };
        for (int32_t n = first; n >= 0; --n)
        {
            corner.SetStep(n);
            if (fits(before) && fits(after))
                return;
        }
        corner.SetStep(-1);
    }

    void eCornerPath::PlaceCircles()
    {
        const std::vector<GenericVec2>& p = *route;
        corners.clear();
        if (p.size() < 2)
            return;
        corners.assign(p.size(), {});
        const size_t last = p.size() - 1;
        for (size_t i = 0; i < p.size(); ++i)
        {
            eCorner& c = corners[i];
            c.corner = p[i];
            c.radiusStep = radiusStep;
            c.minRadius = minRadius;
            if (i == 0 || i == last)
            {
                const GenericVec2& heading = i == 0 ? startHeading : endHeading;
                const GenericVec2 d = i == 0 ? p[1] - p[0] : p[last - 1] - p[last];
                const bool left = heading.x * d.y - heading.y * d.x > 0.0f;
                c.leftSide = left ? 1 : 0;
                c.normal = left ? ToLeft(heading) : ToRight(heading);
                const bool headed = i == 0 ? hasStartHeading : hasEndHeading;
                FitStep(c, headed ? kSteps : -1, nullptr, i == 0 ? &p[1] : &p[last - 1]);
                continue;
            }
            const GenericVec2 u = UnitOr(p[i] - p[i - 1]), w = UnitOr(p[i + 1] - p[i]);
            const GenericVec2 m = UnitOr(u + w);
            const float turn = (p[i + 1].x - p[i - 1].x) * (p[i].y - p[i - 1].y) - (p[i].x - p[i - 1].x) * (p[i + 1].y - p[i - 1].y);
            c.leftSide = turn > 0.0f ? 0 : 1;
            c.normal = turn > 0.0f ? ToRight(m) : ToLeft(m);
            FitStep(c, kSteps, &p[i - 1], &p[i + 1]);
        }
    }

    void eCornerPath::FitTangents()
    {
        for (eCorner& c : corners)
            c.hasIn = c.hasOut = 0;
        if (corners.empty())
            return;
        corners.front().tangentIn = route->front();
        corners.front().hasIn = 1;
        corners.back().tangentOut = route->back();
        corners.back().hasOut = 1;
        for (size_t k = 0; k + 1 < corners.size(); ++k)
        {
            eCorner& a = corners[k];
            eCorner& b = corners[k + 1];
            a.tangentOut = a.corner;
            b.tangentIn = b.corner;
            const bool crossing = a.leftSide != b.leftSide;
            const float offset = crossing ? a.radius + b.radius : a.radius - b.radius;
            GenericVec2 n[2];
            if (!TangentNormals(a.centre - b.centre, offset, n))
                continue;
            // Of the two lines, the one that leaves the first circle in its turning sense (the
            // second's, when the first has no circle) and enters the second in its own.
            for (const GenericVec2& normal : n)
            {
                const GenericVec2 out = a.centre + normal * a.radius;
                const GenericVec2 inNormal = crossing ? normal * -1.0f : normal;
                const GenericVec2 in = b.centre + inNormal * b.radius;
                const bool leavesA = Dot(a.leftSide ? ToLeft(normal) : ToRight(normal), in - out) > 0.0f;
                const bool entersB = Dot(b.leftSide ? ToLeft(inNormal) : ToRight(inNormal), in - out) > 0.0f;
                if (a.radius > 0.0f ? leavesA : entersB)
                {
                    a.tangentOut = out;
                    b.tangentIn = in;
                    a.hasOut = b.hasIn = 1;
                    break;
                }
            }
        }
    }

    bool eCornerPath::FitsItsArc(const eCorner& c) const
    {
        if (!c.hasIn || !c.hasOut || WithinBox2(c.tangentIn, c.tangentOut, 1e-5f))
            return false;
        const Trajectory::Arc arc(c.tangentIn, c.tangentOut, c.centre, c.radius, c.leftSide != 0);
        if (std::fabs(arc.sweep) > kPi)
            return false;
        const GenericVec2 toCorner = c.corner - c.centre;
        const float at = WrapAngle(std::atan2(toCorner.y, toCorner.x) - arc.startAngle);
        return (at == 0.0f || (at > 0.0f) == (arc.sweep > 0.0f)) && std::fabs(at) <= std::fabs(arc.sweep);
    }

    void eCornerPath::Relax()
    {
        for (;;)
        {
            FitTangents();
            std::vector<uint8_t> marked(corners.size(), 0);
            bool any = false;
            for (size_t i = 0; i < corners.size(); ++i)
                if (corners[i].radius > 0.0f && !FitsItsArc(corners[i]))
                {
                    any = true;
                    marked[i] = 1;
                    if (i > 0)
                        marked[i - 1] = 1;
                    if (i + 1 < corners.size())
                        marked[i + 1] = 1;
                }
            bool lowered = false;
            for (size_t i = 0; i < corners.size(); ++i)
                if (marked[i] && corners[i].step >= 0)
                {
                    corners[i].SetStep(corners[i].step - 1);
                    lowered = true;
                }
            if (!any || !lowered)
                return;
        }
    }

    void eCornerPath::DropBlockedCorners(const ePathRequest& request)
    {
        const auto blocked = [&request](const Trajectory::Basic& segment) {
            return Pather::CurveCost(request, segment, 0.0f, 1.0f) >= Pather::kBlockedCost;
        };
        for (eCorner& c : corners)
            if (c.radius > 0.0f && !WithinBox2(c.tangentIn, c.tangentOut, 1e-5f) &&
                blocked(Trajectory::Arc(c.tangentIn, c.tangentOut, c.centre, c.radius, c.leftSide != 0)))
            {
                c.SetStep(-1);
            }
        for (size_t i = 0; i + 1 < corners.size(); ++i)
        {
            eCorner& a = corners[i];
            eCorner& b = corners[i + 1];
            if (!WithinBox2(a.tangentOut, b.tangentIn, 1e-5f) && blocked(Trajectory::Line(a.tangentOut, b.tangentIn)))
            {
                a.SetStep(-1);
                b.SetStep(-1);
            }
        }
        Relax();
    }

    void BuildFromCorners(ePath& path, const eCornerPath& corners)
    {
        const std::vector<eCorner>& list = corners.corners;
        for (size_t i = 0; i < list.size(); ++i)
        {
            const eCorner& c = list[i];
            const int32_t index = int32_t(i);
            if (c.radius > 0.0f)
            {
                // The first point has no leg before it: its first half counts towards the first leg.
                path.AddArc(index > 0 ? index - 1 : 0, c.tangentIn, c.corner, c.centre, c.radius, c.leftSide != 0);
                path.AddArc(index, c.corner, c.tangentOut, c.centre, c.radius, c.leftSide != 0);
            }
            if (i + 1 < list.size() && !WithinBox2(c.tangentOut, list[i + 1].tangentIn, 1e-5f))
                path.AddLine(index, c.tangentOut, list[i + 1].tangentIn);
        }
        if (path.Empty() && list.size() >= 2)
            path.AddLine(0, list[0].tangentOut, list[1].tangentIn);
    }
}
