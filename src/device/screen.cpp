#include "device/screen.h"

#include "base/app_events.h"
#include "base/console_writer.h"
#include "base/debug_stack.h"
#include "core/report.h"
#include "data/registry.h"
#include "data/user_options.h"
#include "device/device_events.h"
#include "device/device_registry.h"
#include "device/input/input_devices.h"
#include "device/input/window_messages.h"
#include "io/repository.h"
#include "io/resource_name.h"
#include "io/stream.h"
#include "l10n/localization_manager.h"
#include "platform/window_backend.h"
#include "text/conversions.h"
#include "zel/render/camera.h"
#include "zel/render/device/adapters.h"
#include "zel/render/device/device_common.h"
#include "zel/render/device/hw_device.h"
#include "zel/render/device/image_codecs.h"
#include "zel/render/render_context.h"
#include "zel/render/render_options.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <memory>

namespace
{
    std::unique_ptr<Render::eHwDevice> device;
    std::atomic<bool> inReset{false};
    // The antialiasing values in the order of their option names.
    constexpr int32_t kAntialiasingLevels[] = {0, 5, 1, 2, 3, 4};

    void Log(const std::string& text)
    {
        Console::eWriter(Console::e_debug) << text;
    }

    std::string Sized(const char* format, int32_t width, int32_t height)
    {
        std::string text = format;
        for (int32_t value : {width, height})
            if (size_t at = text.find("%d"); at != std::string::npos)
                text.replace(at, 2, std::to_string(value));
        return text;
    }

    // Runs a device message on the window thread through the main window's procedure, or straight
    // into the screen when no window procedure is installed (tools and tests without a window).
    void SendDeviceMessage(uint32_t message, int64_t lparam)
    {
        Device::eWindowBackend& window = Device::WindowBackend();
        window.Send([&window, message, lparam] {
            Device::Input::eWindowMessage record;
            record.message = message;
            record.lparam = lparam;
            if (window.WindowProcedure())
                window.WindowProcedure()(record);
            else
                eScreen::HandleDeviceMessage(message, 0, lparam);
        });
    }

    void ReleaseSurfaces()
    {
        eScreen::eState& s = eScreen::State();
        Render::SetFrameSurfaces(nullptr, nullptr);
        if (device)
        {
            if (s.backBuffer)
                device->ReleaseSurface(2, s.backBuffer);
            if (s.depthBuffer)
                device->ReleaseSurface(3, s.depthBuffer);
        }
        s.backBuffer = s.depthBuffer = nullptr;
    }

    Render::eHwDeviceSettings ToSettings(const eDeviceParameters& p)
    {
        Render::eHwDeviceSettings settings;
        settings.width = uint32_t(std::max(p.width, 0));
        settings.height = uint32_t(std::max(p.height, 0));
        settings.verticalSync = p.vsync;
        settings.windowed = p.windowed;
        settings.multisampleKind = uint32_t(p.antialiasing);
        settings.multisampleQuality = uint32_t(p.antialiasingQuality);
        settings.window = p.window;
        return settings;
    }

    void BuildParameters(bool fullReset)
    {
        eScreen::eState& s = eScreen::State();
        eDeviceParameters p;
        p.window = Device::WindowBackend().NativeWindow();
        if (fullReset)
        {
            if (!s.resolutions.empty())
                p.width = s.resolutions.front().width, p.height = s.resolutions.front().height;
        }
        else
        {
            p.width = s.target[0];
            p.height = s.target[1];
            if (User::eOptions* options = User::CurrentOptions())
            {
                p.vsync = options->video.verticalSync;
                p.windowed = options->video.windowMode != 1;
                p.antialiasing = options->video.antialiasing;
                p.antialiasingQuality = p.antialiasing == 5 ? options->video.antialiasingQuality : 0;
                if (device && !eScreen::IsAntialiasingSupported(p.antialiasing))
                    p.antialiasing = p.antialiasingQuality = 0;
            }
        }
        s.parameters = p;
    }

