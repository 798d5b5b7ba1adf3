#pragma once
// The screen device: it owns the render device and everything about the screen other code asks
// for (the back-buffer size, the surfaces, the supported resolutions, the desktop mode, the
// parameters in force, the adapter's capabilities, the GUI's 2-D camera "dialogs"). A resolution or
// mode change is requested on "main_loop", applied at the start of the next drawn frame, and carried
// out on the window thread: creating, resetting, presenting and destroying the swap chain are the
// main window's messages WM_RENDER_CREATE .. WM_RENDER_PRESENT, sent synchronously. The renderer's
// device resources are released before every reset and destroy and acquired after every create and
// reset (Render::ReleaseRenderDevice / AcquireRenderDevice).
//
// The device is named by the switch "cmdline/render" ("gl45" unless it says "null" or another
// registered device); "-headless WxH" gives the virtual display of a run without windows.

#include "zel/render/device/hw_types.h"

#include <cstdint>
#include <string>
#include <vector>

class eCamera;

namespace Render
{
    class eContext;
    class eHwDevice;
    class eHwSurface;
}

struct eDeviceParameters
{
    int32_t width = 0, height = 0;
    bool vsync = false;
    bool windowed = true;
    int32_t antialiasing = 0;
    int32_t antialiasingQuality = 0;
    int32_t colourFormat = 1;
    int32_t depthFormat = 16;
    void* window = nullptr;
};

struct eScreenMode
{
    int32_t width = 0, height = 0;
    float refresh = 0.0f;
};

class eScreen
{
public:
    // The capability flags of the adapter description the devices read.
    static constexpr int32_t kCapKeepsResources = 0;
    static constexpr int32_t kCapFollowsWindow = 2;
    static constexpr int32_t kMinWidth = 1360;
    static constexpr int32_t kMinHeight = 768;

    struct eState
    {
        bool resetNeeded = false;
        int32_t applied[2] = {0, 0};
        int32_t target[2] = {0, 0};
        Render::eHwSurface* backBuffer = nullptr;
        Render::eHwSurface* depthBuffer = nullptr;
        bool renderable = true;
        bool inReset = false;
        bool minimizeInFullscreen = false;
        int32_t deviceFlags = 0;
        std::string description;
        std::vector<eScreenMode> resolutions;
        eScreenMode desktopMode;
        int32_t monitorRect[4] = {0, 0, 0, 0};
        eDeviceParameters parameters;
        Render::eAdapterInfo adapter;
    };
    static eState& State();
    static eCamera& Camera();

    static void Create();
    // The first reset after creation: the smallest supported mode, or the desktop mode of a display
    // that has none of the minimum size (never a 0 x 0 screen).
    static void ApplyFirstResolution();
    static void Destroy();
    static void SetResolution(int32_t width, int32_t height);
    static void OnTargetSize(int32_t width, int32_t height);
    static void ReadVideoOptions();
    static void ApplyPendingReset();
    static void ApplySize(bool fullReset);
    static void HandleMinimize();
    static void OnAppActivate(bool activated);
    static void Present();
    // Writes the back buffer to the file; the result is whether the file was written (a copy on the
    // clipboard is only tried).
    static bool TakeScreenshot(const std::string& fileName);

    static bool IsAntialiasingSupported(int32_t level);
    static int32_t IndexOfResolution(int32_t width, int32_t height);
    static bool IsResolutionSupported(int32_t width, int32_t height);
    static bool IsResolutionTextSupported(const std::string& text);
    static bool IsResolutionTextAllowed(const std::string& text);
    static bool KeepsResources();
    static bool FollowsWindow();

    // Video capture: this system has no encoder, so no capture runs and none can start.
    static bool IsCapturing() { return false; }
    static bool StartCapture(const std::string&) { return false; }
    static void StopCapture() {}
    // Per drawn frame, before it is presented: a running capture would take the picture here.
    static void CaptureFrame(Render::eContext*) {}

    // On the window thread: the screen device's window messages.
    static void HandleDeviceMessage(uint32_t message, uint64_t wparam, int64_t lparam);
};

namespace Device
{
    // "WxH" as two sizes of 1 to 16384; false for anything else.
    bool ParseSizeText(const std::string& text, int32_t& width, int32_t& height);
}
