#pragma once
// The blur behind a dialog (the layout component "blurdialog"): one sprite over the dialog's area
// whose "gui.blur" material shows a blurred copy of what was drawn before it. The sprite and its
// material are made on the first draw and follow the dialog's size. Draw pass only.

#include "platform/window_backend.h"

#include <cstdint>
#include <vector>

class eDialog;
class eGuiCanvas;
class eSprite;

namespace GUI
{
    // The screen rectangles of the dialogs that keep the menu blur out (ABLE_BLOCK_BLUR) drawn this
    // frame; the GUI layer's blur reads them and the GUI draw pass empties them first.
    void AddDialogBlurMask(const eGuiCanvas& canvas, const eDialog& dialog);
    const std::vector<Device::eScreenRect>& DialogBlurMasks();
    void ClearDialogBlurMasks();

    class eDialogBlur
    {
    public:
        static constexpr const char* kComponentName = "blurdialog";
        static constexpr const char* kMaterialType = "gui.blur";

        eDialogBlur() = default;
        ~eDialogBlur();
        eDialogBlur(const eDialogBlur&) = delete;
        eDialogBlur& operator=(const eDialogBlur&) = delete;

        // Draws the blurred picture over the dialog's own rectangle.
        void Draw(eGuiCanvas& canvas, const eDialog& dialog);
        eSprite* Sprite() const { return sprite; }

    private:
        eSprite* sprite = nullptr;
        int32_t width = 0;
        int32_t height = 0;
    };
}
