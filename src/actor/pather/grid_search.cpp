#include "actor/pather/grid_search.h"

#include "base/console_writer.h"
#include "core/console_variable.h"
#include "geometry/bounding_intersect.h"
#include "scene/heightmap.h"
#include "text/format.h"

#include <cmath>

namespace
{
    Core::eConsoleValue<int32_t> dbg_pathStat("dbg_pathStat", 0);
    Core::eConsoleValue<int32_t> g_pathHeuristic("g_pathHeuristic", 0);
    Core::eConsoleValue<int32_t> dbg_pathSmooth("dbg_pathSmooth", 0);
    Core::eConsoleValue<int32_t> dbg_pathOptimize("dbg_pathOptimize", 1);

}

namespace Pather
{
    bool PathOptimizeEnabled() { return dbg_pathOptimize != 0; }
}

namespace
{
    constexpr int32_t kDirections[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};

    // int(v) for a float known to be finite, held inside the int range first.
    int32_t Truncate(float v)
    {
        if (v >= 2147483520.0f)
            return 2147483520;
        if (v <= -2147483520.0f)
            return -2147483520;
        return int32_t(v);
    }

    int32_t ClampIndex(int32_t v, int32_t count)
    {
        return v < 0 ? 0 : (v >= count ? count - 1 : v);
    }

    // CellCostFactor of the request with its per-type answers taken once per search.
    class eFactorTable
    {
    public:
        explicit eFactorTable(const ePathRequest& request)
        {
            Scene::eHeightmap* heightmap = request.context ? request.context->Heightmap() : nullptr;
            if (!heightmap || !heightmap->HasLevels() || heightmap->CellSize() <= 0)
                return;
            level = &heightmap->Level(0);
            for (int32_t k = 0; k < 31; ++k)
                if ((int32_t(1) << k) == level->cellSize)
                    shift = k;
            offsetX = heightmap->offsetX;
            offsetY = heightmap->offsetY;
            for (int slope = 0; slope < 16; ++slope)
                for (int type = 0; type < 16; ++type)
                    table[slope * 16 + type] = request.TerrainFactor(type, slope);
        }

        float At(const GenericVec2& p) const
        {
            if (!level)
                return 0.0f;
            const int32_t row = CellOf(offsetY, p.y, level->grid.height);
            const int32_t column = CellOf(offsetX, p.x, level->grid.width);
            const uint16_t code = level->grid.cells[size_t(row) * size_t(level->grid.width) + size_t(column)].code;
            return table[((code >> 11) & 0xF) * 16 + (code & 0xF)];
        }

    private:
        // HeightmapCellOf with a shift for the usual power-of-two cell size: truncation and the
        // shift differ only below zero, where both clamp to the first cell.
        int32_t CellOf(float offset, float v, int32_t count) const
        {
            if (shift < 0)
                return HeightmapCellOf(offset, v, level->cellSize, count);
            const float g = offset + v;
            int32_t c = 0;
            if (g >= 2147483520.0f)
                c = count - 1;
            else if (g > -2147483520.0f)
                c = int32_t(g) >> shift;
            return c < 0 ? 0 : (c >= count ? count - 1 : c);
        }

        const Scene::HeightmapLevel* level = nullptr;
        int32_t shift = -1;
        float offsetX = 0.0f, offsetY = 0.0f;
        float table[256] = {};
    };

    int32_t HeightmapCell(float offset, float v, int size)
    {
        return Truncate((offset + v) / float(size));
    }
}

namespace Pather
{
    // ---- buckets

    eSpatialGrid::eSpatialGrid(float size, const GenericVec2& min, const GenericVec2& max)
        : origin(min), bucketSize(size)
    {
        columns = Truncate((max.x - min.x) / size) + 1;
        rows = Truncate((max.y - min.y) / size) + 1;
        if (columns < 1)
            columns = 1;
        if (rows < 1)
            rows = 1;
        // The buckets are made with the first area: most searches cross open ground.
    }

    void eSpatialGrid::Range(const Box3& b, int32_t (&range)[4]) const
    {
        auto at = [this](float v, float o, int32_t count) {
            float f = (v - o) / bucketSize;
            if (!(f > 0.0f))
                return 0;
            return ClampIndex(Truncate(f), count);
        };
        range[0] = at(b.min.x, origin.x, columns);
        range[1] = at(b.min.y, origin.y, rows);
        range[2] = at(b.max.x, origin.x, columns);
        range[3] = at(b.max.y, origin.y, rows);
    }

