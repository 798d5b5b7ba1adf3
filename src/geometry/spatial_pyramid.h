// Spatial pyramids: fixed quadtrees over a rectangle of the ground plane. Level 0 is one square,
// level i has 2^i x 2^i squares, and only the finest level holds items, one list per square.
// Every square above keeps a summary of what lies below it, so a query descends from the root
// and skips whole subtrees:
//  - the area pyramid (broad phase of the spatial storage) holds the bounding areas of game
//    entities; its summaries are boxes, counts and category masks;
//  - the point pyramid (radius queries of perception) holds numbered 2-D points; its summaries
//    are covering radii.
// Positions outside the rectangle fall into the border squares. A pyramid belongs to its owner,
// which serialises changes and queries; there are no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/referenced.h"
#include "geometry/box.h"
#include "geometry/vector.h"

class eBoundingObject;

namespace SpatialPyramid
{
    template <class Node, class Leaf>
    class eTemplate
    {
    public:
        virtual ~eTemplate() = default;

        // Allocates the node levels (4^i nodes on level i) and the 4^(levels-1) leaf lists.
        void Create(int32_t levelCount, const GenericVec2& minimum, const GenericVec2& maximum)
        {
            origin = minimum;
            extent = maximum - minimum;
            levels = levelCount < 1 ? 1 : levelCount;
            finest = levels - 1;
            nodes.assign(static_cast<size_t>(levels), {});
            for (int32_t i = 0; i < levels; ++i)
            {
                const size_t side = size_t(1) << i;
                nodes[static_cast<size_t>(i)].resize(side * side);
                for (size_t k = 0; k < side; ++k)
                    for (size_t j = 0; j < side; ++j)
                        InitNode(nodes[static_cast<size_t>(i)][j + k * side], Centre(i, int32_t(j), int32_t(k)));
            }
            const size_t finestSide = size_t(1) << finest;
            leaves.assign(finestSide * finestSide, {});
        }

        int32_t Levels() const { return levels; }
        int32_t Side(int32_t level) const { return int32_t(1) << level; }
        GenericVec2 Centre(int32_t level, int32_t j, int32_t k) const
        {
            const float n = static_cast<float>(Side(level));
            return {origin.x + (static_cast<float>(j) + 0.5f) * extent.x / n,
                    origin.y + (static_cast<float>(k) + 0.5f) * extent.y / n};
        }
        // The finest square of a point, clamped into the rectangle's border squares.
        void SquareOf(const GenericVec2& p, int32_t& j, int32_t& k) const
        {
            j = Clamped(static_cast<float>(Side(finest)) * (p.x - origin.x) / extent.x);
            k = Clamped(static_cast<float>(Side(finest)) * (p.y - origin.y) / extent.y);
        }
        const Node& NodeAt(int32_t level, int32_t j, int32_t k) const
        {
            return nodes[static_cast<size_t>(level)][static_cast<size_t>(j + k * Side(level))];
        }
        const std::vector<Leaf>& LeafAt(int32_t j, int32_t k) const
        {
            return leaves[static_cast<size_t>(j + k * Side(finest))];
        }

    protected:
        virtual void InitNode(Node& node, const GenericVec2& centre) = 0;

        Node& NodeRef(int32_t level, int32_t j, int32_t k)
        {
            return nodes[static_cast<size_t>(level)][static_cast<size_t>(j + k * Side(level))];
        }
        std::vector<Leaf>& LeafRef(int32_t j, int32_t k) { return leaves[static_cast<size_t>(j + k * Side(finest))]; }

        int32_t Clamped(float v) const
        {
            const int32_t last = Side(finest) - 1;
            if (!(v >= 1.0f))
                return 0;  // also a point that is not a number
            if (v >= static_cast<float>(last))
                return last;
            return static_cast<int32_t>(v);
        }

        GenericVec2 origin;
        GenericVec2 extent;
        int32_t finest = 0;
        int32_t levels = 0;
        std::vector<std::vector<Node>> nodes;
        std::vector<std::vector<Leaf>> leaves;
    };

    namespace Area
    {
        // What the pyramid needs of an area record of the spatial storage.
        class eRecord : public eReferenced
        {
        public:
            virtual const eBoundingObject& BoundingObject() const = 0;
            // Category bits 0-30.
            virtual uint32_t Mask() const = 0;
            virtual bool IsActive() const = 0;
            virtual uint32_t Id() const = 0;
            // Areas the storage keeps outside the pyramid are not inserted.
            virtual bool KeptOutside() const { return false; }
        };

        struct eNode
        {
            int32_t count = 0;
            Box3 box;
            int32_t mask = 0;
        };

        // An item with a shared reference to its area.
        class eLeaf
        {
        public:
            eLeaf(uint32_t itemKey, eRecord* record) : key(itemKey), area(record) { area->AddRef(); }
            eLeaf(const eLeaf& other) : key(other.key), area(other.area) { area->AddRef(); }
            eLeaf& operator=(const eLeaf& other)
            {
                other.area->AddRef();
                area->Release();
                key = other.key;
                area = other.area;
                return *this;
            }
            ~eLeaf() { area->Release(); }

            uint32_t key;
            eRecord* area;
        };

        constexpr uint32_t kActiveBit = 0x80000000u;
        constexpr uint32_t kMaskBits = 0x7FFFFFFFu;
        uint32_t KeyOf(const eRecord& area);
    }

    namespace Point
    {
        struct eNode
        {
            float radius = 0.0f;
        };

        struct eLeaf
        {
            int32_t id = 0;
            float x = 0.0f;
            float y = 0.0f;
        };
    }

    class eAreaPyramid : public eTemplate<Area::eNode, Area::eLeaf>
    {
    public:
        void Insert(const GenericVec2& position, Area::eRecord& area);
        void Remove(uint32_t id, const GenericVec2& position);
        void Move(uint32_t id, const GenericVec2& oldPosition, const GenericVec2& newPosition);
        void RefreshKey(uint32_t id, const GenericVec2& position);
        // Appends every active area sharing a bit with mask that overlaps the object, in
        // depth-first order of the squares.
        void Query(std::vector<Area::eRecord*>& results, const eBoundingObject& object, uint32_t mask) const;
        int MemorySize() const;

    protected:
        void InitNode(Area::eNode& node, const GenericVec2& centre) override;

    private:
        void UpdateFromSquare(int32_t j, int32_t k);
        void QueryNode(std::vector<Area::eRecord*>& results, const eBoundingObject& object, const Box3& bounds,
                       uint32_t mask, int32_t level, int32_t j, int32_t k) const;
    };

    class ePointPyramid : public eTemplate<Point::eNode, Point::eLeaf>
    {
    public:
        void Insert(int32_t id, const GenericVec2& point);
        void Remove(int32_t id, const GenericVec2& point);
        // Appends every item strictly closer than radius to the point.
        void QueryRadius(std::vector<Point::eLeaf>& results, const GenericVec2& point, float radius) const;

    protected:
        void InitNode(Point::eNode& node, const GenericVec2&) override { node.radius = 0.0f; }

    private:
        void UpdateFromSquare(int32_t j, int32_t k);
        void QueryNode(std::vector<Point::eLeaf>& results, const GenericVec2& p, float r, int32_t level, int32_t j,
                       int32_t k) const;
    };
}
