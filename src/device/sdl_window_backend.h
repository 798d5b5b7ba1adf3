#pragma once
// The desktop's window system: SDL2 video and events on the process's first thread. The main window
// is an SDL window; tasks from other threads arrive as SDL user events (Send waits for its task,
// Post does not); the 20 ms timer is the pump's wait limit. Modes: 2 a framed window of the client
// size, 3 a borderless window over the display, 4 over its usable area, 1 desktop full screen (the
// back buffer keeps the chosen size and the present scales it). The screen saver is disabled while
// the window exists, instead of nudging the user's mouse.

#include "device/sdl_event_translator.h"
#include "platform/window_backend.h"

#include <atomic>
#include <memory>

struct SDL_Window;

namespace Device
{
    class eSdlWindowBackend : public eWindowBackend
    {
    public:
        eSdlWindowBackend();
        ~eSdlWindowBackend() override;

        // Whether SDL's video can start here (a display is reachable).
        static bool VideoAvailable();

        void CreateMain() override;
        void DestroyMain() override;
        void Activate() override;
        void PumpMessage() override;
        void SetTimer(int periodMs, std::function<void()> tick) override;
        void KillTimer() override;
        void Send(std::function<void()> task) override;
        void Post(std::function<void()> task) override;

        void PlaceMain(int32_t mode, const eScreenRect& outer, bool resizable) override;
        void ShowMain(eShowCommand command) override;
        void SetTitle(const std::string& title) override;
        void Flash() override;
        eDisplayInfo Display() const override;
        eScreenRect WindowRect() const override;
        eScreenRect ClientRect() const override;
        void SetMinimumClientSize(int32_t width, int32_t height) override;
        bool ClipCursor(bool on) override;
        void WarpCursor(int32_t x, int32_t y) override;
        int32_t ShowCursor(bool show) override;
        bool CursorPosition(int32_t& x, int32_t& y) const override;
        bool PointerOnMain() const override;
        void SetCursorImage(const eCursorImage* image) override;
        void* NativeWindow() const override;

        // Handles every event waiting now (tests drive the window without the timer this way).
        void PumpPending();

    private:
        struct eState;
        void Handle(const union SDL_Event& event);
        std::unique_ptr<eState> state;
        eSdlEventTranslator translator;
    };
}
