#pragma once
// The best-first search over one navigation network: from a start node through the portals, under
// a network goal that says when to stop and whether to steer toward a target node. The results stay
// in the nodes (g, parent portal, search word), stamped with the network's search generation, so
// nothing is cleared between searches; a caller reads them until the next search on that network.
//
// One search at a time per network, on the thread that owns the network's context.
//
//     Pather::Network::Goal::ePointExact goal(request, &path, start, target);
//     goal.Run();   // runs Pather::SearchNetwork and writes the path

#include <cstdint>

namespace Pather
{
    class eNetwork;
    struct eNetworkNode;

    namespace Network::Goal
    {
        class eGeneric;
    }

    // The search word of a node: heap position, in-heap and closed flags, generation.
    namespace SearchWord
    {
        constexpr uint32_t PositionMask = 0x000FFFFF;
        constexpr uint32_t InHeap = 0x00100000;
        constexpr uint32_t Closed = 0x00200000;
        constexpr uint32_t GenerationShift = 22;

        inline uint32_t Generation(uint32_t word) { return word >> GenerationShift; }
    }

    // Reached by the latest search of its network (and then its g is the least cost found).
    bool IsReachedBySearch(const eNetwork& network, const eNetworkNode& node);

    void SearchNetwork(eNetwork& network, int32_t startNode, int32_t targetNode, Network::Goal::eGeneric& goal);
}
