#include "device/window.h"

#include "base/app_events.h"
#include "base/console_writer.h"
#include "base/main_thread.h"
#include "core/report.h"
#include "data/registry.h"
#include "data/user_options.h"
#include "device/device_events.h"
#include "device/device_registry.h"
#include "device/input/input_devices.h"
#include "device/input/window_messages.h"
#include "device/screen.h"
#include "device/sound_stand_in.h"
#include "io/resource_name.h"
#include "l10n/localization_manager.h"
#include "platform/perf_counter.h"
#include "scene/scene_manager.h"

#include <algorithm>

namespace Device
{
    namespace
    {
        // The keyboard layout of a run: the window system's name for it, as a number for the event.
        constexpr uint64_t kDefaultLayout = 0x0409;

        // Asks "main_loop" to run a timer of the window (posted events run there).
        class eScheduleRequest : public eEvent
        {
        public:
            eScheduleRequest(uint32_t timer, int32_t delay) : eEvent(EventIdByName("window.schedule")), timer(timer), delay(delay) {}
            std::unique_ptr<eEvent> Clone() const override { return std::make_unique<eScheduleRequest>(*this); }
            uint32_t timer;
            int32_t delay;
        };

        uint32_t Low(uint64_t value) { return uint32_t(value & 0xFFFF); }
        uint32_t High(uint64_t value) { return uint32_t((value >> 16) & 0xFFFF); }

        // The last absolute position of a raw mouse report: {0, 0} until the first one.
        int32_t lastAbsolute[2] = {0, 0};

        void ToRelativeMotion(Input::eWindowMessage& message)
        {
            if (!(message.lparam & RAW_MOUSE_ABSOLUTE))
                return;
            const int32_t x = message.extra[0], y = message.extra[1];
            if (lastAbsolute[0] == 0 && lastAbsolute[1] == 0)
                lastAbsolute[0] = x, lastAbsolute[1] = y;
            // Positions are screen pixels; the difference of two is kept inside int even when a
            // report is garbage.
            message.extra[0] = int32_t(std::clamp<int64_t>(int64_t(x) - lastAbsolute[0], INT32_MIN, INT32_MAX));
            message.extra[1] = int32_t(std::clamp<int64_t>(int64_t(y) - lastAbsolute[1], INT32_MIN, INT32_MAX));
            lastAbsolute[0] = x, lastAbsolute[1] = y;
        }

        void PlayLanguageSound()
        {
            const std::string key = "languageswitcher/" + WindowBackend().KeyboardLayoutName();
            eRegistryKey sound = eRegistryKey::FromString(key);
            if (sound.Exists())
                PlaySound2D(eResourceName::Normalized(sound.Value()));
        }

        void SendLayout()
        {
            Events::cmKeyboardLayoutChanged changed(kDefaultLayout);
            SendEvent(changed);
        }
    }

    // ---- the base

    bool eWindow::HandleMessage(uint32_t message, uint64_t wparam, int64_t)
    {
        if (message == WM_ACTIVATE)
        {
            OnActivate(Low(wparam) != 0, High(wparam) != 0, wparam);
            return false;
        }
        if (message == WM_TERMINATE)
        {
            WindowBackend().DestroyMain();
            exists = false;
            return true;
        }
        return false;
    }

    void eWindow::OnActivate(bool activated, bool isMinimised, uint64_t)
    {
        const bool effective = activated && !isMinimised;
        SetHotKeys(effective);
        if (effective != active.load())
        {
            active.store(effective);
            OnActiveChanged();
        }
        minimised.store(isMinimised);
    }

    void eWindow::Show()
    {
        std::string title = "Kolvarn";
        if (auto text = FindLocalizedText("product_name"))
            title = text->Utf8();
        SetTitle(title);
        WindowBackend().ShowMain(eShowCommand::Normal);
    }

    void eWindow::Minimize()
    {
        WindowBackend().ShowMain(eShowCommand::Minimize);
    }

    void eWindow::Flash()
    {
        WindowBackend().Flash();
    }

    void eWindow::SetTitle(const std::string& title)
    {
        WindowBackend().SetTitle(title);
    }

    void eWindow::ShowAs(eShowCommand command)
    {
        WindowBackend().ShowMain(command);
    }

    // ---- the main window

    eWindowMain::~eWindowMain()
    {
        Subscribe(Events::cmWindowResizeStateChange::kId, false);
        Subscribe(EventIdByName("window.schedule"), false);
    }

    void eWindowMain::Create()
    {
        if (exists)
            FatalError(eReportPlace{"eDeviceWindowMain", 70}, "Fatal error: Window already created", APP_ERROR);
        eWindowBackend& backend = WindowBackend();
        backend.SetWindowProcedure([this](const Input::eWindowMessage& message) { return Procedure(message); });
        backend.CreateMain();
        backend.SetTitle("Kolvarn");
        backend.SetMinimumClientSize(eScreen::kMinWidth, eScreen::kMinHeight);
        backend.PlaceMain(2, backend.FramedRect({0, 0, eScreen::kMinWidth, eScreen::kMinHeight}), false);
        exists = true;
        Subscribe(Events::cmWindowResizeStateChange::kId);
        Subscribe(EventIdByName("window.schedule"));
        Input::Keyboard().BindConsumerThread();
        SetShutdownHandlers(&eScreen::Destroy, [] { MainWindow().Release(); });
        SendLayout();
    }