    void CreateOnWindowThread()
    {
        eScreen::eState& s = eScreen::State();
        int32_t adapter = -1;
        if (eRegistryKey key = eRegistryKey::FromString("cmdline/adapter"); key.Exists())
            TextToInt(adapter, key.Value().c_str());
        else if (User::eOptions* options = User::CurrentOptions(); options && !options->video.adapter.empty())
        {
            std::u16string wide(options->video.adapter.begin(), options->video.adapter.end());
            if (const Render::eAdapterRecord* record = Render::FindAdapter(wide))
                adapter = int32_t(record->index);
        }
        std::string name = "gl45";
        if (eRegistryKey key = eRegistryKey::FromString("cmdline/render"); key.Exists() && !key.Value().empty())
            name = key.Value();
        device = Render::CreateRenderDevice(name.c_str(), adapter, s.deviceFlags);
        if (!device)
            FatalErrorString(eReportPlace{"eDeviceScreen", 251}, "Unknow render device \"" + name + "\"", APP_ERROR);

        Device::eDisplayInfo display = Device::WindowBackend().Display();
        if (eRegistryKey key = eRegistryKey::FromString("cmdline/headless"); key.Exists())
        {
            int32_t width = 0, height = 0;
            if (Device::ParseSizeText(key.Value(), width, height))
            {
                if (auto* headless = dynamic_cast<Device::eHeadlessWindowBackend*>(&Device::WindowBackend()))
                    headless->SetVirtualDisplay(width, height);
                display.bounds = display.usable = {0, 0, width, height};
            }
        }
        if (auto* common = dynamic_cast<Render::eDeviceCommon*>(device.get()))
            common->SetVirtualDisplay(uint32_t(display.bounds.Width()), uint32_t(display.bounds.Height()));

        s.description = device->GetDescription();
        Render::eHwDisplayMode desktop;
        device->GetDesktopMode(desktop);
        s.desktopMode = {int32_t(desktop.width), int32_t(desktop.height), desktop.refreshRate};
        std::vector<Render::eHwDisplayMode> modes;
        device->EnumDisplayModes(Render::HWFMT_A8R8G8B8, eScreen::kMinWidth, eScreen::kMinHeight, modes);
        s.resolutions.clear();
        for (const Render::eHwDisplayMode& mode : modes)
        {
            if (int32_t(mode.width) < eScreen::kMinWidth || int32_t(mode.height) < eScreen::kMinHeight)
                continue;
            if (eScreen::IndexOfResolution(int32_t(mode.width), int32_t(mode.height)) < 0)
                s.resolutions.push_back({int32_t(mode.width), int32_t(mode.height), 0.0f});
        }
        s.monitorRect[0] = display.bounds.left;
        s.monitorRect[1] = display.bounds.top;
        s.monitorRect[2] = display.bounds.right;
        s.monitorRect[3] = display.bounds.bottom;
        if (s.resolutions.empty())
        {
            Warning(eReportPlace{"eDeviceScreen", 496}, "No supported resolutions found.");
            s.resolutions.push_back(s.desktopMode);
        }
        std::sort(s.resolutions.begin(), s.resolutions.end(), [](const eScreenMode& a, const eScreenMode& b) {
            return a.width != b.width ? a.width < b.width : a.height < b.height;
        });
        BuildParameters(true);
        device->Init(ToSettings(s.parameters));
        device->GetCaps(s.adapter);
        Render::RenderDevice = device.get();
    }

