#include "actor/pather/network_goal.h"

#include "actor/pather/grid_search.h"
#include "actor/pather/network_search.h"
#include "actor/pather/path_task.h"
#include "actor/pather/pather_network.h"
#include "base/console_writer.h"
#include "core/console_variable.h"
#include "geometry/bounding_object.h"

#include <algorithm>
#include <cmath>

namespace
{
    Core::eConsoleValue<int32_t> g_pathAlignPortals("g_pathAlignPortals", 1);
    Core::eConsoleValue<int32_t> dbg_pathOptimizeFrontToBack("dbg_pathOptimizeFrontToBack", 0);
    Core::eConsoleValue<int32_t> dbg_pathOptimizeOld("dbg_pathOptimizeOld", 0);

    int32_t HalfUp(int32_t n) { return (n + 1) / 2; }

    // Parameter along the segment (origin, delta) where the line through a and b crosses it;
    // false when they are parallel.
    bool CrossingParameter(const GenericVec2& a, const GenericVec2& b, const GenericVec2& origin, const GenericVec2& delta,
                           float& t)
    {
        const GenericVec2 e = b - a;
        const float den = Cross(delta, e);
        if (std::fabs(den) < 0.00001f)
            return false;
        t = Cross(a - origin, e) / den;
        return true;
    }
}

namespace Pather::Network::Goal
{
    eGeneric::eGeneric(const ePathRequest& request, const GenericVec2& start) : start(start), request(request) {}

    bool eGeneric::Optimize() const { return task ? task->optimize : true; }
    float eGeneric::MaximumCost() const { return task ? task->maximumCost : kBlockedCost; }

    int32_t eGeneric::TargetNode(const eNetwork& net, int32_t) { return net.NodeIndexAt(TargetPoint()); }

    void eGeneric::Run()
    {
        if (HasTarget())
            request.ClampToArea(TargetPoint());
        if (request.ClampToArea(start))
            return;
        ePatherContext* context = request.Context();
        if (!context)
            return;
        eNetworkTable& table = context->Networks();
        if (request.profileIndex >= table.size() || !table[request.profileIndex])
            return;
        network = table[request.profileIndex];
        request.SetOwnObstaclesDisabled(true);
        const int32_t startNode = network->NodeIndexAt(start);
        const int32_t targetNode = startNode < 0 ? -1 : TargetNode(*network, startNode);
        if (startNode >= 0 && targetNode >= 0)
        {
            SearchNetwork(*network, startNode, targetNode, *this);
            Finish(*network, startNode, targetNode);
        }
        request.SetOwnObstaclesDisabled(false);
    }

    float eGeneric::NodeCost(int32_t node) const
    {
        const std::vector<eNetworkNode>& nodes = network->Nodes();
        return node >= 0 && size_t(node) < nodes.size() ? nodes[size_t(node)].cost : kBlockedCost;
    }

    void eGeneric::BuildMoveCost(std::vector<eCrossing>& list, size_t from) const
    {
        if (list.size() < 2)
        {
            KV_WARNING("Empty path calling BuildMoveCost()");
            return;
        }
        list.back().cost = 0.0f;
        for (size_t i = list.size() - 1; i > from; --i)
            list[i - 1].cost = Distance(list[i - 1].Point(), list[i].Point()) * NodeCost(list[i].node) + list[i].cost;
    }

    void eGeneric::Align(std::vector<eCrossing>& list) const
    {
        const size_t n = list.size();
        if (n < 3)
            return;
        auto fit = [&](size_t i) {
            float t = 0.0f;
            if (!CrossingParameter(list[i - 1].Point(), list[i + 1].Point(), list[i].origin, list[i].delta, t))
                t = 0.0f;
            list[i].t = std::clamp(t, 0.05f, 0.95f);
        };
        for (size_t i = 1; i + 1 < n; ++i)
            fit(i);
        for (size_t i = n - 2; i >= 1; --i)
            fit(i);
    }

