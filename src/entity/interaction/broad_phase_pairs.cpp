#include "entity/interaction/broad_phase_pairs.h"

#include <algorithm>

#include "core/report.h"
#include "entity/interaction/spatial_storage.h"

// --- ID table ------------------------------------------------------------------------------------

int32_t eAreaIdTable::Allocate(const eAreaRef& area)
{
    eRange& range = ranges[area->local ? 1 : 0];
    size_t i = range.searchStart;
    while (i < range.slots.size() && range.slots[i])
        ++i;
    if (i == range.slots.size())
        range.slots.push_back(area);
    else
        range.slots[i] = area;
    range.searchStart = i + 1;
    area->changed = 1;
    return range.base + int32_t(i);
}

int32_t eAreaIdTable::AllocateAt(const eAreaRef& area, int32_t id)
{
    eRange& range = RangeOf(id);
    const int64_t index = int64_t(id) - range.base;
    if (index < 0)
        return -1;
    if (size_t(index) >= range.slots.size())
        range.slots.resize(size_t(index) + 1);
    if (eArea* old = range.slots[size_t(index)].get(); old && old != area.get())
        old->id = -1;
    range.slots[size_t(index)] = area;
    area->changed = 1;
    return id;
}

void eAreaIdTable::Release(int32_t id)
{
    eRange& range = RangeOf(id);
    const int64_t index = int64_t(id) - range.base;
    if (index < 0 || size_t(index) >= range.slots.size())
        return;
    if (range.slots[size_t(index)])
        range.slots[size_t(index)]->id = -1;
    range.slots[size_t(index)] = eAreaRef();
    if (range.searchStart > size_t(index))
        range.searchStart = size_t(index);
}

eArea* eAreaIdTable::Get(int32_t id) const
{
    if (id < 0)
        return nullptr;
    const eRange& range = RangeOf(id);
    const int64_t index = int64_t(id) - range.base;
    if (index < 0 || size_t(index) >= range.slots.size())
        return nullptr;
    return range.slots[size_t(index)].get();
}

bool eAreaIdTable::IsValid(int32_t id) const
{
    const eArea* area = Get(id);
    return area && area->id == id;
}

std::vector<eAreaRef> eAreaIdTable::ListAllAreas() const
{
    std::vector<eAreaRef> all;
    all.reserve(ranges[0].slots.size() + ranges[1].slots.size());
    for (const eRange& range : ranges)
        all.insert(all.end(), range.slots.begin(), range.slots.end());
    return all;
}

void eAreaIdTable::MarkChanged(int32_t id)
{
    if (eArea* area = Get(id))
        area->changed = 1;
}

void eAreaIdTable::ClearChanged()
{
    ForEach([](eArea& area) { area.changed = 0; });
}

void eAreaIdTable::Clear()
{
    for (eRange& range : ranges)
    {
        for (eAreaRef& slot : range.slots)
            if (slot)
                slot->id = -1;
        range.slots.clear();
        range.searchStart = 0;
    }
}

// --- collision table -----------------------------------------------------------------------------

void eCollisionTable::Prepare(eSpatialStorage* storage)
{
    owner = storage;
    buckets.resize(kBuckets);
    for (auto& bucket : buckets)
        bucket.clear();
}

void eCollisionTable::Add(uint64_t pair)
{
    buckets[size_t(BucketOf(pair))].push_back(pair & ~(kActive | kPrevious));
}

void eCollisionTable::Remove(uint64_t pair)
{
    if (buckets.empty())
        return;
    std::vector<uint64_t>& bucket = buckets[size_t(BucketOf(pair))];
    const uint64_t key = pair & ~(kActive | kPrevious);
    // The owner may be told of removed active entries only once the bucket is consistent again.
    thread_local std::vector<uint64_t> removedActive;
    removedActive.clear();
    size_t kept = 0;
    for (size_t i = 0; i < bucket.size(); ++i)
    {
        const uint64_t entry = bucket[i];
        if ((entry & ~(kActive | kPrevious)) == key)
        {
            if (entry & kActive)
                removedActive.push_back(entry);
            continue;
        }
        bucket[kept++] = entry;
    }
    bucket.resize(kept);
    if (owner)
        for (uint64_t entry : std::vector<uint64_t>(removedActive))
            owner->OnPairRemoved(entry);
}

template <class F>
void eCollisionTable::ScanId(int32_t id, F&& visit)
{
    if (buckets.empty() || id < 0)
        return;
    const int32_t low = id % 32;
    // Pairs with the ID first lie in the column of its low bits, pairs with it second in the row.
    for (int32_t k = 0; k < 32; ++k)
        visit(buckets[size_t(low + 32 * k)], true);
    for (int32_t k = 0; k < 32; ++k)
        visit(buckets[size_t(low * 32 + k)], false);
}

