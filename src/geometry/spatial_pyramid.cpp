#include "geometry/spatial_pyramid.h"

#include <algorithm>
#include <cmath>

#include "base/sim_math.h"
#include "geometry/bounding_intersect.h"
#include "geometry/bounding_object.h"

namespace SpatialPyramid
{
    uint32_t Area::KeyOf(const eRecord& area)
    {
        return (area.Mask() & kMaskBits) | (area.IsActive() ? kActiveBit : 0u);
    }

    // --- area pyramid ----------------------------------------------------------------------------

    void eAreaPyramid::InitNode(Area::eNode& node, const GenericVec2& centre)
    {
        node.count = 0;
        node.mask = 0;
        node.box.min = node.box.max = GenericVec3{centre.x, centre.y, 0.0f};
    }

    void eAreaPyramid::Insert(const GenericVec2& position, Area::eRecord& area)
    {
        if (area.KeptOutside())
            return;
        int32_t j, k;
        SquareOf(position, j, k);
        LeafRef(j, k).emplace_back(Area::KeyOf(area), &area);
        UpdateFromSquare(j, k);
    }

    void eAreaPyramid::Remove(uint32_t id, const GenericVec2& position)
    {
        int32_t j, k;
        SquareOf(position, j, k);
        std::vector<Area::eLeaf>& list = LeafRef(j, k);
        const auto it = std::find_if(list.begin(), list.end(), [id](const Area::eLeaf& l) { return l.area->Id() == id; });
        if (it == list.end())
            return;
        list.erase(it);
        UpdateFromSquare(j, k);
    }

    void eAreaPyramid::Move(uint32_t id, const GenericVec2& oldPosition, const GenericVec2& newPosition)
    {
        int32_t j, k, nj, nk;
        SquareOf(oldPosition, j, k);
        SquareOf(newPosition, nj, nk);
        std::vector<Area::eLeaf>& list = LeafRef(j, k);
        const auto it = std::find_if(list.begin(), list.end(), [id](const Area::eLeaf& l) { return l.area->Id() == id; });
        if (it == list.end())
            return;
        it->key = Area::KeyOf(*it->area);
        if (nj != j || nk != k)
        {
            LeafRef(nj, nk).push_back(*it);
            list.erase(it);
            UpdateFromSquare(j, k);
            UpdateFromSquare(nj, nk);
        }
        else
        {
            UpdateFromSquare(j, k);
        }
    }

    void eAreaPyramid::RefreshKey(uint32_t id, const GenericVec2& position)
    {
        int32_t j, k;
        SquareOf(position, j, k);
        for (Area::eLeaf& l : LeafRef(j, k))
        {
            if (l.area->Id() == id)
            {
                l.key = Area::KeyOf(*l.area);
                return;
            }
        }
    }

    void eAreaPyramid::UpdateFromSquare(int32_t j, int32_t k)
    {
        Area::eNode& leafNode = NodeRef(finest, j, k);
        leafNode.count = 0;
        leafNode.mask = 0;
        for (const Area::eLeaf& l : LeafRef(j, k))
        {
            eBoundingBox3 b;
            l.area->BoundingObject().Bounds3(b);
            const float size = (b.max.x - b.min.x) + (b.max.y - b.min.y) + (b.max.z - b.min.z);
            if (!std::isfinite(size))
                continue;
            if (leafNode.count == 0)
                leafNode.box = b;
            else
                leafNode.box.Merge(b);
            ++leafNode.count;
            leafNode.mask |= static_cast<int32_t>(l.area->Mask() & Area::kMaskBits);
        }
        if (leafNode.count == 0)
        {
            const GenericVec2 c = Centre(finest, j, k);
            leafNode.box.min = leafNode.box.max = GenericVec3{c.x, c.y, 0.0f};
        }
        for (int32_t level = finest - 1; level >= 0; --level)
        {
            j /= 2;
            k /= 2;
            Area::eNode& parent = NodeRef(level, j, k);
            int32_t count = 0, mask = 0;
            Box3 box = parent.box;
            const int32_t cj[4] = {2 * j, 2 * j + 1, 2 * j, 2 * j + 1};
            const int32_t ck[4] = {2 * k, 2 * k, 2 * k + 1, 2 * k + 1};
            for (int c = 0; c < 4; ++c)
            {
                const Area::eNode& child = NodeRef(level + 1, cj[c], ck[c]);
                if (child.count <= 0)
                    continue;
                if (count == 0)
                    box = child.box;
                else
                    box.Merge(child.box);
                count += child.count;
                mask |= child.mask;
            }
            parent.count = count;
            parent.mask = mask;
            parent.box = box;
        }
    }

    void eAreaPyramid::Query(std::vector<Area::eRecord*>& results, const eBoundingObject& object, uint32_t mask) const
    {
        if (results.capacity() < 64)
            results.reserve(64);
        if (levels == 0)
            return;
        eBoundingBox3 bounds;
        object.Bounds3(bounds);
        QueryNode(results, object, bounds, mask, 0, 0, 0);
    }

