#include "gui/dialog.h"

#include "base/app_events.h"
#include "base/console_writer.h"
#include "base/debug_stack.h"
#include "base/event.h"
#include "core/report.h"
#include "data/active_template.h"
#include "device/input/input_devices.h"
#include "device/input/key_chord.h"
#include "gui/dialog_blur.h"
#include "gui/dialog_image.h"
#include "gui/dialog_outlines.h"
#include "gui/drag_drop.h"
#include "gui/gui_canvas.h"
#include "gui/focus.h"
#include "gui/gui_events.h"
#include "gui/gui_manager.h"
#include "gui/hint.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using namespace Device::Input;

namespace
{
    // One press over a draggable dialog is followed at a time.
    int32_t pressedButton = 0;
    int32_t pressX = 0, pressY = 0;

    constexpr int32_t kDragThreshold = 3;
    constexpr int32_t kSnapDistance = 10;
    constexpr uint32_t kDefaultMouseMask = INPUT_PRESSED | INPUT_RELEASED | INPUT_DOUBLE | INPUT_MOVE | INPUT_ENTER |
                                           INPUT_LEAVE;

    [[noreturn]] void DialogFatal(const char* place, const char* message)
    {
        FatalErrorString(eReportPlace{place, 0}, message, APP_ERROR);
    }

    void CancelDragOf(eDialog* dialog)
    {
        if (GUI::DragNDrop::eGenericInfo* drag = GUI::DragNDrop::Current())
            if (drag->Source() == dialog || drag->DropTarget() == dialog)
            {
                drag->accepted = false;
                drag->SetDropTarget(nullptr);
                drag->Finish();
            }
    }
}