    void eGeneric::Shortcut(std::vector<eCrossing>& list) const
    {
        for (;;)
        {
            bool removed = false;
            int32_t n = int32_t(list.size());
            int32_t w = HalfUp(n);
            if (w <= 1)
                return;
            int32_t c = 0;
            for (;;)
            {
                const float joined = ePathSegment(request, list[size_t(c)].Point(), list[size_t(w)].Point()).Cost();
                int32_t b;
                if (joined <= list[size_t(c)].cost - list[size_t(w)].cost)
                {
                    if (w - c > 1)
                    {
                        list.erase(list.begin() + c + 1, list.begin() + w);
                        removed = true;
                    }
                    n = int32_t(list.size());
                    BuildMoveCost(list, size_t(c));
                    b = n - c;
                }
                else if (w - c < 3)
                {
                    c = w - 1;
                    b = n - c;
                }
                else
                    b = w - c + 1;
                if (HalfUp(b) <= 1)
                    break;
                w = c + HalfUp(b);
                if (w >= n)
                    w = n - 1;
            }
            if (!removed)
                return;
        }
    }

    void eGeneric::Simplify(std::vector<eCrossing>& list) const
    {
        // Every crossing strictly between j and i is met by the line j..i within both extents.
        auto passes = [&](size_t j, size_t i) {
            const GenericVec2 a = list[j].Point(), b = list[i].Point();
            const GenericVec2 e = b - a;
            for (size_t k = j + 1; k < i; ++k)
            {
                const float den = Cross(e, list[k].delta);
                if (std::fabs(den) < 0.00001f)
                    continue;
                const GenericVec2 d = list[k].origin - a;
                const float u = Cross(d, list[k].delta) / den;   // along the line
                const float s = Cross(d, e) / den;               // along the segment
                if (u < 0.0f || u > 1.0f || s < 0.0f || s > 1.0f)
                    return false;
            }
            return true;
        };
        for (size_t j = 0; j + 1 < list.size(); ++j)
        {
            size_t last = j + 1;
            for (size_t i = j + 2; i < list.size() && passes(j, i); ++i)
                last = i;
            if (last > j + 1)
                list.erase(list.begin() + std::ptrdiff_t(j + 1), list.begin() + std::ptrdiff_t(last));
        }
    }

    void eGeneric::BuildPath(ePath& path, int32_t endNode, const GenericVec2& startPoint, const GenericVec2& endPoint)
    {
        const std::vector<eNetworkNode>& nodes = network->Nodes();
        const std::vector<eNetworkPortal>& portals = network->Portals();
        std::vector<eCrossing> list;
        list.push_back({endNode, endPoint, {0.0f, 0.0f}, 0.5f, 0.0f});
        int32_t node = endNode;
        // A parent chain never holds more links than there are nodes; the bound keeps a damaged
        // chain from looping.
        for (size_t guard = 0; guard < nodes.size() && nodes[size_t(node)].parentPortal >= 0; ++guard)
        {
            const eNetworkPortal& portal = portals[size_t(nodes[size_t(node)].parentPortal)];
            list.push_back({node, portal.segment.start, portal.segment.delta, 0.5f, 0.0f});
            node = portal.a == node ? portal.b : portal.a;
            if (node < 0)
                return;
        }
        list.push_back({node, startPoint, {0.0f, 0.0f}, 0.5f, 0.0f});

        const bool optimize = Optimize() && PathOptimizeEnabled();
        if (optimize && g_pathAlignPortals != 0)
            Align(list);
        const bool old = dbg_pathOptimizeOld != 0;
        const bool frontToBack = !old && dbg_pathOptimizeFrontToBack != 0;
        if (frontToBack)
            std::reverse(list.begin(), list.end());
        BuildMoveCost(list);
        if (!old)
        {
            if (optimize)
                Shortcut(list);
            if (frontToBack)
            {
                std::reverse(list.begin(), list.end());
                BuildMoveCost(list);
            }
        }
        else if (optimize && list.size() > 1)
            Simplify(list);

        path.waypoints.clear();
        for (const eCrossing& crossing : list)
        {
            const GenericVec2 p = crossing.Point();
            path.PushBack(p.x, p.y, crossing.cost);
        }
        path.request = request;
        path.cost = list.front().cost;
        path.found = true;
    }

