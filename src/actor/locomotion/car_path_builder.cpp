#include "actor/locomotion/car_path_builder.h"

#include "actor/pather/cost_integrator.h"
#include "actor/pather/path_request.h"
#include "actor/pather/pather_profiles.h"
#include "base/sim_math.h"
#include "core/report.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace Locomotion
{
    namespace
    {
        constexpr float kDegree = kPi / 180.0f;

        GenericVec2 Right(const GenericVec2& h) { return {h.y, -h.x}; }
        GenericVec2 Left(const GenericVec2& h) { return {-h.y, h.x}; }
    }

    // ---- two-point candidates

    eTurningCircle::eTurningCircle(const GenericVec2& start, const GenericVec2& heading, float r, bool left, const GenericVec2& goal)
        : radius(r), origin(start), normal(left ? Left(heading) : Right(heading)), leftSide(left ? 1 : 0)
    {
        centre = start + normal * r;
        tangentA = tangentB = start;
        // Unit normals n with n . d = -R: the tangent points are centre + R n.
        GenericVec2 n[2];
        if (!TangentNormals(centre - goal, r, n))
            return;
        const GenericVec2 t0 = centre + n[0] * r, t1 = centre + n[1] * r;
        // The circle's own sense of travel at a tangent point: counter-clockwise on the left circle.
        const GenericVec2 travel0 = left ? Left(n[0]) : Right(n[0]);
        const bool firstIsA = Dot(travel0, goal - t0) > 0.0f;
        tangentA = firstIsA ? t0 : t1;
        tangentB = firstIsA ? t1 : t0;
        hasTangents[0] = hasTangents[1] = 1;
    }

    bool TangentNormals(const GenericVec2& d, float k, GenericVec2 (&n)[2])
    {
        if (std::fabs(d.x) <= 1e-5f && std::fabs(d.y) <= 1e-5f)
            return false;
        const float dd = LengthSquared(d);
        const bool solveY = std::fabs(d.x) > std::fabs(d.y);
        const float a = solveY ? d.y : d.x, b = solveY ? d.x : d.y;
        const float disc = 4.0f * k * k * a * a - 4.0f * dd * (k * k - b * b);
        if (disc < 0.0f)
            return false;
        const float root = std::sqrt(disc);
        for (int i = 0; i < 2; ++i)
        {
            const float s = (-2.0f * k * a + (i == 0 ? root : -root)) / (2.0f * dd);
            const float other = -(s * a + k) / b;
            n[i] = solveY ? GenericVec2{other, s} : GenericVec2{s, other};
        }
        return true;
    }

    void BuildTwoPointCandidates(const GenericVec2& start, const GenericVec2& goal, const GenericVec2& heading, float turnRadius,
                                 std::vector<ePath>& candidates)
    {
        struct eBuild
        {
            ePath path;
            GenericVec2 current;
            void ArcTo(const GenericVec2& t, const eTurningCircle& c, bool counterClockwise, bool backward)
            {
                if (WithinBox2(t, current, 1e-5f))
                    return;
                if (path.AddArc(0, current, t, c.centre, c.radius, counterClockwise) && backward)
                    path.tasks.back().segment->directionMode = 1;
                current = t;
            }
            void LineTo(const GenericVec2& goal, bool backward)
            {
                if (!path.Empty() && WithinBox2(current, goal, 1e-5f))
                    return;
                path.AddLine(0, current, goal);
                if (backward)
                    path.tasks.back().segment->directionMode = 1;
            }
        };
        auto candidate = [&](auto&& fill) {
            eBuild b{{}, start};
            fill(b);
            candidates.push_back(std::move(b.path));
        };
        candidate([&](eBuild& b) { b.LineTo(goal, false); });
        candidate([&](eBuild& b) { b.LineTo(goal, true); });
        for (bool left : {false, true})
        {
            const eTurningCircle c(start, heading, turnRadius, left, goal);
            // Forward on the right circle turns clockwise, backward counter-clockwise; the left
            // circle the other way round.
            const bool forwardCcw = left, backwardCcw = !left;
            candidate([&](eBuild& b) { b.ArcTo(c.tangentA, c, forwardCcw, false); b.LineTo(goal, false); });
            candidate([&](eBuild& b) { b.ArcTo(c.tangentB, c, forwardCcw, false); b.LineTo(goal, true); });
            candidate([&](eBuild& b) { b.ArcTo(c.tangentA, c, backwardCcw, true); b.LineTo(goal, false); });
            candidate([&](eBuild& b) { b.ArcTo(c.tangentB, c, backwardCcw, true); b.LineTo(goal, true); });
        }
    }

    bool ChooseCandidate(std::vector<ePath>& candidates, const GenericVec2& heading, const ePathRequest& request,
                         const eCandidateRules& rules, ePath& out)
    {
        struct eScored
        {
            size_t index;
            float cost;
        };
        // Reused from call to call without allocating, one list per thread: the scene's workers
        // step vehicles side by side.
        thread_local std::vector<eScored> kept;
        kept.clear();
        for (size_t i = 0; i < candidates.size(); ++i)
        {
            const ePathStats stats(candidates[i], heading);
            if ((rules.disableForward && stats.forwardLength >= 1e-5f) || (rules.disableBackward && stats.reverseLength >= 1e-5f))
                continue;
            const float cost = rules.pathCost ? rules.pathCost(stats) : 0.0f;
            if (cost < 0.0f)
                continue;
            kept.push_back({i, cost});
        }
        std::stable_sort(kept.begin(), kept.end(), [](const eScored& a, const eScored& b) { return a.cost < b.cost; });
        for (const eScored& s : kept)
        {
            int32_t passable = 0;
            if (!rules.skipCostTest && Pather::CurvesCost(request, candidates[s.index], passable) >= Pather::kBlockedCost)
                continue;
            if (&out != &candidates[s.index])
                out = std::move(candidates[s.index]);
            return true;
        }
        return false;
    }

    // ---- the manoeuvre builder

    eCarPathBuilder::eCarPathBuilder(ePath& p, std::vector<GenericVec2>& r, const ePathRequest& req, const GenericVec2& h,
                                     float turn, float spline)
        : path(&p), route(&r), request(&req), heading(h), turnRadius(turn), splineRadius(spline)
    {
        if (r.size() >= 2)
            previous = r[0] - h * (Distance(r[0], r[1]) * 0.5f);
        else if (!r.empty())
            previous = r[0];
    }

    void eCarPathBuilder::SetDrivingState()
    {
        if (!path->Empty() && path->tasks.back().segment)
        {
            const Trajectory::Basic& last = *path->tasks.back().segment;
            position = last.Position(1.0f);
            direction = last.Direction(1.0f);
        }
        else
        {
            position = XY(request->position);
            direction = heading;
        }
        rightCentre = position + Right(direction) * turnRadius;
        leftCentre = position + Left(direction) * turnRadius;
        std::fill(std::begin(available), std::end(available), uint8_t(1));
    }

    void eCarPathBuilder::Run(float manoeuvreSize, bool forward, bool backward)
    {
        forwardAllowed = forward;
        backwardAllowed = backward;
        std::vector<GenericVec2>& points = *route;
        if (points.size() < 2)
            return;
        const float r = request->profile ? request->profile->radius * 0.5f : 0.0f;
        for (size_t i = 1; i < points.size(); ++i)
        {
            reversing = 0;
            targetIndex = int32_t(i);
            nextIndex = i + 1 < points.size() ? int32_t(i + 1) : int32_t(i);
            SetDrivingState();
            const GenericVec2 toward = points[i] - position;
            const GenericVec2 n = LengthSquared(toward) < 1e-5f ? GenericVec2{1.0f, 0.0f} : Left(toward) * (1.0f / Length(toward));
            bool reached = false;
            for (float offset : {0.0f, -r, r})
            {
                const GenericVec2 original = points[i];
                points[i] = original + n * offset;
                auto attempt = [&](uint8_t sense) {
                    reversing = sense;
                    if (Try(manoeuvreSize))
                        return true;
                    endBias = 1.0f;
                    if (Try(manoeuvreSize))
                        return true;
                    endBias = 0.0f;
                    return false;
                };
                reached = (forwardAllowed && attempt(0)) || (backwardAllowed && attempt(1));
                if (reached)
                    break;
                points[i] = original;
            }
            if (!reached)
                return;
        }
    }

    bool eCarPathBuilder::Try(float manoeuvreSize)
    {
        if (TryDirect())
            return true;
        const GenericVec2 target = (*route)[size_t(targetIndex)];
        float distance = 0.0f;
        const GenericVec2 u = Trajectory::UnitOr(target - position, &distance);
        if (distance < 2.0f * turnRadius && backwardAllowed)
            for (float size : {turnRadius * 0.5f, turnRadius, 2.0f * turnRadius})
                if (TryMove(reversing ? 0 : 1, size))
                    return true;
        const float g = SimMath::Acos(Clamp(Dot(direction, u), -1.0f, 1.0f));
        const bool right = Cross(direction, u) < 0.0f;
        const int32_t forwardArc = right == (reversing != 0) ? 3 : 2;
        const int32_t backwardArc = right != (reversing != 0) ? 5 : 4;
        auto forwardMove = [&](int32_t type, float size) { return forwardAllowed && TryMove(type, size); };
        auto backwardMove = [&](int32_t type, float size) { return backwardAllowed && TryMove(type, size); };
        if (g > kDegree && (forwardMove(forwardArc, g) || backwardMove(backwardArc, g)))
            return true;
        if (forwardMove(0, manoeuvreSize) || backwardMove(1, manoeuvreSize))
            return true;
        for (float degrees : {2.0f, 4.0f, 8.0f, 16.0f, 32.0f})
            if (forwardMove(forwardArc, degrees * kDegree))
                return true;
        for (float degrees : {2.0f, 4.0f, 8.0f, 16.0f, 32.0f})
            if (backwardMove(backwardArc, degrees * kDegree))
                return true;
        if (forwardMove(0, 2.0f * manoeuvreSize) || forwardMove(forwardArc, 60.0f * kDegree))
            return true;
        if (backwardMove(1, 2.0f * manoeuvreSize) || backwardMove(backwardArc, 60.0f * kDegree))
            return true;
        return forwardMove(forwardArc, 90.0f * kDegree) || backwardMove(backwardArc, 90.0f * kDegree);
    }

    std::unique_ptr<Trajectory::Basic> eCarPathBuilder::Manoeuvre(int32_t type, float size) const
    {
        std::unique_ptr<Trajectory::Basic> s;
        switch (type)
        {
        case 0: s = std::make_unique<Trajectory::Line>(position, position + direction * size); break;
        case 1: s = std::make_unique<Trajectory::Line>(position, position - direction * size); break;
        case 2: s = std::make_unique<Trajectory::Arc>(position, rightCentre, turnRadius, -size); break;
        case 3: s = std::make_unique<Trajectory::Arc>(position, leftCentre, turnRadius, size); break;
        case 4: s = std::make_unique<Trajectory::Arc>(position, rightCentre, turnRadius, size); break;
        case 5: s = std::make_unique<Trajectory::Arc>(position, leftCentre, turnRadius, -size); break;
        default: KV_FATAL("unknown movement type");
        }
        s->directionMode = (type == 1 || type >= 4) ? 1 : 0;
        return s;
    }

    bool eCarPathBuilder::TryMove(int32_t type, float size)
    {
        if (type < 0 || type >= 6)
            KV_FATAL("unknown movement type");
        if (!available[type])
            return false;
        const std::unique_ptr<Trajectory::Basic> move = Manoeuvre(type, size);
        available[type] = IsPassable(*move) ? 1 : 0;
        if (!available[type])
            return false;
        const GenericVec2 e = move->Position(1.0f);
        GenericVec2 v = move->Direction(1.0f);
        if (reversing)
            v = v * -1.0f;
        const GenericVec2 target = (*route)[size_t(targetIndex)];
        const float m = Distance(e, target);
        auto spline = std::make_unique<Trajectory::Hermite>(e - v * m, e, target, (*route)[size_t(nextIndex)], 1.0f, endBias);
        spline->directionMode = reversing ? 1 : 0;
        if (!CurvatureOK(*spline) || !IsPassable(*spline))
            return false;
        startBias = endBias;
        previous = e;
        endBias = 0.0f;
        const int32_t routeIndex = (targetIndex - 1) & Task::RouteIndexMask;
        path->PushTask(Task(move->Clone(), routeIndex));
        path->PushTask(Task(std::move(spline), routeIndex));
        return true;
    }

    bool eCarPathBuilder::TryDirect()
    {
        const GenericVec2 target = (*route)[size_t(targetIndex)], next = (*route)[size_t(nextIndex)];
        auto piece = std::make_unique<Trajectory::Hermite>(previous, position, target, next, startBias, endBias);
        const bool lastBackward = !path->Empty() && path->tasks.back().DirectionMode() == 1;
        if (lastBackward != (reversing != 0))
        {
            // The sense changes here: the piece leaves along the vehicle's axis.
            const float a = Distance(position, target);
            const GenericVec2 behind = reversing ? position + direction * a : position - direction * a;
            piece = std::make_unique<Trajectory::Hermite>(behind, position, target, next, 1.0f, endBias);
        }
        piece->directionMode = reversing ? 1 : 0;
        if (!CurvatureOK(*piece) || !IsPassable(*piece))
            return false;
        previous = position;
        startBias = endBias;
        endBias = 0.0f;
        path->PushTask(Task(std::move(piece), (targetIndex - 1) & Task::RouteIndexMask));
        return true;
    }

    bool eCarPathBuilder::CurvatureOK(const Trajectory::Basic& segment) const
    {
        if (!IsValid(segment.length))
            return false;
        const float length = segment.length > 1e-5f ? segment.length : 1e-5f;
        const float dt = 10.0f / length;
        // A piece of a thousand kilometres is not driven: the walk is bounded all the same.
        if (!(dt > 1e-6f))
            return false;
        float t = 0.0f;
        while (t < 1.0f)
        {
            const float t1 = Clamp(t + dt, 0.0f, 1.0f);
            const GenericVec2 a = segment.Direction(t), b = segment.Direction(t1);
            const float dot = Dot(a, b);
            if (std::fabs(1.0f - dot) > 1e-5f)
            {
                const float angle = SimMath::Acos(Clamp(dot, -1.0f, 1.0f));
                const float radius = Distance(segment.Position(t1), segment.Position(t)) / angle;
                if (radius < splineRadius)
                    return false;
            }
            t = t1;
        }
        return true;
    }

    bool eCarPathBuilder::IsPassable(const Trajectory::Basic& segment) const
    {
        return Pather::CurveCost(*request, segment, 0.0f, 1.0f) < Pather::kBlockedCost;
    }
}
