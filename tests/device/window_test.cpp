#include "base/app_events.h"
#include "base/console_writer.h"
#include "base/event_router.h"
#include "core/console_variable.h"
#include "data/registry.h"
#include "data/user_options.h"
#include "device/device_events.h"
#include "device/input/input_devices.h"
#include "device/input/window_messages.h"
#include "device/sound_stand_in.h"
#include "device/window.h"
#include "platform/window_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
    using namespace Device;

    std::vector<std::string>& WindowLines()
    {
        static std::vector<std::string> lines;
        return lines;
    }

    // The main window on the headless backend (a display of 1920 x 1080 with a 40-pixel panel).
    class MainWindowTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            auto backend = std::make_unique<eHeadlessWindowBackend>();
            headless = backend.get();
            SetWindowBackend(std::move(backend));
            messages = static_cast<int32_t*>(Core::ConsoleVariable::Find("con_messages")->Value());
            saved = *messages;
            *messages = 1;
            WindowLines().clear();
            Console::SetInGameConsole([](int, const std::string& text) { WindowLines().push_back(text); });
            if (!MainWindow().Exists())
                MainWindow().Create();
            User::SetCurrentProfile(&profile);
        }
        void TearDown() override
        {
            Send(WM_TERMINATE, 0, 0);
            MainWindow().Release();
            User::SetCurrentProfile(nullptr);
            Console::SetInGameConsole(nullptr);
            *messages = saved;
            eEventRouter::Instance().DispatchQueued();
            SetWindowBackend(std::make_unique<eHeadlessWindowBackend>());
        }
        static bool Send(uint32_t message, uint64_t wparam, int64_t lparam)
        {
            Input::eWindowMessage m;
            m.message = message;
            m.wparam = wparam;
            m.lparam = lparam;
            return MainWindow().Procedure(m);
        }

        eHeadlessWindowBackend* headless = nullptr;
        User::eUserProfile profile;
        int32_t* messages = nullptr;
        int32_t saved = 0;
    };

    TEST_F(MainWindowTest, CloseHotKeysAndActivation)
    {
        EXPECT_EQ(headless->Title(), "Kolvarn");
        EXPECT_EQ(headless->WindowRect().Width(), 1360);
        EXPECT_EQ(headless->LastShow(), eShowCommand::Hide) << "hidden until shown";

        const size_t queued = eEventRouter::Instance().QueuedCount();
        EXPECT_TRUE(Send(WM_CLOSE, 0, 0));
        EXPECT_EQ(eEventRouter::Instance().QueuedCount(), queued) << "outside the editor nothing quits";
        EXPECT_TRUE(MainWindow().Exists());

        // Activated but minimised: inactive, no hot keys.
        Send(WM_ACTIVATE, MakeWParam(1, 1), 0);
        EXPECT_FALSE(MainWindow().HotKeysRegistered());
        EXPECT_TRUE(MainWindow().minimised.load());
        EXPECT_FALSE(MainWindow().active.load());
        Send(WM_KEYDOWN, 44, 0);
        EXPECT_EQ(std::count(WindowLines().begin(), WindowLines().end(), "HotKeyActivated: 10000"), 0);
        EXPECT_EQ(Input::Keyboard().Pending(), 1) << "an inactive window queues the key like any other";
        Input::Keyboard().ReleaseAllKeys(true);
        Input::Keyboard().Poll();

        Send(WM_ACTIVATE, MakeWParam(1, 0), 0);
        EXPECT_TRUE(MainWindow().HotKeysRegistered());
        EXPECT_TRUE(MainWindow().active.load());
        EXPECT_EQ(headless->LastShow(), eShowCommand::Normal);
        Send(WM_KEYDOWN, 44, 0);
        EXPECT_EQ(std::count(WindowLines().begin(), WindowLines().end(), "HotKeyActivated: 10000"), 1);
        EXPECT_EQ(Input::Keyboard().Pending(), 0) << "the hot key never reaches the game";
        EXPECT_FALSE(Send(WM_HOTKEY, 10001, 0));
        EXPECT_EQ(std::count(WindowLines().begin(), WindowLines().end(), "HotKeyActivated: 10001"), 1);
        EXPECT_EQ(eEventRouter::Instance().QueuedCount(), queued + 2) << "only the two cmOnWindowActive";

        EXPECT_TRUE(Send(WM_TERMINATE, 0, 0));
        EXPECT_FALSE(MainWindow().Exists());
    }

    TEST_F(MainWindowTest, VideoModesPlaceTheWindow)
    {
        eDisplayInfo display{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 60.0f};
        headless->SetVirtualDisplay(1920, 1080);
        struct eCase
        {
            int32_t mode;
            int32_t location[2];
            eScreenRect expected;
        };
        const eCase cases[] = {
            {3, {0, 0}, {0, 0, 1920, 1080}},
            {2, {100, 50}, {100, 50, 1460, 818}},
            {2, {1000, 900}, {280, 156, 1640, 924}},  // would leave the display: centred
            {2, {0, 0}, {280, 156, 1640, 924}},       // no location stored: centred
            {1, {0, 0}, {0, 0, 1920, 1080}},
        };
        (void)display;
        for (const eCase& c : cases)
        {
            profile.options.video.windowMode = c.mode;
            profile.settings.windowLocation[0] = c.location[0];
            profile.settings.windowLocation[1] = c.location[1];
            MainWindow().ApplyVideoMode(1360, 768, false);
            EXPECT_EQ(headless->PlacedMode(), c.mode);
            EXPECT_EQ(headless->WindowRect(), c.expected) << "mode " << c.mode << " at " << c.location[0];
            EXPECT_EQ(MainWindow().GetWindowMode(), c.mode);
        }
    }

    TEST_F(MainWindowTest, PlacementIsWrittenInFramedModeOnly)
    {
        MainWindow().windowMode = 2;
        headless->PlaceMain(2, {30, 40, 1630, 940}, true);
        MainWindow().WritePlacement(false);
        EXPECT_EQ(profile.options.video.customMode, "1600x900");
        EXPECT_EQ(profile.settings.windowLocation[0], 30);
        EXPECT_EQ(profile.settings.windowLocation[1], 40);
        MainWindow().windowMode = 3;
        headless->PlaceMain(3, {0, 0, 1920, 1080}, false);
        MainWindow().WritePlacement(false);
        EXPECT_EQ(profile.options.video.customMode, "1600x900");
        MainWindow().saveEnabled = false;
        MainWindow().windowMode = 2;
        MainWindow().WritePlacement(false);
        EXPECT_EQ(profile.options.video.customMode, "1600x900");
        MainWindow().saveEnabled = true;
    }
}

