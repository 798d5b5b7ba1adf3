#pragma once
// eRectPacker places rectangles into a larger area by keeping the list of maximal free rectangles
// (best-area fit) and takes them back. Rectangles are {left, top, right, bottom} with right and
// bottom exclusive. Free rectangles are never merged. A packer is used on one thread at a time;
// the scratch list the packers share is one per thread.
#include <cstdint>
#include <vector>

struct eRect
{
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool IsEmpty() const { return left >= right || top >= bottom; }
    bool operator==(const eRect& o) const { return left == o.left && top == o.top && right == o.right && bottom == o.bottom; }
};

class eRectPacker
{
public:
    // Only the rectangle's size is used; on success it is moved to the chosen place.
    bool Insert(eRect& rect);
    void AddFreeRect(const eRect& rect) { freeRects.push_back(rect); }
    void PruneContained();

    void SetPadding(int32_t value) { padding = value; }
    int32_t Padding() const { return padding; }
    const std::vector<eRect>& FreeRects() const { return freeRects; }

private:
    static void Prune(std::vector<eRect>& list);

    int32_t padding = 0;
    std::vector<eRect> freeRects;
};
