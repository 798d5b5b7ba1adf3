#pragma once
// The debug outlines of dialogs and the interface's debug and blur settings. "v_dialogs" chooses
// which drawn dialogs get a frame (1 all but the console, hint, completion list and debug view; 2
// the visible and enabled ones; 3 those of the highlighted name), in a colour that tells the mouse
// focus, the keyboard focus, the capture, a drop target, a draggable and a clickable dialog apart.
// The dialog base draws them after a dialog and its children; read at every draw.

#include "core/console_variable.h"

#include <cstdint>
#include <string>

class eDialog;
class eGuiCanvas;

namespace GUI
{
    extern Core::eConsoleInt v_dialogs;
    // The name "v_dialogs" 3 outlines.
    extern Core::eConsoleString dbg_highlightDialog;
    extern Core::eConsoleInt dbg_dialogBuffered;
    extern Core::eConsoleBool dbg_VignetteDebugMuzzleFlas;
    extern Core::eConsoleFloat dbg_VignetteMFXOF;
    extern Core::eConsoleFloat dbg_VignetteMFYOF;

    // The names mode 1 leaves out.
    bool IsOutlineSkipped(const std::string& name);
    // Whether the mode outlines the dialog; mode 3 compares its name with `highlight` byte for byte.
    bool OutlinesDialog(const eDialog& dialog, int32_t mode, const std::string& highlight);
    uint32_t OutlineColour(const eDialog& dialog);
    // The frame of the dialog's own rectangle (the canvas's current area) when "v_dialogs" asks for it.
    void DrawDialogOutline(eGuiCanvas& canvas, const eDialog& dialog, const std::string& highlight);

    // The blur behind menus: "menu_blur/blur_passes" (1 when missing) and "menu_blur/blur_width"
    // (2 when missing, kept within 1 to 5) of the settings registry.
    struct eBlurSettings
    {
        int32_t passes = 1;
        int32_t width = 2;
    };
    eBlurSettings ReadBlurSettings();

    // Named by the GUI start so that the settings above are registered in every program with a
    // desktop.
    void LinkDialogOutlines();
}