void eCollisionTable::RemoveAll(int32_t id, std::vector<int32_t>& partners, bool activeOnly)
{
    ScanId(id, [&](std::vector<uint64_t>& bucket, bool asFirst) {
        size_t kept = 0;
        for (size_t i = 0; i < bucket.size(); ++i)
        {
            const uint64_t entry = bucket[i];
            if ((asFirst ? First(entry) : Second(entry)) == id)
            {
                if (!activeOnly || (entry & kActive))
                    partners.push_back(asFirst ? Second(entry) : First(entry));
                continue;
            }
            bucket[kept++] = entry;
        }
        bucket.resize(kept);
    });
}

void eCollisionTable::Partners(int32_t id, std::vector<int32_t>& partners) const
{
    const_cast<eCollisionTable*>(this)->ScanId(id, [&](std::vector<uint64_t>& bucket, bool asFirst) {
        for (uint64_t entry : bucket)
            if ((asFirst ? First(entry) : Second(entry)) == id)
                partners.push_back(asFirst ? Second(entry) : First(entry));
    });
}

void eCollisionTable::Clear()
{
    for (auto& bucket : buckets)
        bucket.clear();
}

void eCollisionTable::Free()
{
    std::vector<std::vector<uint64_t>>().swap(buckets);
}

size_t eCollisionTable::Count() const
{
    size_t n = 0;
    for (const auto& bucket : buckets)
        n += bucket.size();
    return n;
}

bool eCollisionTable::SelfCheck(const eAreaIdTable& ids) const
{
    for (const auto& bucket : buckets)
        for (uint64_t entry : bucket)
        {
            const int32_t a = First(entry), b = Second(entry);
            if (!ids.IsValid(a) || !ids.IsValid(b))
                FatalError("eCollisionTable", __LINE__, "area used in collision pair, but not allocated", APP_ERROR);
            const eArea& s = *ids.Get(a);
            const eArea& t = *ids.Get(b);
            for (int axis = 0; axis < 2; ++axis)
            {
                const eProjection& p = s.projection[axis];
                const eProjection& q = t.projection[axis];
                if (!(p.end >= q.begin && q.end >= p.begin))
                    FatalError("eCollisionTable", __LINE__, "areas in active list not overlapping", APP_ERROR);
            }
        }
    return true;
}

// --- projection axis -----------------------------------------------------------------------------

void eProjectionAxis::Prepare(int32_t axisIndex, eCollisionTable* collisionTable, eAreaIdTable* idTable)
{
    index = axisIndex;
    table = collisionTable;
    ids = idTable;
    Clear();
}

int32_t eProjectionAxis::NewNode(float value, uint32_t word)
{
    int32_t node;
    if (!freeNodes.empty())
    {
        node = freeNodes.back();
        freeNodes.pop_back();
    }
    else
    {
        node = int32_t(nodes.size());
        nodes.emplace_back();
    }
    nodes[size_t(node)] = eNode{value, word, node, node};
    return node;
}

void eProjectionAxis::Unlink(int32_t node)
{
    eNode& n = nodes[size_t(node)];
    nodes[size_t(n.prev)].next = n.next;
    nodes[size_t(n.next)].prev = n.prev;
}

void eProjectionAxis::LinkBefore(int32_t node, int32_t before)
{
    eNode& b = nodes[size_t(before)];
    eNode& n = nodes[size_t(node)];
    n.prev = b.prev;
    n.next = before;
    nodes[size_t(b.prev)].next = node;
    b.prev = node;
}

void eProjectionAxis::Insert(int32_t id, eProjection& record)
{
    const uint32_t word = uint32_t(id) & 0x7FFFFFFFu;
    const int32_t begin = NewNode(record.begin, word | kBeginBit);
    const int32_t end = NewNode(record.end, word);
    LinkBefore(begin, record.beginNode);
    LinkBefore(end, record.endNode);
    record.beginNode = begin;
    record.endNode = end;
}

void eProjectionAxis::Remove(int32_t, eProjection& record)
{
    for (int32_t node : {record.beginNode, record.endNode})
    {
        if (node <= kEnd || size_t(node) >= nodes.size())
            continue;
        Unlink(node);
        freeNodes.push_back(node);
    }
    record.beginNode = record.endNode = kEnd;
}

const eProjection& eProjectionAxis::Other(int32_t id) const
{
    return ids->Get(id)->projection[1 - index];
}