    void DoDeviceReset(bool fullReset)
    {
        eScreen::eState& s = eScreen::State();
        if (!device)
            FatalError(eReportPlace{"eDeviceScreen", 301}, "eScreen::Reset called without device?", APP_ERROR);
        if (!s.resetNeeded && !s.minimizeInFullscreen)
        {
            Log(Sized("DoDeviceReset::OnWindowSize: %d x %d", s.target[0], s.target[1]));
            const uint32_t size[2] = {uint32_t(s.target[0]), uint32_t(s.target[1])};
            device->OnWindowSize(size);
            return;
        }
        if (s.minimizeInFullscreen)
        {
            s.parameters.windowed = true;
            Log("DoDeviceReset::Reset: minimize_in_fullscreen");
        }
        else
        {
            BuildParameters(fullReset);
            Log(Sized("DoDeviceReset::Reset: %d x %d", s.parameters.width, s.parameters.height) + " " +
                (s.parameters.windowed ? "windowed" : "fullscreen"));
        }
        device->Reset(ToSettings(s.parameters));
        if (s.minimizeInFullscreen)
        {
            s.parameters.windowed = false;
            s.minimizeInFullscreen = false;
        }
    }
}

namespace Device
{
    bool ParseSizeText(const std::string& text, int32_t& width, int32_t& height)
    {
        const size_t x = text.find_first_of("xX");
        if (x == std::string::npos)
            return false;
        int32_t w = 0, h = 0;
        auto [endW, errorW] = std::from_chars(text.data(), text.data() + x, w);
        auto [endH, errorH] = std::from_chars(text.data() + x + 1, text.data() + text.size(), h);
        if (errorW != std::errc() || errorH != std::errc() || endW != text.data() + x ||
            endH != text.data() + text.size() || w < 1 || h < 1 || w > 16384 || h > 16384)
            return false;
        width = w;
        height = h;
        return true;
    }
}

eScreen::eState& eScreen::State()
{
    static eState state;
    return state;
}

eCamera& eScreen::Camera()
{
    static eCamera camera;
    return camera;
}

bool eScreen::KeepsResources()
{
    return device && State().adapter.flags[kCapKeepsResources];
}

bool eScreen::FollowsWindow()
{
    return device && State().adapter.flags[kCapFollowsWindow];
}

void eScreen::Create()
{
    Core::eScope scope("screen:create");
    Camera().Configure("dialogs", true);
    SendDeviceMessage(Device::WM_RENDER_CREATE, 0);
    Render::SetFramePresenter([](Render::eContext& frame) {
        CaptureFrame(&frame);
        Present();
    });
    Events::cmRenderDeviceCreate created;
    SendEvent(created);
    ApplyFirstResolution();
}

void eScreen::ApplyFirstResolution()
{
    eState& s = State();
    if (s.resolutions.empty())
        FatalError(eReportPlace{"eDeviceScreen", 111}, "No supported resolutions detected!", APP_ERROR);
    const eScreenMode first = s.resolutions.front();
    if (first.width < kMinWidth || first.height < kMinHeight)
    {
        // A display without a mode of the minimum size gets its desktop mode rather than no screen.
        s.target[0] = first.width;
        s.target[1] = first.height;
        s.resetNeeded = true;
    }
    else
        SetResolution(first.width, first.height);
    ApplySize(true);
}

void eScreen::Destroy()
{
    if (!device)
        return;
    Core::eScope scope("screen:destroy");
    Render::SetFramePresenter(nullptr);
    Events::cmRenderDeviceDestroy destroyed;
    SendEvent(destroyed);
    ReleaseSurfaces();
    if (Render::RenderDeviceAcquired())
        Render::ReleaseRenderDevice();
    SendDeviceMessage(Device::WM_RENDER_DESTOY, 0);
    Device::GetScreenSize() = {};
}

void eScreen::SetResolution(int32_t width, int32_t height)
{
    OnTargetSize(width, height);
    State().resetNeeded = true;
    Log("SetResolution: RESET");
}

