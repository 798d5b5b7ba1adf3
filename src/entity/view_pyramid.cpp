#include "entity/view_pyramid.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/console_variable.h"
#include "base/fatal_error.h"
#include "entity/entity.h"
#include "entity/skeleton.h"
#include "text/format.h"

namespace ViewPyramidDetail
{
    Core::eConsoleValue<bool> r_occlusionHierarchy("r_occlusionHierarchy", true);

    uint64_t ThreadKey()
    {
        uint64_t key = std::hash<std::thread::id>()(std::this_thread::get_id());
        return key == 0 ? 1 : key;
    }

    bool Valid(const Box3& box)
    {
        const float limit = SpatialPyramid::eViewPyramid::kInvalidExtent;
        return box.max.x - box.min.x < limit && box.max.y - box.min.y < limit && box.max.z - box.min.z < limit;
    }
}

namespace SpatialPyramid
{
    eViewPyramid::eUpdateListLock::eUpdateListLock(eViewPyramid& pyramid)
        : word(pyramid.lockWord), key(ViewPyramidDetail::ThreadKey())
    {
        if (word.load() == key)
        {
            owned = false;
            return;
        }
        // Spin briefly, then sleep with growing pauses: the holder may be descheduled for long,
        // and the list is never touched without the lock.
        std::chrono::microseconds pause(1);
        for (int32_t tries = 0;; ++tries)
        {
            uint64_t expected = 0;
            if (word.compare_exchange_weak(expected, key))
                return;
            if (tries < 64)
                std::this_thread::yield();
            else
            {
                std::this_thread::sleep_for(pause);
                pause = std::min(pause * 2, std::chrono::microseconds(1000));
            }
        }
    }

    eViewPyramid::eUpdateListLock::~eUpdateListLock()
    {
        if (!owned)
            return;
        uint64_t expected = key;
        word.compare_exchange_strong(expected, 0);
    }

    eViewPyramid& ViewPyramid()
    {
        static eViewPyramid pyramid;
        return pyramid;
    }

    void eViewPyramid::InitNode(View::eNode& node, const GenericVec2& centre)
    {
        node = View::eNode{};
        node.objectBox.min = node.objectBox.max = GenericVec3(centre.x, centre.y, 0.0f);
        node.shadowBox = node.objectBox;
    }

    int32_t eViewPyramid::Init(int32_t levelCount, const GenericVec2& minimum, const GenericVec2& maximum)
    {
        Create(levelCount, minimum, maximum);
        return levels;
    }

    void eViewPyramid::Clear()
    {
        nodes.clear();
        leaves.clear();
        levels = 0;
        finest = 0;
    }

    int32_t eViewPyramid::NodeCount() const
    {
        int32_t count = 0;
        for (const auto& level : nodes)
            count += int32_t(level.size());
        return count;
    }

    bool eViewPyramid::Contains(const eSkeleton* skeleton) const
    {
        for (const auto& leaf : leaves)
            for (const eSkeleton* s : leaf)
                if (s == skeleton)
                    return true;
        return false;
    }

    bool eViewPyramid::LeafHasShadow(const eSkeleton* s) const
    {
        return !s->HasFlag32(eSkeleton::NO_CAST_SHADOWS) && s->HasFlag32(eSkeleton::SHADOWS) &&
               s->HasFlag32(eSkeleton::VOLUME_HAS_SIZE);
    }

    void eViewPyramid::Insert(eSkeleton* skeleton, const GenericVec2& centre)
    {
        if (!IsBuilt())
            return;
        if (!ViewPyramidDetail::Valid(skeleton->visualBox))
        {
            WarningString(eReportPlace{"eViewPyramid", 123},
                          eFormat("eViewPyramid::Insert failed: invalid bounding box %1%").Arg(DescribeEntity(skeleton->owner)).Text());
            // Not filed: the flag goes back, so the next valid bounds file it instead of moving
            // a skeleton that no cell holds.
            skeleton->SetFlag32(eSkeleton::IN_PYRAMID, false);
            return;
        }
        int32_t x, y;
        SquareOf(centre, x, y);
        LeafRef(x, y).push_back(skeleton);
        UpdateCell(x, y, finest);
    }

    void eViewPyramid::Remove(eSkeleton* skeleton, const GenericVec2& centre)
    {
        if (!IsBuilt())
            return;
        int32_t x, y;
        SquareOf(centre, x, y);
        auto& leaf = LeafRef(x, y);
        for (auto it = leaf.begin(); it != leaf.end(); ++it)
            if (*it == skeleton)
            {
                leaf.erase(it);
                UpdateCell(x, y, finest);
                return;
            }
    }

