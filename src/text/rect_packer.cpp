#include "text/rect_packer.h"

#include <algorithm>
#include <cstddef>

namespace
{
    // One per thread: atlases are packed on the loading threads as well as on the main one.
    std::vector<eRect>& RectPackerScratch()
    {
        thread_local std::vector<eRect> scratch;
        return scratch;
    }

    bool RectPackerInside(const eRect& a, const eRect& b)
    {
        return a.left >= b.left && a.top >= b.top && a.right <= b.right && a.bottom <= b.bottom;
    }
}

void eRectPacker::Prune(std::vector<eRect>& list)
{
    bool removed = true;
    while (removed)
    {
        removed = false;
        for (size_t a = 0; a < list.size() && !removed; ++a)
            for (size_t b = 0; b < list.size(); ++b)
            {
                if (a == b)
                    continue;
                if (RectPackerInside(list[a], list[b]))
                {
                    list.erase(list.begin() + std::ptrdiff_t(a));
                    removed = true;
                    break;
                }
                if (RectPackerInside(list[b], list[a]))
                {
                    list.erase(list.begin() + std::ptrdiff_t(b));
                    removed = true;
                    break;
                }
            }
    }
}

void eRectPacker::PruneContained()
{
    Prune(freeRects);
}

bool eRectPacker::Insert(eRect& rect)
{
    const int32_t bw = rect.Width() + padding;
    const int32_t bh = rect.Height() + padding;
    int32_t best = 0x1FFFFFFF;
    size_t chosen = freeRects.size();
    for (size_t i = 0; i < freeRects.size(); ++i)
    {
        const eRect& f = freeRects[i];
        if (f.Width() >= bw && f.Height() >= bh)
        {
            int32_t leftover = f.Width() * f.Height() - bw * bh;
            if (leftover < best)
            {
                best = leftover;
                chosen = i;
            }
        }
    }
    if (chosen == freeRects.size())
        return false;

    const eRect f = freeRects[chosen];
    freeRects.erase(freeRects.begin() + std::ptrdiff_t(chosen));
    const eRect p{f.left, f.top, f.left + bw, f.top + bh};
    const eRect below{f.left, f.top + bh, f.right, f.bottom};
    const eRect right{f.left + bw, f.top, f.right, f.bottom};
    if (!below.IsEmpty())
        freeRects.push_back(below);
    if (!right.IsEmpty())
        freeRects.push_back(right);

    std::vector<eRect>& next = RectPackerScratch();
    next.clear();
    for (const eRect& r : freeRects)
    {
        bool overlaps = std::max(r.left, p.left) < std::min(r.right, p.right) &&
                        std::max(r.top, p.top) < std::min(r.bottom, p.bottom);
        if (!overlaps)
        {
            next.push_back(r);
            continue;
        }
        const eRect parts[4] = {
            {r.left, r.top, std::max(r.left, p.left), r.bottom},
            {r.left, r.top, r.right, std::max(r.top, p.top)},
            {std::min(r.right, p.right), r.top, r.right, r.bottom},
            {r.left, std::min(r.bottom, p.bottom), r.right, r.bottom},
        };
        for (const eRect& part : parts)
            if (!part.IsEmpty())
                next.push_back(part);
    }
    Prune(next);
    freeRects.assign(next.begin(), next.end());
    rect = {p.left, p.top, p.right - padding, p.bottom - padding};
    return true;
}
