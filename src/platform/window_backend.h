#pragma once
// The window thread's side of the platform: the main window and the loop that keeps it alive.
// The process's first thread creates the main window, pumps it one message at a time until the
// engine has stopped, and runs the tasks other threads hand it: Send runs a task there and waits
// for it (the window thread itself never waits for another thread), Post only queues it. A timer
// (20 ms for the engine) makes sure the blocking pump wakes regularly.
//
// The headless backend has no window: a queue of window-thread tasks and the timer. It is the
// mode of servers and tests; a desktop backend replaces it through SetWindowBackend.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Device::Input
{
    // One keyboard or mouse message as the main window receives it: the message id (the numbers of
    // device/input/window_messages.h), its two parameters, the raw mouse motion of a raw-input
    // message and the performance-counter time at which the window saw it.
    struct eWindowMessage
    {
        uint32_t message = 0;
        uint64_t wparam = 0;
        int64_t lparam = 0;
        int32_t extra[2] = {0, 0};
        int64_t time = 0;
    };
}

namespace Device
{
    struct eScreenRect
    {
        int32_t left = 0, top = 0, right = 0, bottom = 0;
        int32_t Width() const { return right - left; }
        int32_t Height() const { return bottom - top; }
        bool operator==(const eScreenRect&) const = default;
    };

    // The display the main window lies on: its whole rectangle, the part free of panels (the work
    // area) and its current mode's refresh rate.
    struct eDisplayInfo
    {
        eScreenRect bounds;
        eScreenRect usable;
        float refresh = 60.0f;
    };

    // A cursor picture: 32-bit BGRA rows, top row first, with its hot spot. The serial changes with
    // every rebuild, so a backend converts a picture only once.
    struct eCursorImage
    {
        int32_t width = 0, height = 0;
        int32_t hotSpot[2] = {0, 0};
        std::vector<uint32_t> pixels;
        uint32_t serial = 0;
    };

    // How the window is shown.
    enum class eShowCommand : int32_t
    {
        Hide = 0,
        Normal = 1,
        Minimize = 6,
        Maximize = 3,
    };

    // The window procedure: every message of the main window goes through it on the window thread;
    // the answer says whether it was consumed.
    using eWindowProcedure = std::function<bool(const Input::eWindowMessage&)>;

    class eWindowBackend
    {
    public:
        virtual ~eWindowBackend() = default;

        // Creates the main window; the calling thread becomes the window thread.
        virtual void CreateMain() = 0;
        // Destroys the main window (the window thread's last message to it).
        virtual void DestroyMain() = 0;
        // Brings the main window to the front (another start of the game asked for it).
        virtual void Activate() {}
        // The line the splash window shows while the engine starts ("" clears it). Without a
        // splash window (headless) there is nobody to tell.
        virtual void SetSplashText(const std::string&) {}
        // Waits for one message (a task or a timer tick) and handles it.
        virtual void PumpMessage() = 0;
        virtual void SetTimer(int periodMs, std::function<void()> tick) = 0;
        virtual void KillTimer() = 0;
        virtual void Send(std::function<void()> task) = 0;
        virtual void Post(std::function<void()> task) = 0;

        // The main window's geometry and look (window thread). A backend without windows keeps the
        // values it is given, so that the window logic above it behaves the same.
        void SetWindowProcedure(eWindowProcedure procedure) { windowProcedure = std::move(procedure); }
        const eWindowProcedure& WindowProcedure() const { return windowProcedure; }
        // Mode 1 desktop full screen, 2 framed, 3 and 4 borderless; outer is the window rectangle.
        virtual void PlaceMain(int32_t mode, const eScreenRect& outer, bool resizable);
        virtual void ShowMain(eShowCommand command);
        virtual void SetTitle(const std::string& title) { this->title = title; }
        virtual void Flash() {}
        virtual eDisplayInfo Display() const { return display; }
        virtual eScreenRect WindowRect() const { return windowRect; }
        virtual eScreenRect ClientRect() const { return windowRect; }
        // The frame a framed window adds around a client rectangle.
        virtual eScreenRect FramedRect(const eScreenRect& client) const { return client; }
        virtual void SetMinimumClientSize(int32_t width, int32_t height) {}
        // Confines the cursor to the client area (false releases it); false when that failed.
        virtual bool ClipCursor(bool on) { return true; }
        virtual void WarpCursor(int32_t x, int32_t y) { cursor[0] = x, cursor[1] = y; }
        // The system cursor's display counter, one up (show) or down: the cursor shows while it is
        // 0 or more. Returns the new count.
        virtual int32_t ShowCursor(bool show) { return cursorCount += show ? 1 : -1; }
        // The cursor in client coordinates; false when it is not known.
        virtual bool CursorPosition(int32_t& x, int32_t& y) const
        {
            x = cursor[0], y = cursor[1];
            return true;
        }
        // Whether the main window is what the pointer is over: no other window holds the mouse
        // capture and none covers that point.
        virtual bool PointerOnMain() const { return true; }
        // The picture the cursor takes over the main window; null or an empty picture gives the
        // system's arrow.
        virtual void SetCursorImage(const eCursorImage* image)
        {
            cursorImage = image && !image->pixels.empty() ? image->serial : 0;
            ++cursorImageSets;
        }
        uint32_t CursorImageSerial() const { return cursorImage; }
        int32_t CursorImageSets() const { return cursorImageSets; }
        int32_t CursorCount() const { return cursorCount; }
        // A picture on the clipboard (32-bit BGRA rows, top row first); false when none could be put.
        virtual bool SetClipboardImage(int32_t width, int32_t height, const uint8_t* pixels) { return true; }
        // The name of the active keyboard layout ("us", "de" ...): the registry names the sound of
        // an input-language switch by it.
        virtual std::string KeyboardLayoutName() const { return "us"; }
        // The native window the render device presents into (null without a window system).
        virtual void* NativeWindow() const { return nullptr; }

        // State as the last calls left it (tests read it).
        const std::string& Title() const { return title; }
        int32_t PlacedMode() const { return placedMode; }
        eShowCommand LastShow() const { return lastShow; }
        bool Resizable() const { return resizable; }

    protected:
        eWindowProcedure windowProcedure;
        eDisplayInfo display{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 60.0f};
        eScreenRect windowRect{0, 0, 1360, 768};
        std::string title;
        int32_t placedMode = 2;
        eShowCommand lastShow = eShowCommand::Hide;
        bool resizable = false;
        int32_t cursor[2] = {0, 0};
        int32_t cursorCount = 0;
        uint32_t cursorImage = 0;
        int32_t cursorImageSets = 0;
    };

    class eHeadlessWindowBackend : public eWindowBackend
    {
    public:
        eHeadlessWindowBackend();
        ~eHeadlessWindowBackend() override;

        void CreateMain() override;
        void DestroyMain() override;
        void PumpMessage() override;
        void SetTimer(int periodMs, std::function<void()> tick) override;
        void KillTimer() override;
        void Send(std::function<void()> task) override;
        void Post(std::function<void()> task) override;

        bool MainExists() const;

        // The virtual display of a headless run (the switch "-headless WxH").
        void SetVirtualDisplay(int32_t width, int32_t height);
        // Synthetic input: the message reaches the window procedure on the window thread.
        void Inject(const Input::eWindowMessage& message);

    private:
        struct eState;
        std::unique_ptr<eState> state;
    };

    // The backend in use; headless until another is installed.
    eWindowBackend& WindowBackend();
    void SetWindowBackend(std::unique_ptr<eWindowBackend> backend);
}
