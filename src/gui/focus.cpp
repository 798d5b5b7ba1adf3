#include "gui/focus.h"

#include "base/console_writer.h"
#include "base/debug_stack.h"
#include "core/debug_print.h"
#include "gui/dialog.h"
#include "gui/gui_events.h"
#include "gui/gui_manager.h"
#include "gui/hint.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

using namespace Device::Input;

namespace GUI
{
    Core::eConsoleInt dbg_keyboardFocus("dbg_keyboardFocus", 0);
    Core::eConsoleInt dbg_mouseFocus("dbg_mouseFocus", 0);
    Core::eConsoleInt ui_hintShowDelay("ui_hintShowDelay", 500);

    namespace
    {
        eDefaultFocusProvider defaultFocus = nullptr;
    }

    void SetDefaultFocusProvider(eDefaultFocusProvider provider)
    {
        defaultFocus = provider;
    }
}

namespace
{
    Core::SoftLink<eDialog> mouseFocus;
    Core::SoftLink<eDialog> keyboardFocus;
    std::vector<eDialog*> focusList;

    void CollectFocusCandidates(eDialog* parent, bool buttonsOnly)
    {
        for (eDialog* child : parent->Children())
        {
            if (!child->IsVisible() || !child->IsEnabled() || dynamic_cast<GUI::eDialogBox*>(child))
                continue;
            if ((child->ables & eDialog::ABLE_KEYBOARD) && (!buttonsOnly || dynamic_cast<GUI::eButton*>(child)))
                focusList.push_back(child);
            CollectFocusCandidates(child, buttonsOnly);
        }
    }

    void SortFocusList()
    {
        std::stable_sort(focusList.begin(), focusList.end(), [](const eDialog* a, const eDialog* b) {
            int32_t ax = 0, ay = 0, bx = 0, by = 0;
            a->LocalToScreen(ax, ay);
            b->LocalToScreen(bx, by);
            return ay != by ? ay < by : ax < bx;
        });
    }

    void DumpFocusList()
    {
        if (!GUI::dbg_keyboardFocus)
            return;
        Console::eWriter(Console::e_debug).Color("dred") << "---------Begin childs list---------";
        for (eDialog* entry : focusList)
            Console::eWriter(Console::e_debug).Color("gray") << DescribeDialogPath(entry);
        Console::eWriter(Console::e_debug).Color("red") << "---------End childs list---------";
    }

    void Trace(const char* format, const eDialog* dialog)
    {
        if (GUI::dbg_keyboardFocus)
            DebugPrint(format, DescribeDialogPath(dialog).c_str());
    }
}

eDialog* GetMouseFocus()
{
    return mouseFocus.Get();
}

void SetMouseFocus(eDialog* dialog)
{
    Core::eScope scope("gui.mfocus(" + DescribeDialog(dialog) + ")");
    eDialog* old = mouseFocus.Get();
    if (old == dialog)
        return;
    HideHint();
    if (GUI::dbg_mouseFocus > 0)
        DebugPrint("SetMouseFocus to %s",
                   dialog ? (std::string(dialog->ClassName()) + " id=" + dialog->Name()).c_str() : "null");
    mouseFocus.Set(dialog);
    if (old)
    {
        eInputEvent leave;
        leave.kind = INPUT_MOUSE;
        leave.flags = INPUT_LEAVE;
        old->OnMouseInput(leave);
    }
    if (dialog && mouseFocus.Get() == dialog)
    {
        eInputEvent enter;
        enter.kind = INPUT_MOUSE;
        enter.flags = INPUT_ENTER;
        dialog->OnMouseInput(enter);
    }
    ScheduleHint();
}

eDialog* GetKeyboardFocus()
{
    return keyboardFocus.Get();
}