    void eSpatialGrid::Insert(eArea* area)
    {
        if (!area->Shape())
            return;
        eBoundingBox3 box;
        area->Shape()->Bounds3(box);
        int32_t r[4];
        Range(box, r);
        if (buckets.empty())
            buckets.resize(size_t(columns) * size_t(rows));
        const uint32_t local = uint32_t(areas.size());
        areas.push_back(area);
        stamps.push_back(0);
        for (int32_t row = r[1]; row <= r[3]; ++row)
            for (int32_t column = r[0]; column <= r[2]; ++column)
            {
                eBucket& bucket = buckets[size_t(row) * size_t(columns) + size_t(column)];
                if (bucket.inlineCount < 16)
                    bucket.inlineItems[bucket.inlineCount++] = local;
                else
                    bucket.more.push_back(local);
            }
    }

    void eSpatialGrid::Query(std::vector<eArea*>& result, const eSpatialQuery& query)
    {
        if (areas.empty() || !query.Shape())
            return;
        eBoundingBox3 box;
        query.Shape()->Bounds3(box);
        int32_t r[4];
        Range(box, r);
        if (++stamp == 0)
        {
            std::fill(stamps.begin(), stamps.end(), 0u);
            stamp = 1;
        }
        collected.clear();
        auto take = [&](uint32_t local) {
            if (stamps[local] == stamp)
                return;
            const eArea* area = areas[local];
            if (!area->enabled || (area->kindMask & query.partnerMask) == 0)
                return;
            stamps[local] = stamp;
            collected.push_back(local);
        };
        for (int32_t row = r[1]; row <= r[3]; ++row)
            for (int32_t column = r[0]; column <= r[2]; ++column)
            {
                const eBucket& bucket = buckets[size_t(row) * size_t(columns) + size_t(column)];
                for (uint32_t i = 0; i < bucket.inlineCount; ++i)
                    take(bucket.inlineItems[i]);
                for (uint32_t local : bucket.more)
                    take(local);
            }
        const eBoundingObject& shape = *query.Shape();
        const int code = shape.TypeCode();
        for (uint32_t local : collected)
        {
            eArea* area = areas[local];
            if (ObjectsIntersect(area->Shape()->TypeCode(), *area->Shape(), code, shape))
                result.push_back(area);
        }
    }

    // ---- the search

