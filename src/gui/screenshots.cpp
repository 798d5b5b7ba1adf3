#include "gui/screenshots.h"

#include "base/debug_stack.h"
#include "base/game_folders.h"
#include "data/user_options.h"
#include "device/window.h"
#include "base/timers.h"
#include "device/screen.h"
#include "io/resource_name.h"
#include "io/system.h"
#include "text/conversions.h"
#include "text/tag.h"

#include <algorithm>
#include <cstdio>

namespace GUI
{
    Core::eConsoleInt s_shotType("s_shotType", 3);
}

namespace
{
    std::string LowerCase(std::string text)
    {
        std::transform(text.begin(), text.end(), text.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
        return text;
    }
}

std::string ScreenshotPath(const std::string& name)
{
    static const char* const kTypes[] = {"bmp", "tga", "png", "jpg"};
    std::string below = LowerCase(name);
    for (char& c : below)
        if (c == '\\')
            c = '/';
    const size_t slash = below.rfind('/');
    const size_t dot = below.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == below.size())
    {
        if (!below.empty() && below.back() == '.')
            below.pop_back();
        below += std::string(".") + kTypes[std::clamp<int32_t>(GUI::s_shotType, 0, 3)];
    }
    return Core::UserDataFolder() + "screenshots/" + below;
}

std::string TakeAutoScreenshot(const Core::eSystemTime& now, const std::function<bool(const std::string&)>& save)
{
    for (int32_t i = 0; i < 100; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof name, "%02d%02d%02d-%02d%02d-%02d", int(now.year) % 100, int(now.month), int(now.day),
                      int(now.hour), int(now.minute), int(i));
        const std::string path = ScreenshotPath(name);
        if (IO::System::CanAccess(eResourceName(path), 0))
            continue;
        Core::eScope scope("gui:ss");
        IO::System::CreatePath(eResourceName(path.substr(0, path.rfind('/') + 1)));
        // The name was free, so a file there now is only what the failed save left.
        if (!save(path))
        {
            if (IO::System::CanAccess(eResourceName(path), 0))
                IO::System::DeleteFile(eResourceName(path));
            return std::string();
        }
        return path;
    }
    return std::string();
}

void TakeAutoScreenshot()
{
    TakeAutoScreenshot(Core::LocalTimeNow(), &eScreen::TakeScreenshot);
}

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
        below = LowerCase(folder + name + extension);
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

void DisplayModeSize(int32_t mode, const std::string& custom, const std::string& standard,
                     bool (*supported)(int32_t width, int32_t height), int32_t& width, int32_t& height)
{
    const std::string& text = mode == 2 && !custom.empty() ? custom : standard;
    width = height = 0;
    if (text.empty() || eTag(text) == eTag("desktop"))
        return;
    const size_t x = text.find('x');
    width = TextToInt(text.substr(0, x).c_str());
    height = x == std::string::npos ? 0 : TextToInt(text.substr(x + 1).c_str());
    if (mode == 1 && supported && !supported(width, height))
        width = height = 0;
}

void ApplyDisplayModeOptions(bool resetDevice)
{
    Core::eScope scope("ui:setResolution");
    User::eOptions* options = User::CurrentOptions();
    if (!options)
        return;
    Device::eWindowMain& window = Device::MainWindow();
    const int32_t current = window.windowMode;
    const int32_t requested = options->video.windowMode;
    int32_t width = 0, height = 0;
    DisplayModeSize(requested, options->video.customMode, options->video.resolutionMode, &eScreen::IsResolutionSupported,
                    width, height);
    if (current == 1 && (requested == 3 || requested == 4))
    {
        options->video.windowMode = 2;
        eScreen::State().resetNeeded = true;
        eScreen::ApplyPendingReset();
        options->video.windowMode = requested;
        width = height = 0;
    }
    window.ApplyVideoMode(width, height, resetDevice);
}
