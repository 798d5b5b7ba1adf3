#pragma once
// Free-rectangle packing: a list of free rectangles from which rectangles are cut best-area-first.
// Used to place frames in atlases and pooled render targets in their shared texture.

#include "zel/render/device/hw_types.h"

#include <cstdint>
#include <vector>

struct eRectPacker
{
    int32_t gap = 0;
    std::vector<Render::eHwRect> freeRects;
};

// Places the rectangle's width and height (plus the gap) at the top-left of the free rectangle that
// leaves the least area (the first on ties), splits the free space around it and writes the placed
// rectangle back; false with the rectangle unchanged when nothing holds it.
bool AllocateRect(eRectPacker& packer, Render::eHwRect& rect);
void FreeRect(eRectPacker& packer, const Render::eHwRect& rect);
// Removes every free rectangle that lies inside another.
void PruneFreeRects(std::vector<Render::eHwRect>& rects);