void SetKeyboardFocus(eDialog* dialog)
{
    Core::eScope scope("gui.kfocus(" + DescribeDialog(dialog) + ")");
    if (GUI::dbg_keyboardFocus > 1)
        DebugPrint("SetKeyboardFocus to %s", DescribeDialogPath(dialog).c_str());
    eDialog* modal = GetActiveDialog(0);
    eDialog* result = dialog;
    if (dialog)
    {
        if (modal && !GetConsole())
        {
            bool inside = false;
            for (const eDialog* d = dialog; d; d = d->Parent())
                inside = inside || d == modal;
            if (!inside)
            {
                Trace("Trying to set keyboard focus (%s) outside modal dialog", dialog);
                return;
            }
        }
    }
    else if (!modal && GUI::defaultFocus)
        result = GUI::defaultFocus();

    if (result)
    {
        const eDialog* top = result;
        while (top->Parent())
            top = top->Parent();
        if (!IsEnabledInTree(result))
        {
            Trace("Trying to set keyboard focus on non-enabled dialog %s", result);
            result = nullptr;
        }
        else if (!(result->ables & eDialog::ABLE_KEYBOARD))
        {
            Trace("Trying to set keyboard focus on non-able keyboard dialog %s", result);
            result = nullptr;
        }
        else if (top != RootDialog())
        {
            Trace("Trying to set keyboard focus on dialog disconnected from desktop %s", result);
            result = nullptr;
        }
    }

    eDialog* old = keyboardFocus.Get();
    if (result == old)
        return;
    keyboardFocus.Set(result);
    if (old && old->IsEnabled())
        old->OnKeyboardFocusChanged();
    if (result && result->IsEnabled())
        result->OnKeyboardFocusChanged();
    Trace("Keyboard focus changed to %s", result);
    if (eDialog* console = GetConsole())
        console->OnKeyboardFocusChanged();
    Events::Dialog::cmKeyboardFocusChanged changed;
    SendEvent(changed);
}

void MoveKeyboardFocus(int32_t direction)
{
    focusList.clear();
    eDialog* active = GetActiveDialog(ACTIVE_CONSOLE | ACTIVE_ROOT | ACTIVE_DIALOG_BOX);
    if (!active)
        return;
    const bool rowOnly = (direction & 2) != 0;
    CollectFocusCandidates(active, rowOnly);
    eDialog* focus = GetKeyboardFocus();
    const bool focusListed = std::find(focusList.begin(), focusList.end(), focus) != focusList.end();
    if (rowOnly && focusListed)
        std::erase_if(focusList, [&](const eDialog* d) { return d->y != focus->y; });
    SortFocusList();
    DumpFocusList();
    if (focusList.empty())
        return;
    auto at = std::find(focusList.begin(), focusList.end(), focus);
    eDialog* next;
    if (direction & 1)
        next = (at == focusList.end() || at == focusList.begin()) ? focusList.back() : *(at - 1);
    else
        next = (at == focusList.end() || at + 1 == focusList.end()) ? focusList.front() : *(at + 1);
    if (GUI::dbg_keyboardFocus)
    {
        Console::eWriter line(Console::e_debug);
        line << "Change focus from ";
        line.Color("cyan") << DescribeDialogPath(at == focusList.end() ? nullptr : focus);
        line.Color("green") << " to " << DescribeDialogPath(next);
    }
    SetKeyboardFocus(next);
}

std::string DescribeDialogPath(const eDialog* dialog)
{
    if (!dialog)
        return "NULL";
    std::vector<const eDialog*> chain;
    for (const eDialog* d = dialog; d; d = d->Parent())
        chain.push_back(d);
    std::string text;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    {
        const eDialog* d = *it;
        std::string label = d->Name();
        if (label.empty() || !std::isalpha(static_cast<unsigned char>(label[0])))
        {
            char address[32];
            std::snprintf(address, sizeof address, "[%p]", static_cast<const void*>(d));
            label = std::string(d->ClassName()) + address;
        }
        for (const char* remove : {"class ", "struct ", "GUI::", "GUI2::"})
            for (size_t at; (at = label.find(remove)) != std::string::npos;)
                label.erase(at, std::char_traits<char>::length(remove));
        text += (d->Parent() ? "*-" : "|") + label;
    }
    return text;
}

namespace GUI
{
    void eDialogBox::FocusFirstControl()
    {
        focusList.clear();
        CollectFocusCandidates(this, false);
        SortFocusList();
        DumpFocusList();
        if (std::find(focusList.begin(), focusList.end(), GetKeyboardFocus()) != focusList.end())
            return;
        SetKeyboardFocus(focusList.empty() ? nullptr : focusList.front());
    }
}