void eScreen::OnTargetSize(int32_t width, int32_t height)
{
    eState& s = State();
    if (!device || width < kMinWidth || height < kMinHeight)
        return;
    s.target[0] = width;
    s.target[1] = height;
    // A size that arrives while the window thread resets the device goes to the device at once.
    if (inReset.load())
    {
        const uint32_t size[2] = {uint32_t(width), uint32_t(height)};
        device->OnWindowSize(size);
        Log(Sized("OnTargetSize::Apply %d x %d", width, height));
    }
    else
        Log(Sized("OnTargetSize::Pending %d x %d", width, height));
}

void eScreen::ReadVideoOptions()
{
    User::eOptions* options = User::CurrentOptions();
    if (!options)
        return;
    eState& s = State();
    const int32_t antialiasing = options->video.antialiasing;
    const int32_t quality = antialiasing == 5 ? options->video.antialiasingQuality : 0;
    if (options->video.verticalSync != s.parameters.vsync ||
        (options->video.windowMode == 1) != !s.parameters.windowed || antialiasing != s.parameters.antialiasing ||
        quality != s.parameters.antialiasingQuality)
        s.resetNeeded = true;
}

void eScreen::ApplyPendingReset()
{
    eState& s = State();
    s.renderable = true;
    if (!s.resetNeeded && s.target[0] == s.applied[0] && s.target[1] == s.applied[1])
        SendDeviceMessage(Device::WN_RENDER_TEST_COOPLEVEL, 0);
    if (s.resetNeeded || s.target[0] != s.applied[0] || s.target[1] != s.applied[1])
    {
        ApplySize(false);
        s.resetNeeded = false;
    }
}

void eScreen::ApplySize(bool fullReset)
{
    if (!device)
        return;
    eState& s = State();
    Core::eScope scope(Sized("screen:apply_set_size(%d:%d)", s.target[0], s.target[1]));
    Events::Dialog::cmSetScreenModeBegin begin;
    SendEvent(begin);
    Device::Input::Keyboard().ReleaseAllKeys(false);
    if (Render::RenderDeviceAcquired())
        Render::ReleaseRenderDevice();
    ReleaseSurfaces();
    inReset.store(true);
    SendDeviceMessage(Device::WM_RENDER_RESET, fullReset ? 1 : 0);
    inReset.store(false);
    s.applied[0] = s.target[0];
    s.applied[1] = s.target[1];
    Device::GetScreenSize() = {s.applied[0], s.applied[1]};
    Camera().SetViewportSize(float(s.applied[0]), float(s.applied[1]));
    {
        Core::eScope init("screen:init");
        if (!device)
            FatalError(eReportPlace{"eDeviceScreen", 134}, "DirectX Device initialization failure.", APP_ERROR);
        s.backBuffer = static_cast<Render::eHwSurface*>(device->GetSurface(2));
        if (!s.backBuffer)
            FatalError(eReportPlace{"eDeviceScreen", 139}, "Can't get back buffer surface", APP_ERROR);
        s.depthBuffer = static_cast<Render::eHwSurface*>(device->GetSurface(3));
        if (!s.depthBuffer)
            FatalError(eReportPlace{"eDeviceScreen", 145}, "Can't get depth buffer surface", APP_ERROR);
        Render::SetFrameSurfaces(s.backBuffer, s.depthBuffer);
    }
    Render::ScreenDevice().settings = ToSettings(s.parameters);
    Render::AcquireRenderDevice();
    Events::Dialog::cmSetScreenModeEnd end;
    SendEvent(end);
}

void eScreen::HandleMinimize()
{
    if (!State().minimizeInFullscreen)
        return;
    ApplySize(false);
    Device::WindowBackend().Send([] { Device::WindowBackend().ShowMain(Device::eShowCommand::Minimize); });
}

void eScreen::OnAppActivate(bool activated)
{
    eState& s = State();
    if (!FollowsWindow() || s.parameters.windowed)
        return;
    if (activated)
        s.resetNeeded = true;
    else
        s.minimizeInFullscreen = true;
}

void eScreen::Present()
{
    SendDeviceMessage(Device::WM_RENDER_PRESENT, 0);
}

