#include "actor/pather/pather_network.h"

#include "actor/pather/path_request.h"
#include "actor/pather/pather_profiles.h"
#include "base/console_writer.h"
#include "base/sim_math.h"
#include "core/console_variable.h"
#include "core/report.h"
#include "scene/heightmap.h"
#include "text/format.h"
#include "text/hash.h"
#include "text/randomizer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{
    Core::eConsoleValue<float> g_pnetGridSize("g_pnetGridSize", 100.0f);
    Core::eConsoleValue<int32_t> g_pnetPreallocateNodes("g_pnetPreallocateNodes", 20000);
    Core::eConsoleValue<int32_t> g_pnetPreallocatePortals("g_pnetPreallocatePortals", 50000);
    Core::eConsoleValue<int32_t> pro_pnetBuild("pro_pnetBuild", 0);

    constexpr float kTol = Pather::eNetwork::kTolerance;
    constexpr float kBlocked = Pather::kBlockedCost;
    // Outlines of huge areas stay this small: a radius from a mod must not become a million points.
    constexpr int32_t kMaxRoundPoints = 64;
    constexpr float kFarthest = 1e7f;

    using Pather::eNetworkSegment;

    GenericVec2 UnitOr(const GenericVec2& v, const GenericVec2& fallback)
    {
        const float l2 = LengthSquared(v);
        if (l2 <= 0.00001f)
            return fallback;
        return v * (1.0f / std::sqrt(l2));
    }

    GenericVec2 Left(const GenericVec2& v) { return {-v.y, v.x}; }

    double Milliseconds(std::chrono::steady_clock::time_point since)
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
    }

    int32_t PowerOfTwoAtLeast(int32_t v)
    {
        int32_t s = 1;
        while (s < v && s < (1 << 30))
            s <<= 1;
        return s;
    }

    bool InsideBox(const Box2& inner, const Box2& outer)
    {
        return inner.min.x >= outer.min.x && inner.min.y >= outer.min.y && inner.max.x <= outer.max.x &&
               inner.max.y <= outer.max.y;
    }

    template <class T, class Inside>
    void DropInsideOthers(std::vector<T>& list, Inside inside)
    {
        if (list.size() < 2)
            return;
        std::vector<T> kept;
        for (size_t i = 0; i < list.size(); ++i)
        {
            bool drop = false;
            for (size_t j = 0; j < list.size() && !drop; ++j)
                // Of two equal entries the later one goes.
                drop = j != i && inside(list[i], list[j]) && (!inside(list[j], list[i]) || j < i);
            if (!drop)
                kept.push_back(list[i]);
        }
        list.swap(kept);
    }

    // A slot from the free list, the last freed first, else a new one at the end; fresh either way.
    template <class T>
    int32_t TakeSlot(std::vector<T>& slots, std::vector<int32_t>& freeList)
    {
        int32_t index;
        if (!freeList.empty())
        {
            index = freeList.back();
            freeList.pop_back();
        }
        else
        {
            index = int32_t(slots.size());
            slots.emplace_back();
        }
        slots[size_t(index)] = T{};
        return index;
    }

    // The round outline of a circle or a capsule's end: count points on the arc from angle a0 over
    // sweep at the radius that encloses the grown circle.
    void Arc(std::vector<GenericVec2>& out, const GenericVec2& centre, float radius, double a0, double step, int32_t count)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            const double a = a0 + step * double(i);
            out.push_back(centre + GenericVec2(float(SimMath::Cos(a)), float(SimMath::Sin(a))) * radius);
        }
    }
}

namespace Pather
{
    // ---- geometry helpers

    void eNetworkSplit::SetLine(const eNetworkSegment& segment, int32_t parentRecord)
    {
        const GenericVec2 d = UnitOr(segment.delta, {1.0f, 0.0f});
        nx = d.y;
        ny = -d.x;
        offset = -(nx * segment.start.x + ny * segment.start.y);
        back = 0;
        front = 0;
        parent = parentRecord;
    }

    eNetworkSplit::eSide eNetworkSplit::Classify(const eNetworkSegment& s, GenericVec2* crossing) const
    {
        const float f = Distance(s.start);
        const float e = nx * s.delta.x + ny * s.delta.y;
        if (std::fabs(f) < kTol)
        {
            if (std::fabs(e) < kTol)
                return On;
            return e > 0.0f ? Front : Back;
        }
        if (std::fabs(f + e) < kTol || (f > 0.0f) == (f + e > 0.0f))
            return f > 0.0f ? Front : Back;
        if (crossing)
            *crossing = s.start + s.delta * (-f / e);
        return Crossing;
    }

    void eNetworkSplit::Cut(const eNetworkSegment& s, eNetworkSegment& backPart, eNetworkSegment& frontPart) const
    {
        const float f = Distance(s.start);
        const float e = nx * s.delta.x + ny * s.delta.y;
        const GenericVec2 x = s.start + s.delta * (-f / e);
        const eNetworkSegment first{s.start, x - s.start}, second{x, s.End() - x};
        if (f < 0.0f)
        {
            backPart = first;
            frontPart = second;
        }
        else
        {
            frontPart = first;
            backPart = second;
        }
    }

    bool eNetworkObstacle::Contains(const GenericVec2& p) const
    {
        const size_t n = outline.size();
        if (n < 3)
            return false;
        for (size_t k = 0; k < n; ++k)
        {
            const GenericVec2& a = outline[k];
            const GenericVec2& b = outline[(k + 1) % n];
            if (Cross(b - a, p - a) < 0.0f)
                return false;
        }
        return true;
    }

    void ClipByHalfPlane(eNetworkSegment& s, const GenericVec2& point, const GenericVec2& normal)
    {
        const float a = Dot(normal, s.start - point);
        const float l = Dot(normal, s.delta);
        auto empty = [&] { s.delta = {0.0f, 0.0f}; };
        if (std::fabs(a) < kTol)
        {
            if (l < kTol)
                empty();
            return;
        }
        if (std::fabs(a + l) < kTol || (a > 0.0f) == (a + l > 0.0f))
        {
            if (a < 0.0f)
                empty();
            return;
        }
        const float t = -a / l;
        if (a > 0.0f)
            s.delta = s.delta * t;
        else
        {
            const GenericVec2 end = s.End();
            s.start = s.start + s.delta * t;
            s.delta = end - s.start;
        }
    }

