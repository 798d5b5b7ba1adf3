#pragma once
// The spatial index by which a scene view finds the skeletons to draw: a quad pyramid over the
// battle map's rectangle whose finest cells hold the skeletons by the centre of their visual box,
// and whose nodes above keep the union of the boxes below and a count (separately for shadow
// casters), so a frustum rejects whole regions at once. The same object owns the update list of
// dirty skeletons, guarded by a recursive lock on a thread-id word because several threads
// invalidate bones; filing and the update pass run in the read-only part of the frame.

#include <atomic>
#include <cstdint>
#include <vector>

#include "geometry/box.h"
#include "geometry/spatial_pyramid.h"

class eSkeleton;

namespace View
{
    struct eNode
    {
        Box3 objectBox;
        int32_t objectCount = 0;
        uint8_t visible = 1;
        void* objectOcclusion = nullptr;
        Box3 shadowBox;
        int32_t shadowCount = 0;
        uint8_t shadowVisible = 1;
        void* shadowOcclusion = nullptr;
    };
}

namespace SpatialPyramid
{
    class eViewPyramid : public eTemplate<View::eNode, eSkeleton*>
    {
    public:
        static constexpr int32_t kLevels = 7;
        static constexpr float kInvalidExtent = 1000000.0f;

        int32_t Init(int32_t levelCount, const GenericVec2& minimum, const GenericVec2& maximum);
        void Clear();
        bool IsBuilt() const { return levels > 0 && !nodes.empty(); }

        void Insert(eSkeleton* skeleton, const GenericVec2& centre);
        void Remove(eSkeleton* skeleton, const GenericVec2& centre);
        void Move(eSkeleton* skeleton, const GenericVec2& oldCentre, const GenericVec2& newCentre);
        void UpdateCell(int32_t x, int32_t y, int32_t level);

        // Holds the update list's lock word: a thread that already holds it passes; others spin
        // briefly, then wait with back-off for as long as it takes.
        class eUpdateListLock
        {
        public:
            explicit eUpdateListLock(eViewPyramid& pyramid);
            ~eUpdateListLock();
            eUpdateListLock(const eUpdateListLock&) = delete;
            eUpdateListLock& operator=(const eUpdateListLock&) = delete;

        private:
            std::atomic<uint64_t>& word;
            uint64_t key;
            bool owned = true;
        };

        void AddToUpdateList(eSkeleton* skeleton);
        void RemoveFromUpdateList(eSkeleton* skeleton);
        void ProcessUpdateList(bool force);
        // Read it while holding an eUpdateListLock when other threads may list skeletons.
        const std::vector<eSkeleton*>& UpdateList() const { return updateList; }

        bool IsNodeOccluded(const View::eNode& node) const;
        // The culling contract: every skeleton below nodes that pass the box test, in node order.
        template <class Test>
        void Query(std::vector<eSkeleton*>& out, Test&& boxInside)
        {
            if (IsBuilt())
                QueryNode(out, boxInside, 0, 0, 0);
        }

        int32_t NodeCount() const;
        int32_t LeafCount() const { return int32_t(leaves.size()); }
        bool Contains(const eSkeleton* skeleton) const;

    protected:
        void InitNode(View::eNode& node, const GenericVec2& centre) override;

    private:
        template <class Test>
        bool QueryNode(std::vector<eSkeleton*>& out, Test& boxInside, int32_t level, int32_t x, int32_t y);
        bool LeafHasShadow(const eSkeleton* skeleton) const;

        std::atomic<uint64_t> lockWord{0};
        std::vector<eSkeleton*> updateList;
    };

    template <class Test>
    bool eViewPyramid::QueryNode(std::vector<eSkeleton*>& out, Test& boxInside, int32_t level, int32_t x, int32_t y)
    {
        View::eNode& node = NodeRef(level, x, y);
        if (node.objectCount <= 0 || !boxInside(node.objectBox))
            return false;
        node.visible = 0;
        if (level == finest)
        {
            for (eSkeleton* skeleton : LeafRef(x, y))
                out.push_back(skeleton);
            node.visible = LeafRef(x, y).empty() ? 0 : 1;
            return node.visible != 0;
        }
        bool any = false;
        any |= QueryNode(out, boxInside, level + 1, 2 * x, 2 * y);
        any |= QueryNode(out, boxInside, level + 1, 2 * x + 1, 2 * y);
        any |= QueryNode(out, boxInside, level + 1, 2 * x, 2 * y + 1);
        any |= QueryNode(out, boxInside, level + 1, 2 * x + 1, 2 * y + 1);
        node.visible = any ? 1 : 0;
        return any;
    }

    // The one pyramid of the scene.
    eViewPyramid& ViewPyramid();
}
