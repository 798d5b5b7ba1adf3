#pragma once
// SIGINT and SIGTERM as requests to quit: the handlers only count them; the window thread reads
// the count on its timer and turns it into the application's quit request.

namespace Platform
{
    void InstallQuitSignals();
    // Number of SIGINT/SIGTERM received since the handlers were installed.
    int QuitSignalCount();
}
