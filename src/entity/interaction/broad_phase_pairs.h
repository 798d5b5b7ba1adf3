#pragma once
// The pair structures of the broad phase: the ID table that numbers stored areas, the two sorted
// axes of their x and y intervals, and the hash table of the ID pairs whose intervals overlap on
// both axes. Moving an interval walks only the nodes between its old and new place and adds or
// removes pairs as it passes other areas' ends (sweep and prune).
//
// IDs are the lowest free slot of their range (regular from 0, local from 524288), so two tables
// given the same allocations and releases hand out the same IDs: the path planner's copy of the
// obstacle storage follows by IDs alone. No lock: one thread uses a storage at a time.

#include <cstdint>
#include <vector>

#include "entity/interaction/spatial_area.h"

class eSpatialStorage;

class eAreaIdTable
{
public:
    // The lowest free ID of the area's range; sets its changed flag.
    int32_t Allocate(const eAreaRef& area);
    // Grows the table with empty slots when needed; an area already there is released.
    int32_t AllocateAt(const eAreaRef& area, int32_t id);
    void Release(int32_t id);
    eArea* Get(int32_t id) const;
    bool IsValid(int32_t id) const;
    // The regular slots in order, then the local ones, empty slots included.
    std::vector<eAreaRef> ListAllAreas() const;
    void MarkChanged(int32_t id);
    void ClearChanged();
    void Clear();
    bool SelfCheck() const { return true; }

    template <class F>
    void ForEach(F&& visit) const
    {
        for (const eRange& range : ranges)
            for (const eAreaRef& slot : range.slots)
                if (slot)
                    visit(*slot);
    }

private:
    struct eRange
    {
        int32_t base = 0;
        std::vector<eAreaRef> slots;
        size_t searchStart = 0;
    };
    eRange& RangeOf(int32_t id) { return ranges[id >= eArea::kLocalBase ? 1 : 0]; }
    const eRange& RangeOf(int32_t id) const { return ranges[id >= eArea::kLocalBase ? 1 : 0]; }

    eRange ranges[2] = {{0, {}, 0}, {eArea::kLocalBase, {}, 0}};
};

class eCollisionTable
{
public:
    static constexpr int32_t kBuckets = 1024;
    static constexpr uint64_t kIdBits = 0x7FFFFFFFull;
    static constexpr uint64_t kActive = 1ull << 31;
    static constexpr uint64_t kPrevious = 1ull << 63;

    static uint64_t Pair(int32_t a, int32_t b)
    {
        const uint64_t lo = uint64_t(uint32_t(a < b ? a : b)) & kIdBits, hi = uint64_t(uint32_t(a < b ? b : a)) & kIdBits;
        return lo | (hi << 32);
    }
    static int32_t First(uint64_t entry) { return int32_t(entry & kIdBits); }
    static int32_t Second(uint64_t entry) { return int32_t((entry >> 32) & kIdBits); }
    static int32_t BucketOf(uint64_t entry) { return (Second(entry) % 32) * 32 + First(entry) % 32; }

    void Prepare(eSpatialStorage* owner);
    void Add(uint64_t pair);
    // Every entry of the pair; the owner hears of each active one.
    void Remove(uint64_t pair);
    void RemoveAll(int32_t id, std::vector<int32_t>& partners, bool activeOnly);
    void Partners(int32_t id, std::vector<int32_t>& partners) const;
    void Clear();
    void Free();
    size_t Count() const;
    bool SelfCheck(const eAreaIdTable& ids) const;

    // Every entry, bucket by bucket.
    template <class F>
    void ForEach(F&& visit)
    {
        for (std::vector<uint64_t>& bucket : buckets)
            for (uint64_t& entry : bucket)
                visit(entry);
    }
    template <class F>
    void ForEach(F&& visit) const
    {
        for (const std::vector<uint64_t>& bucket : buckets)
            for (uint64_t entry : bucket)
                visit(entry);
    }

private:
    template <class F>
    void ScanId(int32_t id, F&& visit);

    eSpatialStorage* owner = nullptr;
    std::vector<std::vector<uint64_t>> buckets;
};

class eProjectionAxis
{
public:
    static constexpr uint32_t kBeginBit = 0x80000000u;
    // The node every list starts and ends at; a record referring to it means "the end of the list".
    static constexpr int32_t kEnd = 0;

    void Prepare(int32_t axisIndex, eCollisionTable* table, eAreaIdTable* ids);
    // New nodes just before the nodes the record refers to; the record then refers to them.
    void Insert(int32_t id, eProjection& record);
    void Remove(int32_t id, eProjection& record);
    void Move(int32_t id, eProjection& record, float newBegin, float newEnd);
    // Strictly overlapping on the other axis.
    bool OverlapsOther(int32_t a, int32_t b) const;
    void Clear();
    bool SelfCheck() const;
    size_t NodeCount() const { return nodes.size() - freeNodes.size() - 1; }
    int32_t Front() const { return nodes[kEnd].next; }

private:
    struct eNode
    {
        float value = 0.0f;
        uint32_t word = 0;
        int32_t prev = 0;
        int32_t next = 0;
    };

    int32_t NewNode(float value, uint32_t word);
    void Unlink(int32_t node);
    void LinkBefore(int32_t node, int32_t before);
    bool TouchesOther(int32_t a, int32_t b) const;
    const eProjection& Other(int32_t id) const;

    int32_t index = 0;
    eCollisionTable* table = nullptr;
    eAreaIdTable* ids = nullptr;
    std::vector<eNode> nodes{eNode{}};
    std::vector<int32_t> freeNodes;
};
