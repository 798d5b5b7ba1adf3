#include "device/sdl_window_backend.h"

#include "core/report.h"
#include "platform/perf_counter.h"
#include "platform/thread.h"

#include <SDL.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace Device
{
    struct eSdlWindowBackend::eState
    {
        SDL_Window* window = nullptr;
        uint32_t taskEvent = 0;
        std::function<void()> tick;
        int64_t periodTicks = 0;
        int64_t nextTick = 0;
        Platform::eThreadId windowThread = 0;
        std::atomic<int32_t> cursor[2] = {0, 0};
        bool videoStarted = false;
        SDL_Cursor* picture = nullptr;
        uint32_t pictureSerial = 0;
    };

    namespace
    {
        struct eTask
        {
            std::function<void()> run;
            std::mutex* lock = nullptr;
            std::condition_variable* done = nullptr;
            bool* finished = nullptr;
        };
    }

    eSdlWindowBackend::eSdlWindowBackend() : state(std::make_unique<eState>()) {}

    eSdlWindowBackend::~eSdlWindowBackend()
    {
        DestroyMain();
        if (state->videoStarted)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool eSdlWindowBackend::VideoAvailable()
    {
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if ((!display || !*display) && (!wayland || !*wayland))
            return false;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return false;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return true;
    }

    void eSdlWindowBackend::CreateMain()
    {
        if (!state->videoStarted)
        {
            SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
            SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
                FatalErrorString(eReportPlace{"eDeviceWindowMain", 87},
                                 std::string("Cannot register window class. Error ") + SDL_GetError(), APP_ERROR);
            state->videoStarted = true;
            state->taskEvent = SDL_RegisterEvents(1);
        }
        state->windowThread = Platform::CurrentThreadId();
        if (state->window)
            return;
        state->window = SDL_CreateWindow("Kolvarn", 0, 0, windowRect.Width(), windowRect.Height(),
                                         SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!state->window)
            FatalErrorString(eReportPlace{"eDeviceWindowMain", 104},
                             std::string("Cannot create window. Error ") + SDL_GetError(), APP_ERROR);
        // Keeps the screen awake while the game runs, without moving the user's pointer.
        SDL_DisableScreenSaver();
        SDL_StartTextInput();
    }

    void eSdlWindowBackend::DestroyMain()
    {
        if (state->picture)
        {
            SDL_SetCursor(SDL_GetDefaultCursor());
            SDL_FreeCursor(state->picture);
            state->picture = nullptr;
            state->pictureSerial = 0;
        }
        if (state->window)
        {
            SDL_StopTextInput();
            SDL_DestroyWindow(state->window);
            state->window = nullptr;
            SDL_EnableScreenSaver();
        }
    }

    void eSdlWindowBackend::Activate()
    {
        if (state->window)
        {
            SDL_ShowWindow(state->window);
            SDL_RaiseWindow(state->window);
        }
    }

    void eSdlWindowBackend::Handle(const SDL_Event& event)
    {
        if (event.type == state->taskEvent && state->taskEvent != 0)
        {
            auto* task = static_cast<eTask*>(event.user.data1);
            task->run();
            if (task->lock)
            {
                std::lock_guard guard(*task->lock);
                *task->finished = true;
                task->done->notify_all();
            }
            else
                delete task;
            return;
        }
        if (event.type == SDL_MOUSEMOTION)
        {
            state->cursor[0].store(event.motion.x);
            state->cursor[1].store(event.motion.y);
        }
        std::vector<Input::eWindowMessage> messages;
        translator.Translate(event, messages);
        for (Input::eWindowMessage& message : messages)
        {
            message.time = Platform::PerfCounter();
            if (windowProcedure)
                windowProcedure(message);
        }
    }

    void eSdlWindowBackend::PumpMessage()
    {
        int timeoutMs = -1;
        if (state->tick)
        {
            const int64_t now = Platform::PerfCounter();
            if (now >= state->nextTick)
            {
                state->nextTick = now + state->periodTicks;
                state->tick();
                return;
            }
            timeoutMs = int((state->nextTick - now) / (Platform::kPerfFrequency / 1000)) + 1;
        }
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, timeoutMs < 0 ? 1000 : timeoutMs))
            Handle(event);
    }

    void eSdlWindowBackend::PumpPending()
    {
        SDL_Event event;
        while (SDL_PollEvent(&event))
            Handle(event);
    }

    void eSdlWindowBackend::SetTimer(int periodMs, std::function<void()> tick)
    {
        state->tick = std::move(tick);
        state->periodTicks = int64_t(periodMs) * (Platform::kPerfFrequency / 1000);
        state->nextTick = Platform::PerfCounter() + state->periodTicks;
    }

    void eSdlWindowBackend::KillTimer()
    {
        state->tick = nullptr;
    }

    void eSdlWindowBackend::Post(std::function<void()> task)
    {
        if (!state->videoStarted)
        {
            task();
            return;
        }
        SDL_Event event{};
        event.type = state->taskEvent;
        event.user.data1 = new eTask{std::move(task)};
        SDL_PushEvent(&event);
    }

    void eSdlWindowBackend::Send(std::function<void()> task)
    {
        if (!state->videoStarted || state->windowThread == 0 || state->windowThread == Platform::CurrentThreadId())
        {
            task();
            return;
        }
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        eTask sent{std::move(task), &lock, &done, &finished};
        SDL_Event event{};
        event.type = state->taskEvent;
        event.user.data1 = &sent;
        SDL_PushEvent(&event);
        std::unique_lock guard(lock);
        done.wait(guard, [&] { return finished; });
    }

    void eSdlWindowBackend::PlaceMain(int32_t mode, const eScreenRect& outer, bool isResizable)
    {
        eWindowBackend::PlaceMain(mode, outer, isResizable);
        SDL_Window* window = state->window;
        if (!window)
            return;
        if (mode == 1)
        {
            SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
            return;
        }
        SDL_SetWindowFullscreen(window, 0);
        SDL_SetWindowBordered(window, mode == 2 ? SDL_TRUE : SDL_FALSE);
        SDL_SetWindowResizable(window, mode == 2 && isResizable ? SDL_TRUE : SDL_FALSE);
        SDL_SetWindowSize(window, outer.Width(), outer.Height());
        SDL_SetWindowPosition(window, outer.left, outer.top);
    }

    void eSdlWindowBackend::ShowMain(eShowCommand command)
    {
        eWindowBackend::ShowMain(command);
        SDL_Window* window = state->window;
        if (!window)
            return;
        switch (command)
        {
        case eShowCommand::Hide:
            SDL_HideWindow(window);
            break;
        case eShowCommand::Minimize:
            SDL_MinimizeWindow(window);
            break;
        case eShowCommand::Maximize:
            SDL_ShowWindow(window);
            SDL_MaximizeWindow(window);
            break;
        case eShowCommand::Normal:
            SDL_ShowWindow(window);
            SDL_RestoreWindow(window);
            SDL_RaiseWindow(window);
            break;
        }
    }

    void eSdlWindowBackend::SetTitle(const std::string& text)
    {
        eWindowBackend::SetTitle(text);
        if (state->window)
            SDL_SetWindowTitle(state->window, text.c_str());
    }

    void eSdlWindowBackend::Flash()
    {
        if (state->window)
            SDL_FlashWindow(state->window, SDL_FLASH_UNTIL_FOCUSED);
    }

    eDisplayInfo eSdlWindowBackend::Display() const
    {
        if (!state->videoStarted)
            return display;
        const int index = state->window ? std::max(SDL_GetWindowDisplayIndex(state->window), 0) : 0;
        eDisplayInfo info;
        SDL_Rect bounds, usable;
        if (SDL_GetDisplayBounds(index, &bounds) == 0)
            info.bounds = {bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
        if (SDL_GetDisplayUsableBounds(index, &usable) == 0)
            info.usable = {usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
        else
            info.usable = info.bounds;
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(index, &mode) == 0 && mode.refresh_rate > 0)
            info.refresh = float(mode.refresh_rate);
        return info;
    }

    eScreenRect eSdlWindowBackend::WindowRect() const
    {
        if (!state->window)
            return windowRect;
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(state->window, &x, &y);
        SDL_GetWindowSize(state->window, &w, &h);
        return {x, y, x + w, y + h};
    }

    eScreenRect eSdlWindowBackend::ClientRect() const
    {
        return WindowRect();
    }

    void eSdlWindowBackend::SetMinimumClientSize(int32_t width, int32_t height)
    {
        if (state->window)
            SDL_SetWindowMinimumSize(state->window, width, height);
    }

    bool eSdlWindowBackend::ClipCursor(bool on)
    {
        if (!state->window)
            return !on;
        if (!on)
            return SDL_SetWindowMouseRect(state->window, nullptr) == 0;
        int w = 0, h = 0;
        SDL_GetWindowSize(state->window, &w, &h);
        const SDL_Rect rect{0, 0, w, h};
        return SDL_SetWindowMouseRect(state->window, &rect) == 0;
    }

    void eSdlWindowBackend::WarpCursor(int32_t x, int32_t y)
    {
        eWindowBackend::WarpCursor(x, y);
        state->cursor[0].store(x);
        state->cursor[1].store(y);
        if (state->window)
            SDL_WarpMouseInWindow(state->window, x, y);
    }

    int32_t eSdlWindowBackend::ShowCursor(bool show)
    {
        // SDL has one on/off switch; the counter of the window system is kept here.
        const int32_t count = eWindowBackend::ShowCursor(show);
        if (SDL_WasInit(SDL_INIT_VIDEO))
            SDL_ShowCursor(count >= 0 ? SDL_ENABLE : SDL_DISABLE);
        return count;
    }

    bool eSdlWindowBackend::CursorPosition(int32_t& x, int32_t& y) const
    {
        x = state->cursor[0].load();
        y = state->cursor[1].load();
        return true;
    }

    bool eSdlWindowBackend::PointerOnMain() const
    {
        return state->window && SDL_GetMouseFocus() == state->window;
    }

    void eSdlWindowBackend::SetCursorImage(const eCursorImage* image)
    {
        eWindowBackend::SetCursorImage(image);
        if (!SDL_WasInit(SDL_INIT_VIDEO))
            return;
        const bool usable = image && image->width > 0 && image->height > 0 &&
                            image->pixels.size() == size_t(image->width) * size_t(image->height);
        if (!usable)
        {
            SDL_SetCursor(SDL_GetDefaultCursor());
            return;
        }
        if (!state->picture || state->pictureSerial != image->serial)
        {
            SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(image->pixels.data()), image->width,
                                                                      image->height, 32, image->width * 4, SDL_PIXELFORMAT_ARGB8888);
            SDL_Cursor* made = surface ? SDL_CreateColorCursor(surface, image->hotSpot[0], image->hotSpot[1]) : nullptr;
            if (surface)
                SDL_FreeSurface(surface);
            if (!made)
            {
                // The arrow stays rather than no cursor at all.
                SDL_SetCursor(SDL_GetDefaultCursor());
                return;
            }
            if (state->picture)
                SDL_FreeCursor(state->picture);
            state->picture = made;
            state->pictureSerial = image->serial;
        }
        SDL_SetCursor(state->picture);
    }

    void* eSdlWindowBackend::NativeWindow() const
    {
        return state->window;
    }
}