bool eScreen::TakeScreenshot(const std::string& fileName)
{
    Core::eScope scope("screen:ss");
    eState& s = State();
    bool written = false;
    Render::eHwDeviceContext* context = device ? device->GetImmediateContext() : nullptr;
    if (context && s.backBuffer)
    {
        const eResourceName name(fileName);
        const std::string extension = name.Part(2).Path();
        const uint32_t container = extension == ".png"   ? Render::Image::CONTAINER_PNG
                                   : extension == ".jpg" ? Render::Image::CONTAINER_JPEG
                                                         : Render::Image::CONTAINER_BMP;
        void* data = nullptr;
        uint64_t size = 0;
        if (context->SaveSurfaceToImage(&data, &size, s.backBuffer, 0, container, 1) && data && size)
        {
            if (std::unique_ptr<IO::eStream> stream = OpenResourceStream(name, 6))
            {
                stream->Write(data, uint32_t(size));
                written = true;
            }
            // The clipboard copy is a convenience: its failure does not undo the file.
            if (auto image = Render::Image::Decode(data, size_t(size)))
                Device::WindowBackend().SetClipboardImage(int32_t(image->width), int32_t(image->height),
                                                          image->pixels.data());
        }
        std::free(data);
    }
    if (written)
    {
        std::string text = LocalizeUtf8("Screenshot saved to %1%", "Screenshot saved to %1%");
        if (size_t at = text.find("%1%"); at != std::string::npos)
            text.replace(at, 3, fileName);
        Console::eWriter() << text;
    }
    else
        Console::eWriter() << LocalizeUtf8("Failed to save screenshot", "Failed to save screenshot");
    return written;
}

bool eScreen::IsAntialiasingSupported(int32_t level)
{
    if (!device)
        return true;
    if (level == 0)
        return true;
    return device->CheckMultisample(0, uint32_t(level), nullptr, false);
}

int32_t eScreen::IndexOfResolution(int32_t width, int32_t height)
{
    const std::vector<eScreenMode>& list = State().resolutions;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].width == width && list[i].height == height)
            return int32_t(i);
    return -1;
}

bool eScreen::IsResolutionSupported(int32_t width, int32_t height)
{
    return IndexOfResolution(width, height) >= 0;
}

bool eScreen::IsResolutionTextSupported(const std::string& text)
{
    const size_t x = text.find('x');
    if (x == std::string::npos)
        return false;
    int32_t width = 0, height = 0;
    TextToInt(width, text.substr(0, x).c_str());
    TextToInt(height, text.substr(x + 1).c_str());
    return IsResolutionSupported(width, height);
}

bool eScreen::IsResolutionTextAllowed(const std::string& text)
{
    const size_t x = text.find('x');
    if (x == std::string::npos)
        return false;
    int32_t width = 0, height = 0;
    TextToInt(width, text.substr(0, x).c_str());
    TextToInt(height, text.substr(x + 1).c_str());
    return width >= kMinWidth && height >= kMinHeight;
}

void eScreen::HandleDeviceMessage(uint32_t message, uint64_t, int64_t lparam)
{
    eState& s = State();
    switch (message)
    {
    case Device::WM_RENDER_CREATE:
        CreateOnWindowThread();
        break;
    case Device::WM_RENDER_DESTOY:
        if (device)
        {
            if (Render::RenderDevice == device.get())
                Render::RenderDevice = nullptr;
            device.reset();
        }
        break;
    case Device::WN_RENDER_TEST_COOPLEVEL:
        if (device)
        {
            bool lost = false;
            s.renderable = device->IsReady(&lost);
            if (lost)
                s.resetNeeded = true;
        }
        break;
    case Device::WM_RENDER_RESET:
        DoDeviceReset(lparam != 0);
        break;
    case Device::WM_RENDER_PRESENT:
        if (device)
            device->Present(0);
        break;
    default:
        break;
    }
}