    // ---- point goals

    ePointExact::ePointExact(const ePathRequest& request, ePath* path, const GenericVec2& start, const GenericVec2& target)
        : eGeneric(request, start), target(target), path(path)
    {
    }

    bool ePointExact::Visit(int32_t node)
    {
        found = node == goalNode;
        return found;
    }

    int32_t ePointExact::TargetNode(const eNetwork& net, int32_t startNode)
    {
        goalNode = eGeneric::TargetNode(net, startNode);
        return goalNode;
    }

    void ePointExact::Finish(eNetwork&, int32_t, int32_t)
    {
        if (found && path)
            BuildPath(*path, goalNode, start, target);
    }

    ePoint::ePoint(const ePathRequest& request, ePath* path, const GenericVec2& start, const GenericVec2& target, int32_t partial)
        : eGeneric(request, start), target(target), partial(partial), path(path)
    {
    }

    int32_t ePoint::TargetNode(const eNetwork& net, int32_t startNode)
    {
        goalNode = eGeneric::TargetNode(net, startNode);
        return goalNode;
    }

    bool ePoint::Visit(int32_t node)
    {
        if (node == goalNode)
        {
            bestNode = node;
            return true;
        }
        const eNetworkNode& n = network->Nodes()[size_t(node)];
        const float d = DistanceSquared(target, n.centre);
        if (d < bestDistance)
        {
            bestDistance = d;
            bestNode = node;
        }
        return n.g > MaximumCost();
    }

    void ePoint::Finish(eNetwork& net, int32_t startNode, int32_t)
    {
        if (bestNode < 0 || !path)
            return;
        if (partial != 0 && bestNode != goalNode)
        {
            const GenericVec2 e = net.NearestBoundaryPoint(bestNode, target);
            const float c = Distance(start, e), toTarget = Distance(e, target), f = Distance(start, target);
            const float r = request.Profile().radius;
            if (f < 4.0f * r + toTarget && toTarget < 10.0f * r)
                BuildPath(*path, startNode, start, start);
            else if (c > toTarget)
                BuildPath(*path, bestNode, start, e);
            return;
        }
        BuildPath(*path, bestNode, start, bestNode == goalNode ? target : net.Nodes()[size_t(bestNode)].centre);
    }

    // ---- area goals

    namespace
    {
        GenericVec2 CircleCentre(const eBoundingArea* area)
        {
            eBoundingCircle2 circle;
            return area ? area->BoundingCircle(circle).center : GenericVec2();
        }
    }

    eAreaInside::eAreaInside(const ePathRequest& request, ePath* path, const GenericVec2& start, const eBoundingArea* area)
        : eGeneric(request, start), target(CircleCentre(area)), area(area), path(path)
    {
    }

    bool eAreaInside::Visit(int32_t node)
    {
        if (area && area->ContainsPoint2(network->Nodes()[size_t(node)].centre))
        {
            foundNode = node;
            return true;
        }
        return false;
    }

    void eAreaInside::Finish(eNetwork& net, int32_t, int32_t)
    {
        if (foundNode >= 0 && path)
            BuildPath(*path, foundNode, start, net.Nodes()[size_t(foundNode)].centre);
    }

    bool eAreaOutside::Visit(int32_t node)
    {
        if (area && !area->ContainsPoint2(network->Nodes()[size_t(node)].centre))
        {
            foundNode = node;
            return true;
        }
        return false;
    }

    eEvaluateNetwork::eEvaluateNetwork(const ePathRequest& request, const GenericVec2& start, float maximumCost)
        : eGeneric(request, start), maximumCost(maximumCost)
    {
    }

    bool eEvaluateNetwork::Visit(int32_t node) { return network->Nodes()[size_t(node)].g > maximumCost; }
}
