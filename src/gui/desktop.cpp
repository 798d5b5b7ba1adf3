#include "actor/selection_marks.h"
#include "gui/desktop.h"

#include "base/app_events.h"
#include "base/console_writer.h"
#include "data/active_template.h"
#include "data/user_options.h"
#include "device/device_registry.h"
#include "device/input/input_devices.h"
#include "device/input/key_chord.h"
#include "gui/console.h"
#include "gui/drag_drop.h"
#include "gui/focus.h"
#include "gui/gui_events.h"
#include "gui/gui_manager.h"
#include "gui/screenshots.h"
#include "zel/render/device/hw_device.h"
#include "zel/render/render_options.h"
#include "zel/render/surface.h"

#include <algorithm>
#include <utility>

using namespace Device::Input;

namespace GUI
{
    Core::eConsoleBool v_mouseOutScroll("v_mouseOutScroll", true);

    namespace
    {
        eGameControlLink* gameControl = nullptr;

        eDialog* CreateDesktopInstance()
        {
            return new eDesktop;
        }

        eDialogRegistration desktopRegistration("desktop", &CreateDesktopInstance, typeid(eDesktop));

        void InvalidateTree(eDialog* dialog)
        {
            for (eDialog* child : dialog->Children())
            {
                child->flags &= ~eDialog::DLG_CLEAN;
                child->Invalidate();
                InvalidateTree(child);
            }
        }
    }

    void SetGameControlLink(eGameControlLink* link)
    {
        gameControl = link;
    }

    eGameControlLink* GameControlLink()
    {
        return gameControl;
    }

    eDesktop::eDesktop()
    {
        name = "desktop";
    }

    eDesktop::~eDesktop()
    {
        for (uint32_t id : {Events::Dialog::cmSetScreenModeEnd::kId, Events::Dialog::cmDialogModal::kId,
                            Events::Dialog::cmOptionsKeysChanged::kId, Events::Dialog::cmOptionsGameChanged::kId,
                            Events::cmQuitWithConfirm::kId})
            Subscribe(id, false);
    }

    void eDesktop::Create()
    {
        eDialog::Create();
        for (uint32_t id : {Events::Dialog::cmSetScreenModeEnd::kId, Events::Dialog::cmDialogModal::kId,
                            Events::Dialog::cmOptionsKeysChanged::kId, Events::Dialog::cmOptionsGameChanged::kId,
                            Events::cmQuitWithConfirm::kId})
            Subscribe(id);
        SetPosition(0, 0);
        const Device::eScreenSize& screen = Device::GetScreenSize();
        if (screen.width != width || screen.height != height)
            SetSize(screen.width, screen.height);
        ables |= ABLE_SNAP_TARGET;
        if (Render::RenderDevice)
            sharedTarget = eReferenced::New<eSurface>(256, 16, uint32_t(eSurface::TYPE_TARGET), 0u);
        console = CreateDialogById("console", this);
        hint = CreateDialogById("hint", this);
        ReadOptions();
    }

    void eDesktop::Destroy()
    {
        StopRepeat();
        if (sharedTarget)
            sharedTarget->Release();
        sharedTarget = nullptr;
        eDialog::Destroy();
    }

    void eDesktop::OnChildAdded(eDialog*)
    {
        // The children in z order, stable among equals.
        auto& list = const_cast<std::vector<eDialog*>&>(Children());
        std::stable_sort(list.begin(), list.end(), [](const eDialog* a, const eDialog* b) { return a->zIndex < b->zIndex; });
    }

    void eDesktop::ReadOptions()
    {
        videoCaptureChord = User::BoundKey("interface/videocapture");
        if (User::eOptions* options = User::CurrentOptions())
            mouseOutCamera = options->game.mouseOutCameraMovement;
    }

    void eDesktop::OnResized()
    {
        eDialog::OnResized();
        Events::Dialog::cmDesktopSizeChanged changed;
        SendEvent(changed);
        std::vector<eDialog*> pending{this};
        while (!pending.empty())
        {
            eDialog* d = pending.front();
            pending.erase(pending.begin());
            d->OnDesktopResized();
            pending.insert(pending.end(), d->Children().begin(), d->Children().end());
        }
    }