    void eAreaPyramid::QueryNode(std::vector<Area::eRecord*>& results, const eBoundingObject& object, const Box3& bounds,
                                 uint32_t mask, int32_t level, int32_t j, int32_t k) const
    {
        const Area::eNode& node = NodeAt(level, j, k);
        if (node.count == 0 || (static_cast<uint32_t>(node.mask) & mask) == 0 || !node.box.Intersects(bounds))
            return;
        if (level < finest)
        {
            QueryNode(results, object, bounds, mask, level + 1, 2 * j, 2 * k);
            QueryNode(results, object, bounds, mask, level + 1, 2 * j + 1, 2 * k);
            QueryNode(results, object, bounds, mask, level + 1, 2 * j, 2 * k + 1);
            QueryNode(results, object, bounds, mask, level + 1, 2 * j + 1, 2 * k + 1);
            return;
        }
        const bool whole = object.ContainsBox(node.box);
        const int objectCode = object.TypeCode();
        for (const Area::eLeaf& l : LeafAt(j, k))
        {
            if (!(l.key & Area::kActiveBit) || (l.key & Area::kMaskBits & mask) == 0)
                continue;
            const eBoundingObject& other = l.area->BoundingObject();
            if (whole || ObjectsIntersect(objectCode, object, other.TypeCode(), other))
                results.push_back(l.area);
        }
    }

    int eAreaPyramid::MemorySize() const
    {
        size_t bytes = leaves.size() * sizeof(std::vector<Area::eLeaf>);
        for (const auto& level : nodes)
            bytes += level.size() * sizeof(Area::eNode);
        for (const auto& list : leaves)
            bytes += list.size() * sizeof(Area::eLeaf);
        return static_cast<int>(bytes);
    }

    // --- point pyramid ---------------------------------------------------------------------------

    void ePointPyramid::Insert(int32_t id, const GenericVec2& point)
    {
        int32_t j, k;
        SquareOf(point, j, k);
        LeafRef(j, k).push_back(Point::eLeaf{id, point.x, point.y});
        UpdateFromSquare(j, k);
    }

    void ePointPyramid::Remove(int32_t id, const GenericVec2& point)
    {
        int32_t j, k;
        SquareOf(point, j, k);
        std::vector<Point::eLeaf>& list = LeafRef(j, k);
        const auto it = std::find_if(list.begin(), list.end(), [id](const Point::eLeaf& l) { return l.id == id; });
        if (it != list.end())
            list.erase(it);
        UpdateFromSquare(j, k);
    }

    void ePointPyramid::UpdateFromSquare(int32_t j, int32_t k)
    {
        const GenericVec2 centre = Centre(finest, j, k);
        float radius = 0.0f;
        for (const Point::eLeaf& l : LeafRef(j, k))
            radius = std::max(radius, SimMath::Hypot(l.x - centre.x, l.y - centre.y));
        NodeRef(finest, j, k).radius = radius;
        for (int32_t level = finest - 1; level >= 0; --level)
        {
            j /= 2;
            k /= 2;
            const GenericVec2 c = Centre(level, j, k);
            float r = 0.0f;
            const int32_t cj[4] = {2 * j, 2 * j + 1, 2 * j, 2 * j + 1};
            const int32_t ck[4] = {2 * k, 2 * k, 2 * k + 1, 2 * k + 1};
            for (int i = 0; i < 4; ++i)
            {
                const GenericVec2 cc = Centre(level + 1, cj[i], ck[i]);
                r = std::max(r, Distance(c, cc) + NodeRef(level + 1, cj[i], ck[i]).radius);
            }
            NodeRef(level, j, k).radius = r;
        }
    }

    void ePointPyramid::QueryRadius(std::vector<Point::eLeaf>& results, const GenericVec2& point, float radius) const
    {
        if (levels == 0)
            return;
        QueryNode(results, point, radius, 0, 0, 0);
    }

    void ePointPyramid::QueryNode(std::vector<Point::eLeaf>& results, const GenericVec2& p, float r, int32_t level,
                                  int32_t j, int32_t k) const
    {
        const float reach = NodeAt(level, j, k).radius + r;
        if (!(reach * reach > DistanceSquared(Centre(level, j, k), p)))
            return;
        if (level < finest)
        {
            QueryNode(results, p, r, level + 1, 2 * j, 2 * k);
            QueryNode(results, p, r, level + 1, 2 * j + 1, 2 * k);
            QueryNode(results, p, r, level + 1, 2 * j, 2 * k + 1);
            QueryNode(results, p, r, level + 1, 2 * j + 1, 2 * k + 1);
            return;
        }
        for (const Point::eLeaf& l : LeafAt(j, k))
        {
            if (r * r > DistanceSquared(GenericVec2{l.x, l.y}, p))
                results.push_back(l);
        }
    }
}