    void eViewPyramid::Move(eSkeleton* skeleton, const GenericVec2& oldCentre, const GenericVec2& newCentre)
    {
        if (!IsBuilt())
            return;
        int32_t ox, oy, nx, ny;
        SquareOf(oldCentre, ox, oy);
        SquareOf(newCentre, nx, ny);
        auto& oldLeaf = LeafRef(ox, oy);
        auto it = oldLeaf.begin();
        for (; it != oldLeaf.end(); ++it)
            if (*it == skeleton)
                break;
        if (it == oldLeaf.end())
            return;
        if (ox == nx && oy == ny)
        {
            UpdateCell(ox, oy, finest);
            return;
        }
        oldLeaf.erase(it);
        LeafRef(nx, ny).push_back(skeleton);
        UpdateCell(ox, oy, finest);
        UpdateCell(nx, ny, finest);
    }

    void eViewPyramid::UpdateCell(int32_t x, int32_t y, int32_t level)
    {
        View::eNode& node = NodeRef(level, x, y);
        const GenericVec2 c = Centre(level, x, y);
        const Box3 point{GenericVec3(c.x, c.y, 0.0f), GenericVec3(c.x, c.y, 0.0f)};
        node.objectCount = 0;
        node.shadowCount = 0;
        for (eSkeleton* s : LeafRef(x, y))
        {
            if (node.objectCount++ == 0)
                node.objectBox = s->visualBox;
            else
                node.objectBox.Merge(s->visualBox);
            if (LeafHasShadow(s))
            {
                if (node.shadowCount++ == 0)
                    node.shadowBox = s->shadowBox;
                else
                    node.shadowBox.Merge(s->shadowBox);
            }
        }
        if (node.objectCount == 0)
            node.objectBox = point;
        if (node.shadowCount == 0)
            node.shadowBox = point;
        node.visible = node.shadowVisible = 1;
        for (int32_t l = level; l > 0; --l)
        {
            x /= 2;
            y /= 2;
            View::eNode& parent = NodeRef(l - 1, x, y);
            parent.objectCount = parent.shadowCount = 0;
            for (int32_t k = 0; k < 4; ++k)
            {
                const View::eNode& child = NodeRef(l, 2 * x + (k & 1), 2 * y + (k >> 1));
                if (child.objectCount > 0)
                {
                    if (parent.objectCount == 0)
                        parent.objectBox = child.objectBox;
                    else
                        parent.objectBox.Merge(child.objectBox);
                    parent.objectCount += child.objectCount;
                }
                if (child.shadowCount > 0)
                {
                    if (parent.shadowCount == 0)
                        parent.shadowBox = child.shadowBox;
                    else
                        parent.shadowBox.Merge(child.shadowBox);
                    parent.shadowCount += child.shadowCount;
                }
            }
            parent.visible = parent.shadowVisible = 1;
        }
    }

    void eViewPyramid::AddToUpdateList(eSkeleton* skeleton)
    {
        eUpdateListLock lock(*this);
        updateList.push_back(skeleton);
    }

    void eViewPyramid::RemoveFromUpdateList(eSkeleton* skeleton)
    {
        eUpdateListLock lock(*this);
        for (auto it = updateList.begin(); it != updateList.end(); ++it)
            if (*it == skeleton)
            {
                updateList.erase(it);
                return;
            }
    }

    void eViewPyramid::ProcessUpdateList(bool force)
    {
        // The pass itself runs without the lock (bounds updates may list skeletons again); only
        // taking the list and merging it back hold it.
        std::vector<eSkeleton*> work;
        {
            eUpdateListLock lock(*this);
            work.swap(updateList);
        }
        std::vector<eSkeleton*> stayed;
        for (eSkeleton* skeleton : work)
        {
            if (skeleton->UpdateBounds(force))
                skeleton->SetFlag32(eSkeleton::IN_UPDATE_LIST, false);
            else
                stayed.push_back(skeleton);
        }
        // Skeletons listed while the pass ran stay after those that stayed.
        eUpdateListLock lock(*this);
        stayed.insert(stayed.end(), updateList.begin(), updateList.end());
        updateList.swap(stayed);
    }

    bool eViewPyramid::IsNodeOccluded(const View::eNode& node) const
    {
        // Occlusion records come with the renderer; a node without one is never occluded.
        return ViewPyramidDetail::r_occlusionHierarchy && node.visible == 0 && node.objectOcclusion != nullptr;
    }
}
