#pragma once
// The program's start: AppMain runs on the process's first thread, which from then on is the
// window thread. It keeps a single running instance per user ("Another game process found.
// Switching to it"), creates the process-wide quit event, brings up ICU and the main window,
// starts the "main_loop" task thread (role 1) that runs the whole engine, pumps the window thread
// until the engine has stopped, and tears down what it built. SIGINT and SIGTERM post the quit
// request (a second one ends the loop at once); "-multi_instance" skips the instance check, and
// the environment variable KOLVARN_INSTANCE_NAME names the instance instead of the user.

namespace Core
{
    // The body of the executable's entry point; returns when the game has ended.
    void AppMain(int argc, char** argv);
    // The window thread's life between start-up and teardown.
    void AppRun();
    // The window thread's loop: until the quit event, then until "main_loop" has finished.
    void RunWindowThread();

    // True once the quit event is signalled (false while there is no quit event).
    bool IsQuitRequested();
    void SetQuitEvent();
    // The quit event exists from the start of AppMain to its end; tests that run the main thread
    // task by itself make and close it themselves.
    void CreateQuitEvent();
    void CloseQuitEvent();

    // The single-instance check: opened at start, closed at the end.
    bool OpenInstanceSection();
    bool AnotherInstanceFound();
    void ActivateFirstInstance();
    void CloseInstanceSection();
}