    std::vector<GenericVec2> OutlineOf(const eBoundingObject& shape, float m)
    {
        std::vector<GenericVec2> out;
        out.reserve(32);
        switch (shape.TypeCode())
        {
        case kBoundingBox2:
        {
            const auto& b = static_cast<const eBoundingBox2&>(shape);
            out = {{b.min.x - m, b.min.y - m}, {b.max.x + m, b.min.y - m}, {b.max.x + m, b.max.y + m}, {b.min.x - m, b.max.y + m}};
            break;
        }
        case kBoundingCircle2:
        {
            const auto& c = static_cast<const eBoundingCircle2&>(shape);
            const float r = c.radius + m;
            if (!IsValid(r) || !IsValid(c.center) || r <= 0.0f)
                break;
            const int32_t n = std::min(kMaxRoundPoints, int32_t(std::min(r / 20.0f + 5.0f, 1e6f)));
            const double step = 2.0 * 3.14159265358979323846 / double(n);
            Arc(out, c.center, float(double(r) / SimMath::Cos(3.14159265358979323846 / double(n))), 0.0, step, n);
            break;
        }
        case kBoundingCapsule2:
        {
            const auto& c = static_cast<const eBoundingCapsule2&>(shape);
            const float r = c.radius + m;
            if (!IsValid(r) || !IsValid(c.origin) || !IsValid(c.destination) || r <= 0.0f)
                break;
            const int32_t d = std::min(kMaxRoundPoints / 2, (4 + int32_t(std::min(r / 15.0f, 1e6f))) / 2);
            const float rr = float(double(r) / SimMath::Cos(3.14159265358979323846 / (2.0 * double(d))));
            const GenericVec2 dir = UnitOr(c.destination - c.origin, {1.0f, 0.0f});
            const double heading = SimMath::Atan2(double(dir.y), double(dir.x));
            const double step = 3.14159265358979323846 / double(d + 1);
            const double quarter = 3.14159265358979323846 / 2.0;
            Arc(out, c.origin, rr, heading + quarter, step, d + 2);
            Arc(out, c.destination, rr, heading - quarter, step, d + 2);
            break;
        }
        case kBoundingObb2:
        {
            const auto& o = static_cast<const eBoundingObb2&>(shape);
            const GenericVec2 axis = UnitOr(o.axis, {1.0f, 0.0f});
            const GenericVec2 u = axis * (o.extent.x + m), v = Left(axis) * (o.extent.y + m);
            out = {o.center + u + v, o.center - u + v, o.center - u - v, o.center + u - v};
            break;
        }
        case kBoundingPolygon2:
        {
            const auto& p = static_cast<const eBoundingPolygon2&>(shape);
            const int32_t n = int32_t(p.polygon.edges.size());
            const float mm = m + p.radius;
            for (int32_t i = 0; i < n; ++i)
            {
                const GenericVec2 v = p.polygon.edges[size_t(i)].a;
                const GenericVec2 ein = UnitOr(v - p.polygon.edges[size_t((i + n - 1) % n)].a, {1.0f, 0.0f});
                const GenericVec2 eout = UnitOr(p.polygon.edges[size_t((i + 1) % n)].a - v, {1.0f, 0.0f});
                const GenericVec2 na = RightNormal(ein), nb = RightNormal(eout);
                const float a = float(SimMath::Acos(double(Clamp(Dot(na, nb), -1.0f, 1.0f)))) * 0.5f;
                const float ca = float(SimMath::Cos(double(a)));
                const GenericVec2 bis = UnitOr(na + nb, na);
                const float bin = Dot(bis, ein), bout = Dot(bis, eout);
                if (ca >= 0.6f || std::fabs(bin) < 1e-6f || std::fabs(bout) < 1e-6f)
                {
                    out.push_back(v + bis * (mm / std::max(ca, 1e-3f)));
                    continue;
                }
                // Where the line across the bisector at the margin meets each edge moved out.
                out.push_back(v + na * mm + ein * ((mm - mm * Dot(bis, na)) / bin));
                out.push_back(v + nb * mm + eout * ((mm - mm * Dot(bis, nb)) / bout));
            }
            break;
        }
        default:
            break;
        }
        // Beyond any map: refused before its arithmetic overflows.
        for (const GenericVec2& p : out)
            if (!IsValid(p) || std::fabs(p.x) > kFarthest || std::fabs(p.y) > kFarthest)
                return {};
        return out;
    }

    // ---- construction

    namespace
    {
        eBoundingBox2 SceneWorldBox(const ePatherContextRef& context)
        {
            eClipBoxes boxes;
            if (ClipBoxesOf(255, boxes) && IsValid(static_cast<const Box2&>(boxes.world)))
                return boxes.world;
            // Without a scene rectangle the terrain map's extent stands in.
            Scene::eHeightmap* map = context ? context->Heightmap() : nullptr;
            if (map && map->HasLevels())
                return eBoundingBox2({-map->offsetX, -map->offsetY},
                                     {float(map->Width() * map->CellSize()) - map->offsetX,
                                      float(map->Height() * map->CellSize()) - map->offsetY});
            return eBoundingBox2({0.0f, 0.0f}, {0.0f, 0.0f});
        }
    }

    eNetwork::eNetwork(uint8_t profileIndex, ePatherContextRef ctx)
        : eNetwork(profileIndex, ctx, SceneWorldBox(ctx))
    {
    }

    eNetwork::eNetwork(uint8_t profileIndex, ePatherContextRef ctx, const eBoundingBox2& box)
        : profile(profileIndex), worldBox(box), context(std::move(ctx))
    {
        Build();
    }

    eNetwork::~eNetwork()
    {
        built = false;
        Clear();
    }

    GenericVec2 eNetwork::CellMin(int32_t column, int32_t row) const
    {
        return {worldBox.min.x + float(column) * cellSize, worldBox.min.y + float(row) * cellSize};
    }

    void eNetwork::Build()
    {
        const auto started = std::chrono::steady_clock::now();
        built = true;
        radius = profile < PatherProfileCount() ? PatherProfileAt(profile).radius : 0.0f;
        margin = radius + 0.1f;
        cellSize = g_pnetGridSize > 1.0f && IsValid(float(g_pnetGridSize)) ? float(g_pnetGridSize) : 100.0f;

        portals.clear();
        freePortals.clear();
        lastPortal = -1;
        obstacles.clear();
        freeObstacles.clear();
        lastObstacle = -1;
        nodes.clear();
        freeNodes.clear();
        lastNode = -1;
        portals.reserve(size_t(std::clamp<int32_t>(g_pnetPreallocatePortals, 0, 1 << 22)));
        nodes.reserve(size_t(std::clamp<int32_t>(g_pnetPreallocateNodes, 0, 1 << 22)));

        cells.clear();
        dirty.clear();
        terrainChanges.clear();
        width = height = 0;
        const Box2& b = worldBox;
        if (!IsValid(b))
        {
            KV_WARNING("navigation network: the world box is not a box; the network stays empty");
            return;
        }
        const double w = std::floor(double(b.max.x - b.min.x) / double(cellSize)) + 1.0;
        const double h = std::floor(double(b.max.y - b.min.y) / double(cellSize)) + 1.0;
        if (w * h > double(kMaxCells) || w > double(kMaxSide) || h > double(kMaxSide))
        {
            KV_WARNING(eFormat("navigation network: a world box of %1% x %2% cells is too large; the network stays empty")
                           .Arg(w)
                           .Arg(h)
                           .Text());
            return;
        }
        width = int32_t(w);
        height = int32_t(h);
        cells.resize(size_t(width) * size_t(height));

        // Entity obstacles arrive through the obstacle registry once their owners rest.
        Scene::eHeightmap* map = context ? context->Heightmap() : nullptr;
        if (map && map->HasLevels() && map->CellSize() > 0)
        {
            const int32_t side = PowerOfTwoAtLeast(std::max(map->Width(), map->Height()));
            const eScan whole = ScanTerrain(0, 0, side);
            // A map costly all over gets one obstacle over it, as a repaired square does.
            if (whole.needsObstacle)
                AddTerrainObstacle(0, 0, side, side, whole.cost, whole.flag);
        }

        for (int32_t r = 0; r < height; ++r)
            for (int32_t c = 0; c < width; ++c)
                BuildCell(c, r);
        for (int32_t r = 0; r < height; ++r)
            for (int32_t c = 0; c < width; ++c)
            {
                LinkCellSplits(c, r);
                LinkCellEdge(c, r, false);
                LinkCellEdge(c, r, true);
                UpdateCellNodes(c, r);
            }
        for (int32_t r = 0; r < height; ++r)
            for (int32_t c = 0; c < width; ++c)
                UpdatePortalCosts(c, r);
        dirty.clear();

        if (pro_pnetBuild != 0)
        {
            Console::eWriter(Console::e_debug) << "build time: " << float(Milliseconds(started)) << " ms";
            Console::eWriter(Console::e_debug) << "nodes: " << nodes.size() << " portals: " << portals.size();
            size_t cellBytes = cells.capacity() * sizeof(eNetworkCell), edgeBytes = portals.capacity() * sizeof(eNetworkPortal);
            for (const eNetworkCell& c : cells)
                cellBytes += c.obstacles.capacity() * sizeof(int32_t) + c.pieces.capacity() * sizeof(eNetworkEdgePiece) +
                             c.splits.capacity() * sizeof(eNetworkSplit) + c.nodes.capacity() * sizeof(int32_t);
            for (const eNetworkNode& n : nodes)
                edgeBytes += n.portals.capacity() * sizeof(int32_t);
            size_t obstacleBytes = obstacles.capacity() * sizeof(eNetworkObstacle);
            for (const eNetworkObstacle& o : obstacles)
                obstacleBytes += o.outline.capacity() * sizeof(GenericVec2);
            Console::eWriter(Console::e_debug) << "cells gap " << (cellBytes >> 10) << "K";
            Console::eWriter(Console::e_debug) << "nodes gap " << ((nodes.capacity() * sizeof(eNetworkNode)) >> 10) << "K";
            Console::eWriter(Console::e_debug) << "edges gap " << (edgeBytes >> 10) << "K";
            Console::eWriter(Console::e_debug) << "obstacles gap " << (obstacleBytes >> 10) << "K";
        }
    }