eDialog::eDialog()
{
    char buffer[2 + 2 * sizeof(void*) + 1];
    std::snprintf(buffer, sizeof(buffer), "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
    name = buffer;
}

eDialog::~eDialog()
{
    // A dialog deleted without CloseDialog still leaves nothing pointing at it.
    if (!(flags & DLG_DESTROYED))
    {
        if (flags & DLG_MODAL)
            SetModal(false);
        for (eDialog* child : std::vector<eDialog*>(children))
        {
            child->parent = nullptr;
            if (!(child->flags & DLG_OWNERSHIP))
                delete child;
        }
        children.clear();
        if (parent)
            parent->RemoveChild(this);
        if (GetMouseCapture() == this)
            ReleaseMouseCapture(this);
    }
    for (auto& binding : bindings)
        binding->removed = true;
    CancelAllScheduled();
}

// ---- lifecycle

void eDialog::Create()
{
    if (flags & DLG_CREATED)
        Console::eWriter(Console::e_warning) << "eDialog: double Create() call detected";
    flags |= DLG_CREATED;
    if (!skinner)
        skinner = GetDefaultSkinner();
}

GUI::eSkinner* eDialog::GetDefaultSkinner()
{
    static GUI::eStaticSkinner dialogSkinner(&GUI::InitDialogSkin);
    return &dialogSkinner;
}

const GUI::eSkinValue& eDialog::GetSkinValue(int32_t key)
{
    if (flags & DLG_OWN_SKIN_VALUES)
    {
        // Cleared during the call, so an override may fall back here without coming round again.
        flags &= ~DLG_OWN_SKIN_VALUES;
        const GUI::eSkinValue& value = GUI::eSkinner::GetValue(*this, key);
        flags |= DLG_OWN_SKIN_VALUES;
        return value;
    }
    GUI::eSkinner* source = skinner ? skinner : GetDefaultSkinner();
    return source->GetValue(*this, key);
}

const GUI::eSkinValue& eDialog::GetDefaultSkinValue(int32_t key)
{
    return GetDefaultSkinner()->GetValue(*this, key);
}

void eDialog::SelectNamedSkinner(const std::string& skinnerName)
{
    GUI::eSkinner* named = GUI::FindNamedSkinner(skinnerName);
    if (!named)
    {
        Console::eWriter(Console::e_warning) << "eDialog: Unknown skinner type '" << skinnerName << "'";
        return;
    }
    if (named != skinner)
    {
        skinner = named;
        OnSkinChanged();
    }
    if (width != -1 || height != -1)
        SetSize(-1, -1);
}

void eDialog::Destroy()
{
    flags |= DLG_DESTROYED;
    CancelDragOf(this);
    if (flags & DLG_MODAL)
        SetModal(false);
    if (GetMouseCapture() == this)
        ReleaseMouseCapture(this);
    RemoveBindingsIf([](const eDialogBinding&) { return true; });
    if (GetMouseFocus() == this)
    {
        flags &= ~DLG_ENABLED;
        SetMouseFocus(nullptr);
    }
    if (GetKeyboardFocus() == this)
    {
        flags &= ~DLG_ENABLED;
        SetKeyboardFocus(nullptr);
    }
    Detach();
    DestroyChildren();
    renderTarget.reset();
}

void CloseDialog(eDialog* dialog)
{
    if (!dialog)
        return;
    dialog->flags |= eDialog::DLG_CLOSING;
    GUI::eSkinner* fallback = dialog->GetDefaultSkinner();
    if (dialog->skinner != fallback)
    {
        dialog->skinner = fallback;
        dialog->OnSkinChanged();
    }
    if (!IsBusyDialog(dialog))
    {
        dialog->Destroy();
        delete dialog;
        return;
    }
    dialog->flags |= eDialog::DLG_CLOSE_PENDING;
    SetParent(dialog, nullptr);
    PostDialogEvent(Events::Dialog::cmDialogClose(), dialog, false);
}

// ---- events and notifications

void eDialog::OnEvent(eEvent& event)
{
    switch (event.id)
    {
    case Events::Dialog::cmDialogInvalidateLayout::kId:
        InvalidateLayout();
        return;
    case Events::Dialog::cmDialogClose::kId:
        // The delivery itself put the dialog on the dispatch stack; only other entries keep it alive.
        PopBusyDialog(this);
        CloseDialog(this);
        return;
    case Events::Dialog::cmDialogCommand::kId:
        if (!(flags & DLG_NOTIFY_BLOCKED))
        {
            eDialogNotification record;
            record.type = static_cast<Events::Dialog::cmDialogCommand&>(event).Get<0>();
            record.sender.Set(this);
            DispatchNotify(record);
        }
        return;
    case Events::Dialog::cmDialogNotify::kId:
    {
        auto& notify = static_cast<Events::Dialog::cmDialogNotify&>(event);
        // The receiver may have gone while the event waited.
        if (eDialog* receiver = notify.Get<0>().Get())
        {
            eDialogNotification record;
            record.type = notify.Get<1>();
            record.code = notify.Get<2>();
            record.sender.Set(this);
            eBusyDialogScope busy(receiver);
            receiver->OnNotify(record);
        }
        return;
    }
    case Events::Dialog::cmDialogSelfNotify::kId:
    {
        auto& notify = static_cast<Events::Dialog::cmDialogSelfNotify&>(event);
        Notify(notify.Get<0>(), notify.Get<1>().Get());
        return;
    }
    default:
        break;
    }
    Core::SoftLink<eDialog> self(this);
    WalkBindings([&](eDialogBinding& binding) {
        eDialog* target = binding.target.Get();
        if (binding.kind != BIND_EVENT || uint32_t(binding.type) != event.id || !target || !self)
            return false;
        eDialogNotification record;
        record.type = int32_t(event.id);
        record.code = binding.code;
        record.sender.Set(this);
        record.event = &event;
        eBusyDialogScope busy(this);
        target->OnNotify(record);
        return false;
    });
}

void eDialog::OnNotify(eDialogNotification& record)
{
    if (record.code == 5)
    {
        eDialogNotification quit;
        quit.code = 6;
        OnNotify(quit);
    }
    else if (record.code == 6)
    {
        Events::cmQuitQuery query(false);
        SendEvent(query);
        if (!query.Get<0>())
        {
            ActiveTemplate::eContext context;
            ActiveTemplate::Execute(context, "q");
        }
    }
}

template <class F>
void eDialog::WalkBindings(F&& visit)
{
    // A copy of the entries: handlers may add or remove bindings; a removed entry is marked and
    // skipped, an added one waits for the next walk.
    const std::vector<std::shared_ptr<eDialogBinding>> walk = bindings;
    for (auto at = walk.rbegin(); at != walk.rend(); ++at)
        if (!(*at)->removed && visit(**at))
            return;
}

void eDialog::DispatchNotify(eDialogNotification& record)
{
    if (flags & DLG_NOTIFY_BLOCKED)
        return;
    eBusyDialogScope busy(this);
    WalkBindings([&](eDialogBinding& binding) {
        if (binding.kind != BIND_NOTIFY || (binding.type != -1 && binding.type != record.type))
            return false;
        record.code = binding.code;
        if (eDialog* target = binding.target.Get())
        {
            eBusyDialogScope busyTarget(target);
            target->OnNotify(record);
        }
        return false;
    });
}

void eDialog::Notify(int32_t code, eDialog* sender)
{
    eDialogNotification record;
    record.code = code;
    record.sender.Set(sender);
    eBusyDialogScope busy(this);
    OnNotify(record);
}

void SendDialogEvent(eDialog* dialog, int32_t type)
{
    if (!dialog)
        return;
    eDialogNotification record;
    record.type = type;
    record.sender.Set(dialog);
    dialog->DispatchNotify(record);
}

void PostNotify(eDialog* sender, eDialog* receiver, int32_t type, int32_t code)
{
    if (!sender)
        return;
    PostDialogEvent(Events::Dialog::cmDialogNotify(Core::SoftLink<eDialog>(receiver), type, code), sender, false);
}

void PostSelfNotify(eDialog* dialog, int32_t code, eDialog* sender)
{
    if (!dialog)
        return;
    PostDialogEvent(Events::Dialog::cmDialogSelfNotify(code, Core::SoftLink<eDialog>(sender)), dialog, false);
}

void PostDialogCommand(eDialog* dialog, int32_t value)
{
    if (dialog)
        PostDialogEvent(Events::Dialog::cmDialogCommand(value), dialog, false);
}

eDialogBinding& eDialog::AppendBinding(int32_t type, uint32_t mask, int32_t code, int32_t kind, eDialog* target)
{
    auto binding = std::make_shared<eDialogBinding>();
    binding->type = type;
    binding->mask = mask;
    binding->code = code;
    binding->kind = kind;
    binding->target.Set(target);
    bindings.push_back(binding);
    return *binding;
}

void eDialog::RemoveBindingsIf(const std::function<bool(const eDialogBinding&)>& match)
{
    std::erase_if(bindings, [&](const std::shared_ptr<eDialogBinding>& binding) {
        if (!match(*binding))
            return false;
        binding->removed = true;
        binding->target.Reset();
        return true;
    });
}

void eDialog::MapNotify(eDialog* receiver, int32_t type, int32_t code)
{
    for (auto& binding : bindings)
    {
        eDialog* target = binding->target.Get();
        if (binding->kind == BIND_NOTIFY && (!target || target == receiver) && binding->type == type &&
            binding->code == code)
        {
            Console::eWriter(Console::e_warning)
                << "eDialogEvents: Multiple notify mappings: dlg(" << DescribeDialog(receiver) << ") cmd(" << type
                << ") code(" << code << ") for " << DescribeDialog(this);
            binding->target.Set(receiver);
            return;
        }
    }
    AppendBinding(type, 0, code, BIND_NOTIFY, receiver);
}

void eDialog::UnmapNotify(eDialog* receiver, int32_t code)
{
    RemoveBindingsIf([&](const eDialogBinding& binding) {
        return binding.target.Get() == receiver && (code == -1 || binding.code == code);
    });
}

void eDialog::BindEvent(uint32_t eventId, int32_t code)
{
    for (auto& binding : bindings)
        if (binding->kind == BIND_EVENT && uint32_t(binding->type) == eventId)
        {
            binding->code = code;
            return;
        }
    Subscribe(eventId);
    AppendBinding(int32_t(eventId), 0, code, BIND_EVENT, this);
}

void BindKey(eDialog* dialog, int32_t chord, int32_t code, eDialog* target)
{
    if (chord == 0)
        DialogFatal("eDialogEvents", "Invalid key for bind");
    dialog->AppendBinding(chord, 0, code, BIND_KEY, target ? target : dialog);
}

void eDialog::UnbindKey(int32_t chord, int32_t code, eDialog* target)
{
    if (code != -1 || target)
    {
        RemoveBindingsIf([&](const eDialogBinding& binding) {
            return binding.kind == BIND_KEY && (chord == 0 || binding.type == chord) &&
                   (code == -1 || binding.code == code) && (!target || binding.target.Get() == target);
        });
        return;
    }
    if (chord == 0)
        DialogFatal("eDialogEvents", "Invalid key for bind");
    RemoveBindingsIf([&](const eDialogBinding& binding) { return binding.kind == BIND_KEY && binding.type == chord; });
}

void eDialog::BindMouse(eDialog* target, int32_t code, uint32_t mask)
{
    flags |= DLG_MOUSE_BINDINGS;
    AppendBinding(0, mask ? mask : kDefaultMouseMask, code, BIND_MOUSE, target);
}

void eDialog::PurgeBindings()
{
    RemoveBindingsIf([](const eDialogBinding& binding) { return binding.target.Empty(); });
}

std::vector<const eDialogBinding*> eDialog::Bindings() const
{
    std::vector<const eDialogBinding*> out;
    for (const auto& binding : bindings)
        out.push_back(binding.get());
    return out;
}

// ---- input

bool eDialog::HandleKey(const eInputEvent& event)
{
    if (!IsEnabled())
        return false;
    eBusyDialogScope busy(this);
    if (event.Pressed())
    {
        if ((event.flags & INPUT_REPEAT) && !(ables & ABLE_AUTOREPEAT))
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
    if (flags & DLG_MOUSE_BINDINGS)
        WalkBindings([&](eDialogBinding& binding) {
            eDialog* target = binding.target.Get();
            if (binding.kind != BIND_MOUSE || !target || !(binding.mask & event.flags))
                return false;
            eDialogNotification record;
            record.type = event.code;
            record.mask = event.flags;
            record.code = binding.code;
            record.kind = 2;
            record.sender.Set(this);
            target->OnNotify(record);
            return false;
        });
    if (event.flags & INPUT_ENTER)
        OnMouseEnter(event);
    else if (event.flags & INPUT_LEAVE)
        OnMouseLeave(event);
    else if (event.flags & INPUT_MOVE)
        OnMouseMove(event);
    else if (event.Pressed())
        return OnKeyDown(event);
    else if (event.flags & INPUT_RELEASED)
        return OnKeyUp(event);
    return true;
}

bool eDialog::OnKeyDown(const eInputEvent& event)
{
    const int32_t key = event.code;
    if ((ables & ABLE_DRAG) && (key == BUTTON_LEFT || key == BUTTON_RIGHT))
    {
        SetMouseCapture(this);
        pressedButton = key;
        GetCursorPosition(pressX, pressY);
    }
    if (key == BUTTON_LEFT)
    {
        OnLeftDown();
        return true;
    }
    if (key == BUTTON_RIGHT)
    {
        OnRightDown();
        return true;
    }
    return false;
}

bool eDialog::OnMouseMove(const eInputEvent&)
{
    if (pressedButton == 0)
        return false;
    int32_t cx = 0, cy = 0;
    GetCursorPosition(cx, cy);
    if (std::abs(cx - pressX) <= kDragThreshold && std::abs(cy - pressY) <= kDragThreshold)
        return false;
    ReleaseMouseCapture(this);
    const int32_t button = std::exchange(pressedButton, 0);
    OnDragStart(button, pressX, pressY);
    return true;
}

bool eDialog::OnMouseLeave(const eInputEvent&)
{
    pressedButton = 0;
    return false;
}

bool eDialog::OnKeyUp(const eInputEvent& event)
{
    Core::eScope scope("gui:dialog:ku(" + name + ")");
    if (pressedButton != 0)
    {
        ReleaseMouseCapture(this);
        pressedButton = 0;
    }
    if (event.code == BUTTON_LEFT)
    {
        OnClick();
        return true;
    }
    if (event.code == BUTTON_RIGHT)
    {
        OnRightClick();
        return true;
    }
    return false;
}

bool eDialog::ProcessKeyBindings(const eInputEvent& event)
{
    Core::eScope scope("gui:dialog:pb(" + name + ")");
    if ((event.flags & INPUT_REPEAT) && !(ables & ABLE_AUTOREPEAT))
        return false;
    const int32_t chord = InputEventChord(event);
    bool fired = false;
    WalkBindings([&](eDialogBinding& binding) {
        eDialog* target = binding.target.Get();
        if (binding.kind != BIND_KEY || !target || !KeyStateMatches(chord, binding.type))
            return false;
        eDialogNotification record;
        record.type = event.code;
        record.mask = ~0u;
        record.code = binding.code;
        record.kind = 0;
        record.sender.Set(this);
        eBusyDialogScope busy(this);
        target->OnNotify(record);
        fired = true;
        return true;
    });
    return fired;
}

bool eDialog::ProcessBindingsInTree(const eInputEvent& event)
{
    if (!IsEnabled())
        return false;
    if (ProcessKeyBindings(event))
        return true;
    for (eDialog* child : std::vector<eDialog*>(children))
        if (child->ProcessBindingsInTree(event))
            return true;
    return false;
}

void eDialog::OnModalChanged()
{
    eBusyDialogScope busy(this);
    const bool modal = (flags & DLG_MODAL) != 0;
    if (modal)
    {
        if (!(flags & DLG_KEEP_INPUT))
        {
            Mouse().ReleaseAllButtons();
            Keyboard().ReleaseAllKeys(false);
        }
        if (GUI::DragNDrop::eGenericInfo* drag = GUI::DragNDrop::Current())
        {
            drag->accepted = false;
            drag->SetDropTarget(nullptr);
            drag->Finish();
        }
    }
    Events::Dialog::cmDialogModal event(modal, this);
    SendEvent(event);
    RequestMouseUpdate(false);
}

// ---- state

void eDialog::MarkDirty()
{
    flags &= ~DLG_CLEAN;
    Invalidate();
}

void eDialog::Invalidate()
{
    if ((flags & DLG_CLEAN) || !parent)
        return;
    parent->flags &= ~DLG_CLEAN;
    parent->Invalidate();
}

void eDialog::OnVisibleChanged()
{
    int32_t cx = 0, cy = 0;
    GetCursorPosition(cx, cy);
    ScreenToLocal(cx, cy);
    if (cx >= 0 && cy >= 0 && cx < width && cy < height)
    {
        HideHint();
        ScheduleHint();
        RequestMouseUpdate(false);
    }
    MarkDirty();
    InvalidateLayout();
    if (GetMouseCapture() == this && (!IsVisible() || !IsVisibleInTree(parent)))
        ReleaseMouseCapture(this);
    for (eDialog* child : std::vector<eDialog*>(children))
        child->OnVisibleChanged();
}

void eDialog::OnEnabledChanged()
{
    MarkDirty();
    const bool lost = !IsEnabled() || (parent && !IsEnabledInTree(parent));
    if (lost && GetKeyboardFocus() == this)
        SetKeyboardFocus(nullptr);
    if (lost && GetMouseCapture() == this)
        ReleaseMouseCapture(this);
    for (eDialog* child : std::vector<eDialog*>(children))
        child->OnEnabledChanged();
}

void eDialog::OnAlphabufferChanged()
{
    ReleaseRenderTarget();
}

void eDialog::OnBufferedChanged()
{
    ReleaseRenderTarget();
    if (flags & DLG_BUFFERED)
        ables |= ABLE_CACHED;
}

void eDialog::Show(bool on)
{
    SetVisible(on);
    SetEnabled(on);
}

void eDialog::SetEnabled(bool on)
{
    const uint32_t before = flags;
    flags = on ? (flags | DLG_ENABLED) : (flags & ~DLG_ENABLED);
    if (before != flags)
        OnEnabledChanged();
}

void eDialog::SetVisible(bool on)
{
    const uint32_t before = flags;
    flags = on ? (flags | DLG_VISIBLE) : (flags & ~DLG_VISIBLE);
    if (before != flags)
        OnVisibleChanged();
}

void eDialog::SetModal(bool on)
{
    const uint32_t before = flags;
    flags = on ? (flags | DLG_MODAL) : (flags & ~DLG_MODAL);
    if (before != flags)
        OnModalChanged();
}

void eDialog::SetName(const std::string& newName)
{
    if (newName == name)
        return;
    name = newName;
    OnNameChanged();
}

void eDialog::SetHint(const std::string& newHint)
{
    if (newHint == hint)
        return;
    hint = newHint;
    UpdateHint();
}

void eDialog::SetText(const std::string& newText)
{
    if (newText == text)
        return;
    text = newText;
    OnTextChanged();
}

void eDialog::OnTextChanged()
{
    MarkDirty();
    InvalidateLayout();
}

void eDialog::UpdateHint()
{
    UpdateHintFor(this);
}

void eDialog::GetHintText(std::string& out)
{
    if ((ables & ABLE_DYNAMIC_HINT) && hint.empty())
    {
        eDialogNotification record;
        record.type = 4;
        record.sender.Set(this);
        record.hintOut = &out;
        DispatchNotify(record);
        return;
    }
    out = hint;
}

void eDialog::SetZIndex(int32_t z)
{
    zIndex = z;
    OnZIndexChanged();
}

void eDialog::OnZIndexChanged()
{
    if (parent)
        parent->flags |= DLG_RESORT;
}

void eDialog::OnAttached(eDialog* newParent)
{
    if (zIndex != 1 && newParent)
        newParent->flags |= DLG_RESORT;
}

bool eDialog::IsShown() const
{
    return IsVisibleInTree(this);
}

void eDialog::Refresh()
{
    PurgeBindings();
    for (eDialog* child : std::vector<eDialog*>(children))
        child->Refresh();
}

void eDialog::Activate(bool on)
{
    if (!OnActivate(on))
        return;
    for (eDialog* child : std::vector<eDialog*>(children))
        child->Activate(on);
}

void eDialog::PropagateDesktopResized()
{
    OnDesktopResized();
    for (eDialog* child : std::vector<eDialog*>(children))
        child->PropagateDesktopResized();
}

// ---- drawing

namespace
{
    // Something below the dialog that is drawn on the screen pass: content without ABLE_CACHED, or a
    // picture of its own.
    bool HasLiveContent(const eDialog& dialog)
    {
        for (const eDialog* child : dialog.Children())
            if (child->IsVisible() &&
                (!(child->ables & eDialog::ABLE_CACHED) || (child->flags & eDialog::DLG_BUFFERED) || HasLiveContent(*child)))
                return true;
        return false;
    }
}

void eDialog::Draw(eGuiCanvas& canvas, int32_t pass)
{
    if (!IsVisible())
        return;
    if (!(flags & DLG_LAYOUT_VALID))
        UpdateLayout();
    if (flags & DLG_BUFFERED)
    {
        if (!renderTarget && width > 0 && height > 0)
            renderTarget = std::make_unique<GUI::eDialogImage>(
                width, height,
                GUI::eDialogImage::kColourTarget | ((flags & DLG_ALPHABUFFER) ? GUI::eDialogImage::kAlphaTarget : 0u));
        if (renderTarget)
        {
            if (!PollRedraw())
            {
                canvas.PushTarget(renderTarget->Target(), {0, 0, renderTarget->Width(), renderTarget->Height()});
                if (!(flags & DLG_BACKGROUND))
                    canvas.Clear(0);
                DrawSelf(canvas, 1);
                DrawChildren(canvas, 1);
                canvas.Pop();
                liveContent = HasLiveContent(*this);
            }
            canvas.DrawSprite(*renderTarget->Sprite(), 0, 0);
            if (pass == 0 && (liveContent || GUI::v_dialogs != 0))
                DrawChildren(canvas, 0);
        }
    }
    else
    {
        DrawSelf(canvas, pass);
        DrawChildren(canvas, pass);
    }
    GUI::DrawDialogOutline(canvas, *this, GUI::dbg_highlightDialog.value);
    if (!(flags & DLG_CLEAN))
    {
        flags |= DLG_CLEAN;
        Invalidate();
    }
}

void eDialog::DrawSelf(eGuiCanvas& canvas, int32_t pass)
{
    if ((pass != 0) != ((ables & ABLE_CACHED) != 0))
        return;
    if (flags & DLG_BACKGROUND)
        canvas.Clear(GetSkinValue(GUI::DIALOG_FACE_COLOR).number);
    if (ables & ABLE_BLOCK_BLUR)
        GUI::AddDialogBlurMask(canvas, *this);
    Paint(canvas);
    if (flags & DLG_FRAME)
        canvas.DrawFrame({0, 0, width, height}, GetSkinValue(GUI::DIALOG_FRAME_COLOR).number);
    if (GUI::dbg_dialogBuffered != 0)
    {
        if (flags & DLG_BUFFERED)
            canvas.DrawFrame({0, 0, width, height}, 0xFFFFFF00u);
        else if (ables & ABLE_CACHED)
            canvas.DrawFrame({0, 0, width, height}, 0xFF00FFFFu);
    }
}

void eDialog::DrawChildren(eGuiCanvas& canvas, int32_t pass)
{
    // Sorted once per change of layer: a stable sort allocates, and a dirty parent draws every frame.
    if ((flags & DLG_RESORT) && !(flags & DLG_CLEAN))
    {
        std::stable_sort(children.begin(), children.end(),
                         [](const eDialog* a, const eDialog* b) { return a->zIndex < b->zIndex; });
        flags &= ~DLG_RESORT;
    }
    // By index rather than over a copy made every frame; the index stays valid if a child leaves.
    for (size_t i = 0; i < children.size(); ++i)
    {
        eDialog* child = children[i];
        canvas.PushClip({child->x, child->y, child->x + child->width, child->y + child->height}, pass == 0);
        child->Draw(canvas, pass);
        canvas.Pop();
    }
}

bool eDialog::PollRedraw()
{
    if (flags & DLG_CLEAN)
    {
        CheckRedraw();
        for (eDialog* child : children)
            child->PollRedraw();
    }
    return (flags & DLG_CLEAN) != 0;
}

void eDialog::ReleaseRenderTarget()
{
    MarkDirty();
    renderTarget.reset();
}

// ---- tree

void eDialog::AddChild(eDialog* child, bool atEnd)
{
    if (child == this)
        DialogFatal("eDialog", "can not add dialog as own child");
    // An ancestor under its own descendant would close a loop every walk up runs round for ever.
    for (const eDialog* up = parent; up; up = up->parent)
        if (up == child)
            DialogFatal("eDialog", "can not add dialog as own child");
    if (std::find(children.begin(), children.end(), child) != children.end())
        DialogFatal("eDialog", "dialog already registered as child");
    if (atEnd)
        children.push_back(child);
    else
        children.insert(children.begin(), child);
    child->parent = this;
    OnChildAdded(child);
    child->OnAttached(this);
    if (child->zIndex != 1)
        flags |= DLG_RESORT;
    MarkDirty();
    InvalidateLayout();
}

void eDialog::RemoveChild(eDialog* child)
{
    std::erase(children, child);
    if (child->parent == this)
        child->parent = nullptr;
    OnChildRemoved(child);
    if (layout)
        layout->OnChildRemoved(child);
    MarkDirty();
    InvalidateLayout();
}

void eDialog::Detach()
{
    if (parent)
        parent->RemoveChild(this);
}

void eDialog::AppendChild(eDialog* child)
{
    if (child->parent == this)
        return;
    child->Detach();
    AddChild(child, true);
}

void PrependChild(eDialog* parent, eDialog* dialog)
{
    if (!parent || !dialog || dialog->Parent() == parent)
        return;
    dialog->Detach();
    parent->AddChild(dialog, false);
}

void eDialog::BringToFront()
{
    eDialog* former = parent;
    if (!former)
        return;
    Detach();
    former->AddChild(this, true);
}

void eDialog::DetachChildren()
{
    while (!children.empty())
        RemoveChild(children.back());
}

void eDialog::DestroyChildren()
{
    while (!children.empty())
    {
        eDialog* child = children.back();
        if (child->flags & DLG_OWNERSHIP)
            RemoveChild(child);
        else
        {
            CloseDialog(child);
            // A child closed while busy is detached by CloseDialog; make sure the loop advances.
            if (!children.empty() && children.back() == child)
                RemoveChild(child);
        }
    }
}

void eDialog::DestroyChildrenIf(const std::function<bool(eDialog*)>& filter)
{
    const std::vector<eDialog*> copy = children;
    for (auto at = copy.rbegin(); at != copy.rend(); ++at)
    {
        eDialog* child = *at;
        if (filter && !filter(child))
            continue;
        if (child->flags & DLG_OWNERSHIP)
            RemoveChild(child);
        else
            CloseDialog(child);
    }
}

eDialog* eDialog::GetChild(int32_t index) const
{
    if (index < 0 || size_t(index) >= children.size())
        return nullptr;
    return children[size_t(index)];
}

namespace
{
    eDialog* FindSegment(eDialog* at, std::string_view segment)
    {
        if (!at)
            return nullptr;
        if (segment == "..")
            return at->Parent();
        const auto& list = at->Children();
        for (auto child = list.rbegin(); child != list.rend(); ++child)
            if ((*child)->Name() == segment)
                return *child;
        return nullptr;
    }
}

eDialog* eDialog::FindByPath(const std::string& path)
{
    const size_t last = path.rfind('/');
    if (last == std::string::npos)
        return FindSegment(this, path);
    if (path == "/")
        return RootDialog();
    eDialog* at = this;
    std::string_view rest(path);
    if (rest.front() == '/')
    {
        at = RootDialog();
        rest.remove_prefix(1);
    }
    size_t slash;
    while (at && (slash = rest.find('/')) != std::string_view::npos)
    {
        at = FindSegment(at, rest.substr(0, slash));
        rest.remove_prefix(slash + 1);
    }
    return FindSegment(at, rest);
}

eDialog* eDialog::FindChild(const std::string& childName)
{
    std::vector<eDialog*> stack{this};
    while (!stack.empty())
    {
        eDialog* at = stack.back();
        stack.pop_back();
        if (at->name == childName)
            return at;
        stack.insert(stack.end(), at->children.begin(), at->children.end());
    }
    return nullptr;
}

// ---- geometry

bool eDialog::ContainsPoint(int32_t px, int32_t py) const
{
    return IsVisible() && px >= 0 && py >= 0 && px <= width - 1 && py <= height - 1;
}

eDialog* eDialog::FindDialogAt(int32_t px, int32_t py)
{
    if (GetMouseCapture() != this && !ContainsPoint(px, py))
        return nullptr;
    for (auto child = children.rbegin(); child != children.rend(); ++child)
        if (eDialog* hit = (*child)->FindDialogAt(px - (*child)->x, py - (*child)->y))
            return hit;
    return IsEnabled() && (ables & ABLE_MOUSE) ? this : nullptr;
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

void eDialog::ClampSize(int32_t inOut[2]) const
{
    int32_t low[2], high[2];
    GetMinSize(low);
    GetMaxSize(high);
    for (int i = 0; i < 2; ++i)
    {
        if (low[i] != 0)
            inOut[i] = std::max(inOut[i], low[i]);
        if (high[i] != 0)
            inOut[i] = std::min(inOut[i], high[i]);
    }
}

void eDialog::MeasureContent(const int32_t available[2], int32_t out[2]) const
{
    out[0] = out[1] = 0;
    if (layout)
        layout->Measure(*this, available, out);
    else
        for (const eDialog* child : children)
        {
            out[0] = std::max(out[0], child->x + child->width);
            out[1] = std::max(out[1], child->y + child->height);
        }
    ClampSize(out);
}

void eDialog::GetLayoutSize(const int32_t available[2], int32_t out[2]) const
{
    MeasureContent(available, out);
    for (int i = 0; i < 2; ++i)
        if (preferredSize[i] != 0)
            out[i] = preferredSize[i];
    ClampSize(out);
}

void eDialog::SetRequestedSize(int32_t w, int32_t h)
{
    preferredSize[0] = w;
    preferredSize[1] = h;
}

void eDialog::SetSize(int32_t newWidth, int32_t newHeight)
{
    if (newWidth == width && newHeight == height)
        return;
    int32_t wanted[2] = {newWidth, newHeight};
    if (newWidth < 0 || newHeight < 0)
    {
        const int32_t available[2] = {0, 0};
        int32_t measured[2];
        MeasureContent(available, measured);
        for (int i = 0; i < 2; ++i)
            if (wanted[i] < 0)
                wanted[i] = measured[i];
        if (wanted[0] == width && wanted[1] == height)
            return;
    }
    ClampSize(wanted);
    width = wanted[0];
    height = wanted[1];
    OnResized();
}

void eDialog::OnResized()
{
    RequestMouseUpdate(false);
    if (renderTarget && (renderTarget->Width() != width || renderTarget->Height() != height))
        ReleaseRenderTarget();
    MarkDirty();
    InvalidateLayout();
    SendDialogEvent(this, 1);
}

void eDialog::SetPosition(int32_t newX, int32_t newY)
{
    if (newX == x && newY == y)
        return;
    x = newX;
    y = newY;
    OnMoved();
}

void eDialog::OnMoved()
{
    const auto resolve = [](int32_t& at, int32_t own, const eDialog* holder, int32_t holderSize) {
        if (at != DLG_POS_CENTER && at != DLG_POS_FAR)
            return;
        if (!holder)
            at = 0;
        else
            at = at == DLG_POS_CENTER ? (holderSize - own) / 2 : holderSize - own;
    };
    resolve(x, width, parent, parent ? parent->width : 0);
    resolve(y, height, parent, parent ? parent->height : 0);
    if (!(flags & DLG_BUFFERED))
        MarkDirty();
    RequestMouseUpdate(false);
    SendDialogEvent(this, 2);
}

void eDialog::SetLayout(std::shared_ptr<GUI::eLayoutManager> manager)
{
    layout = std::move(manager);
    InvalidateLayout();
}

void eDialog::InvalidateLayout()
{
    if (layoutSuspended)
        return;
    flags &= ~DLG_LAYOUT_VALID;
    if (parent)
        parent->InvalidateLayout();
}

void eDialog::UpdateLayout()
{
    if ((flags & DLG_LAYOUT_VALID) || !IsVisible())
        return;
    if (layout)
        layout->Arrange(*this);
    for (eDialog* child : std::vector<eDialog*>(children))
        child->UpdateLayout();
    SendDialogEvent(this, 3);
    flags |= DLG_LAYOUT_VALID;
}

// ---- tree helpers

void SetParent(eDialog* dialog, eDialog* parent)
{
    if (!dialog || dialog->Parent() == parent)
        return;
    dialog->Detach();
    if (parent)
        parent->AddChild(dialog);
}

bool IsEnabledInTree(const eDialog* dialog)
{
    for (const eDialog* d = dialog; d; d = d->Parent())
        if (!d->IsEnabled())
            return false;
    return dialog != nullptr;
}

bool IsVisibleInTree(const eDialog* dialog)
{
    for (const eDialog* d = dialog; d; d = d->Parent())
        if (!d->IsVisible())
            return false;
    return dialog != nullptr;
}

std::string DescribeDialog(const eDialog* dialog)
{
    if (!dialog)
        return "null";
    return dialog->Name() + " (" + dialog->ClassName() + ")";
}

// ---- snapping

namespace
{
    void CollectSnapTargets(const eDialog* moving, eDialog* at, std::vector<eDialog*>& out)
    {
        if (!at || at == moving)
            return;
        if ((at->ables & eDialog::ABLE_SNAP_TARGET) && IsVisibleInTree(at))
            out.push_back(at);
        for (eDialog* child : at->Children())
            CollectSnapTargets(moving, child, out);
    }

    void ComputeSnapOffset(const eDialog* dialog, const eSnapRect& rect, bool moving, int32_t& dx, int32_t& dy)
    {
        std::vector<eDialog*> targets;
        CollectSnapTargets(dialog, RootDialog(), targets);
        int32_t sx0 = rect.x0, sy0 = rect.y0;
        if (const eDialog* holder = dialog ? dialog->Parent() : nullptr)
            holder->LocalToScreen(sx0, sy0);
        const int32_t sx1 = sx0 + (rect.x1 - rect.x0);
        const int32_t sy1 = sy0 + (rect.y1 - rect.y0);
        dx = dy = kSnapDistance;
        const auto take = [](int32_t& best, int32_t candidate) {
            if (std::abs(candidate) < std::abs(best))
                best = candidate;
        };
        for (const eDialog* target : targets)
        {
            int32_t tx0 = 0, ty0 = 0;
            target->LocalToScreen(tx0, ty0);
            const int32_t tx1 = tx0 + target->width, ty1 = ty0 + target->height;
            if (sx1 < tx0 - kSnapDistance || tx1 + kSnapDistance < sx0 || sy1 < ty0 - kSnapDistance ||
                ty1 + kSnapDistance < sy0)
                continue;
            if (moving)
            {
                take(dx, tx0 - sx0);
                take(dx, tx1 - sx0);
                take(dy, ty0 - sy0);
                take(dy, ty1 - sy0);
            }
            take(dx, tx0 - sx1);
            take(dx, tx1 - sx1);
            take(dy, ty0 - sy1);
            take(dy, ty1 - sy1);
        }
        if (dx == kSnapDistance)
            dx = 0;
        if (dy == kSnapDistance)
            dy = 0;
    }
}

void SnapDialogPosition(const eDialog* dialog, const eSnapRect& rect, int32_t out[2])
{
    int32_t dx = 0, dy = 0;
    ComputeSnapOffset(dialog, rect, true, dx, dy);
    out[0] = rect.x0 + dx;
    out[1] = rect.y0 + dy;
}

void SnapDialogSize(const eDialog* dialog, const eSnapRect& rect, int32_t out[2])
{
    int32_t dx = 0, dy = 0;
    ComputeSnapOffset(dialog, rect, false, dx, dy);
    out[0] = rect.x1 - rect.x0 + dx;
    out[1] = rect.y1 - rect.y0 + dy;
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
        return eDialog::OnKeyDown(event);
    }

    namespace
    {
        // The plain dialog of layouts.
        eDialogRegistration plainDialog(
            "dialog",
            [] {
                auto* dialog = new eDialog;
                dialog->SetName("dialog");
                return dialog;
            },
            typeid(eDialog));
    }
}
