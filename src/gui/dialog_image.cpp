#include "gui/dialog_image.h"

#include "zel/render/material.h"
#include "zel/render/device/hw_device.h"
#include "zel/render/render_material.h"
#include "zel/render/sprite.h"
#include "zel/render/surface.h"

#include <algorithm>

namespace GUI
{
    eDialogImage::eDialogImage(int32_t w, int32_t h, uint32_t targetFlags)
        : width(std::clamp(w, 0, kMaxSide)), height(std::clamp(h, 0, kMaxSide)), flags(targetFlags)
    {
        target = eReferenced::New<Render::eTarget>();
        sprite = eReferenced::New<eSprite>();
        if (!Render::RenderDevice || width == 0 || height == 0)
            return;
        auto* surface = eReferenced::New<eSurface>(width, height, uint32_t(eSurface::TYPE_TARGET), flags);
        if ((target->colour = surface->SurfaceA()))
            target->colour->AddRef();
        sprite->CreateSurface(width, height, 0, eSprite::NO_SURFACE | 0x40);
        sprite->Material()->SetDiffuseSurface(surface);
        sprite->Material()->SetMode((flags & kAlphaTarget) ? Render::MODE_BLEND_PREMULTIPLIED : Render::MODE_TEST);
        surface->Release();
    }

    eDialogImage::~eDialogImage()
    {
        sprite->Release();
        target->Release();
    }
}