    void eNetwork::Clear()
    {
        obstacles.clear();
        freeObstacles.clear();
        lastObstacle = -1;
        nodes.clear();
        freeNodes.clear();
        lastNode = -1;
    }

    // ---- slots

    int32_t eNetwork::AllocNode(int32_t column, int32_t row)
    {
        const int32_t index = lastNode = TakeSlot(nodes, freeNodes);
        eNetworkNode& n = nodes[size_t(index)];
        n.cellWord = 0;
        n.column = int16_t(column);
        n.row = int16_t(row);
        return index;
    }

    void eNetwork::FreeNode(int32_t index)
    {
        eNetworkNode& n = nodes[size_t(index)];
        n.portals.clear();
        n.centre = {0.0f, 0.0f};
        n.search = 0;
        n.cellWord = eNetworkNode::kFreeRecord;
        n.column = n.row = -2000;
        freeNodes.push_back(index);
    }

    int32_t eNetwork::AllocPortal() { return lastPortal = TakeSlot(portals, freePortals); }

    int32_t eNetwork::AllocObstacle() { return lastObstacle = TakeSlot(obstacles, freeObstacles); }

    // ---- obstacles

    int32_t eNetwork::AddObstacle(std::shared_ptr<const eBoundingObject> shape, const eObstacleOwner& owner, uint8_t kind)
    {
        const int32_t index = AddAreaObstacle(std::move(shape), owner, kind);
        if (index >= 0)
        {
            const uint16_t* r = obstacles[size_t(index)].range;
            MarkDirty({r[0], r[1], r[2], r[3]});
        }
        return index;
    }

    int32_t eNetwork::AddAreaObstacle(std::shared_ptr<const eBoundingObject> shape, const eObstacleOwner& owner, uint8_t kind)
    {
        lastObstacle = -1;
        if (kind == kNoObstacleKind || kind >= ObstacleKindCount() || !shape)
            return -1;
        const ePatherObstacleKind& k = ObstacleKindAt(kind);
        const float cost = profile < k.costs.size() ? k.costs[profile] : kBlocked;
        if (!(cost > 0.0f))
            return -1;
        const int32_t index = BuildNetworkPolygon(std::move(shape), owner, cost, true, false);
        if (index < 0)
            return -1;
        eNetworkObstacle& o = obstacles[size_t(index)];
        if (k.Has(ePatherObstacleKind::flag_damage))
            o.flags |= eNetworkObstacle::Damage;
        o.owner = owner.entityId;
        if (owner.entityId != -1 && owner.isActor && owner.actorUsesNetwork)
            o.flags |= eNetworkObstacle::NetworkActor;
        return index;
    }

    int32_t eNetwork::BuildNetworkPolygon(std::shared_ptr<const eBoundingObject> shape, const eObstacleOwner& owner, float cost,
                                          bool aiAllowed, bool fromTerrain)
    {
        lastObstacle = -1;
        if (width <= 0 || height <= 0 || !IsValid(cost))
            return -1;
        std::vector<GenericVec2> outline = OutlineOf(*shape, margin);
        const size_t n = outline.size();
        if (n < 3)
            return -1;
        for (size_t i = 0; i < n; ++i)
        {
            // Straight runs pass: a turn counts as clockwise beyond the rounding of a straight one.
            const GenericVec2 a = outline[(i + 1) % n] - outline[i], b = outline[(i + 2) % n] - outline[i];
            if (Cross(a, b) < -1e-5f * Length(a) * Length(b))
            {
                KV_WARNING(eFormat("Need vertices in CCW order : %1%").Arg(owner.description).Text());
                return -1;
            }
        }
        eBoundingBox3 bounds3;
        shape->Bounds3(bounds3);
        const int32_t index = AllocObstacle();
        eNetworkObstacle& o = obstacles[size_t(index)];
        auto column = [&](float x) { return int32_t(Clamp(std::floor((x - worldBox.min.x) / cellSize), 0.0f, float(width - 1))); };
        auto row = [&](float y) { return int32_t(Clamp(std::floor((y - worldBox.min.y) / cellSize), 0.0f, float(height - 1))); };
        o.range[0] = uint16_t(column(bounds3.min.x - radius));
        o.range[1] = uint16_t(row(bounds3.min.y - radius));
        o.range[2] = uint16_t(column(bounds3.max.x + radius));
        o.range[3] = uint16_t(row(bounds3.max.y + radius));
        o.cost = cost;
        o.flags = uint8_t((aiAllowed ? 0 : eNetworkObstacle::NotForAI) | (fromTerrain ? eNetworkObstacle::FromTerrain : 0));
        o.shape = std::move(shape);
        o.ownerRecord = owner;
        o.bounds = {outline[0], outline[0]};
        for (const GenericVec2& p : outline)
        {
            o.bounds.min = Min(o.bounds.min, p);
            o.bounds.max = Max(o.bounds.max, p);
        }
        o.outline = std::move(outline);
        for (size_t k = 0; k < n; ++k)
        {
            const GenericVec2 a = obstacles[size_t(index)].outline[k], b = obstacles[size_t(index)].outline[(k + 1) % n];
            AddObstacleEdge(index, {a, b - a});
        }
        const uint16_t* r = obstacles[size_t(index)].range;
        for (int32_t y = r[1]; y <= r[3]; ++y)
            for (int32_t x = r[0]; x <= r[2]; ++x)
                CellAt(x, y).obstacles.push_back(index);
        lastObstacle = index;
        return index;
    }