    void eDesktop::OnEvent(eEvent& event)
    {
        switch (event.id)
        {
        case Events::cmQuitWithConfirm::kId:
        {
            Events::cmQuitQuery query(false);
            SendEvent(query);
            if (!query.Get<0>())
                PostEvent(Events::cmQuit());
            return;
        }
        case Events::Dialog::cmUpdateMousePosition::kId:
        {
            eInputEvent update;
            update.kind = INPUT_MOUSE;
            update.flags = INPUT_MOVE | INPUT_SYNTHETIC;
            HandleInput(update);
            return;
        }
        case Events::Dialog::cmSetScreenModeEnd::kId:
        {
            const Device::eScreenSize& screen = Device::GetScreenSize();
            if (screen.width != width || screen.height != height)
                SetSize(screen.width, screen.height);
            return;
        }
        case Events::Dialog::cmDialogModal::kId:
            StopRepeat();
            return;
        case Events::Dialog::cmOptionsKeysChanged::kId:
        case Events::Dialog::cmOptionsGameChanged::kId:
            ReadOptions();
            return;
        default:
            eDialog::OnEvent(event);
        }
    }

    void eDesktop::StopRepeat()
    {
        repeatCode = 0;
        CancelScheduled(this, kRepeatTimer);
    }

    void eDesktop::OnScheduled(uint32_t id)
    {
        if (id != kRepeatTimer)
            return;
        if (!Device::IsMainWindowActive())
        {
            StopRepeat();
            return;
        }
        const int32_t code = repeatCode;
        eInputEvent repeat;
        repeat.kind = INPUT_KEYBOARD;
        repeat.flags = INPUT_PRESSED | INPUT_REPEAT;
        repeat.code = code;
        repeat.modifiers = GetKeyModifiers();
        DispatchKey(repeat);
        repeatCode = code;
        Schedule(kRepeatTimer, kRepeatPeriodMs);
    }

    void eDesktop::HandleInput(eInputEvent& event)
    {
        switch (event.kind)
        {
        case INPUT_KEYBOARD:
            // The system's own repeats of the key the desktop repeats already would double the
            // rate: while the desktop's repeat runs, they are dropped.
            if ((event.flags & INPUT_REPEAT) && repeatCode != 0 && event.code == repeatCode)
                return;
            DispatchKey(event);
            return;
        case INPUT_MOUSE:
            if (DragNDrop::Current())
                DispatchDragMouse(event);
            else
                DispatchMouse(event);
            return;
        case INPUT_WHEEL:
        {
            Events::Dialog::cmMouseWheel wheel(event.value);
            SendEvent(wheel);
            if (event.value == 0)
                return;
            for (eDialog* d = GetMouseFocus(); d; d = d->Parent())
                if (d->ables & ABLE_SCROLL)
                {
                    eBusyDialogScope busy(d);
                    d->OnMouseWheel(event.value);
                    return;
                }
            return;
        }
        default:
            return;
        }
    }

    bool eDesktop::HandleHotKey(const eInputEvent& event)
    {
        const uint32_t all = MOD_CTRL | MOD_ALT | MOD_SHIFT;
        if (videoCaptureChord != 0 && KeyStateMatches(InputEventChord(event), videoCaptureChord))
        {
            StartVideoCapture();
            return true;
        }
        if (event.code == 27)
            if (DragNDrop::eGenericInfo* drag = DragNDrop::Current())
            {
                drag->accepted = false;
                drag->Finish();
                return true;
            }
        if (event.code == 44)
            return true;
        if (event.code == kConsoleKey && (event.modifiers & all) == 0 && !(event.flags & INPUT_REPEAT))
        {
            ToggleConsole();
            // The key's own character would otherwise land in the input line just opened.
            dropNextCharacter = true;
            return true;
        }
        if (event.code == 68 && (event.modifiers & all) == all)
        {
            const bool shown = !Render::IsRenderLayerShown(Render::e_LAYER_DIALOG);
            for (int32_t layer : {Render::e_LAYER_DIALOG, Render::e_LAYER_INFO, Render::e_LAYER_SILHOUETTE})
                Render::SetRenderLayerShown(layer, shown);
            if (gameControl && gameControl->InterfaceShown() != shown)
                gameControl->SetInterfaceShown(shown);
            if (shown)
                InvalidateTree(this);
            Actor::UpdateAllSelectionMarks();
            return false;
        }
        if (event.code == 84 && (event.modifiers & (MOD_CTRL | MOD_ALT)) == (MOD_CTRL | MOD_ALT))
        {
            ActiveTemplate::eContext context;
            ActiveTemplate::Execute(context, "v_dumpDialogsToFile desktop");
            Console::eWriter() << "Tree dump complete";
            return true;
        }
        return false;
    }

