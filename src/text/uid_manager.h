#pragma once
// eUIDManager hands out small integer ids 0..N-1 and takes them back; a released id's part of the
// range is held back for a caller-given number of ticks, and allocation prefers parts whose holds
// expire first. A complete binary tree over the 32-id words keeps every operation logarithmic.
// eBitSet: a fixed-size bit set that keeps its count and bounds of the set positions.
// Neither locks: a manager belongs to one registry on the simulation thread.
#include <cstdint>
#include <vector>

class eUIDManager
{
public:
    explicit eUIDManager(int32_t capacity);
    ~eUIDManager();
    eUIDManager(const eUIDManager&) = delete;
    eUIDManager& operator=(const eUIDManager&) = delete;

    // False with id -1 when every id is in use.
    bool Allocate(int32_t& id);
    // False when the id is already in use. An id outside 0..N-1 is a programming error (fatal).
    bool Reserve(int32_t id);
    // False when the id is not in use. An id outside 0..N-1 is a programming error (fatal).
    bool Release(int32_t id, int32_t delay);
    void Tick();
    // Restores a saved clock (0..0x3FFFFFFF); holds are kept as they are.
    void SetNow(int32_t value) { now = value; }

    int32_t Capacity() const { return capacity; }
    int32_t Now() const { return now; }
    bool InUse(int32_t id) const;
    int32_t FreeCount() const { return nodes[0].free; }

private:
    struct eNode
    {
        int32_t free;
        int32_t holdUntil;
    };

    bool AllocateFrom(int32_t index, int32_t depth, int32_t& id);
    void CheckId(const char* operation, int32_t id) const;

    int32_t capacity;
    int32_t words;
    int32_t depth;
    int32_t leafLevel;
    uint32_t* bits;
    int32_t now = 0;
    int32_t nodeCount;
    eNode* nodes;
};

class eBitSet
{
public:
    void Init(int32_t capacity);
    void Set(int32_t position, bool value);
    bool Get(int32_t position) const;
    // The first set position after the given one, or -1.
    int32_t NextSetBit(int32_t position) const;

    int32_t Count() const { return count; }
    int32_t Lowest() const { return lowest; }
    int32_t Highest() const { return highest; }
    int32_t Capacity() const { return capacity; }

    class Iterator
    {
    public:
        Iterator(const eBitSet* set, int32_t start);
        int32_t Position() const { return position; }
        bool AtEnd() const { return position < 0; }
        Iterator& operator++();

    private:
        const eBitSet* set;
        int32_t position;
    };

private:
    int32_t count = 0;
    int32_t lowest = 0;
    int32_t highest = -1;
    int32_t capacity = 0;
    std::vector<uint32_t> words;
};