    void eWindowMain::Release()
    {
        Subscribe(Events::cmWindowResizeStateChange::kId, false);
        SetHotKeys(false);
        WindowBackend().SetWindowProcedure(nullptr);
    }

    int32_t eWindowMain::PumpMessage()
    {
        // The pump always blocks for the next message: it never spins, not even while the store
        // platform starts.
        WindowBackend().PumpMessage();
        return 1;
    }

    void eWindowMain::SetHotKeys(bool on)
    {
        hotKeys = on;
    }

    void eWindowMain::OnActiveChanged()
    {
        SetMainWindowActive(active.load() && !minimised.load());
        if (active.load())
            ShowAs(maximised.load() ? eShowCommand::Maximize : eShowCommand::Normal);
    }

    bool eWindowMain::Procedure(const Input::eWindowMessage& received)
    {
        Input::eWindowMessage message = received;
        if (message.time == 0)
            message.time = Platform::PerfCounter();
        const uint32_t id = message.message;
        if (id >= WM_RENDER_CREATE && id <= WM_RENDER_PRESENT)
        {
            eScreen::HandleDeviceMessage(id, message.wparam, message.lparam);
            return true;
        }
        if (id == WM_CLOSE)
        {
            if (IsEditorSession())
                PostEvent(Events::cmQuitWithConfirm());
            return true;
        }
        if (id == WM_INPUT)
            ToRelativeMotion(message);
        if ((id >= WM_MOUSEMOVE && id <= WM_MOUSEHWHEEL) || id == WM_INPUT)
        {
            Input::Mouse().Push(message);
            return id != WM_INPUT;
        }
        if ((id >= WM_KEYDOWN && id <= WM_UNICHAR) || id == WM_IME_CHAR)
        {
            // Print Screen is a hot key of the window while it is active; it never reaches the game.
            if ((id == WM_KEYDOWN || id == WM_SYSKEYDOWN) && (message.wparam & 0xFF) == 44 && hotKeys)
            {
                HandleHotKey(kHotKeyScreenshot);
                return true;
            }
            if ((id == WM_KEYUP || id == WM_SYSKEYUP) && (message.wparam & 0xFF) == 44 && hotKeys)
                return true;
            Input::Keyboard().Push(message);
            return true;
        }
        return HandleMessage(id, message.wparam, message.lparam);
    }

    bool eWindowMain::HandleMessage(uint32_t message, uint64_t wparam, int64_t lparam)
    {
        if (eWindow::HandleMessage(message, wparam, lparam))
            return true;
        const bool error = IsInFatalError() || IsInCrash();
        switch (message)
        {
        case WM_SIZE:
        {
            if (error || !eScreen::FollowsWindow() || wparam == SIZE_MINIMIZED)
                return false;
            const int32_t width = int32_t(lparam & 0xFFFF), height = int32_t((lparam >> 16) & 0xFFFF);
            Console::eWriter(Console::e_debug) << "WM_SIZE: " + std::to_string(width) + " x " + std::to_string(height) +
                                                      " (WPARAM: " + std::to_string(wparam) + ")";
            eScreen::OnTargetSize(width, height);
            const bool nowMaximised = wparam == SIZE_MAXIMIZED;
            if (nowMaximised != maximised.exchange(nowMaximised))
                StorePlacement();
            return false;
        }
        case WM_SIZING:
            if (!eScreen::FollowsWindow() && !resizePending)
            {
                resizePending = true;
                ScheduleOnMainLoop(kScheduledResizeEnd, 250);
            }
            return true;
        case WM_WINDOWPOSCHANGED:
            if (windowMode == 2 && active.load() && !minimised.load())
                WritePlacement(false);
            return false;
        case WM_ACTIVATE:
            if (!error)
                PostEvent(Events::cmOnWindowActive(Low(wparam) != 0));
            return false;
        case WM_ACTIVATEAPP:
        {
            // The accessibility shortcut keys of other systems have no counterpart here: nothing to
            // save, switch off or give back.
            const bool activated = wparam != 0;
            if (activated && Input::Mouse().Clipped())
                WindowBackend().ClipCursor(true);
            SendLayout();
            Input::Keyboard().ReleaseAllKeys(activated);
            eScreen::OnAppActivate(activated);
            return false;
        }
        case WM_HOTKEY:
            if (!error)
                HandleHotKey(int32_t(wparam));
            return wparam == uint64_t(kHotKeyScreenshot);
        case WM_INPUTLANGCHANGE:
            if (!error)
            {
                PlayLanguageSound();
                SendLayout();
            }
            return false;
        default:
            return false;
        }
    }

    void eWindowMain::HandleHotKey(int32_t id)
    {
        Console::eWriter() << "HotKeyActivated: " + std::to_string(id);
        if (id == kHotKeyScreenshot)
            Core::RequestScreenshot();
        else if (id == kHotKeyQuit && IsEditorSession())
            PostEvent(Events::cmQuitWithConfirm());
    }

