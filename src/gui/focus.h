#pragma once
// The two focus holders of the first GUI layer (the dialog under the cursor and the dialog that
// receives keys first), the rules of the keyboard focus, keyboard navigation and the focus traces
// ("dbg_keyboardFocus", "dbg_mouseFocus"). Both holders are weak links: a destroyed dialog stops
// being a focus by itself. "main_loop" only.

#include "core/console_variable.h"

#include <cstdint>
#include <string>

class eDialog;

namespace GUI
{
    extern Core::eConsoleInt dbg_keyboardFocus;
    extern Core::eConsoleInt dbg_mouseFocus;
    extern Core::eConsoleInt ui_hintShowDelay;
}

eDialog* GetMouseFocus();
// The old dialog gets a leave record, the new one an enter record.
void SetMouseFocus(eDialog* dialog);
eDialog* GetKeyboardFocus();
// Refused outside the open modal dialog (unless the console is up); a disabled, key-less or
// disconnected dialog clears the focus; null with no modal dialog falls back to the scene's own.
void SetKeyboardFocus(eDialog* dialog);
// Bit 0 backwards; bit 1 only buttons on the focused button's row.
void MoveKeyboardFocus(int32_t direction);
// "|desktop*-box*-ok" for a dialog and its ancestors; "NULL" for none.
std::string DescribeDialogPath(const eDialog* dialog);

namespace GUI
{
    // The dialogs that take the keyboard focus when it is given to null with no modal dialog open
    // (the scenario dialog, else the scene view); the in-game control installs them.
    using eDefaultFocusProvider = eDialog* (*)();
    void SetDefaultFocusProvider(eDefaultFocusProvider provider);
}
