#pragma once
// The program's top-level windows. eWindow keeps the activation state and routes activation to the
// subclass; eWindowMain is the one window in which everything is drawn and through which all input
// enters: its procedure stamps every keyboard and mouse message and appends it to the input devices'
// queues, carries the screen device's messages (so the render device is made, reset, presented and
// destroyed on the window thread), and keeps the window's geometry in step with the video options.
// The window system itself sits behind Device::eWindowBackend (SDL2 on a desktop, none headless).

#include "base/event.h"
#include "platform/window_backend.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Device
{
    class eWindow
    {
    public:
        virtual void OnActiveChanged() {}
        virtual void StorePlacement() {}
        virtual ~eWindow() = default;
        virtual void Create() = 0;
        virtual void Release() = 0;
        virtual int32_t PumpMessage() = 0;
        // True when the message was consumed.
        virtual bool HandleMessage(uint32_t message, uint64_t wparam, int64_t lparam);
        virtual int32_t GetWindowMode() const { return 2; }
        virtual void OnActivate(bool activated, bool minimised, uint64_t wparam);
        virtual void SetHotKeys(bool active) {}

        // The title is the catalogue's "product_name", else "Kolvarn"; shown and brought forward.
        void Show();
        void Minimize();
        void Flash();
        void SetTitle(const std::string& title);
        void ShowAs(eShowCommand command);

        bool Exists() const { return exists; }

        // Written on the window's thread, read anywhere.
        std::atomic<bool> active{false};
        std::atomic<bool> maximised{false};
        std::atomic<bool> minimised{false};

    protected:
        bool exists = false;
    };

    class eWindowMain : public eWindow, public eEventable
    {
    public:
        static constexpr int32_t kHotKeyScreenshot = 10000;
        static constexpr int32_t kHotKeyQuit = 10001;
        static constexpr uint32_t kScheduledResizeEnd = 1;
        static constexpr uint32_t kScheduledSave = 2;

        ~eWindowMain() override;

        void OnActiveChanged() override;
        void StorePlacement() override { WritePlacement(false); }
        void Create() override;
        void Release() override;
        int32_t PumpMessage() override;
        bool HandleMessage(uint32_t message, uint64_t wparam, int64_t lparam) override;
        int32_t GetWindowMode() const override { return windowMode; }
        void SetHotKeys(bool on) override;
        void OnEvent(eEvent& event) override;
        void OnScheduled(uint32_t id) override;

        // The window procedure: every message of the main window.
        bool Procedure(const Input::eWindowMessage& message);
        // Puts the window into the mode and size of the options; a size of 0 or less is the desktop's.
        void ApplyVideoMode(int32_t width, int32_t height, bool applyNow);
        // Size, position and maximised flag into the profile (framed mode only), saved now or 250 ms later.
        void WritePlacement(bool saveNow);

        bool HotKeysRegistered() const { return hotKeys; }

        int32_t windowMode = 2;
        bool resizePending = false;
        bool saveEnabled = true;

    private:
        // A timer wanted from the window thread: the scheduler belongs to "main_loop".
        void ScheduleOnMainLoop(uint32_t id, int32_t delayMs);
        void HandleHotKey(int32_t id);

        bool hotKeys = false;
    };

    eWindowMain& MainWindow();
    // The scene is open in the editor (the close button and Alt+F4 may then quit).
    bool IsEditorSession();
}