    void eNetwork::ClipToCell(eNetworkSegment& s, int32_t column, int32_t row) const
    {
        const GenericVec2 lo = CellMin(column, row), hi = CellMin(column + 1, row + 1);
        ClipByHalfPlane(s, lo, {1.0f, 0.0f});
        if (!s.Empty())
            ClipByHalfPlane(s, lo, {0.0f, 1.0f});
        if (!s.Empty())
            ClipByHalfPlane(s, hi, {-1.0f, 0.0f});
        if (!s.Empty())
            ClipByHalfPlane(s, hi, {0.0f, -1.0f});
    }

    void eNetwork::AddObstacleEdge(int32_t index, const eNetworkSegment& edge)
    {
        const GenericVec2 lo = Min(edge.start, edge.End()), hi = Max(edge.start, edge.End());
        auto column = [&](float x) { return int32_t(Clamp(std::floor((x - worldBox.min.x) / cellSize), 0.0f, float(width - 1))); };
        auto row = [&](float y) { return int32_t(Clamp(std::floor((y - worldBox.min.y) / cellSize), 0.0f, float(height - 1))); };
        const int32_t c0 = column(lo.x), c1 = column(hi.x), r0 = row(lo.y), r1 = row(hi.y);
        for (int32_t y = r0; y <= r1; ++y)
            for (int32_t x = c0; x <= c1; ++x)
            {
                eNetworkSegment piece = edge;
                ClipToCell(piece, x, y);
                if (piece.Empty())
                    continue;
                CellAt(x, y).pieces.push_back({piece, index});
                uint16_t* r = obstacles[size_t(index)].range;
                r[0] = uint16_t(std::min<int32_t>(r[0], x));
                r[1] = uint16_t(std::min<int32_t>(r[1], y));
                r[2] = uint16_t(std::max<int32_t>(r[2], x));
                r[3] = uint16_t(std::max<int32_t>(r[3], y));
            }
    }

    void eNetwork::RemoveObstacle(int32_t slot)
    {
        if (slot < 0 || size_t(slot) >= obstacles.size() || obstacles[size_t(slot)].outline.empty())
            return;
        eNetworkObstacle& o = obstacles[size_t(slot)];
        const eCellRect rect{o.range[0], o.range[1], o.range[2], o.range[3]};
        for (int32_t y = rect.y0; y <= rect.y1; ++y)
            for (int32_t x = rect.x0; x <= rect.x1; ++x)
            {
                eNetworkCell& cell = CellAt(x, y);
                std::erase(cell.obstacles, slot);
                std::erase_if(cell.pieces, [slot](const eNetworkEdgePiece& p) { return p.obstacle == slot; });
            }
        MarkDirty(rect);
        o = eNetworkObstacle{};
        freeObstacles.push_back(slot);
    }

    void eNetwork::SetObstacleDisabled(int32_t slot, bool disabled)
    {
        if (slot < 0 || size_t(slot) >= obstacles.size() || obstacles[size_t(slot)].outline.empty())
            return;
        eNetworkObstacle& o = obstacles[size_t(slot)];
        o.flags = uint8_t(disabled ? (o.flags | eNetworkObstacle::Disabled) : (o.flags & ~eNetworkObstacle::Disabled));
        for (int32_t y = o.range[1]; y <= o.range[3]; ++y)
            for (int32_t x = o.range[0]; x <= o.range[2]; ++x)
            {
                const eNetworkCell& cell = CellAt(x, y);
                for (int32_t n : cell.nodes)
                {
                    eNetworkNode& node = nodes[size_t(n)];
                    if (!o.Contains(node.centre))
                        continue;
                    float d = 1.0f;
                    for (int32_t k : cell.obstacles)
                    {
                        const eNetworkObstacle& other = obstacles[size_t(k)];
                        if ((other.flags & eNetworkObstacle::Disabled) || !other.Contains(node.centre))
                            continue;
                        d += other.cost;
                        if (d >= kBlocked)
                            break;
                    }
                    node.cost = std::min(d, kBlocked);
                    for (int32_t p : node.portals)
                        portals[size_t(p)].cost = PortalCost(portals[size_t(p)]);
                }
            }
    }

    size_t eNetwork::ObstacleCount() const { return obstacles.size() - freeObstacles.size(); }

    const eObstacleOwner* eNetwork::Owner(int32_t slot) const
    {
        if (slot < 0 || size_t(slot) >= obstacles.size() || obstacles[size_t(slot)].outline.empty())
            return nullptr;
        return &obstacles[size_t(slot)].ownerRecord;
    }

    bool eNetwork::IsBlockedAt(const GenericVec2& point, int32_t actorId, bool ignoreDamage) const
    {
        const float fc = std::trunc((point.x - worldBox.min.x) / cellSize), fr = std::trunc((point.y - worldBox.min.y) / cellSize);
        if (!(fc >= 0.0f && fr >= 0.0f && fc < float(width) && fr < float(height)))
            return false;
        for (int32_t k : Cell(int32_t(fc), int32_t(fr)).obstacles)
        {
            const eNetworkObstacle& o = obstacles[size_t(k)];
            if ((o.flags & eNetworkObstacle::Disabled) || o.cost < kBlocked || !o.Contains(point))
                continue;
            if (o.owner != -1 && o.owner == actorId)
                continue;
            if (ignoreDamage && (o.flags & eNetworkObstacle::Damage))
                continue;
            return true;
        }
        return false;
    }

    // ---- terrain

    eNetwork::eScan eNetwork::ScanTerrain(int32_t x, int32_t y, int32_t side)
    {
        Scene::eHeightmap* map = context ? context->Heightmap() : nullptr;
        if (!map || !map->HasLevels() || x < 0 || y < 0 || x >= map->Width() || y >= map->Height())
            return {};
        if (side <= 1)
        {
            const uint16_t code = map->Level(0).grid.At(x, y).code;
            const int32_t t = code & 0xF, c = (code >> 11) & 0xF;
            if (profile >= PatherProfileCount())
                return {};
            const ePatherProfile& p = PatherProfileAt(profile);
            eScan s;
            s.flag = p.terrainAllowedAI[t];
            if (p.terrainCost[t] < 0.0f)
                return {kBlocked, true, s.flag};
            const float slope = (t == 4 || t == 5 || c >= 15) ? 0.0f : p.slopeCost[c];
            if (slope < 0.0f)
                return {kBlocked, true, s.flag};
            s.cost = 1.0f + p.terrainCost[t] + slope;
            s.needsObstacle = !(p.terrainCost[t] + slope == 0.0f && s.flag);
            return s;
        }
        const int32_t h = side / 2;
        const int32_t qx[4] = {x, x + h, x, x + h}, qy[4] = {y, y, y + h, y + h};
        eScan q[4];
        for (int32_t i = 0; i < 4; ++i)
            q[i] = ScanTerrain(qx[i], qy[i], h);
        auto same = [&](int32_t a, int32_t b) {
            return q[a].needsObstacle && q[b].needsObstacle && q[a].cost == q[b].cost && q[a].flag == q[b].flag;
        };
        if (same(0, 1) && same(0, 2) && same(0, 3))
            return {q[0].cost, true, q[0].flag};
        bool emitted[4] = {};
        for (const auto& pair : {std::pair{0, 1}, std::pair{1, 3}, std::pair{2, 3}, std::pair{0, 2}})
        {
            const int32_t a = pair.first, b = pair.second;
            if (emitted[a] || emitted[b] || !same(a, b))
                continue;
            AddTerrainObstacle(qx[a], qy[a], qx[b] + h, qy[b] + h, q[a].cost, q[a].flag);
            emitted[a] = emitted[b] = true;
        }
        for (int32_t i = 0; i < 4; ++i)
            if (!emitted[i] && q[i].needsObstacle)
                AddTerrainObstacle(qx[i], qy[i], qx[i] + h, qy[i] + h, q[i].cost, q[i].flag);
        return {q[0].cost, false, q[0].flag};
    }

