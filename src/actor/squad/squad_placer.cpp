#include "actor/squad/squad_placer.h"

#include "actor/actor.h"

#include <cmath>

namespace Actor::Squad
{
    namespace
    {
        // A direction between points this close is taken as (1, 0).
        constexpr float kCoincident = 1e-5f;

        GenericVec2 UnitFrom(const ePlacerPoint& from, const ePlacerPoint& to)
        {
            const float dx = to.x - from.x;
            const float dy = to.y - from.y;
            const float squared = dx * dx + dy * dy;
            if (!(squared > kCoincident))
                return {1.0f, 0.0f};
            const float length = std::sqrt(squared);
            return {dx / length, dy / length};
        }

        float CentreDistance(const ePlacerPoint& a, float x, float y)
        {
            const float dx = a.x - x;
            const float dy = a.y - y;
            return std::sqrt(dx * dx + dy * dy);
        }

        // Scratch of the passes themselves, apart from the callers' point vectors.
        struct eScratch
        {
            std::vector<ePlacerPoint> points[3];
            std::vector<GenericVec2> shifts;
            std::vector<int32_t> counts;
            std::vector<uint8_t> paired;
            std::vector<size_t> stack;
        };

        eScratch& Scratch()
        {
            // Squads are placed on the simulation thread, but tests and tools place from others:
            // each thread reuses its own vectors.
            thread_local eScratch scratch;
            return scratch;
        }
    }

    std::vector<ePlacerPoint>& ScratchPoints(int32_t which)
    {
        std::vector<ePlacerPoint>& points = Scratch().points[which & 1];
        points.clear();
        return points;
    }

    ePlacerPoint MakePlacerPoint(const eActor& actor)
    {
        const float r = actor.Radius();
        return {actor.placement.o.x, actor.placement.o.y, std::isfinite(r) && r > 0.0f ? r : 0.0f};
    }

    float Gap(const ePlacerPoint& a, const ePlacerPoint& b)
    {
        return CentreDistance(a, b.x, b.y) - a.r - b.r;
    }

    void SeparatePoints(std::vector<ePlacerPoint>& points, float minGap)
    {
        std::vector<ePlacerPoint>& moved = Scratch().points[2];
        moved = points;
        for (size_t p = 0; p < points.size(); ++p)
        {
            float sumX = 0.0f, sumY = 0.0f;
            int32_t pushes = 0;
            for (size_t q = 0; q < points.size(); ++q)
            {
                if (q == p)
                    continue;
                const float gap = Gap(points[p], points[q]);
                if (!(gap < minGap))
                    continue;
                const GenericVec2 away = UnitFrom(points[q], points[p]);
                const float push = 0.5f * (1.1f * minGap - gap);
                sumX += away.x * push;
                sumY += away.y * push;
                ++pushes;
            }
            if (pushes > 0)
            {
                moved[p].x = points[p].x + sumX / float(pushes);
                moved[p].y = points[p].y + sumY / float(pushes);
            }
        }
        points.swap(moved);
    }

    void PullTowardSlot(std::vector<ePlacerPoint>& points, float radius, float minGap, const GenericVec2& slot)
    {
        if (points.size() < 2)
            return;
        const ePlacerPoint centre{slot.x, slot.y, 0.0f};
        for (int32_t pass = 0; pass < 4; ++pass)
        {
            for (size_t i = points.size(); i-- > 0;)
            {
                ePlacerPoint& point = points[i];
                if (!(CentreDistance(point, slot.x, slot.y) > radius))
                    continue;
                const GenericVec2 out = UnitFrom(centre, point);
                point.x = slot.x + out.x * 0.9f * radius;
                point.y = slot.y + out.y * 0.9f * radius;
            }
            SeparatePoints(points, minGap);
        }
    }