    void eWindowMain::ScheduleOnMainLoop(uint32_t id, int32_t delayMs)
    {
        PostEvent(eScheduleRequest(id, delayMs), this);
    }

    void eWindowMain::OnEvent(eEvent& event)
    {
        if (event.id == EventIdByName("window.schedule"))
        {
            auto& request = static_cast<eScheduleRequest&>(event);
            Schedule(request.timer, request.delay);
            return;
        }
        if (auto* change = EventAs<Events::cmWindowResizeStateChange>(event))
        {
            if (windowMode != 2)
                return;
            eWindowBackend& backend = WindowBackend();
            const bool resizable = change->Get<0>();
            if (resizable != backend.Resizable())
                backend.Send([resizable, &backend] {
                    backend.PlaceMain(backend.PlacedMode(), backend.WindowRect(), resizable);
                });
        }
    }

    void eWindowMain::OnScheduled(uint32_t id)
    {
        if (id == kScheduledResizeEnd)
        {
            resizePending = false;
            ShowAs(eShowCommand::Normal);
            const eScreenRect client = WindowBackend().ClientRect();
            eScreen::OnTargetSize(client.Width(), client.Height());
            WritePlacement(false);
        }
        else if (id == kScheduledSave)
        {
            if (User::eUserProfile* profile = User::CurrentProfile())
                profile->Save(User::PROFILE_OPTIONS | User::PROFILE_SETTINGS);
        }
    }

    void eWindowMain::WritePlacement(bool saveNow)
    {
        if (!saveEnabled || windowMode != 2)
            return;
        const eScreenRect client = WindowBackend().ClientRect();
        if (User::eOptions* options = User::CurrentOptions())
            options->video.customMode = std::to_string(client.Width()) + "x" + std::to_string(client.Height());
        if (User::eSettings* settings = User::CurrentSettings())
        {
            const eScreenRect window = WindowBackend().WindowRect();
            settings->windowLocation[0] = window.left;
            settings->windowLocation[1] = window.top;
            settings->windowMaximized = maximised.load();
        }
        if (saveNow)
            OnScheduled(kScheduledSave);
        else
            ScheduleOnMainLoop(kScheduledSave, 250);
    }

    void eWindowMain::ApplyVideoMode(int32_t width, int32_t height, bool applyNow)
    {
        const int32_t previous = windowMode;
        const User::eOptions* options = User::CurrentOptions();
        const int32_t mode = options ? std::clamp(options->video.windowMode, 1, 4) : 2;
        eWindowBackend& backend = WindowBackend();
        const eDisplayInfo display = backend.Display();
        if (width <= 0 || height <= 0)
        {
            width = display.bounds.Width();
            height = display.bounds.Height();
        }
        windowMode = mode;
        if (mode == 1)
        {
            if (previous != 1)
                backend.Send([&] {
                    backend.PlaceMain(1, display.bounds, false);
                    backend.ShowMain(eShowCommand::Normal);
                });
        }
        else
        {
            int32_t location[2] = {0, 0};
            if (const User::eSettings* settings = User::CurrentSettings())
                location[0] = settings->windowLocation[0], location[1] = settings->windowLocation[1];
            eScreenRect outer = mode == 3 ? display.bounds : mode == 4 ? display.usable : backend.FramedRect({0, 0, width, height});
            const eScreenRect& monitor = mode == 4 ? display.usable : display.bounds;
            int32_t x = outer.left, y = outer.top;
            if (mode == 2)
            {
                const int32_t w = outer.Width(), h = outer.Height();
                const int32_t frameLeft = outer.left, frameTop = outer.top;
                const eScreenRect placed{location[0], location[1], location[0] + w, location[1] + h};
                const bool fits = (location[0] != 0 || location[1] != 0) && placed.left >= display.bounds.left &&
                                  placed.top >= display.bounds.top && placed.right <= display.bounds.right &&
                                  placed.bottom <= display.bounds.bottom;
                if (fits)
                    x = location[0], y = location[1];
                else
                {
                    x = display.bounds.left + (display.bounds.Width() - w) / 2;
                    y = display.bounds.top + (display.bounds.Height() - h) / 2;
                }
                (void)frameLeft, (void)frameTop;
            }
            x = std::max(x, monitor.left);
            y = std::max(y, monitor.top);
            const eScreenRect placedRect{x, y, x + outer.Width(), y + outer.Height()};
            backend.Send([&] {
                backend.PlaceMain(mode, placedRect, backend.Resizable());
                backend.ShowMain(eShowCommand::Normal);
            });
            if (!eScreen::FollowsWindow())
            {
                const eScreenRect client = backend.ClientRect();
                width = client.Width();
                height = client.Height();
            }
        }
        eScreen::SetResolution(width, height);
        eScreen::ReadVideoOptions();
        if (applyNow)
            eScreen::ApplyPendingReset();
    }

    eWindowMain& MainWindow()
    {
        static eWindowMain window;
        return window;
    }

    bool IsEditorSession()
    {
        return Scene::IsEditorMode();
    }
}