    void SearchCells(eGridSearch& s, Goal::eGeneric& goal)
    {
        s.request = goal.request;
        s.storage = s.request.context ? &s.request.context->SpatialStorage() : nullptr;
        s.cellSize = 16.0f;
        s.halfCell = 8.0f;
        s.invCellSize = 1.0f / 16.0f;
        s.expanded = 0;

        const GenericVec2 start = goal.start;
        GenericVec2 min = goal.searchBox.min;
        GenericVec2 max = goal.searchBox.max;
        if (!IsValid(start) || !IsValid(goal.target) || !IsValid(min) || !IsValid(max))
        {
            KV_WARNING("grid search refused: a non-finite start, target or rectangle");
            return;
        }
        s.request.ClampToArea(min);
        s.request.ClampToArea(max);
        const int32_t kx = Truncate((start.x - min.x) / 16.0f);
        const int32_t ky = Truncate((start.y - min.y) / 16.0f);
        min.x = start.x - 8.0f - 16.0f * float(kx);
        min.y = start.y - 8.0f - 16.0f * float(ky);
        s.bounds = eBoundingBox2(min, max);
        s.origin = min + GenericVec2(8.0f, 8.0f);
        int64_t width = Truncate((max.x - min.x) / 16.0f);
        int64_t height = Truncate((max.y - min.y) / 16.0f);
        const int32_t startColumn = Truncate((start.x - min.x) / 16.0f);
        const int32_t startRow = Truncate((start.y - min.y) / 16.0f);
        if (startColumn == width)
            ++width;
        if (startRow == height)
            ++height;
        if (width < 0)
            width = 0;
        if (height < 0)
            height = 0;
        if (width * height > kMaxSearchCells)
        {
            KV_WARNING(eFormat("grid search of %1% x %2% cells for \"%3%\" refused: more than %4% cells")
                           .Arg(int32_t(width))
                           .Arg(int32_t(height))
                           .Arg(s.request.name)
                           .Arg(int32_t(kMaxSearchCells))
                           .Text());
            return;
        }
        s.width = int32_t(width);
        s.height = int32_t(height);
        s.cellCount = s.width * s.height;
        // Every cell outside the touched list is still clear from its creation or the last reset.
        for (int32_t i : s.touched)
            if (size_t(i) < s.cells.size())
                s.cells[size_t(i)] = ePathCell{};
        s.touched.clear();
        s.cells.resize(size_t(s.cellCount));
        s.target = goal.target;

        goal.Begin(s);

        for (int j = 0; j < 8; ++j)
        {
            eDirection& d = s.directions[j];
            d.dx = kDirections[j][0];
            d.dy = kDirections[j][1];
            d.offset = GenericVec2(float(d.dx), float(d.dy)) * s.cellSize;
            d.length = Length(d.offset);
            d.unit = d.offset / d.length;
        }

        if (startColumn < 0 || startRow < 0 || startColumn >= s.width || startRow >= s.height)
        {
            goal.Finish();
            return;
        }

        eSpatialGrid grid(64.0f, min, max);
        std::vector<eArea*> obstacles;
        if (s.storage)
        {
            eBoundingBox2 rectangle(min, max);
            eSpatialQuery(s.storage, &rectangle, 0, kSpatialObstacle).Collect(obstacles);
        }
        for (eArea* area : obstacles)
            grid.Insert(area);

        const float radius = s.request.Profile().radius;
        s.capsule = eBoundingCapsule2(start, start, radius);
        s.capsule.direction = GenericVec2(1.0f, 0.0f);
        s.capsule.length = 0.0f;
        eSpatialQuery query(s.storage ? s.storage : &ObstacleStorage(), &s.capsule, 0, kSpatialObstacle);

        const int32_t targetColumn = Truncate((s.target.x - min.x) / 16.0f);
        const int32_t targetRow = Truncate((s.target.y - min.y) / 16.0f);
        uint32_t sides = 0;

        Scene::eHeightmap* heightmap = s.request.context ? s.request.context->Heightmap() : nullptr;
        const bool terrain = heightmap && heightmap->HasLevels() && heightmap->CellSize() > 0;
        const int hmSize = terrain ? heightmap->CellSize() : 1;
        const float hmOffsetX = terrain ? heightmap->offsetX : 0.0f;
        const float hmOffsetY = terrain ? heightmap->offsetY : 0.0f;

        const eFactorTable factors(s.request);
        ePriorityQueue<ePathCell, ePathCellTraits> queue;
        std::vector<eArea*> found;
        const int32_t startIndex = startRow * s.width + startColumn;
        ePathCell* cells = s.cells.data();
        cells[startIndex].state |= ePathCell::Open;
        s.touched.push_back(startIndex);
        queue.Push(&cells[startIndex], Distance(start, s.target));

        while (!queue.Empty())
        {
            ePathCell* c = queue.Pop().node;
            ++s.expanded;
            c->state = (c->state & ~uint32_t(ePathCell::Open)) | ePathCell::Closed;
            const int32_t index = int32_t(c - cells);
            const int32_t column = index % s.width;
            const int32_t row = index / s.width;
            const GenericVec2 p = GenericVec2(float(column), float(row)) * 16.0f + s.origin;
            if (goal.Visit(p, c->cost, index))
                break;
            if (goal.stopWhenEnclosed)
            {
                if (column == targetColumn)
                    sides |= row > targetRow ? 8u : 4u;
                if (row == targetRow)
                    sides |= column > targetColumn ? 2u : 1u;
                if (sides == 15)
                    break;
            }
            const int32_t pc = terrain ? HeightmapCell(hmOffsetX, p.x, hmSize) : 0;
            const int32_t pr = terrain ? HeightmapCell(hmOffsetY, p.y, hmSize) : 0;
            for (int j = 0; j < 8; ++j)
            {
                const eDirection& d = s.directions[j];
                const int32_t nc = column + d.dx;
                const int32_t nr = row + d.dy;
                if (nc < 0 || nr < 0 || nc >= s.width || nr >= s.height)
                    continue;
                const GenericVec2 q = p + d.offset;
                int32_t m = 1;
                if (terrain)
                {
                    const int32_t dc = std::abs(HeightmapCell(hmOffsetX, q.x, hmSize) - pc);
                    const int32_t dr = std::abs(HeightmapCell(hmOffsetY, q.y, hmSize) - pr);
                    m = 1 + (dc > dr ? dc : dr);
                }
                float factor = 0.0f;
                bool blocked = false;
                for (int32_t k = 1; k <= m; ++k)
                {
                    const float f = factors.At(p + (q - p) * (float(k) / float(m)));
                    if (f >= kBlockedCost)
                    {
                        blocked = true;
                        break;
                    }
                    if (f > factor)
                        factor = f;
                }
                if (blocked)
                    continue;
                float edge = factor * d.length;
                s.capsule.origin = p;
                s.capsule.destination = q;
                s.capsule.direction = d.unit;
                s.capsule.length = d.length;
                found.clear();
                grid.Query(found, query);
                if (!found.empty())
                    edge += s.request.ObstacleCost(found);
                if (!(edge < kBlockedCost))
                    continue;
                const float g = c->cost + edge;
                const int32_t ni = nr * s.width + nc;
                ePathCell& n = cells[ni];
                if ((n.state & (ePathCell::Open | ePathCell::Closed)) != 0)
                {
                    if (n.cost <= g)
                        continue;
                }
                else
                    s.touched.push_back(ni);
                n.cost = g;
                n.state = (n.state & ~uint32_t(ePathCell::ParentMask)) | (uint32_t(j) << ePathCell::ParentShift);
                const float key = Distance(q, s.target) + g;
                if ((n.state & ePathCell::Open) != 0)
                    queue.Update(&n, key);
                else
                {
                    n.state |= ePathCell::Open;
                    queue.Push(&n, key);
                }
            }
        }

        goal.Finish();

        if (dbg_pathStat != 0)
        {
            Console::eWriter(Console::e_debug) << "nodes:        " << s.cellCount;
            Console::eWriter(Console::e_debug)
                << "map coverage: " << eFormat("%g").Arg(double(float(s.expanded) * 100.0f / float(s.cellCount))).Text()
                << "%";
        }
    }