    void ContractToRadius(std::vector<ePlacerPoint>& points, float maxRadius)
    {
        if (points.size() < 2)
            return;
        float cx = 0.0f, cy = 0.0f;
        for (const ePlacerPoint& point : points)
        {
            cx += point.x;
            cy += point.y;
        }
        cx /= float(points.size());
        cy /= float(points.size());
        float farthest = 0.0f;
        for (const ePlacerPoint& point : points)
            farthest = std::fmax(farthest, CentreDistance(point, cx, cy));
        if (!(farthest > maxRadius))
            return;
        const float fraction = maxRadius / farthest * 0.95f;
        for (ePlacerPoint& point : points)
        {
            point.x = cx + (point.x - cx) * fraction;
            point.y = cy + (point.y - cy) * fraction;
        }
    }

    void ePlacementRelaxer::FloodCluster(size_t seed, int32_t label)
    {
        // Kept on a stack of its own: a long chain of close points must not recurse as deep.
        std::vector<size_t>& stack = Scratch().stack;
        stack.clear();
        stack.push_back(seed);
        labels[seed] = label;
        while (!stack.empty())
        {
            const size_t at = stack.back();
            stack.pop_back();
            for (size_t other = 0; other < points.size(); ++other)
                if (labels[other] < 0 && Gap(points[at], points[other]) < maxGap)
                {
                    labels[other] = label;
                    stack.push_back(other);
                }
        }
    }

    int32_t ePlacementRelaxer::LabelClusters()
    {
        labels.assign(points.size(), -1);
        clusters = 0;
        for (size_t i = 0; i < points.size(); ++i)
            if (labels[i] < 0)
                FloodCluster(i, clusters++);
        return clusters;
    }

    void ePlacementRelaxer::Relax()
    {
        eScratch& scratch = Scratch();
        for (int32_t iteration = 0; iteration < 5; ++iteration)
        {
            if (iteration == 0 || clusters >= 2)
                LabelClusters();
            if (clusters >= 2)
            {
                scratch.shifts.assign(size_t(clusters), GenericVec2{});
                scratch.counts.assign(size_t(clusters), 0);
                scratch.paired.assign(size_t(clusters), 0);
                for (int32_t cluster = 0; cluster < clusters; ++cluster)
                {
                    if (scratch.paired[size_t(cluster)])
                        continue;
                    float best = 0.0f;
                    size_t bestA = 0, bestB = 0;
                    bool found = false;
                    for (size_t a = 0; a < points.size(); ++a)
                    {
                        if (labels[a] != cluster)
                            continue;
                        for (size_t b = 0; b < points.size(); ++b)
                        {
                            if (labels[b] == cluster)
                                continue;
                            const float gap = Gap(points[a], points[b]);
                            if (!found || gap < best)
                            {
                                best = gap;
                                bestA = a;
                                bestB = b;
                                found = true;
                            }
                        }
                    }
                    if (!found)
                        continue;
                    const int32_t other = labels[bestB];
                    const float pull = 0.5f * (0.9f * maxGap - best);
                    const GenericVec2 along = UnitFrom(points[bestB], points[bestA]);
                    scratch.shifts[size_t(cluster)].x += along.x * pull;
                    scratch.shifts[size_t(cluster)].y += along.y * pull;
                    scratch.shifts[size_t(other)].x -= along.x * pull;
                    scratch.shifts[size_t(other)].y -= along.y * pull;
                    ++scratch.counts[size_t(cluster)];
                    ++scratch.counts[size_t(other)];
                    scratch.paired[size_t(cluster)] = 1;
                    scratch.paired[size_t(other)] = 1;
                }
                for (size_t i = 0; i < points.size(); ++i)
                {
                    const size_t cluster = size_t(labels[i]);
                    if (scratch.counts[cluster] == 0)
                        continue;
                    points[i].x += scratch.shifts[cluster].x / float(scratch.counts[cluster]);
                    points[i].y += scratch.shifts[cluster].y / float(scratch.counts[cluster]);
                }
            }
            ContractToRadius(points, maxRadius);
            SeparatePoints(points, minGap);
        }
    }

    void RelaxPlacement(std::vector<ePlacerPoint>& points, float minGap, float maxGap, float maxRadius)
    {
        ePlacementRelaxer relaxer(points, minGap, maxGap, maxRadius);
        relaxer.Relax();
    }
}
