#pragma once
// The window thread's side of the platform: the main window and the loop that keeps it alive.
// The process's first thread creates the main window, pumps it one message at a time until the
// engine has stopped, and runs the tasks other threads hand it: Send runs a task there and waits
// for it (the window thread itself never waits for another thread), Post only queues it. A timer
// (20 ms for the engine) makes sure the blocking pump wakes regularly.
//
// The headless backend has no window: a queue of window-thread tasks and the timer. It is the
// mode of servers and tests; a desktop backend replaces it through SetWindowBackend.

#include <functional>
#include <memory>
#include <string>

namespace Device
{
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

    private:
        struct eState;
        std::unique_ptr<eState> state;
    };

    // The backend in use; headless until another is installed.
    eWindowBackend& WindowBackend();
    void SetWindowBackend(std::unique_ptr<eWindowBackend> backend);
}