    // ---- goals

    namespace Goal
    {
        eGeneric::eGeneric(const ePathRequest& r, const GenericVec2& s, const GenericVec2& t)
            : request(r), start(s), target(t)
        {
        }

        void eGeneric::BuildPath(ePath& path, int32_t index, const GenericVec2& end)
        {
            const eGridSearch& s = *search;
            int32_t at = index;
            const GenericVec2 p = s.CellCentre(at);
            path.request = request;
            path.cost = s.cells[size_t(at)].cost;
            path.found = true;
            if (DistanceSquared(p, end) < 512.0f && ePathSegment(request, p, end).Cost() < kBlockedCost)
                path.PushBack(end.x, end.y, s.cells[size_t(at)].cost);
            // The parent directions form a tree rooted at the start; the count only guards it.
            for (int32_t steps = 0; s.cells[size_t(at)].cost != 0.0f && steps < s.cellCount; ++steps)
            {
                const GenericVec2 centre = s.CellCentre(at);
                path.PushBack(centre.x, centre.y, s.cells[size_t(at)].cost);
                const eDirection& d = s.directions[s.cells[size_t(at)].Parent()];
                const int32_t parent = at - (d.dy * s.width + d.dx);
                if (parent < 0 || parent >= s.cellCount)
                    break;
                at = parent;
            }
            path.PushBack(start.x, start.y, 0.0f);
            if (path.waypoints.size() < 2)
                path.PushBack(start.x, start.y, 0.0f);
            if (g_pathHeuristic != 0)
            {
                const float distance = Distance(path.waypoints.front().Point(), path.waypoints.back().Point());
                const float cost = path.waypoints.front().cost;
                Console::eWriter(Console::e_debug) << "path distance = " << distance << " cost = " << cost
                                                   << " heuristic = " << cost / distance;
            }
            for (int32_t i = 0; i < dbg_pathSmooth; ++i)
                path.Smooth();
            if (dbg_pathOptimize != 0)
                path.Simplify();
        }

