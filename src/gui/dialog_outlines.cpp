#include "gui/dialog_outlines.h"

#include "data/registry.h"
#include "gui/dialog.h"
#include "gui/focus.h"
#include "gui/gui_canvas.h"
#include "gui/gui_manager.h"
#include "text/conversions.h"

#include <algorithm>

namespace GUI
{
    Core::eConsoleInt v_dialogs("v_dialogs", 0);
    Core::eConsoleString dbg_highlightDialog("dbg_highlightDialog", "");
    Core::eConsoleInt dbg_dialogBuffered("dbg_dialogBuffered", 0);
    Core::eConsoleBool dbg_VignetteDebugMuzzleFlas("dbg_VignetteDebugMuzzleFlas", false);
    Core::eConsoleFloat dbg_VignetteMFXOF("dbg_VignetteMFXOF", 0.0f);
    Core::eConsoleFloat dbg_VignetteMFYOF("dbg_VignetteMFYOF", 0.0f);

    void LinkDialogOutlines() {}

    bool IsOutlineSkipped(const std::string& name)
    {
        for (const char* skipped : {"input_completter", "console", "hint", "debug_view"})
            if (name == skipped)
                return true;
        return false;
    }

    bool OutlinesDialog(const eDialog& dialog, int32_t mode, const std::string& highlight)
    {
        switch (mode)
        {
        case 1: return !IsOutlineSkipped(dialog.Name());
        case 2: return dialog.IsVisible() && dialog.IsEnabled();
        case 3: return dialog.Name() == highlight;
        default: return false;
        }
    }

    uint32_t OutlineColour(const eDialog& dialog)
    {
        if (GetMouseFocus() == &dialog)
            return 0xFF00FFFFu;
        if (GetKeyboardFocus() == &dialog)
            return 0xFF7F007Fu;
        if (GetMouseCapture() == &dialog)
            return 0xFFFFA500u;
        if (dialog.flags & eDialog::DLG_DROP_HOVER)
            return 0xFFFF0000u;
        if (dialog.ables & eDialog::ABLE_DRAG)
            return 0xFFFFFF00u;
        if (dialog.ables & eDialog::ABLE_MOUSE)
            return 0xFF00FF00u;
        return 0xFFFFFFFFu;
    }

    void DrawDialogOutline(eGuiCanvas& canvas, const eDialog& dialog, const std::string& highlight)
    {
        if (!OutlinesDialog(dialog, v_dialogs, highlight))
            return;
        canvas.DrawFrame({0, 0, dialog.width, dialog.height}, OutlineColour(dialog));
    }

    eBlurSettings ReadBlurSettings()
    {
        eBlurSettings settings;
        eRegistryNode& root = eRegistry::Root();
        if (const eRegistryNode* passes = root.Find("menu_blur/blur_passes"))
            settings.passes = TextToInt(passes->Value().c_str());
        if (const eRegistryNode* width = root.Find("menu_blur/blur_width"))
            settings.width = std::clamp(TextToInt(width->Value().c_str()), 1, 5);
        return settings;
    }
}
