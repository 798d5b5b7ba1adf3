#include "gui/dialog.h"

#include "base/debug_stack.h"
#include "base/event.h"
#include "device/input/key_chord.h"
#include "gui/focus.h"
#include "gui/gui_events.h"
#include "gui/gui_manager.h"

#include <algorithm>
#include <string_view>

using namespace Device::Input;

eDialog::eDialog() = default;

eDialog::~eDialog()
{
    // The modal stack forgets the dialog before it is gone.
    if (state & STATE_MODAL)
        SetModal(false);
    for (eDialog* child : std::vector<eDialog*>(children))
        delete child;
    children.clear();
    if (parent)
        parent->RemoveChild(this);
    if (GetMouseCapture() == this)
        ReleaseMouseCapture(this);
    CancelAllScheduled();
}

void eDialog::Destroy()
{
    const bool hadMouse = GetMouseFocus() == this;
    const bool hadKeys = GetKeyboardFocus() == this;
    if (hadMouse || hadKeys)
    {
        state &= ~STATE_ENABLED;
        if (hadMouse)
            SetMouseFocus(nullptr);
        if (hadKeys)
            SetKeyboardFocus(nullptr);
    }
    if (state & STATE_MODAL)
        SetModal(false);
    SetParent(this, nullptr);
    delete this;
}

void eDialog::Draw(eGuiCanvas& canvas, int32_t pass)
{
    if (!IsShown())
        return;
    state |= STATE_CLEAN;
    for (eDialog* child : std::vector<eDialog*>(children))
        child->Draw(canvas, pass);
}

bool eDialog::HandleKey(const eInputEvent& event)
{
    if (!IsEnabled())
        return false;
    eBusyDialogScope busy(this);
    if (event.Pressed())
    {
        if ((event.flags & INPUT_REPEAT) && !(style & ABLE_AUTOREPEAT))
            return false;
        return OnKeyDown(event);
    }
    if (event.flags & INPUT_RELEASED)
        return OnKeyUp(event);
    if (event.flags & INPUT_CHARACTER)
        return OnChar(event);
    return false;
}

bool eDialog::OnMouseInput(const eInputEvent& event)
{
    if (!IsEnabled())
        return true;
    eBusyDialogScope busy(this);
    if (event.flags & INPUT_ENTER)
        return OnMouseEnter(event);
    if (event.flags & INPUT_LEAVE)
        return OnMouseLeave(event);
    if (event.flags & INPUT_MOVE)
        return OnMouseMove(event);
    if (event.Pressed())
        return OnKeyDown(event);
    if (event.flags & INPUT_RELEASED)
        return OnKeyUp(event);
    return false;
}

bool eDialog::ProcessBindings(const eInputEvent& event)
{
    Core::eScope scope("gui:dialog:pb(" + name + ")");
    if ((event.flags & INPUT_REPEAT) && !(style & ABLE_AUTOREPEAT))
        return false;
    const int32_t chord = InputEventChord(event);
    for (const eKeyBinding& binding : bindings)
        if (KeyStateMatches(chord, binding.chord))
        {
            // The binding may destroy this dialog: run a copy.
            std::function<void()> fire = binding.fire;
            eBusyDialogScope busy(this);
            fire();
            return true;
        }
    return false;
}

bool eDialog::ProcessBindingsInTree(const eInputEvent& event)
{
    if (!IsEnabled())
        return false;
    if (ProcessBindings(event))
        return true;
    for (eDialog* child : std::vector<eDialog*>(children))
        if (child->ProcessBindingsInTree(event))
            return true;
    return false;
}

void eDialog::AddKeyBinding(int32_t chord, std::function<void()> fire)
{
    bindings.push_back({chord, std::move(fire)});
}

