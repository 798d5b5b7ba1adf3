#include "text/uid_manager.h"

#include "core/report.h"

#include <algorithm>
#include <string>

eUIDManager::eUIDManager(int32_t capacity) : capacity(capacity < 0 ? 0 : capacity)
{
    words = (this->capacity + 31) / 32;
    depth = 0;
    while ((int32_t(1) << depth) < words)
        ++depth;
    leafLevel = depth;
    bits = new uint32_t[size_t(std::max(words, 1))]();
    nodeCount = int32_t(1) << (depth + 1);
    nodes = new eNode[size_t(nodeCount)]();
    for (int32_t d = 0; d <= depth; ++d)
    {
        int32_t span = int32_t(1) << (depth - d + 5);
        for (int32_t i = (1 << d) - 1; i <= (1 << (d + 1)) - 2; ++i)
        {
            int64_t first = int64_t(i - (1 << d) + 1) * span;
            int64_t last = std::min<int64_t>(first + span, this->capacity);
            nodes[i].free = int32_t(std::max<int64_t>(0, last - first));
            nodes[i].holdUntil = 0;
        }
    }
}

eUIDManager::~eUIDManager()
{
    delete[] bits;
    delete[] nodes;
}

void eUIDManager::CheckId(const char* operation, int32_t id) const
{
    if (id < 0 || id >= capacity)
        KV_FATAL(std::string("eUIDManager::") + operation + ": id " + std::to_string(id) + " outside 0.." +
                 std::to_string(capacity - 1));
}

bool eUIDManager::InUse(int32_t id) const
{
    return id >= 0 && id < capacity && (bits[id >> 5] >> (id & 31)) & 1u;
}

bool eUIDManager::AllocateFrom(int32_t index, int32_t d, int32_t& id)
{
    eNode& node = nodes[index];
    int64_t first = int64_t(index - (1 << d) + 1) << (depth - d + 5);
    if (node.free == 0 || first > capacity)
        return false;
    if (d == leafLevel)
    {
        int32_t word = index - ((1 << d) - 1);
        uint32_t w = bits[word];
        if (w == 0xFFFFFFFFu)
            KV_FATAL("non-empty leaf node doesn't contain any free ID");
        int32_t bit = 0;
        while ((w >> bit) & 1u)
            ++bit;
        bits[word] |= 1u << bit;
        --node.free;
        id = word * 32 + bit;
        return true;
    }
    int32_t left = 2 * index + 1, right = 2 * index + 2;
    int32_t holdLeft = std::max(nodes[left].holdUntil - now, 0);
    int32_t holdRight = std::max(nodes[right].holdUntil - now, 0);
    int32_t firstChild = holdLeft > holdRight ? right : left;
    int32_t secondChild = firstChild == left ? right : left;
    if (AllocateFrom(firstChild, d + 1, id) || AllocateFrom(secondChild, d + 1, id))
    {
        --node.free;
        return true;
    }
    return false;
}

bool eUIDManager::Allocate(int32_t& id)
{
    id = -1;
    if (capacity == 0)
        return false;
    if (AllocateFrom(0, 0, id))
        return true;
    id = -1;
    return false;
}

bool eUIDManager::Reserve(int32_t id)
{
    CheckId("Reserve", id);
    if (InUse(id))
        return false;
    bits[id >> 5] |= 1u << (id & 31);
    for (int32_t i = (1 << depth) - 1 + id / 32;; i = (i - 1) / 2)
    {
        --nodes[i].free;
        if (i == 0)
            break;
    }
    return true;
}

bool eUIDManager::Release(int32_t id, int32_t delay)
{
    CheckId("Release", id);
    if (!InUse(id))
        return false;
    bits[id >> 5] &= ~(1u << (id & 31));
    for (int32_t i = (1 << depth) - 1 + id / 32;; i = (i - 1) / 2)
    {
        ++nodes[i].free;
        nodes[i].holdUntil = now + delay;
        if (i == 0)
            break;
    }
    return true;
}

void eUIDManager::Tick()
{
    ++now;
    if (now > 0x3FFFFFFF)
    {
        for (int32_t i = 0; i < nodeCount; ++i)
            nodes[i].holdUntil = std::max(nodes[i].holdUntil - now, 0);
        now = 0;
    }
}

void eBitSet::Init(int32_t size)
{
    capacity = size < 0 ? 0 : size;
    count = 0;
    lowest = capacity;
    highest = -1;
    words.assign(size_t((capacity + 31) / 32), 0u);
}

bool eBitSet::Get(int32_t position) const
{
    return position >= 0 && position < capacity && (words[size_t(position >> 5)] >> (position & 31)) & 1u;
}

void eBitSet::Set(int32_t position, bool value)
{
    if (position < 0 || position >= capacity || Get(position) == value)
        return;
    uint32_t& word = words[size_t(position >> 5)];
    if (value)
    {
        word |= 1u << (position & 31);
        ++count;
        lowest = std::min(lowest, position);
        highest = std::max(highest, position);
    }
    else
    {
        word &= ~(1u << (position & 31));
        --count;
    }
}

int32_t eBitSet::NextSetBit(int32_t position) const
{
    int32_t p = position + 1;
    if (p < 0)
        p = 0;
    while (p <= highest && p < capacity)
    {
        uint32_t word = words[size_t(p >> 5)] >> (p & 31);
        if (word == 0)
        {
            p = (p | 31) + 1;
            continue;
        }
        while (!(word & 1u))
        {
            word >>= 1;
            ++p;
        }
        return p <= highest ? p : -1;
    }
    return -1;
}

eBitSet::Iterator::Iterator(const eBitSet* set, int32_t start) : set(set), position(-1)
{
    if (start < 0)
    {
        position = start;
        return;
    }
    if (!set || set->count == 0)
        return;
    int32_t from = std::max(start, set->lowest);
    if (from > set->highest)
        return;
    position = set->Get(from) ? from : set->NextSetBit(from);
}

eBitSet::Iterator& eBitSet::Iterator::operator++()
{
    if (position >= 0)
        position = set->NextSetBit(position);
    return *this;
}
