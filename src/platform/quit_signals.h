#pragma once
// SIGINT, SIGTERM and SIGHUP (a closed terminal) as requests to quit: the handlers only count
// them; the window thread reads the count on its timer and turns it into the application's quit
// request.

namespace Platform
{
    void InstallQuitSignals();
    // Number of SIGINT/SIGTERM/SIGHUP received since the handlers were installed.
    int QuitSignalCount();
}
