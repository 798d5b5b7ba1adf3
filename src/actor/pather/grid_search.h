#pragma once
// The cell-grid search: A* over 16-unit cells laid over a rectangle between a mover and its goal,
// eight neighbours per cell in a fixed order, each edge costing the terrain under the step and the
// obstacle areas under the mover's capsule along it. A goal decides after every expanded cell
// whether the search is done and writes the path; the path builder walks the parent directions
// back to the start.
//
// Every order here is fixed (direction order, heap tie rules, bucket walk order), and the search
// draws nothing, so two machines expand the same cells and write the same path. A search whose
// rectangle would exceed kMaxSearchCells cells ends without a path and warns: its rectangle grows
// with the square of the route, and a far target must not take the process's memory.
//
//     Pather::ePath path;
//     Pather::Goal::eSinglePoint goal(&path, request, start, target);
//     Pather::eGridSearch search;
//     Pather::SearchCells(search, goal);

#include "actor/pather/path.h"
#include "core/report.h"
#include "entity/interaction/spatial_storage.h"

#include <cstdint>
#include <vector>

namespace Pather
{
    constexpr int64_t kMaxSearchCells = 16777216;

    // A binary min-heap of {key, node}; every node keeps its own heap position in the low bits of
    // its state word (Traits::Position / Traits::SetPosition), so that a key can change in place.
    template <class Node, class Traits>
    class ePriorityQueue
    {
    public:
        struct eEntry
        {
            float key;
            Node* node;
        };

        ePriorityQueue() { entries.resize(512); }

        bool Empty() const { return count == 0; }
        int32_t Count() const { return count; }

        void Push(Node* node, float key)
        {
            if (count == int32_t(entries.size()))
                Grow();
            int32_t i = count++;
            entries[size_t(i)] = {key, node};
            Traits::SetPosition(node, uint32_t(i));
            SiftUp(i);
        }

        eEntry Pop()
        {
            --count;
            Swap(0, count);
            eEntry top = entries[size_t(count)];
            SiftDown(0);
            return top;
        }

        void Update(Node* node, float key)
        {
            const uint32_t p = Traits::Position(node);
            if (p >= uint32_t(count))
                FatalError(eReportPlace{"ePriorityQueue", 51}, "Attempting to update past end of heap!", APP_ERROR);
            const float old = entries[p].key;
            entries[p].key = key;
            if (key > old)
                SiftDown(int32_t(p));
            else
                SiftUp(int32_t(p));
        }

    private:
        void Grow()
        {
            const size_t capacity = entries.size() * 2;
            if (capacity < size_t(count))
                FatalError(eReportPlace{"ePriorityQueue", 149}, "bad memory allocation for PQ", APP_ERROR);
            entries.resize(capacity);
        }

        void Swap(int32_t a, int32_t b)
        {
            std::swap(entries[size_t(a)], entries[size_t(b)]);
            Traits::SetPosition(entries[size_t(a)].node, uint32_t(a));
            Traits::SetPosition(entries[size_t(b)].node, uint32_t(b));
        }

        void SiftUp(int32_t i)
        {
            while (i != 0)
            {
                const int32_t parent = (i - 1) / 2;
                if (!(entries[size_t(parent)].key > entries[size_t(i)].key))
                    break;
                Swap(parent, i);
                i = parent;
            }
        }

        void SiftDown(int32_t i)
        {
            for (;;)
            {
                int32_t best = i;
                const int32_t left = 2 * i + 1;
                const int32_t right = left + 1;
                if (left < count && entries[size_t(left)].key < entries[size_t(best)].key)
                    best = left;
                if (right < count && entries[size_t(right)].key < entries[size_t(best)].key)
                    best = right;
                if (best == i)
                    return;
                Swap(i, best);
                i = best;
            }
        }

        std::vector<eEntry> entries;
        int32_t count = 0;
    };

    struct ePathCell
    {
        enum : uint32_t
        {
            PositionMask = 0x07FFFFFF,
            ParentShift = 27,
            ParentMask = 0x38000000,
            Open = 0x40000000,
            Closed = 0x80000000,
        };

        float cost = 0.0f;
        uint32_t state = 0;

        int32_t Parent() const { return int32_t((state & ParentMask) >> ParentShift); }
    };

    struct ePathCellTraits
    {
        static uint32_t Position(const ePathCell* cell) { return cell->state & ePathCell::PositionMask; }
        static void SetPosition(ePathCell* cell, uint32_t p)
        {
            cell->state = (cell->state & ~uint32_t(ePathCell::PositionMask)) | (p & ePathCell::PositionMask);
        }
    };

