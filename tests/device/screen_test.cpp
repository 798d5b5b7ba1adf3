#include "base/app_events.h"
#include "base/console_writer.h"
#include "core/console_variable.h"
#include "data/registry.h"
#include "data/user_options.h"
#include "device/device_events.h"
#include "device/device_registry.h"
#include "device/input/window_messages.h"
#include "device/screen.h"
#include "io/io_init.h"
#include "io/repository.h"
#include "io/resource_name.h"
#include "platform/window_backend.h"
#include "support/temp_tree.h"
#include "zel/render/device/hw_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
    std::vector<std::string>& ScreenLines()
    {
        static std::vector<std::string> lines;
        return lines;
    }

    class eModeEvents : public eEventable
    {
    public:
        eModeEvents()
        {
            for (uint32_t id : kIds)
                Subscribe(id);
        }
        ~eModeEvents() override
        {
            for (uint32_t id : kIds)
                Subscribe(id, false);
        }
        void OnEvent(eEvent& event) override { seen.push_back(event.id); }
        size_t Count(uint32_t id) const { return size_t(std::count(seen.begin(), seen.end(), id)); }
        std::vector<uint32_t> seen;

    private:
        static constexpr uint32_t kIds[] = {Events::cmRenderDeviceCreate::kId, Events::cmRenderDeviceDestroy::kId,
                                             Events::Dialog::cmSetScreenModeBegin::kId,
                                             Events::Dialog::cmSetScreenModeEnd::kId};
    };

    // A screen over the "null" device on the headless backend's virtual display; the screen's
    // log lines are the record of what it asked of the device.
    class Screen : public testing::Test
    {
    protected:
        void SetUp() override { Start("1920x1080"); }
        void Start(const std::string& display)
        {
            IO::SetRoots(tree.Base().string() + "/", tree.User().string() + "/");
            IO::Repository::Clear();
            std::filesystem::create_directories(tree.Base() / "resource");
            tree.Write("base/localizations/default/localization.info", "");
            IO::Init();
            eRegistry::Root().Clear();
            eRegistry::Root().CreatePath("cmdline/render", false)->SetValue("null");
            eRegistry::Root().CreatePath("cmdline/headless", false)->SetValue(display);
            debugs = static_cast<int32_t*>(Core::ConsoleVariable::Find("con_debugs")->Value());
            savedDebugs = *debugs;
            *debugs = 1;
            ScreenLines().clear();
            Console::SetInGameConsole([](int, const std::string& text) { ScreenLines().push_back(text); });
            eScreen::Create();
            // The first frame applies the options over the creation's plain parameters.
            eScreen::ApplyPendingReset();
            ScreenLines().clear();
        }
        void TearDown() override
        {
            eScreen::Destroy();
            Device::WindowBackend().SetWindowProcedure(nullptr);
            User::SetCurrentProfile(nullptr);
            Console::SetInGameConsole(nullptr);
            *debugs = savedDebugs;
            eRegistry::Root().Clear();
            IO::Repository::Clear();
        }
        static bool Logged(const std::string& line)
        {
            return std::find(ScreenLines().begin(), ScreenLines().end(), line) != ScreenLines().end();
        }
        static size_t CountStarting(const std::string& prefix)
        {
            return size_t(std::count_if(ScreenLines().begin(), ScreenLines().end(),
                                        [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
        }

        KvTest::eTempTree tree;
        int32_t* debugs = nullptr;
        int32_t savedDebugs = 0;
    };

    TEST_F(Screen, CreatesWithTheSmallestModeOfAtLeastTheMinimum)
    {
        const eScreen::eState& s = eScreen::State();
        ASSERT_FALSE(s.resolutions.empty());
        EXPECT_EQ(s.resolutions.front().width, 1360);
        EXPECT_EQ(s.resolutions.front().height, 768);
        EXPECT_TRUE(std::is_sorted(s.resolutions.begin(), s.resolutions.end(), [](auto& a, auto& b) {
            return a.width != b.width ? a.width < b.width : a.height < b.height;
        }));
        for (const eScreenMode& mode : s.resolutions)
            EXPECT_TRUE(mode.width >= 1360 && mode.height >= 768);
        EXPECT_EQ(Device::GetScreenSize().width, 1360);
        EXPECT_EQ(Device::GetScreenSize().height, 768);
        EXPECT_NE(s.backBuffer, nullptr);
        EXPECT_NE(s.depthBuffer, nullptr);
        EXPECT_NE(Render::RenderDevice, nullptr);
        EXPECT_TRUE(eScreen::IsResolutionTextSupported("1920x1080"));
        EXPECT_FALSE(eScreen::IsResolutionTextSupported("1920"));
        EXPECT_FALSE(eScreen::IsResolutionTextSupported("1000x700"));
        EXPECT_TRUE(eScreen::IsResolutionTextAllowed("1400x800"));
        EXPECT_FALSE(eScreen::IsResolutionTextAllowed("1280x720"));
    }

    TEST_F(Screen, TwoSizesBetweenFramesApplyOnceAndSmallSizesStillReset)
    {
        eModeEvents events;
        eScreen::OnTargetSize(1600, 900);
        eScreen::OnTargetSize(1920, 1080);
        EXPECT_TRUE(Logged("OnTargetSize::Pending 1920 x 1080"));
        eScreen::ApplyPendingReset();
        eScreen::ApplyPendingReset();
        EXPECT_EQ(events.Count(Events::Dialog::cmSetScreenModeBegin::kId), 1u);
        EXPECT_EQ(events.Count(Events::Dialog::cmSetScreenModeEnd::kId), 1u);
        EXPECT_EQ(CountStarting("DoDeviceReset::"), 1u);
        EXPECT_TRUE(Logged("DoDeviceReset::OnWindowSize: 1920 x 1080"));
        EXPECT_EQ(eScreen::State().applied[0], 1920);

        // Below the minimum: the target stays, but the reset is still made at the next frame.
        ScreenLines().clear();
        eScreen::SetResolution(1280, 720);
        EXPECT_TRUE(Logged("SetResolution: RESET"));
        eScreen::ApplyPendingReset();
        EXPECT_TRUE(Logged("DoDeviceReset::Reset: 1920 x 1080 windowed"));
        EXPECT_EQ(eScreen::State().applied[0], 1920);
    }

    TEST_F(Screen, ASizeDuringAResetIsAppliedAtOnce)
    {
        // A size message that the window handles while the reset runs on its thread.
        Device::WindowBackend().SetWindowProcedure([](const Device::Input::eWindowMessage& m) {
            if (m.message == Device::WM_RENDER_RESET)
                eScreen::OnTargetSize(1600, 900);
            eScreen::HandleDeviceMessage(m.message, m.wparam, m.lparam);
            return true;
        });
        eScreen::SetResolution(1920, 1080);
        eScreen::ApplyPendingReset();
        EXPECT_TRUE(Logged("OnTargetSize::Apply 1600 x 900"));
        EXPECT_EQ(eScreen::State().applied[0], 1600);
        EXPECT_EQ(eScreen::State().applied[1], 900);
    }

    TEST_F(Screen, FullScreenLosesTheForegroundThroughWindowedMode)
    {
        User::eUserProfile profile;
        profile.options.video.windowMode = 1;
        profile.options.video.antialiasing = 5;  // "nonmaskable": the device refuses it
        User::SetCurrentProfile(&profile);
        eScreen::ReadVideoOptions();
        eScreen::ApplyPendingReset();
        EXPECT_TRUE(Logged("DoDeviceReset::Reset: 1360 x 768 fullscreen"));
        EXPECT_FALSE(eScreen::State().parameters.windowed);
        EXPECT_EQ(eScreen::State().parameters.antialiasing, 0);
        ASSERT_TRUE(eScreen::FollowsWindow());

        ScreenLines().clear();
        eScreen::OnAppActivate(false);
        eScreen::HandleMinimize();
        eScreen::HandleMinimize();
        EXPECT_EQ(CountStarting("DoDeviceReset::Reset: minimize_in_fullscreen"), 1u);
        EXPECT_EQ(Device::WindowBackend().LastShow(), Device::eShowCommand::Minimize);
        EXPECT_FALSE(eScreen::State().parameters.windowed) << "the options' mode stays in force";

        ScreenLines().clear();
        eScreen::OnAppActivate(true);
        eScreen::ApplyPendingReset();
        EXPECT_TRUE(Logged("DoDeviceReset::Reset: 1360 x 768 fullscreen"));
    }

    TEST_F(Screen, ScreenshotResultIsTheFileWritten)
    {
        ASSERT_TRUE(eScreen::TakeScreenshot("screenshots/shot.png"));
        bool found = false;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.Root()))
            found = found || entry.path().filename() == "shot.png";
        EXPECT_TRUE(found);
    }

    TEST(ScreenSizes, SizeTextsAreReadStrictly)
    {
        struct eCase
        {
            const char* text;
            bool valid;
            int32_t width, height;
        };
        for (eCase c : {eCase{"1920x1080", true, 1920, 1080}, eCase{"800X600", true, 800, 600}, eCase{"x", false, 0, 0},
                        eCase{"1920x", false, 0, 0}, eCase{"-5x10", false, 0, 0}, eCase{"99999x10", false, 0, 0},
                        eCase{"10x10x10", false, 0, 0}, eCase{"0x0", false, 0, 0}, eCase{"", false, 0, 0}})
        {
            int32_t w = 0, h = 0;
            EXPECT_EQ(Device::ParseSizeText(c.text, w, h), c.valid) << c.text;
            if (c.valid)
            {
                EXPECT_EQ(std::pair(w, h), std::pair(c.width, c.height)) << c.text;
            }
        }
    }

    TEST_F(Screen, ADisplayWithoutTheMinimumModeUsesItsDesktopMode)
    {
        // Devices offer what the display has; a display smaller than the minimum has no such mode,
        // and creation keeps its desktop mode as the only entry.
        eScreen::State().resolutions = {{1280, 720, 0.0f}};
        eScreen::ApplyFirstResolution();
        EXPECT_EQ(Device::GetScreenSize().width, 1280) << "never a 0 x 0 screen";
        EXPECT_EQ(Device::GetScreenSize().height, 720);
        EXPECT_EQ(eScreen::State().applied[0], 1280);
    }
}