        eSinglePoint::eSinglePoint(ePath* p, const ePathRequest& r, const GenericVec2& s, const GenericVec2& t)
            : eGeneric(r, s, t), path(p)
        {
            stopWhenEnclosed = true;
            const GenericVec2 lo = Min(s, t);
            const GenericVec2 hi = Max(s, t);
            const float h = Distance(s, t) / 2.0f;
            const float m = 500.0f;
            searchBox = eBoundingBox2(GenericVec2(lo.x - h - m, lo.y - h - m), GenericVec2(hi.x + h + m, hi.y + h + m));
            path->Reset();
        }

        void eSinglePoint::Begin(eGridSearch& s)
        {
            search = &s;
            auto indexOf = [&s](const GenericVec2& v) {
                if (s.width <= 0 || s.height <= 0)
                    return 0;
                const int32_t column = ClampIndex(Truncate((v.x - s.bounds.min.x) / 16.0f), s.width);
                const int32_t row = ClampIndex(Truncate((v.y - s.bounds.min.y) / 16.0f), s.height);
                return row * s.width + column;
            };
            startIndex = indexOf(start);
            targetIndex = indexOf(target);
            path->found = false;
        }

        bool eSinglePoint::Visit(const GenericVec2&, float cost, int32_t index)
        {
            if (cost >= kBlockedCost)
                return true;
            if (index != targetIndex)
                return false;
            BuildPath(*path, index, target);
            return true;
        }

        namespace
        {
            GenericVec2 CircleCentre(const eBoundingArea* area)
            {
                eBoundingCircle2 circle;
                return area->BoundingCircle(circle).center;
            }
        }

        eSingleArea::eSingleArea(ePath* p, const ePathRequest& r, const GenericVec2& s, const eBoundingArea* a)
            : eSinglePoint(p, r, s, CircleCentre(a)), area(a)
        {
        }

        bool eSingleArea::Visit(const GenericVec2& centre, float cost, int32_t index)
        {
            if (cost >= kBlockedCost)
                return true;
            if (index != targetIndex && !area->ContainsPoint2(centre))
                return false;
            BuildPath(*path, index, centre);
            return true;
        }

        bool eTouchArea::Visit(const GenericVec2& centre, float cost, int32_t index)
        {
            if (cost >= kBlockedCost)
                return true;
            const eBoundingCircle2 body(centre, request.Profile().radius);
            if (index != targetIndex && !AreasIntersect(kBoundingCircle2, body, area->TypeCode(), *area))
                return false;
            int32_t at = index;
            if (cost != 0.0f)
            {
                const eDirection& d = search->directions[search->cells[size_t(at)].Parent()];
                const int32_t parent = at - (d.dy * search->width + d.dx);
                if (parent >= 0 && parent < search->cellCount)
                    at = parent;
            }
            BuildPath(*path, at, search->CellCentre(at));
            return true;
        }

        bool eNearestPoint::Visit(const GenericVec2& centre, float cost, int32_t index)
        {
            const float distance = Distance(centre, target);
            if (distance < bestDistance)
            {
                bestDistance = distance;
                bestIndex = index;
                bestPoint = centre;
            }
            return eSinglePoint::Visit(centre, cost, index);
        }

        void eNearestPoint::Finish()
        {
            if (bestIndex < 0 || path->found)
                return;
            if (exact)
            {
                BuildPath(*path, bestIndex, bestPoint);
                return;
            }
            const float b = Distance(start, bestPoint);
            const float c = Distance(bestPoint, target);
            const float d = Distance(start, target);
            const float r = request.Profile().radius;
            if (d < 4.0f * r + c && c < 10.0f * r)
                BuildPath(*path, startIndex, start);
            else if (b > c)
                BuildPath(*path, bestIndex, bestPoint);
        }

        eAvoidArea::eAvoidArea(ePath* p, const ePathRequest& r, const eBoundingArea* a, float margin)
            : eSinglePoint(p, r, XY(r.position), XY(r.position)), area(a)
        {
            stopWhenEnclosed = false;
            searchBox.min -= GenericVec2(margin, margin);
            searchBox.max += GenericVec2(margin, margin);
        }

        bool eAvoidArea::Visit(const GenericVec2& centre, float cost, int32_t index)
        {
            if (cost >= kBlockedCost)
                return true;
            if (area->ContainsPoint2(centre))
                return false;
            BuildPath(*path, index, centre);
            return true;
        }
    }
}
