#include "gui/screenshots.h"

#include "base/game_folders.h"
#include "base/timers.h"
#include "device/screen.h"
#include "io/resource_name.h"
#include "io/system.h"

#include <algorithm>
#include <cstdio>

std::string VideoCapturePath(const std::string& folder, const std::string& extension)
{
    const Core::eSystemTime now = Core::LocalTimeNow();
    // The user's folder keeps its own letter case; the names made below it are lower case.
    const std::string base = Core::UserDataFolder();
    std::string below;
    for (int32_t i = 0; i < 100; ++i)
    {
        char name[64];
        std::snprintf(name, sizeof name, "/%02d%02d%02d-%02d%02d-%02d", int(now.year) - 2000, int(now.month),
                      int(now.day), int(now.hour), int(now.minute), int(i));
        below = folder + name + extension;
        std::transform(below.begin(), below.end(), below.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
        if (!IO::System::CanAccess(eResourceName(base + below), 0))
            break;
    }
    const std::string path = base + below;
    IO::System::CreatePath(eResourceName(path.substr(0, path.rfind('/') + 1)));
    return path;
}

void StartVideoCapture()
{
    if (eScreen::IsCapturing())
        return;
    eScreen::StartCapture(VideoCapturePath("videos", ".avi"));
}