bool eProjectionAxis::OverlapsOther(int32_t a, int32_t b) const
{
    const eProjection& p = Other(a);
    const eProjection& q = Other(b);
    return p.end > q.begin && q.end > p.begin;
}

bool eProjectionAxis::TouchesOther(int32_t a, int32_t b) const
{
    const eProjection& p = Other(a);
    const eProjection& q = Other(b);
    return p.end >= q.begin && q.end >= p.begin;
}

void eProjectionAxis::Move(int32_t id, eProjection& record, float d, float e)
{
    const float b = record.begin, c = record.end;
    auto other = [](uint32_t word) { return int32_t(word & 0x7FFFFFFFu); };
    // A pair that only touches on the other axis is dropped too when the walk separates it here,
    // since such a pair may exist (intervals that came to touch keep theirs).
    if (d < b)
    {
        const int32_t node = record.beginNode;
        nodes[size_t(node)].value = d;
        int32_t p = nodes[size_t(node)].prev;
        while (p != kEnd && nodes[size_t(p)].value > d)
        {
            if (!(nodes[size_t(p)].word & kBeginBit) && OverlapsOther(id, other(nodes[size_t(p)].word)))
                table->Add(eCollisionTable::Pair(id, other(nodes[size_t(p)].word)));
            p = nodes[size_t(p)].prev;
        }
        Unlink(node);
        LinkBefore(node, nodes[size_t(p)].next);
    }
    if (e > c)
    {
        const int32_t node = record.endNode;
        nodes[size_t(node)].value = e;
        int32_t n = nodes[size_t(node)].next;
        while (n != kEnd && nodes[size_t(n)].value < e)
        {
            if ((nodes[size_t(n)].word & kBeginBit) && OverlapsOther(id, other(nodes[size_t(n)].word)))
                table->Add(eCollisionTable::Pair(id, other(nodes[size_t(n)].word)));
            n = nodes[size_t(n)].next;
        }
        Unlink(node);
        LinkBefore(node, n);
    }
    if (d > b)
    {
        const int32_t node = record.beginNode;
        nodes[size_t(node)].value = d;
        int32_t n = nodes[size_t(node)].next;
        while (n != kEnd && nodes[size_t(n)].value < d)
        {
            if (!(nodes[size_t(n)].word & kBeginBit) && TouchesOther(id, other(nodes[size_t(n)].word)))
                table->Remove(eCollisionTable::Pair(id, other(nodes[size_t(n)].word)));
            n = nodes[size_t(n)].next;
        }
        Unlink(node);
        LinkBefore(node, n);
    }
    if (e < c)
    {
        const int32_t node = record.endNode;
        nodes[size_t(node)].value = e;
        int32_t p = nodes[size_t(node)].prev;
        while (p != kEnd && nodes[size_t(p)].value > e)
        {
            if ((nodes[size_t(p)].word & kBeginBit) && TouchesOther(id, other(nodes[size_t(p)].word)))
                table->Remove(eCollisionTable::Pair(id, other(nodes[size_t(p)].word)));
            p = nodes[size_t(p)].prev;
        }
        Unlink(node);
        LinkBefore(node, nodes[size_t(p)].next);
    }
    record.begin = d;
    record.end = e;
}

void eProjectionAxis::Clear()
{
    nodes.assign(1, eNode{});
    freeNodes.clear();
}

bool eProjectionAxis::SelfCheck() const
{
    float previous = 0.0f;
    bool first = true;
    for (int32_t n = nodes[kEnd].next; n != kEnd; n = nodes[size_t(n)].next)
    {
        const eNode& node = nodes[size_t(n)];
        if (!first && !(node.value >= previous))
            FatalError("eProjectionAxis", __LINE__, "wrong projection ordering", APP_ERROR);
        first = false;
        previous = node.value;
        const int32_t id = int32_t(node.word & 0x7FFFFFFFu);
        if (!ids->IsValid(id))
            FatalError("eProjectionAxis", __LINE__, "area defined in axis, but not allocated", APP_ERROR);
        const eProjection& record = ids->Get(id)->projection[index];
        if (node.word & kBeginBit)
        {
            if (record.begin != node.value)
                FatalError("eProjectionAxis", __LINE__, "projection.begin wrong", APP_ERROR);
            if (record.beginNode != n)
                FatalError("eProjectionAxis", __LINE__, "projection.begin iterator wrong", APP_ERROR);
        }
        else
        {
            if (record.end != node.value)
                FatalError("eProjectionAxis", __LINE__, "projection.end wrong", APP_ERROR);
            if (record.endNode != n)
                FatalError("eProjectionAxis", __LINE__, "projection.end iterator wrong", APP_ERROR);
        }
    }
    return true;
}