    struct eDirection
    {
        int32_t dx = 0;
        int32_t dy = 0;
        GenericVec2 offset;
        GenericVec2 unit;
        float length = 0.0f;
    };

    // The 64-unit buckets of the obstacle areas of one search rectangle.
    class eSpatialGrid
    {
    public:
        eSpatialGrid(float bucketSize, const GenericVec2& min, const GenericVec2& max);
        void Insert(eArea* area);
        // Appends the active areas of the query's kind mask under the query's shape, each once.
        void Query(std::vector<eArea*>& result, const eSpatialQuery& query);

    private:
        void Range(const Box3& bounds, int32_t (&range)[4]) const;

        struct eBucket
        {
            uint32_t inlineItems[16];
            uint32_t inlineCount = 0;
            std::vector<uint32_t> more;
        };

        GenericVec2 origin;
        int32_t columns = 0;
        int32_t rows = 0;
        float bucketSize = 64.0f;
        std::vector<eBucket> buckets;
        std::vector<eArea*> areas;
        std::vector<uint32_t> stamps;
        uint32_t stamp = 0;
        std::vector<uint32_t> collected;
    };

    namespace Goal
    {
        class eGeneric;
    }

    // The working state of one search; the cells stay until it is destroyed, so the goal may read
    // them after the search.
    struct eGridSearch
    {
        eSpatialStorage* storage = nullptr;
        eBoundingCapsule2 capsule;
        eBoundingBox2 bounds;
        GenericVec2 origin;
        int32_t width = 0;
        int32_t height = 0;
        float cellSize = 16.0f;
        float halfCell = 8.0f;
        float invCellSize = 1.0f / 16.0f;
        int32_t cellCount = 0;
        std::vector<ePathCell> cells;
        // The cells the last search wrote: the next one clears only these, not the whole grid.
        std::vector<int32_t> touched;
        eDirection directions[8];
        GenericVec2 target;
        ePathRequest request;
        int32_t expanded = 0;

        GenericVec2 CellCentre(int32_t index) const
        {
            return GenericVec2(float(index % width), float(index / width)) * cellSize + origin;
        }
    };

    void SearchCells(eGridSearch& search, Goal::eGeneric& goal);
    // "dbg_pathOptimize": grid and network paths are shortcut.
    bool PathOptimizeEnabled();

    namespace Goal
    {
        class eGeneric
        {
        public:
            eGeneric(const ePathRequest& request, const GenericVec2& start, const GenericVec2& target);
            virtual ~eGeneric() = default;
            virtual void Begin(eGridSearch& search) = 0;
            virtual void Finish() = 0;
            virtual bool Visit(const GenericVec2& centre, float cost, int32_t index) = 0;
            void BuildPath(ePath& path, int32_t index, const GenericVec2& end);

            eGridSearch* search = nullptr;
            ePathRequest request;
            GenericVec2 start;
            GenericVec2 target;
            eBoundingBox2 searchBox{GenericVec2(0, 0), GenericVec2(1, 1)};
            bool stopWhenEnclosed = false;
        };

        class eSinglePoint : public eGeneric
        {
        public:
            eSinglePoint(ePath* path, const ePathRequest& request, const GenericVec2& start, const GenericVec2& target);
            void Begin(eGridSearch& search) override;
            void Finish() override {}
            bool Visit(const GenericVec2& centre, float cost, int32_t index) override;

            ePath* path;
            int32_t startIndex = 0;
            int32_t targetIndex = 0;
        };

        class eSingleArea : public eSinglePoint
        {
        public:
            eSingleArea(ePath* path, const ePathRequest& request, const GenericVec2& start, const eBoundingArea* area);
            bool Visit(const GenericVec2& centre, float cost, int32_t index) override;

            const eBoundingArea* area;
        };

        class eTouchArea : public eSingleArea
        {
        public:
            using eSingleArea::eSingleArea;
            bool Visit(const GenericVec2& centre, float cost, int32_t index) override;
        };

        class eNearestPoint : public eSinglePoint
        {
        public:
            using eSinglePoint::eSinglePoint;
            void Finish() override;
            bool Visit(const GenericVec2& centre, float cost, int32_t index) override;

            float bestDistance = 1e38f;
            int32_t bestIndex = -1;
            GenericVec2 bestPoint;
            bool exact = false;
        };

        class eAvoidArea : public eSinglePoint
        {
        public:
            eAvoidArea(ePath* path, const ePathRequest& request, const eBoundingArea* area, float margin);
            bool Visit(const GenericVec2& centre, float cost, int32_t index) override;

            const eBoundingArea* area;
        };
    }
}
