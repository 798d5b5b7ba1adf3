#include "platform/window_backend.h"

#include "platform/perf_counter.h"
#include "platform/thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace Device
{
    struct eHeadlessWindowBackend::eState
    {
        mutable std::mutex lock;
        std::condition_variable wake;
        std::deque<std::function<void()>> tasks;
        std::function<void()> tick;
        int64_t periodTicks = 0;
        int64_t nextTick = 0;
        Platform::eThreadId windowThread = 0;
        bool mainExists = false;
    };

    eHeadlessWindowBackend::eHeadlessWindowBackend() : state(std::make_unique<eState>()) {}
    eHeadlessWindowBackend::~eHeadlessWindowBackend() = default;

    void eHeadlessWindowBackend::CreateMain()
    {
        std::lock_guard guard(state->lock);
        state->windowThread = Platform::CurrentThreadId();
        state->mainExists = true;
    }

    void eHeadlessWindowBackend::DestroyMain()
    {
        std::lock_guard guard(state->lock);
        state->mainExists = false;
    }

    bool eHeadlessWindowBackend::MainExists() const
    {
        std::lock_guard guard(state->lock);
        return state->mainExists;
    }

    void eHeadlessWindowBackend::SetTimer(int periodMs, std::function<void()> tick)
    {
        std::lock_guard guard(state->lock);
        state->tick = std::move(tick);
        state->periodTicks = int64_t(periodMs) * (Platform::kPerfFrequency / 1000);
        state->nextTick = Platform::PerfCounter() + state->periodTicks;
        state->wake.notify_all();
    }

    void eHeadlessWindowBackend::KillTimer()
    {
        std::lock_guard guard(state->lock);
        state->tick = nullptr;
        state->periodTicks = 0;
    }

    void eHeadlessWindowBackend::PumpMessage()
    {
        std::unique_lock guard(state->lock);
        for (;;)
        {
            if (!state->tasks.empty())
            {
                std::function<void()> task = std::move(state->tasks.front());
                state->tasks.pop_front();
                guard.unlock();
                task();
                return;
            }
            if (state->tick)
            {
                const int64_t now = Platform::PerfCounter();
                if (now >= state->nextTick)
                {
                    state->nextTick = now + state->periodTicks;
                    std::function<void()> tick = state->tick;
                    guard.unlock();
                    tick();
                    return;
                }
                const int64_t waitUs = (state->nextTick - now) / (Platform::kPerfFrequency / 1'000'000) + 1;
                state->wake.wait_for(guard, std::chrono::microseconds(waitUs));
            }
            else
                state->wake.wait(guard);
        }
    }

    void eHeadlessWindowBackend::Post(std::function<void()> task)
    {
        std::lock_guard guard(state->lock);
        state->tasks.push_back(std::move(task));
        state->wake.notify_all();
    }

    void eHeadlessWindowBackend::Send(std::function<void()> task)
    {
        // On the window thread itself (or before there is one) the task runs at once.
        bool direct;
        {
            std::lock_guard guard(state->lock);
            direct = state->windowThread == 0 || state->windowThread == Platform::CurrentThreadId();
        }
        if (direct)
        {
            task();
            return;
        }
        std::mutex doneLock;
        std::condition_variable doneSignal;
        bool done = false;
        Post([&] {
            task();
            std::lock_guard guard(doneLock);
            done = true;
            doneSignal.notify_all();
        });
        std::unique_lock guard(doneLock);
        doneSignal.wait(guard, [&] { return done; });
    }

    void eWindowBackend::PlaceMain(int32_t mode, const eScreenRect& outer, bool resizable)
    {
        placedMode = mode;
        windowRect = outer;
        this->resizable = resizable;
    }

    void eWindowBackend::ShowMain(eShowCommand command)
    {
        lastShow = command;
    }

    void eHeadlessWindowBackend::SetVirtualDisplay(int32_t width, int32_t height)
    {
        display.bounds = {0, 0, width, height};
        display.usable = display.bounds;
    }

    void eHeadlessWindowBackend::Inject(const Input::eWindowMessage& message)
    {
        Post([this, message] {
            if (windowProcedure)
                windowProcedure(message);
        });
    }

    namespace
    {
        std::unique_ptr<eWindowBackend>& InstalledBackend()
        {
            static std::unique_ptr<eWindowBackend> backend = std::make_unique<eHeadlessWindowBackend>();
            return backend;
        }
    }

    eWindowBackend& WindowBackend()
    {
        return *InstalledBackend();
    }

    void SetWindowBackend(std::unique_ptr<eWindowBackend> backend)
    {
        InstalledBackend() = std::move(backend);
    }
}
