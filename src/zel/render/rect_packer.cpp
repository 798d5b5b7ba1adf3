#include "zel/render/rect_packer.h"

namespace RectPackerDetail
{
    bool Contains(const Render::eHwRect& outer, const Render::eHwRect& inner)
    {
        return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
               inner.bottom <= outer.bottom;
    }
    bool Overlaps(const Render::eHwRect& a, const Render::eHwRect& b)
    {
        return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    }
    bool Empty(const Render::eHwRect& r)
    {
        return r.right <= r.left || r.bottom <= r.top;
    }
}

void PruneFreeRects(std::vector<Render::eHwRect>& rects)
{
    bool removed = true;
    while (removed)
    {
        removed = false;
        for (size_t i = 0; i < rects.size() && !removed; ++i)
            for (size_t j = 0; j < rects.size(); ++j)
                if (i != j && RectPackerDetail::Contains(rects[j], rects[i]))
                {
                    rects.erase(rects.begin() + int64_t(i));
                    removed = true;
                    break;
                }
    }
}

void FreeRect(eRectPacker& packer, const Render::eHwRect& rect)
{
    packer.freeRects.push_back(rect);
}

bool AllocateRect(eRectPacker& packer, Render::eHwRect& rect)
{
    using RectPackerDetail::Empty;
    int64_t w = int64_t(rect.right) - rect.left + packer.gap;
    int64_t h = int64_t(rect.bottom) - rect.top + packer.gap;
    if (w <= 0 || h <= 0)
        return false;
    size_t best = packer.freeRects.size();
    int64_t bestLeft = 0;
    for (size_t i = 0; i < packer.freeRects.size(); ++i)
    {
        const Render::eHwRect& f = packer.freeRects[i];
        int64_t fw = int64_t(f.right) - f.left, fh = int64_t(f.bottom) - f.top;
        if (fw < w || fh < h)
            continue;
        int64_t left = fw * fh - w * h;
        if (best == packer.freeRects.size() || left < bestLeft)
        {
            best = i;
            bestLeft = left;
        }
    }
    if (best == packer.freeRects.size())
        return false;
    Render::eHwRect chosen = packer.freeRects[best];
    Render::eHwRect placed{chosen.left, chosen.top, int32_t(chosen.left + w), int32_t(chosen.top + h)};
    packer.freeRects.erase(packer.freeRects.begin() + int64_t(best));
    Render::eHwRect right{placed.right, chosen.top, chosen.right, chosen.bottom};
    Render::eHwRect bottom{chosen.left, placed.bottom, chosen.right, chosen.bottom};
    if (!Empty(right))
        packer.freeRects.push_back(right);
    if (!Empty(bottom))
        packer.freeRects.push_back(bottom);
    std::vector<Render::eHwRect> next;
    next.reserve(packer.freeRects.size() + 4);
    for (const Render::eHwRect& f : packer.freeRects)
    {
        if (!RectPackerDetail::Overlaps(f, placed))
        {
            next.push_back(f);
            continue;
        }
        Render::eHwRect parts[4] = {{f.left, f.top, placed.left, f.bottom},
                                    {placed.right, f.top, f.right, f.bottom},
                                    {f.left, f.top, f.right, placed.top},
                                    {f.left, placed.bottom, f.right, f.bottom}};
        for (const Render::eHwRect& p : parts)
            if (!Empty(p))
                next.push_back(p);
    }
    PruneFreeRects(next);
    packer.freeRects = std::move(next);
    rect = {placed.left, placed.top, int32_t(placed.right - packer.gap), int32_t(placed.bottom - packer.gap)};
    return true;
}
