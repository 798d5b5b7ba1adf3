#include "gui/hardware_cursor.h"

#include "base/debug_stack.h"
#include "core/report.h"
#include "platform/perf_counter.h"
#include "zel/render/material.h"
#include "zel/render/sprite.h"
#include "zel/render/surface.h"

#include <algorithm>
#include <cstring>

namespace GUI
{
    eHardwareCursor::~eHardwareCursor()
    {
        Release();
    }

    void eHardwareCursor::Update(eSprite* sprite)
    {
        const int64_t now = Platform::PerfCounter() / (Platform::PerfFrequency() / 1000);
        if (!sprite)
        {
            Update(nullptr, now);
            return;
        }
        eSurface* surface = sprite->Material() ? sprite->Material()->GetStageSurface(0) : nullptr;
        eCursorFrame frame;
        frame.surface = surface;
        frame.index = int16_t(sprite->FrameIndex());
        frame.hotSpot[0] = sprite->HotSpot()[0];
        frame.hotSpot[1] = sprite->HotSpot()[1];
        auto access = std::make_shared<eSurfaceLock>();
        frame.lock = [surface, access](eCursorFrame::ePixels& out)
        {
            if (!surface)
                return false;
            access->Open(*surface, 0);
            if (!access->base)
                return false;
            if (access->bytesPerPixel != 4)
            {
                access->Close();
                return false;
            }
            out = {access->base, access->pitch, surface->Width(), surface->Height()};
            return true;
        };
        frame.unlock = [access] { access->Close(); };
        Update(&frame, now);
    }

    void eHardwareCursor::Update(const eCursorFrame* frame, int64_t nowMilliseconds)
    {
        Core::eScope origin("cursor:u(no origin)");
        if (built && nowMilliseconds - lastRebuild < kRebuildMilliseconds)
            return;
        built = true;
        lastRebuild = nowMilliseconds;
        if (!frame)
        {
            if (heldSurface)
                heldSurface->Release();
            heldSurface = nullptr;
            lastIndex = -1;
            frameBuilt = false;
            Publish(false);
            return;
        }
        // A first frame is always built, even one that looks like "no frame" (no surface, index -1).
        if (frameBuilt && frame->surface == heldSurface && frame->index == lastIndex)
            return;
        frameBuilt = true;
        if (frame->surface)
            frame->surface->AddRef();
        if (heldSurface)
            heldSurface->Release();
        heldSurface = frame->surface;
        lastIndex = frame->index;
        hotSpot[0] = frame->hotSpot[0];
        hotSpot[1] = frame->hotSpot[1];

        Core::eScope scope("cursor:update");
        eCursorFrame::ePixels pixels;
        if (!frame->lock || !frame->lock(pixels))
        {
            Warning(__FILE__, __LINE__, "Failed to lock cursor surface. Cursor update aborted.");
            Publish(false);
            return;
        }
        const int32_t w = std::clamp(pixels.width, 0, kSize);
        const int32_t h = std::clamp(pixels.height, 0, kSize);
        // The picture's last row lands on the image's bottom row and the rows above follow it, so a
        // short picture fills the bottom rows.
        for (int32_t row = 0; row < h; ++row)
            std::memcpy(&bitmap[size_t(kSize - 1 - row) * kSize], pixels.rows + ptrdiff_t(h - 1 - row) * pixels.pitch,
                        size_t(w) * 4);
        if (frame->unlock)
            frame->unlock();
        Publish(true);
    }

    void eHardwareCursor::Publish(bool withPixels)
    {
        const std::lock_guard<std::mutex> guard(lock);
        image.hotSpot[0] = hotSpot[0];
        image.hotSpot[1] = hotSpot[1];
        if (withPixels)
        {
            image.width = image.height = kSize;
            image.pixels = bitmap;
        }
        else
        {
            image.width = image.height = 0;
            image.pixels.clear();
        }
        ++image.serial;
    }

    void eHardwareCursor::SetImage(Device::eCursorImage picture)
    {
        const std::lock_guard<std::mutex> guard(lock);
        const uint32_t serial = image.serial + 1;
        image = std::move(picture);
        image.serial = serial;
    }

    void eHardwareCursor::Release()
    {
        if (heldSurface)
            heldSurface->Release();
        heldSurface = nullptr;
        lastIndex = -1;
        frameBuilt = false;
        built = false;
        std::fill(bitmap.begin(), bitmap.end(), 0u);
        const std::lock_guard<std::mutex> guard(lock);
        image.width = image.height = 0;
        image.pixels.clear();
        ++image.serial;
    }

    eHardwareCursor& HardwareCursor()
    {
        // Constructed at static initialisation, like the window thread's timer that reads it.
        static eHardwareCursor cursor;
        return cursor;
    }
}
