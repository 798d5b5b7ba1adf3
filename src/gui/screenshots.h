#pragma once
// Files the GUI makes of the screen (screenshots, the name of a new video capture in the user's data
// folder and the start of a capture) and the display mode the options ask for. "main_loop" only.

#include "core/console_variable.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Core
{
    struct eSystemTime;
}

namespace GUI
{
    // The screenshot file type: 0 "bmp", 1 "tga", 2 "png", 3 "jpg"; outside that range the nearest.
    extern Core::eConsoleInt s_shotType;
}

// <user data>/screenshots/<name> (the name in lower case, the user's folder as it is), with the
// extension "s_shotType" chooses when the name has none.
std::string ScreenshotPath(const std::string& name);
// Saves the screen as the first free "YYMMDD-HHMM-NN" of the minute (NN 00 to 99; nothing when all
// exist), with its folders created. A save that fails leaves no file behind.
void TakeAutoScreenshot();
// The same at a given time through a given save; the path taken, or empty.
std::string TakeAutoScreenshot(const Core::eSystemTime& now, const std::function<bool(const std::string&)>& save);

// <user data>/<folder>/YYMMDD-HHMM-NN<extension> (NN 00 to 99, the first free one, else 99), lower
// case, with its folders created.
std::string VideoCapturePath(const std::string& folder, const std::string& extension);
// Nothing while a capture runs; otherwise the screen device is asked to capture into a new file of
// "videos" (a device that cannot capture leaves only the folder behind).
void StartVideoCapture();

// The size the options' resolution text asks for in a window mode: (0, 0), the desktop's, for an
// empty text or "desktop" in any case, and for a full-screen size the device does not offer;
// otherwise the numbers around the first 'x' (what is not a number reads as 0). Mode 2 takes the
// custom text when it has one.
void DisplayModeSize(int32_t mode, const std::string& custom, const std::string& standard,
                     bool (*supported)(int32_t width, int32_t height), int32_t& width, int32_t& height);
// Puts the main window into the mode and size of the options. Leaving exclusive full screen for a
// borderless mode passes through the windowed mode with a device reset and takes the desktop size.
void ApplyDisplayModeOptions(bool resetDevice);
