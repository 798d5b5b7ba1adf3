#pragma once
// Network goals: one network search for a pather task (or cover search) and the path it makes.
// A goal is built for one call, given its task's settings, Run, and dropped; it keeps nothing but
// the path it wrote (and, for eEvaluateNetwork, the costs left in the nodes until the next search).
//
// Run clamps the points to the request's rectangle (a start that had to move gives no search),
// disables the mover's own obstacles in every network of the context for the duration of the
// search, and builds the path from the chain of parent portals: crossings aligned on their portals,
// costs from the start, shortcuts taken where the straight line costs no more.
//
//     Pather::Network::Goal::ePoint goal(request, &path, start, target, partial);
//     goal.task = &task;
//     goal.Run();

#include "actor/pather/path.h"

#include <cstdint>
#include <vector>

class eBoundingArea;

namespace Pather
{
    class eNetwork;
    struct eNetworkNode;

    namespace Task
    {
        class eGeneric;
    }

    namespace Network::Goal
    {
        // One entry of the route under construction: a point on a portal segment (or a bare point).
        struct eCrossing
        {
            int32_t node = -1;
            GenericVec2 origin;
            GenericVec2 delta;
            float t = 0.5f;
            float cost = 0.0f;

            GenericVec2 Point() const { return origin + delta * t; }
        };

        class eGeneric
        {
        public:
            eGeneric(const ePathRequest& request, const GenericVec2& start);
            virtual ~eGeneric() = default;
            // The common frame: clamps, finds the network and the nodes, searches, builds the path.
            virtual void Run();
            // A node taken out of the heap; true stops the search.
            virtual bool Visit(int32_t node) = 0;
            virtual bool UseHeuristic() const { return true; }

            bool Optimize() const;
            float MaximumCost() const;
            const ePathRequest& Request() const { return request; }
            // Writes the route from the start to the end point through the end node's parents.
            void BuildPath(ePath& path, int32_t endNode, const GenericVec2& startPoint, const GenericVec2& endPoint);

            GenericVec2 start;
            ePathRequest request;
            // Settings of the task that runs the goal (optimize, maximum cost); none: the defaults.
            const Task::eGeneric* task = nullptr;

        protected:
            // Whether the goal aims at a point that is clamped like the start.
            virtual bool HasTarget() const { return true; }
            virtual GenericVec2& TargetPoint() { return start; }
            // Node the heuristic steers toward: the node at the target unless told otherwise.
            virtual int32_t TargetNode(const eNetwork& network, int32_t startNode);
            virtual void Finish(eNetwork& network, int32_t startNode, int32_t targetNode) = 0;

            eNetwork* network = nullptr;

        private:
            void Align(std::vector<eCrossing>& list) const;
            void Shortcut(std::vector<eCrossing>& list) const;
            void Simplify(std::vector<eCrossing>& list) const;
            float NodeCost(int32_t node) const;
            void BuildMoveCost(std::vector<eCrossing>& list, size_t from = 0) const;
        };

        class ePointExact : public eGeneric
        {
        public:
            ePointExact(const ePathRequest& request, ePath* path, const GenericVec2& start, const GenericVec2& target);
            bool Visit(int32_t node) override;

            GenericVec2 target;
            int32_t goalNode = -1;
            bool found = false;
            ePath* path;

        protected:
            GenericVec2& TargetPoint() override { return target; }
            int32_t TargetNode(const eNetwork& network, int32_t startNode) override;
            void Finish(eNetwork& network, int32_t startNode, int32_t targetNode) override;
        };

        class ePoint : public eGeneric
        {
        public:
            ePoint(const ePathRequest& request, ePath* path, const GenericVec2& start, const GenericVec2& target, int32_t partial);
            bool Visit(int32_t node) override;

            GenericVec2 target;
            int32_t goalNode = -1;
            int32_t bestNode = -1;
            float bestDistance = 1e38f;
            int32_t partial;
            ePath* path;

        protected:
            GenericVec2& TargetPoint() override { return target; }
            int32_t TargetNode(const eNetwork& network, int32_t startNode) override;
            void Finish(eNetwork& network, int32_t startNode, int32_t targetNode) override;
        };

        class eAreaInside : public eGeneric
        {
        public:
            eAreaInside(const ePathRequest& request, ePath* path, const GenericVec2& start, const eBoundingArea* area);
            bool Visit(int32_t node) override;

            GenericVec2 target;
            const eBoundingArea* area;
            int32_t foundNode = -1;
            ePath* path;

        protected:
            GenericVec2& TargetPoint() override { return target; }
            void Finish(eNetwork& network, int32_t startNode, int32_t targetNode) override;
        };

        class eAreaOutside : public eAreaInside
        {
        public:
            using eAreaInside::eAreaInside;
            bool Visit(int32_t node) override;

        protected:
            bool HasTarget() const override { return false; }
            int32_t TargetNode(const eNetwork&, int32_t startNode) override { return startNode; }
        };

        // Floods the nodes reachable within the cost; callers read the nodes afterwards
        // (IsReachedBySearch and the node's g).
        class eEvaluateNetwork : public eGeneric
        {
        public:
            eEvaluateNetwork(const ePathRequest& request, const GenericVec2& start, float maximumCost);
            bool Visit(int32_t node) override;
            bool UseHeuristic() const override { return false; }
            // The network searched (none when the search did not run).
            eNetwork* Network() const { return network; }

            float maximumCost;

        protected:
            bool HasTarget() const override { return false; }
            int32_t TargetNode(const eNetwork&, int32_t startNode) override { return startNode; }
            void Finish(eNetwork&, int32_t, int32_t) override {}
        };
    }
}
