#include "actor/pather/network_search.h"

#include "actor/pather/grid_search.h"
#include "actor/pather/network_goal.h"
#include "actor/pather/pather_network.h"
#include "core/console_variable.h"

#include <cmath>

namespace
{
    Core::eConsoleValue<float> g_pnetDirectionHeuristicsScale("g_pnetDirectionHeuristicsScale", 0.0f);

    struct eNodeTraits
    {
        static uint32_t Position(const Pather::eNetworkNode* node) { return node->search & Pather::SearchWord::PositionMask; }
        static void SetPosition(Pather::eNetworkNode* node, uint32_t p)
        {
            node->search = (node->search & ~Pather::SearchWord::PositionMask) | (p & Pather::SearchWord::PositionMask);
        }
    };

    GenericVec2 UnitOrX(const GenericVec2& v)
    {
        const float l2 = LengthSquared(v);
        if (l2 <= 0.00001f)
            return {1.0f, 0.0f};
        return v * (1.0f / std::sqrt(l2));
    }
}

namespace Pather
{
    bool IsReachedBySearch(const eNetwork& network, const eNetworkNode& node)
    {
        return SearchWord::Generation(node.search) == network.SearchGeneration() && (node.search & SearchWord::Closed) != 0;
    }

    void SearchNetwork(eNetwork& network, int32_t startNode, int32_t targetNode, Network::Goal::eGeneric& goal)
    {
        std::vector<eNetworkNode>& nodes = network.SearchNodes();
        if (startNode < 0 || targetNode < 0 || size_t(startNode) >= nodes.size() || size_t(targetNode) >= nodes.size())
            return;

        GenericVec2 low(-1e38f, -1e38f), high(1e38f, 1e38f);
        goal.Request().ClampToArea(low);
        goal.Request().ClampToArea(high);
        const bool heuristic = goal.UseHeuristic();
        const float scale = g_pnetDirectionHeuristicsScale;
        const bool forAI = (goal.Request().flags & ePathRequest::AiControlled) != 0;

        const uint32_t generation = network.AdvanceSearchGeneration();
        const uint32_t stamp = generation << SearchWord::GenerationShift;
        eNetworkNode* base = nodes.data();
        const GenericVec2 targetCentre = nodes[size_t(targetNode)].centre;

        ePriorityQueue<eNetworkNode, eNodeTraits> heap;
        eNetworkNode& first = nodes[size_t(startNode)];
        first.search = stamp | SearchWord::InHeap;
        first.g = 0.0f;
        first.parentPortal = -1;
        heap.Push(&first, 0.0f);

        const std::vector<eNetworkPortal>& portals = network.Portals();
        while (!heap.Empty())
        {
            eNetworkNode* node = heap.Pop().node;
            node->search = (node->search & ~SearchWord::InHeap) | SearchWord::Closed;
            if (goal.Visit(int32_t(node - base)))
                break;
            const GenericVec2 toTarget = UnitOrX(targetCentre - node->centre);
            for (int32_t p : node->portals)
            {
                const eNetworkPortal& portal = portals[size_t(p)];
                const int32_t other = portal.a == int32_t(node - base) ? portal.b : portal.a;
                if (other < 0)
                    continue;
                eNetworkNode& next = nodes[size_t(other)];
                if (forAI && (uint32_t(next.cellWord) & 0x80000000u) != 0)
                    continue;
                if (SearchWord::Generation(next.search) != generation)
                {
                    next.search = stamp;
                    next.g = kBlockedCost;
                }
                const float c = portal.cost + node->g;
                if (!(next.g > c))
                    continue;
                if (next.centre.x < low.x || next.centre.y < low.y || next.centre.x > high.x || next.centre.y > high.y)
                    continue;
                next.g = c;
                next.parentPortal = p;
                float key = c;
                if (heuristic)
                {
                    float weight = 1.0f;
                    if (scale > 1.0f)
                        weight = (2.0f - Dot(toTarget, UnitOrX(next.centre - node->centre))) * scale;
                    key = c + 2.0f * weight * Distance(next.centre, targetCentre);
                }
                if ((next.search & SearchWord::InHeap) != 0)
                    heap.Update(&next, key);
                else if (heap.Count() < int32_t(SearchWord::PositionMask))
                {
                    // Heap positions have 20 bits: a network beyond a million open nodes stops
                    // growing its frontier rather than corrupting the positions.
                    heap.Push(&next, key);
                    next.search |= SearchWord::InHeap;
                }
            }
        }
    }
}