namespace
{
    using namespace Device;

    std::vector<std::pair<int32_t, int32_t>>& Motions()
    {
        static std::vector<std::pair<int32_t, int32_t>> motions;
        return motions;
    }

    TEST_F(MainWindowTest, RawMouseReportsAbsolutePositionsAsTheirDifference)
    {
        Input::Keyboard().BindConsumerThread();
        Input::SetInputForwarder([](const Input::eInputEvent& e) { Motions().emplace_back(e.value, e.value2); });
        Motions().clear();
        struct Report
        {
            int64_t flags;
            int32_t x, y;
        };
        // The first absolute report of the run has nothing to move from.
        const Report kReports[] = {{RAW_MOUSE_ABSOLUTE, 500, 300}, {RAW_MOUSE_ABSOLUTE, 510, 290},
                                   {0, 3, 4},
                                   {RAW_MOUSE_ABSOLUTE, 505, 290}};
        for (const Report& r : kReports)
        {
            Input::eWindowMessage m;
            m.message = WM_INPUT;
            m.lparam = r.flags;
            m.extra[0] = r.x;
            m.extra[1] = r.y;
            MainWindow().Procedure(m);
        }
        PollInputDevices(false);
        Input::SetInputForwarder(nullptr);
        EXPECT_EQ(Motions(), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {10, -10}, {3, 4}, {-5, 0}}));
    }

    TEST_F(MainWindowTest, AnInputLanguageSwitchPlaysTheLayoutsSound)
    {
        ClearLastSound2D();
        Send(WM_INPUTLANGCHANGE, 0, 0);
        EXPECT_TRUE(LastSound2D().Path().empty()) << "no sound is set up for the layout";
        eRegistryKey key = eRegistryKey::FromText("languageswitcher/" + WindowBackend().KeyboardLayoutName());
        key.SetValue("Sound/Interface/Lang_US.wav");
        Send(WM_INPUTLANGCHANGE, 0, 0);
        EXPECT_EQ(LastSound2D().Path(), eResourceName::Normalized("Sound/Interface/Lang_US.wav").Path());
        eRegistryKey::FromText("languageswitcher").WritableNode()->RemoveChildren(WindowBackend().KeyboardLayoutName());
        ClearLastSound2D();
    }
}