    void eNetwork::AddTerrainObstacle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, float cost, bool flag)
    {
        Scene::eHeightmap* map = context->Heightmap();
        const float size = float(map->CellSize());
        const GenericVec2 lo{float(x0) * size - map->offsetX + margin, float(y0) * size - map->offsetY + margin};
        const GenericVec2 hi{float(x1) * size - map->offsetX - margin, float(y1) * size - map->offsetY - margin};
        const int32_t index = BuildNetworkPolygon(std::make_shared<eBoundingBox2>(lo, hi), eObstacleOwner{}, cost, flag, true);
        // The cells of a new terrain obstacle are rebuilt like those of a removed one.
        if (index >= 0)
        {
            const uint16_t* r = obstacles[size_t(index)].range;
            MarkDirty({r[0], r[1], r[2], r[3]});
        }
    }

    void eNetwork::AddTerrainChange(const eBoundingBox2& box)
    {
        if (IsValid(static_cast<const Box2&>(box)))
            terrainChanges.push_back(box);
    }

    void eNetwork::ApplyTerrainChanges()
    {
        Scene::eHeightmap* map = context ? context->Heightmap() : nullptr;
        if (!map || !map->HasLevels() || map->CellSize() <= 0)
        {
            terrainChanges.clear();
            return;
        }
        const float size = float(map->CellSize());
        struct eSquare
        {
            int32_t x, y, side;
            Box2 World(float size, const Scene::eHeightmap& m) const
            {
                return {{float(x) * size - m.offsetX, float(y) * size - m.offsetY},
                        {float(x + side) * size - m.offsetX, float(y + side) * size - m.offsetY}};
            }
        };
        std::vector<eSquare> squares;
        auto queue = [&](const Box2& box) {
            const float limit = float(1 << 30);
            auto cellOf = [&](float v, float offset) { return int32_t(Clamp(std::floor((v + offset) / size), -limit, limit)); };
            const int32_t x0 = cellOf(box.min.x, map->offsetX), y0 = cellOf(box.min.y, map->offsetY);
            const int32_t x1 = cellOf(box.max.x, map->offsetX), y1 = cellOf(box.max.y, map->offsetY);
            const int32_t s = PowerOfTwoAtLeast(std::max({x1 - x0, y1 - y0, 1}));
            const int32_t ax = x0 - (((x0 % s) + s) % s), ay = y0 - (((y0 % s) + s) % s);
            const bool right = x1 >= ax + s, up = y1 >= ay + s;
            squares.push_back({ax, ay, s});
            if (right)
                squares.push_back({ax + s, ay, s});
            if (up)
                squares.push_back({ax, ay + s, s});
            if (right && up)
                squares.push_back({ax + s, ay + s, s});
        };
        auto inside = [](const eSquare& a, const eSquare& b) {
            return a.x >= b.x && a.y >= b.y && a.x + a.side <= b.x + b.side && a.y + a.side <= b.y + b.side;
        };
        for (const eBoundingBox2& box : terrainChanges)
            queue(box);
        DropInsideOthers(squares, inside);
        for (size_t k = 0; k < obstacles.size(); ++k)
        {
            const eNetworkObstacle& o = obstacles[k];
            if (!(o.flags & eNetworkObstacle::FromTerrain) || o.outline.empty())
                continue;
            const size_t count = squares.size();
            for (size_t i = 0; i < count; ++i)
            {
                const Box2 w = squares[i].World(size, *map);
                const bool overlaps = w.min.x < o.bounds.max.x && w.max.x > o.bounds.min.x && w.min.y < o.bounds.max.y &&
                                      w.max.y > o.bounds.min.y;
                if (overlaps && !InsideBox(o.bounds, w))
                {
                    queue(o.bounds);
                    break;
                }
            }
        }
        DropInsideOthers(squares, inside);
        for (size_t k = 0; k < obstacles.size(); ++k)
        {
            const eNetworkObstacle& o = obstacles[k];
            if (!(o.flags & eNetworkObstacle::FromTerrain) || o.outline.empty())
                continue;
            for (const eSquare& sq : squares)
            {
                const Box2 w = sq.World(size, *map);
                const float ox = std::min(w.max.x, o.bounds.max.x) - std::max(w.min.x, o.bounds.min.x);
                const float oy = std::min(w.max.y, o.bounds.max.y) - std::max(w.min.y, o.bounds.min.y);
                if (ox > 1.0f && oy > 1.0f)
                {
                    RemoveObstacle(int32_t(k));
                    break;
                }
            }
        }
        lastTerrainSquares.clear();
        for (const eSquare& sq : squares)
        {
            lastTerrainSquares.emplace_back(sq.World(size, *map));
            const eScan s = ScanTerrain(sq.x, sq.y, sq.side);
            if (s.needsObstacle)
                AddTerrainObstacle(sq.x, sq.y, sq.x + sq.side, sq.y + sq.side, s.cost, s.flag);
        }
        terrainChanges.clear();
    }

    // ---- cells

    void eNetwork::ClipSegmentByObstacle(const eNetworkEdgePiece& piece, int32_t index, std::vector<eNetworkEdgePiece>& out) const
    {
        const eNetworkObstacle& o = obstacles[size_t(index)];
        const eNetworkSegment& s = piece.segment;
        const GenericVec2 p0 = s.start, p1 = s.End();
        const size_t n = o.outline.size();
        enum { Inside, OnLine, Outside };
        auto side = [](const GenericVec2& a, const GenericVec2& dir, float len, const GenericVec2& p) {
            const float d = Cross(dir, p - a) / len;
            return d > kTol ? Inside : (d < -kTol ? Outside : OnLine);
        };
        bool outside0 = false, outside1 = false;
        float crossings[2];
        int32_t crossingCount = 0;
        for (size_t k = 0; k < n; ++k)
        {
            const GenericVec2 a = o.outline[k], b = o.outline[(k + 1) % n];
            const GenericVec2 dir = b - a;
            const float len = Length(dir);
            if (len <= 0.0f)
                continue;
            const int s0 = side(a, dir, len, p0), s1 = side(a, dir, len, p1);
            outside0 |= s0 == Outside;
            outside1 |= s1 == Outside;
            if (s0 != Inside && s1 != Inside && (s0 == Outside || s1 == Outside))
            {
                out.push_back(piece);
                return;
            }
            if (s0 == OnLine && s1 == OnLine)
            {
                const GenericVec2 u = dir * (1.0f / len);
                const float t0 = Dot(p0 - a, u), t1 = Dot(p1 - a, u);
                const float lo = std::min(t0, t1), hi = std::max(t0, t1);
                const float overlap = std::min(hi, len) - std::max(lo, 0.0f);
                if (piece.obstacle < index && overlap > kTol)
                {
                    if (lo < 0.0f)
                        out.push_back({{a + u * lo, u * -lo}, piece.obstacle});
                    if (hi > len)
                        out.push_back({{b, u * (hi - len)}, piece.obstacle});
                }
                else
                    out.push_back(piece);
                return;
            }
            if ((s0 == Inside && s1 == Outside) || (s0 == Outside && s1 == Inside))
            {
                const float den = Cross(dir, s.delta);
                if (std::fabs(den) < 1e-12f)
                    continue;
                const float t = Cross(a - p0, dir) / -den;   // along the piece
                const float u = Cross(a - p0, s.delta) / -den;   // along the edge
                if (t > 0.0f && t < 1.0f && u > 0.0f && u < 1.0f)
                {
                    if (crossingCount == 2)
                        break;
                    crossings[crossingCount++] = t;
                }
            }
        }
        if (!outside0 && !outside1)
            return;
        auto part = [&](float ta, float tb) {
            const eNetworkSegment q{p0 + s.delta * ta, s.delta * (tb - ta)};
            if (!q.Empty())
                out.push_back({q, piece.obstacle});
        };
        if (crossingCount == 2)
        {
            const float a = std::min(crossings[0], crossings[1]), b = std::max(crossings[0], crossings[1]);
            part(0.0f, a);
            part(b, 1.0f);
        }
        else if (crossingCount == 1)
        {
            if (!outside0)
                part(crossings[0], 1.0f);
            else if (!outside1)
                part(0.0f, crossings[0]);
            else
                out.push_back(piece);
        }
        else
            out.push_back(piece);
    }

    void eNetwork::InsertSegment(eNetworkCell& cell, const eNetworkSegment& segment)
    {
        if (cell.splits.empty())
        {
            cell.splits.emplace_back().SetLine(segment, -1);
            return;
        }
        InsertInto(cell, 0, segment);
    }

    void eNetwork::InsertInto(eNetworkCell& cell, int32_t record, const eNetworkSegment& part)
    {
        auto descend = [&](bool frontSide, const eNetworkSegment& piece) {
            const int32_t child = frontSide ? cell.splits[size_t(record)].front : cell.splits[size_t(record)].back;
            if (eNetworkSplit::IsInner(child))
            {
                InsertInto(cell, eNetworkSplit::Record(child), piece);
                return;
            }
            const int32_t made = int32_t(cell.splits.size());
            cell.splits.emplace_back().SetLine(piece, record);
            (frontSide ? cell.splits[size_t(record)].front : cell.splits[size_t(record)].back) = eNetworkSplit::kInner | made;
        };
        const eNetworkSplit split = cell.splits[size_t(record)];
        switch (split.Classify(part))
        {
        case eNetworkSplit::On: break;
        case eNetworkSplit::Back: descend(false, part); break;
        case eNetworkSplit::Front: descend(true, part); break;
        case eNetworkSplit::Crossing:
        {
            eNetworkSegment backPart, frontPart;
            split.Cut(part, backPart, frontPart);
            descend(false, backPart);
            descend(true, frontPart);
            break;
        }
        }
    }

    void eNetwork::BuildSplits(eNetworkCell& cell, std::vector<eNetworkSegment>& pieces)
    {
        if (pieces.empty())
            return;
        const size_t count = pieces.size();
        auto score = [&](size_t s) {
            eNetworkSplit line;
            line.SetLine(pieces[s], -1);
            int32_t front = 0, back = 0, crossing = 0;
            for (const eNetworkSegment& p : pieces)
                switch (line.Classify(p))
                {
                case eNetworkSplit::Front: ++front; break;
                case eNetworkSplit::Back: ++back; break;
                case eNetworkSplit::Crossing: ++crossing; break;
                case eNetworkSplit::On: break;
                }
            return std::abs(front - back) + 2 * crossing;
        };
        size_t best = 0;
        int32_t bestScore = 0;
        if (count < 8)
        {
            for (size_t i = 0; i < count; ++i)
            {
                const int32_t s = score(i);
                if (i == 0 || s < bestScore)
                {
                    best = i;
                    bestScore = s;
                }
            }
        }
        else
        {
            XRnd::eRandomizer& rnd = XRnd::CurrentRandomizer();
            for (int32_t k = 0; k < 4; ++k)
            {
                const size_t i = rnd.Next() % uint32_t(count);
                const int32_t s = score(i);
                if (k == 0 || s < bestScore)
                {
                    best = i;
                    bestScore = s;
                }
            }
        }
        const eNetworkSegment splitter = pieces[best];
        InsertSegment(cell, splitter);
        eNetworkSplit line;
        line.SetLine(splitter, -1);
        std::vector<eNetworkSegment> back, front;
        for (size_t i = 0; i < count; ++i)
        {
            if (i == best)
                continue;
            switch (line.Classify(pieces[i]))
            {
            case eNetworkSplit::Back: back.push_back(pieces[i]); break;
            case eNetworkSplit::Front: front.push_back(pieces[i]); break;
            case eNetworkSplit::On: break;
            case eNetworkSplit::Crossing:
            {
                eNetworkSegment b, f;
                line.Cut(pieces[i], b, f);
                back.push_back(b);
                front.push_back(f);
                break;
            }
            }
        }
        pieces.clear();
        pieces.shrink_to_fit();
        BuildSplits(cell, back);
        BuildSplits(cell, front);
    }

    void eNetwork::BuildCell(int32_t column, int32_t row)
    {
        eNetworkCell& cell = CellAt(column, row);
        std::vector<eNetworkEdgePiece> work = cell.pieces;
        for (int32_t k : cell.obstacles)
        {
            const eNetworkObstacle& o = obstacles[size_t(k)];
            if (o.cost < kBlocked || (o.flags & eNetworkObstacle::NetworkActor))
                continue;
            std::vector<eNetworkEdgePiece> next;
            next.reserve(work.size());
            for (const eNetworkEdgePiece& piece : work)
            {
                if (piece.obstacle == k || piece.segment.Empty())
                {
                    next.push_back(piece);
                    continue;
                }
                const GenericVec2 mid = piece.segment.start + piece.segment.delta * 0.5f;
                const GenericVec2 nearest = Max(o.bounds.min, Min(o.bounds.max, mid));
                if (!(DistanceSquared(mid, nearest) < LengthSquared(piece.segment.delta)))
                {
                    next.push_back(piece);
                    continue;
                }
                ClipSegmentByObstacle(piece, k, next);
            }
            work.swap(next);
        }
        std::vector<eNetworkSegment> segments;
        segments.reserve(work.size());
        for (const eNetworkEdgePiece& p : work)
            if (!p.segment.Empty())
                segments.push_back(p.segment);
        BuildSplits(cell, segments);

        for (size_t r = 0; r < cell.splits.size(); ++r)
            for (bool frontSide : {false, true})
            {
                const int32_t child = frontSide ? cell.splits[r].front : cell.splits[r].back;
                if (eNetworkSplit::IsInner(child))
                    continue;
                const int32_t node = AllocNode(column, row);
                (frontSide ? cell.splits[r].front : cell.splits[r].back) = node;
                nodes[size_t(node)].cellWord = int32_t(r);
                cell.nodes.push_back(node);
            }
        if (cell.splits.empty())
        {
            const GenericVec2 lo = CellMin(column - 1, row);
            eNetworkSplit& split = cell.splits.emplace_back();
            split.SetLine({lo, {0.0f, cellSize}}, -1);
            const int32_t node = AllocNode(column, row);
            split.back = split.front = node;
            nodes[size_t(node)].cellWord = 0;
            nodes[size_t(node)].centre = CellMin(column, row) + GenericVec2(cellSize, cellSize) * 0.5f;
            cell.nodes.push_back(node);
        }
    }

    // ---- portals

    void eNetwork::CollectChild(const eNetworkCell& cell, int32_t child, const eNetworkSegment& s, std::vector<eLeafPart>& out) const
    {
        if (s.Empty())
            return;
        if (eNetworkSplit::IsInner(child))
            CollectLeaves(cell, eNetworkSplit::Record(child), s, out);
        else
            out.push_back({s, child});
    }

    void eNetwork::CollectLeaves(const eNetworkCell& cell, int32_t record, const eNetworkSegment& s, std::vector<eLeafPart>& out) const
    {
        if (record < 0 || size_t(record) >= cell.splits.size())
            return;
        const eNetworkSplit& split = cell.splits[size_t(record)];
        switch (split.Classify(s))
        {
        case eNetworkSplit::Back: CollectChild(cell, split.back, s, out); break;
        // A part lying on a line is taken by the front side.
        case eNetworkSplit::On:
        case eNetworkSplit::Front: CollectChild(cell, split.front, s, out); break;
        case eNetworkSplit::Crossing:
        {
            eNetworkSegment b, f;
            split.Cut(s, b, f);
            CollectChild(cell, split.back, b, out);
            CollectChild(cell, split.front, f, out);
            break;
        }
        }
    }

    void eNetwork::LinkParts(std::vector<eLeafPart>& back, std::vector<eLeafPart>& front, const eNetworkSegment& segment)
    {
        const GenericVec2 u = UnitOr(segment.delta, {1.0f, 0.0f});
        for (auto* list : {&back, &front})
        {
            for (eLeafPart& p : *list)
            {
                p.t0 = Dot(u, p.segment.start - segment.start);
                p.t1 = p.t0 + Dot(u, p.segment.delta);
            }
            std::stable_sort(list->begin(), list->end(), [](const eLeafPart& a, const eLeafPart& b) { return a.t0 < b.t0; });
        }
        size_t i = 0, j = 0;
        while (i < back.size() && j < front.size())
        {
            const eLeafPart& b = back[i];
            const eLeafPart& f = front[j];
            if (b.t1 > f.t0 + kTol && f.t1 > b.t0 + kTol)
            {
                const int32_t index = AllocPortal();
                eNetworkPortal& p = portals[size_t(index)];
                const float t0 = std::max(b.t0, f.t0), t1 = std::min(b.t1, f.t1);
                p.segment = {segment.start + u * t0, u * (t1 - t0)};
                p.a = b.node;
                p.b = f.node;
                p.cost = 0.0f;
                nodes[size_t(b.node)].portals.push_back(index);
                nodes[size_t(f.node)].portals.push_back(index);
            }
            if (f.t1 > b.t1)
                ++i;
            else
                ++j;
        }
    }

    void eNetwork::LinkCellSplits(int32_t column, int32_t row)
    {
        const eNetworkCell& cell = CellAt(column, row);
        if (cell.nodes.size() < 2)
            return;
        const GenericVec2 centre = CellMin(column, row) + GenericVec2(cellSize, cellSize) * 0.5f;
        std::vector<eLeafPart> back, front;
        for (size_t r = cell.splits.size(); r-- > 0;)
        {
            const eNetworkSplit& split = cell.splits[r];
            const GenericVec2 n{split.nx, split.ny};
            const GenericVec2 foot = centre - n * split.Distance(centre);
            const GenericVec2 dir{-split.ny, split.nx};
            eNetworkSegment s{foot - dir * (1.5f * cellSize), dir * (3.0f * cellSize)};
            ClipToCell(s, column, row);
            int32_t child = int32_t(r);
            for (int32_t up = split.parent; up >= 0 && !s.Empty(); up = cell.splits[size_t(up)].parent)
            {
                const eNetworkSplit& a = cell.splits[size_t(up)];
                const GenericVec2 an{a.nx, a.ny};
                const bool frontSide = a.front == (eNetworkSplit::kInner | child);
                ClipByHalfPlane(s, an * -a.offset, frontSide ? an : an * -1.0f);
                child = up;
            }
            if (s.Empty())
                continue;
            back.clear();
            front.clear();
            CollectChild(cell, split.back, s, back);
            CollectChild(cell, split.front, s, front);
            LinkParts(back, front, s);
        }
    }

    void eNetwork::LinkCellEdge(int32_t column, int32_t row, bool upward)
    {
        const int32_t nc = upward ? column : column + 1, nr = upward ? row + 1 : row;
        if (!InGrid(column, row) || !InGrid(nc, nr))
            return;
        const eNetworkSegment edge = upward ? eNetworkSegment{CellMin(column, row + 1), {cellSize, 0.0f}}
                                            : eNetworkSegment{CellMin(column + 1, row), {0.0f, cellSize}};
        std::vector<eLeafPart> mine, theirs;
        CollectLeaves(CellAt(column, row), 0, edge, mine);
        CollectLeaves(CellAt(nc, nr), 0, edge, theirs);
        LinkParts(mine, theirs, edge);
    }

    void eNetwork::UnlinkCellEdge(int32_t column, int32_t row, int32_t towardColumn, int32_t towardRow)
    {
        if (!InGrid(column, row))
            return;
        for (int32_t n : CellAt(column, row).nodes)
            std::erase_if(nodes[size_t(n)].portals, [&](int32_t p) {
                const eNetworkPortal& portal = portals[size_t(p)];
                for (int32_t other : {portal.a, portal.b})
                    if (other >= 0 && nodes[size_t(other)].column == towardColumn && nodes[size_t(other)].row == towardRow)
                        return true;
                return false;
            });
    }

    // ---- centres and costs

    void eNetwork::UpdateNodeCost(eNetworkNode& node, const eNetworkCell& cell, bool skipDisabled)
    {
        float d = 1.0f;
        bool note = false, notForAI = false;
        for (int32_t k : cell.obstacles)
        {
            const eNetworkObstacle& o = obstacles[size_t(k)];
            if ((skipDisabled && (o.flags & eNetworkObstacle::Disabled)) || !o.Contains(node.centre))
                continue;
            d += o.cost;
            notForAI |= (o.flags & eNetworkObstacle::NotForAI) != 0;
            if (o.cost >= kBlocked)
            {
                if (o.flags & eNetworkObstacle::NetworkActor)
                    note = true;
                else
                {
                    note = false;
                    break;
                }
            }
        }
        node.cost = std::min(d, kBlocked);
        node.cellWord = (node.cellWord & eNetworkNode::kFreeRecord) | (note ? 0x40000000 : 0) | (notForAI ? int32_t(0x80000000u) : 0);
    }

    void eNetwork::UpdateCellNodes(int32_t column, int32_t row)
    {
        const eNetworkCell& cell = CellAt(column, row);
        for (int32_t n : cell.nodes)
        {
            eNetworkNode& node = nodes[size_t(n)];
            GenericVec2 sum{0.0f, 0.0f};
            float total = 0.0f;
            for (int32_t p : node.portals)
            {
                const eNetworkSegment& s = portals[size_t(p)].segment;
                const float len = Length(s.delta);
                sum += (s.start + s.delta * 0.5f) * len;
                total += len;
            }
            if (total <= 0.00001f)
            {
                // Reached only as the node at a point: the cell centre stands for it.
                node.centre = CellMin(column, row) + GenericVec2(cellSize, cellSize) * 0.5f;
                continue;
            }
            node.centre = sum * (1.0f / total);
            UpdateNodeCost(node, cell, true);
        }
    }

    float eNetwork::PortalCost(const eNetworkPortal& portal) const
    {
        if (portal.a < 0 || portal.b < 0)
            return kBlocked;
        const eNetworkNode& a = nodes[size_t(portal.a)];
        const eNetworkNode& b = nodes[size_t(portal.b)];
        if (a.cost >= kBlocked || b.cost >= kBlocked)
            return kBlocked;
        const GenericVec2 ab = b.centre - a.centre;
        const float den = Cross(ab, portal.segment.delta);
        float t = 0.0f;
        if (std::fabs(den) >= 0.00001f)
            t = Cross(portal.segment.start - a.centre, ab) / den;
        t = Clamp(t, 0.05f, 0.95f);
        const GenericVec2 x = portal.segment.start + portal.segment.delta * t;
        return Distance(a.centre, x) * a.cost + Distance(x, b.centre) * b.cost;
    }

    void eNetwork::UpdatePortalCosts(int32_t column, int32_t row)
    {
        for (int32_t n : CellAt(column, row).nodes)
            for (int32_t p : nodes[size_t(n)].portals)
                if (portals[size_t(p)].cost == 0.0f)
                    portals[size_t(p)].cost = PortalCost(portals[size_t(p)]);
    }

    uint32_t eNetwork::AdvanceSearchGeneration()
    {
        if (++generation >= 1000)
        {
            generation = 1;
            for (eNetworkNode& node : nodes)
                node.search = 0;
        }
        return generation;
    }

    // ---- queries

    int32_t eNetwork::NodeIndexAt(const GenericVec2& point) const
    {
        if (width <= 0 || !IsValid(point))
            return -1;
        // Truncated toward zero: a point less than a cell left of the box still lands in column 0.
        const float fc = std::trunc((point.x - worldBox.min.x) / cellSize), fr = std::trunc((point.y - worldBox.min.y) / cellSize);
        if (!(fc >= 0.0f && fr >= 0.0f && fc < float(width) && fr < float(height)))
            return -1;
        const eNetworkCell& cell = Cell(int32_t(fc), int32_t(fr));
        if (cell.splits.empty())
            return -1;
        int32_t record = 0;
        for (size_t guard = 0; guard <= cell.splits.size(); ++guard)
        {
            const eNetworkSplit& s = cell.splits[size_t(record)];
            const int32_t child = s.Distance(point) > 0.0f ? s.front : s.back;
            if (!eNetworkSplit::IsInner(child))
                return child;
            record = eNetworkSplit::Record(child);
        }
        return -1;
    }

    const eNetworkNode* eNetwork::NodeAt(const GenericVec2& point) const
    {
        const int32_t n = NodeIndexAt(point);
        return n < 0 ? nullptr : &nodes[size_t(n)];
    }

    GenericVec2 eNetwork::NearestBoundaryPoint(int32_t index, const GenericVec2& point) const
    {
        const eNetworkNode& node = nodes[size_t(index)];
        GenericVec2 best = node.centre;
        float bestD = DistanceSquared(best, point);
        for (int32_t p : node.portals)
        {
            const eNetworkSegment& s = portals[size_t(p)].segment;
            const float l2 = LengthSquared(s.delta);
            const float t = l2 > 0.0f ? Clamp(Dot(point - s.start, s.delta) / l2, 0.0f, 1.0f) : 0.0f;
            const GenericVec2 q = s.start + s.delta * t;
            const float d = DistanceSquared(q, point);
            if (d < bestD)
            {
                bestD = d;
                best = q;
            }
        }
        return best + (node.centre - best) * 0.01f;
    }

    // ---- repair

    void eNetwork::Rebuild()
    {
        if (!HasPending())
            return;
        const auto started = std::chrono::steady_clock::now();
        if (!terrainChanges.empty())
            ApplyTerrainChanges();
        DropInsideOthers(dirty, [](const eCellRect& a, const eCellRect& b) { return a.Inside(b); });
        int64_t count = 0;
        for (const eCellRect& rect : std::vector<eCellRect>(dirty))
        {
            const eCellRect r{std::max(rect.x0, 0), std::max(rect.y0, 0), std::min(rect.x1, width - 1), std::min(rect.y1, height - 1)};
            if (r.x0 > r.x1 || r.y0 > r.y1)
                continue;
            RebuildRect(r);
            count += int64_t(r.x1 - r.x0 + 1) * int64_t(r.y1 - r.y0 + 1);
        }
        dirty.clear();
        ++rebuilds;
        if (pro_pnetBuild != 0)
            Console::eWriter(Console::e_debug) << "rebuild " << count << " cells " << " in " << float(Milliseconds(started)) << " ms";
    }

    void eNetwork::RebuildRect(const eCellRect& r)
    {
        for (int32_t x = r.x0; x <= r.x1; ++x)
        {
            UnlinkCellEdge(x, r.y0 - 1, x, r.y0);
            UnlinkCellEdge(x, r.y1 + 1, x, r.y1);
        }
        for (int32_t y = r.y0; y <= r.y1; ++y)
        {
            UnlinkCellEdge(r.x0 - 1, y, r.x0, y);
            UnlinkCellEdge(r.x1 + 1, y, r.x1, y);
        }
        for (int32_t y = r.y0; y <= r.y1; ++y)
            for (int32_t x = r.x0; x <= r.x1; ++x)
            {
                eNetworkCell& cell = CellAt(x, y);
                cell.splits.clear();
                for (int32_t n : cell.nodes)
                {
                    for (int32_t p : nodes[size_t(n)].portals)
                        if (portals[size_t(p)].a != -1)
                        {
                            portals[size_t(p)].a = portals[size_t(p)].b = -1;
                            freePortals.push_back(p);
                        }
                    FreeNode(n);
                }
                cell.nodes.clear();
            }
        for (int32_t y = r.y0; y <= r.y1; ++y)
            for (int32_t x = r.x0; x <= r.x1; ++x)
                BuildCell(x, y);
        for (int32_t y = r.y0; y <= r.y1; ++y)
            for (int32_t x = r.x0; x <= r.x1; ++x)
            {
                LinkCellSplits(x, y);
                LinkCellEdge(x, y, true);
                LinkCellEdge(x, y, false);
            }
        for (int32_t x = r.x0; x <= r.x1; ++x)
            LinkCellEdge(x, r.y0 - 1, true);
        for (int32_t y = r.y0; y <= r.y1; ++y)
            LinkCellEdge(r.x0 - 1, y, false);
        for (int32_t y = r.y0; y <= r.y1; ++y)
            for (int32_t x = r.x0; x <= r.x1; ++x)
                UpdateCellNodes(x, y);
        for (int32_t y = r.y0; y <= r.y1; ++y)
            for (int32_t x = r.x0; x <= r.x1; ++x)
                UpdatePortalCosts(x, y);
    }

    uint32_t eNetwork::Checksum() const
    {
        uint32_t crc = 0;
        auto add = [&](const void* data, size_t size) { crc = Crc32(data, uint32_t(size), crc); };
        for (const eNetworkNode& n : nodes)
        {
            add(&n.cellWord, sizeof n.cellWord);
            add(&n.centre, sizeof n.centre);
            add(&n.cost, sizeof n.cost);
            const uint32_t count = uint32_t(n.portals.size());
            add(&count, sizeof count);
        }
        for (const eNetworkPortal& p : portals)
        {
            add(&p.a, sizeof p.a);
            add(&p.b, sizeof p.b);
            add(&p.cost, sizeof p.cost);
        }
        for (const eNetworkObstacle& o : obstacles)
        {
            add(&o.cost, sizeof o.cost);
            add(&o.flags, sizeof o.flags);
        }
        return crc;
    }
}
