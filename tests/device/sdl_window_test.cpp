#include "device/input/window_messages.h"
#include "device/sdl_event_translator.h"
#include "device/sdl_window_backend.h"
#include "device/window.h"
#include "data/user_options.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
    using namespace Device;

    std::vector<Input::eWindowMessage> Translate(const SDL_Event& event)
    {
        std::vector<Input::eWindowMessage> out;
        eSdlEventTranslator().Translate(event, out);
        return out;
    }

    SDL_Event Key(uint32_t type, SDL_Scancode scancode, uint16_t mod = 0, uint8_t repeat = 0)
    {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.scancode = scancode;
        e.key.keysym.mod = mod;
        e.key.repeat = repeat;
        return e;
    }

    TEST(SdlEventTranslator, Keys)
    {
        struct eCase
        {
            SDL_Event event;
            uint32_t message;
            uint64_t vk;
            int64_t bits;  // lparam bits that must be set: scan code, extended, repeat
        };
        const eCase cases[] = {
            {Key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT), WM_KEYDOWN, 16, KeyScanBits(kScanLeftShift)},
            {Key(SDL_KEYUP, SDL_SCANCODE_RSHIFT), WM_KEYUP, 16, KeyScanBits(kScanRightShift)},
            {Key(SDL_KEYDOWN, SDL_SCANCODE_RCTRL), WM_KEYDOWN, 17, kKeyExtendedBit},
            {Key(SDL_KEYDOWN, SDL_SCANCODE_LCTRL), WM_KEYDOWN, 17, 0},
            {Key(SDL_KEYDOWN, SDL_SCANCODE_RALT, KMOD_RALT), WM_SYSKEYDOWN, 18, kKeyExtendedBit},
            {Key(SDL_KEYDOWN, SDL_SCANCODE_A, 0, 1), WM_KEYDOWN, 65, kKeyRepeatBit},
            {Key(SDL_KEYDOWN, SDL_SCANCODE_F1), WM_KEYDOWN, 112, 0},
            {Key(SDL_KEYDOWN, SDL_SCANCODE_F15), WM_KEYDOWN, 126, 0},
            {Key(SDL_KEYDOWN, SDL_SCANCODE_KP_7), WM_KEYDOWN, 103, 0},
            {Key(SDL_KEYDOWN, SDL_SCANCODE_KP_ENTER), WM_KEYDOWN, 13, kKeyExtendedBit},
            {Key(SDL_KEYDOWN, SDL_SCANCODE_PRINTSCREEN), WM_KEYDOWN, 44, 0},
            {Key(SDL_KEYDOWN, SDL_SCANCODE_F4, KMOD_LALT), WM_SYSKEYDOWN, 115, 0},
        };
        for (const eCase& c : cases)
        {
            auto out = Translate(c.event);
            ASSERT_EQ(out.size(), 1u) << c.vk;
            EXPECT_EQ(out[0].message, c.message) << c.vk;
            EXPECT_EQ(out[0].wparam, c.vk);
            EXPECT_EQ(out[0].lparam & c.bits, c.bits) << c.vk;
            if (!(c.bits & kKeyRepeatBit))
            {
                EXPECT_EQ(out[0].lparam & kKeyRepeatBit, 0) << c.vk;
            }
        }
        EXPECT_TRUE(Translate(Key(SDL_KEYDOWN, SDL_SCANCODE_UNKNOWN)).empty());
    }

    TEST(SdlEventTranslator, TextButtonsWheelAndMotion)
    {
        SDL_Event text{};
        text.type = SDL_TEXTINPUT;
        std::strcpy(text.text.text, "a\xF0\x9F\x98\x80");  // "a" and an emoji outside the first plane
        auto out = Translate(text);
        ASSERT_EQ(out.size(), 3u);
        EXPECT_EQ(out[0].wparam, uint64_t('a'));
        EXPECT_EQ(out[1].wparam, 0xD83Du);
        EXPECT_EQ(out[2].wparam, 0xDE00u);

        struct eButton
        {
            uint8_t button;
            uint32_t down;
            uint32_t xbutton;
        };
        for (eButton b : {eButton{SDL_BUTTON_LEFT, WM_LBUTTONDOWN, 0}, eButton{SDL_BUTTON_RIGHT, WM_RBUTTONDOWN, 0},
                          eButton{SDL_BUTTON_MIDDLE, WM_MBUTTONDOWN, 0}, eButton{SDL_BUTTON_X1, WM_XBUTTONDOWN, 1},
                          eButton{SDL_BUTTON_X2, WM_XBUTTONDOWN, 2}})
        {
            SDL_Event e{};
            e.type = SDL_MOUSEBUTTONDOWN;
            e.button.button = b.button;
            e.button.x = 10;
            e.button.y = 20;
            out = Translate(e);
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(out[0].message, b.down);
            EXPECT_EQ((out[0].wparam >> 16) & 0xFFFF, b.xbutton);
            EXPECT_EQ(out[0].lparam, MakeLParam(10, 20));
        }

        for (int32_t y : {1, -1, 2, -2})
        {
            SDL_Event e{};
            e.type = SDL_MOUSEWHEEL;
            e.wheel.y = y;
            out = Translate(e);
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(int16_t((out[0].wparam >> 16) & 0xFFFF), 120 * y);
        }

        SDL_Event motion{};
        motion.type = SDL_MOUSEMOTION;
        motion.motion.x = 5;
        motion.motion.y = 6;
        motion.motion.xrel = -3;
        motion.motion.yrel = 4;
        out = Translate(motion);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].message, WM_MOUSEMOVE);
        EXPECT_EQ(out[1].message, WM_INPUT);
        EXPECT_EQ(out[1].extra[0], -3);
        EXPECT_EQ(out[1].extra[1], 4);

        SDL_Event close{};
        close.type = SDL_WINDOWEVENT;
        close.window.event = SDL_WINDOWEVENT_CLOSE;
        out = Translate(close);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].message, WM_CLOSE);
    }

    // Under a display (xvfb-run -s "-screen 0 1920x1080x24"): each mode puts the window where it
    // belongs. Without one the test is skipped.
    TEST(SdlWindow, ModesUnderADisplay)
    {
        if (!eSdlWindowBackend::VideoAvailable())
            GTEST_SKIP() << "no display";
        eSdlWindowBackend backend;
        backend.CreateMain();
        const eDisplayInfo display = backend.Display();
        ASSERT_GT(display.bounds.Width(), 0);
        struct eCase
        {
            int32_t mode;
            eScreenRect rect;
        };
        const eCase cases[] = {{3, display.bounds}, {4, display.usable}, {2, {100, 80, 100 + 1360, 80 + 768}}};
        for (const eCase& c : cases)
        {
            backend.PlaceMain(c.mode, c.rect, false);
            backend.ShowMain(eShowCommand::Normal);
            for (int i = 0; i < 400 && !(backend.WindowRect() == c.rect); ++i)
            {
                backend.PumpPending();
                SDL_Delay(10);
            }
            const eScreenRect placed = backend.WindowRect();
            EXPECT_EQ(placed.Width(), c.rect.Width()) << "mode " << c.mode;
            EXPECT_EQ(placed.Height(), c.rect.Height()) << "mode " << c.mode;
        }
        backend.DestroyMain();
    }

    TEST(SdlWindow, AFramedWindowOffTheDisplayIsCentred)
    {
        if (!eSdlWindowBackend::VideoAvailable())
            GTEST_SKIP() << "no display";
        auto owned = std::make_unique<eSdlWindowBackend>();
        eSdlWindowBackend* backend = owned.get();
        SetWindowBackend(std::move(owned));
        MainWindow().Create();
        User::eUserProfile profile;
        profile.options.video.windowMode = 2;
        profile.settings.windowLocation[0] = 5000;
        profile.settings.windowLocation[1] = 40;
        User::SetCurrentProfile(&profile);
        MainWindow().ApplyVideoMode(1360, 768, false);
        const eDisplayInfo display = backend->Display();
        // Centred, but never above or left of the display (a display smaller than the window).
        const eScreenRect expected{std::max(display.bounds.left + (display.bounds.Width() - 1360) / 2, display.bounds.left),
                                   std::max(display.bounds.top + (display.bounds.Height() - 768) / 2, display.bounds.top),
                                   0, 0};
        for (int i = 0; i < 400 && backend->WindowRect().left != expected.left; ++i)
        {
            backend->PumpPending();
            SDL_Delay(10);
        }
        EXPECT_EQ(backend->WindowRect().left, expected.left);
        EXPECT_EQ(backend->WindowRect().top, expected.top);
        User::SetCurrentProfile(nullptr);
        Input::eWindowMessage terminate;
        terminate.message = WM_TERMINATE;
        MainWindow().Procedure(terminate);
        MainWindow().Release();
        SetWindowBackend(std::make_unique<eHeadlessWindowBackend>());
    }
}