    void eDesktop::DispatchKey(const eInputEvent& event)
    {
        const bool pressed = event.Pressed();
        if (event.flags & INPUT_CHARACTER)
        {
            if (std::exchange(dropNextCharacter, false))
                return;
        }
        else if (pressed && event.code != kConsoleKey)
            dropNextCharacter = false;
        if (pressed && HandleHotKey(event))
            return;
        if (pressed && !(event.flags & INPUT_REPEAT))
        {
            repeatCode = event.code;
            Schedule(kRepeatTimer, kRepeatDelayMs);
        }
        bool taken = false;
        eDialog* active = GetActiveDialog(ACTIVE_CONSOLE | ACTIVE_ROOT | ACTIVE_DIALOG_BOX);
        for (eDialog* d = GetKeyboardFocus(); d && !taken; d = d->Parent())
        {
            if ((d->ables & ABLE_KEYBOARD) && d->HandleKey(event))
                taken = true;
            else if (d == active)
                break;
            else if (pressed && d->ProcessKeyBindings(event))
                taken = true;
        }
        if (!taken && pressed && active)
        {
            taken = active->ProcessBindingsInTree(event);
            if (!taken && event.code == 9 && !(event.modifiers & (MOD_CTRL | MOD_ALT)))
                MoveKeyboardFocus((event.modifiers & MOD_SHIFT) ? 1 : 0);
        }
        if ((event.flags & INPUT_RELEASED) && event.code == repeatCode)
            StopRepeat();
    }

    void eDesktop::SendEdgeEvents(const eInputEvent& event)
    {
        if (!v_mouseOutScroll || !mouseOutCamera || HasModalDialogs())
            return;
        int32_t px = 0, py = 0;
        GetCursorPosition(px, py);
        const Device::eScreenSize& screen = Device::GetScreenSize();
        const int32_t w = screen.width, h = screen.height;
        const bool outX = px < 1 || px >= w - 1;
        const bool outY = py < 1 || py >= h - 1;
        if (outX || outY)
        {
            Events::Dialog::cmMouseOutOfScreen out(outX ? event.value : 0, outY ? event.value2 : 0, event.value,
                                                   event.value2);
            SendEvent(out);
        }
        else if (px >= 5 && px < w - 5 && py >= 5 && py < h - 5)
        {
            Events::Dialog::cmMouseInScreenFrame in(event.value, event.value2);
            SendEvent(in);
        }
    }

    void eDesktop::DispatchMouse(eInputEvent& event)
    {
        SendEdgeEvents(event);
        eDialog* target = GetMouseCapture();
        eDialog* top = GetActiveDialog(ACTIVE_ROOT);
        if (!target && top)
        {
            const bool extra = (top->flags & DLG_GRAB_EXTRA_BUTTONS) && event.code >= 1024 && event.code <= 32768;
            if (extra)
                target = top;
            else
            {
                int32_t px = 0, py = 0;
                GetCursorPosition(px, py);
                top->ScreenToLocal(px, py);
                target = top->FindDialogAt(px, py);
            }
            if (gameControl && gameControl->ManualControlHoldsPointer())
                target = gameControl->SceneViewDialog();
            if (!target)
            {
                event.reserved = 1;
                target = top;
            }
        }
        if (event.flags & INPUT_MOVE)
            SetMouseFocus(target);
        Core::SoftLink<eDialog> alive(target);
        const bool handled = target && target->OnMouseInput(event);
        if (!handled && (event.flags & INPUT_PRESSED) && event.code != 0)
            if (eDialog* active = GetActiveDialog(ACTIVE_ROOT))
                active->ProcessBindingsInTree(event);
    }
}

namespace GUI
{
    void eDesktop::DispatchDragMouse(const eInputEvent& event)
    {
        DragNDrop::eGenericInfo* drag = DragNDrop::Current();
        if ((event.flags & INPUT_RELEASED) && event.code == drag->Button())
        {
            drag->Finish();
            return;
        }
        if (!(event.flags & INPUT_MOVE))
            return;  // presses and other buttons are lost while dragging
        eDialog* top = GetActiveDialog(ACTIVE_ROOT);
        eDialog* hover = nullptr;
        if (top)
        {
            int32_t px = 0, py = 0;
            GetCursorPosition(px, py);
            top->ScreenToLocal(px, py);
            hover = top->FindDialogAt(px, py);
            if (!hover && HasModalDialogs())
                hover = top;
        }
        drag->SetDropTarget(hover);
    }
}

void ForwardInputToDesktop(const Device::Input::eInputEvent& event)
{
    if (auto* desktop = dynamic_cast<GUI::eDesktop*>(RootDialog()))
    {
        Device::Input::eInputEvent copy = event;
        desktop->HandleInput(copy);
    }
}