eDialog* eDialog::FindDialogAt(int32_t px, int32_t py)
{
    const bool inside = px >= 0 && py >= 0 && px < width && py < height;
    if (!((IsShown() && inside) || GetMouseCapture() == this))
        return nullptr;
    for (auto child = children.rbegin(); child != children.rend(); ++child)
        if (eDialog* hit = (*child)->FindDialogAt(px - (*child)->x, py - (*child)->y))
            return hit;
    return IsEnabled() && (style & ABLE_MOUSE) ? this : nullptr;
}

eDialog* eDialog::FindByPath(const std::string& path)
{
    eDialog* at = this;
    std::string_view rest = path;
    while (at && !rest.empty())
    {
        const size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty())
            continue;
        auto found = std::find_if(at->children.begin(), at->children.end(),
                                  [&](const eDialog* child) { return child->name == part; });
        at = found == at->children.end() ? nullptr : *found;
    }
    return at;
}

void eDialog::ScreenToLocal(int32_t& px, int32_t& py) const
{
    for (const eDialog* d = this; d; d = d->parent)
        px -= d->x, py -= d->y;
}

void eDialog::LocalToScreen(int32_t& px, int32_t& py) const
{
    for (const eDialog* d = this; d; d = d->parent)
        px += d->x, py += d->y;
}

void eDialog::SetSize(int32_t newWidth, int32_t newHeight)
{
    if (newWidth == width && newHeight == height)
        return;
    width = newWidth;
    height = newHeight;
    OnResized();
    RequestMouseUpdate(false);
}

void eDialog::SetPosition(int32_t newX, int32_t newY)
{
    if (newX == x && newY == y)
        return;
    x = newX;
    y = newY;
    OnMoved();
    RequestMouseUpdate(false);
}

void eDialog::SetEnabled(bool on)
{
    state = on ? (state | STATE_ENABLED) : (state & ~STATE_ENABLED);
}

void eDialog::SetVisible(bool on)
{
    const uint32_t before = state;
    state = on ? (state | STATE_VISIBLE) : (state & ~STATE_VISIBLE);
    if (before != state)
        RequestMouseUpdate(false);
}

void eDialog::SetModal(bool on)
{
    const uint32_t before = state;
    state = on ? (state | STATE_MODAL) : (state & ~STATE_MODAL);
    if (before == state)
        return;
    eBusyDialogScope busy(this);
    Events::Dialog::cmDialogModal modal(on, this);
    SendEvent(modal);
    RequestMouseUpdate(false);
}

void eDialog::AddChild(eDialog* child)
{
    children.push_back(child);
    child->parent = this;
    OnChildAdded(child);
}

void eDialog::RemoveChild(eDialog* child)
{
    auto at = std::find(children.begin(), children.end(), child);
    if (at != children.end())
        children.erase(at);
    child->parent = nullptr;
}

void SetParent(eDialog* dialog, eDialog* parent)
{
    if (!dialog || dialog->Parent() == parent)
        return;
    if (eDialog* old = dialog->Parent())
        old->RemoveChild(dialog);
    if (parent)
        parent->AddChild(dialog);
}

void CloseDialog(eDialog* dialog)
{
    if (!dialog)
        return;
    if (IsBusyDialog(dialog))
    {
        dialog->state |= eDialog::STATE_CLOSING;
        SetParent(dialog, nullptr);
        return;
    }
    dialog->Destroy();
}

bool IsEnabledInTree(const eDialog* dialog)
{
    for (const eDialog* d = dialog; d; d = d->Parent())
        if (!d->IsEnabled())
            return false;
    return dialog != nullptr;
}

std::string DescribeDialog(const eDialog* dialog)
{
    if (!dialog)
        return "null";
    return dialog->Name() + " (" + dialog->ClassName() + ")";
}

namespace GUI
{
    bool eButton::OnKeyDown(const eInputEvent& event)
    {
        if (event.code == 37)
        {
            MoveKeyboardFocus(3);
            return true;
        }
        if (event.code == 39)
        {
            MoveKeyboardFocus(2);
            return true;
        }
        return false;
    }
}
