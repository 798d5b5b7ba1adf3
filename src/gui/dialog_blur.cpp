#include "gui/dialog_blur.h"

#include "gui/dialog.h"
#include "gui/gui_canvas.h"
#include "zel/render/material.h"
#include "zel/render/material_files.h"
#include "zel/render/sprite.h"

namespace GUI
{
    namespace
    {
        std::vector<Device::eScreenRect> blurMasks;
    }

    void AddDialogBlurMask(const eGuiCanvas& canvas, const eDialog& dialog)
    {
        const Device::eScreenRect& area = canvas.Top().screen;
        blurMasks.push_back({area.left, area.top, area.left + dialog.width, area.top + dialog.height});
    }

    const std::vector<Device::eScreenRect>& DialogBlurMasks()
    {
        return blurMasks;
    }

    void ClearDialogBlurMasks()
    {
        blurMasks.clear();
    }

    eDialogBlur::~eDialogBlur()
    {
        if (sprite)
            sprite->Release();
    }

    void eDialogBlur::Draw(eGuiCanvas& canvas, const eDialog& dialog)
    {
        if (dialog.width <= 0 || dialog.height <= 0)
            return;
        if (!sprite)
        {
            sprite = eReferenced::New<eSprite>();
            sprite->CreateSurface(dialog.width, dialog.height, 0, eSprite::NO_SURFACE);
            Render::eMaterial* material = Render::CreateMaterialByType(kMaterialType);
            sprite->SetMaterial(material);
            material->Release();
            width = dialog.width, height = dialog.height;
        }
        if (width != dialog.width || height != dialog.height)
        {
            const int32_t rect[4] = {0, 0, dialog.width, dialog.height};
            sprite->SetSourceRect(rect);
            width = dialog.width, height = dialog.height;
        }
        canvas.PushDialogArea(dialog);
        canvas.DrawSprite(*sprite, 0, 0);
        canvas.Pop();
    }
}
