#include "device/input/input_devices.h"
#include "device/input/key_chord.h"
#include "device/input/window_messages.h"
#include "platform/perf_counter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
    using namespace Device;
    using namespace Device::Input;

    std::vector<eInputEvent>& Received()
    {
        static std::vector<eInputEvent> events;
        return events;
    }
    void Record(const eInputEvent& event)
    {
        Received().push_back(event);
    }

    constexpr int64_t kTicksPerMs = Platform::kPerfFrequency / 1000;

    // Each test starts from released devices whose events land in Received().
    class InputDevices : public testing::Test
    {
    protected:
        void SetUp() override
        {
            SetInputForwarder(&Record);
            Keyboard().BindConsumerThread();
            Mouse().ReleaseAllButtons();
            Keyboard().ReleaseAllKeys(true);
            PollInputDevices(false);
            Mouse().SetPosition(100, 100);
            // A fresh click series: a far move forgets the last press.
            Push(Mouse(), WM_LBUTTONDOWN, 0, 0, 0);
            Push(Mouse(), WM_LBUTTONUP, 0, 0, 0);
            PollInputDevices(false);
            Received().clear();
        }
        void TearDown() override { SetInputForwarder(nullptr); }

        static void Push(eGeneric& device, uint32_t message, uint64_t wparam, int64_t lparam, int64_t timeMs)
        {
            eWindowMessage record;
            record.message = message;
            record.wparam = wparam;
            record.lparam = lparam;
            record.time = timeMs * kTicksPerMs + 1'000'000;
            device.Push(record);
        }
        static std::vector<eInputEvent> Take()
        {
            PollInputDevices(false);
            std::vector<eInputEvent> events = Received();
            Received().clear();
            return events;
        }
    };

    TEST_F(InputDevices, ClickSeriesAndDoubleClicks)
    {
        struct eCase
        {
            const char* what;
            uint32_t down, up;
            std::vector<int64_t> pressTimes;
            std::vector<int32_t> moveBeforePress;  // x offset applied before each press
            std::vector<uint16_t> pressFlags;
        };
        const eCase cases[] = {
            {"left 100 ms apart, then a third", WM_LBUTTONDOWN, WM_LBUTTONUP, {0, 100, 200}, {0, 0, 0},
             {INPUT_PRESSED, INPUT_DOUBLE, INPUT_PRESSED}},
            {"three quick right clicks", WM_RBUTTONDOWN, WM_RBUTTONUP, {0, 100, 200}, {0, 0, 0},
             {INPUT_PRESSED, INPUT_DOUBLE, INPUT_DOUBLE}},
            {"second press 6 pixels away", WM_LBUTTONDOWN, WM_LBUTTONUP, {0, 100}, {0, 6},
             {INPUT_PRESSED, INPUT_PRESSED}},
            {"second press 5 pixels away", WM_LBUTTONDOWN, WM_LBUTTONUP, {0, 100}, {0, 5},
             {INPUT_PRESSED, INPUT_DOUBLE}},
            {"slower than the interval", WM_LBUTTONDOWN, WM_LBUTTONUP, {0, 600}, {0, 0},
             {INPUT_PRESSED, INPUT_PRESSED}},
        };
        for (const eCase& c : cases)
        {
            SCOPED_TRACE(c.what);
            SetUp();
            const int32_t base = Mouse().X();
            for (size_t i = 0; i < c.pressTimes.size(); ++i)
            {
                Mouse().SetPosition(base + c.moveBeforePress[i], 100);
                Push(Mouse(), c.down, 0, 0, 10'000 + c.pressTimes[i]);
                Push(Mouse(), c.up, 0, 0, 10'000 + c.pressTimes[i] + 10);
                std::vector<eInputEvent> events = Take();
                ASSERT_EQ(events.size(), 2u);
                EXPECT_EQ(events[0].flags, c.pressFlags[i]) << "press " << i;
                EXPECT_EQ(events[0].kind, INPUT_MOUSE);
                EXPECT_EQ(events[1].flags, INPUT_RELEASED);
            }
        }
    }

    TEST_F(InputDevices, KeysRepeatsModifiersAndCharacters)
    {
        // Held key: press, then repeats with 1 and 8 that never become double clicks.
        Push(Keyboard(), WM_KEYDOWN, 65, 0, 0);
        Push(Keyboard(), WM_KEYDOWN, 65, kKeyRepeatBit, 30);
        Push(Keyboard(), WM_KEYDOWN, 65, kKeyRepeatBit, 60);
        std::vector<eInputEvent> events = Take();
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0].flags, INPUT_PRESSED);
        EXPECT_EQ(events[1].flags, INPUT_PRESSED | INPUT_REPEAT);
        EXPECT_EQ(events[2].flags, INPUT_PRESSED | INPUT_REPEAT);

        // Left Shift down, Right Shift up: both marked up, SHIFT gone.
        Push(Keyboard(), WM_KEYDOWN, 16, KeyScanBits(kScanLeftShift), 100);
        events = Take();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].code, 160);
        EXPECT_EQ(Keyboard().Modifiers(), MOD_SHIFT);
        Push(Keyboard(), WM_KEYUP, 16, KeyScanBits(kScanRightShift), 110);
        events = Take();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].code, 161);
        EXPECT_FALSE(Keyboard().IsDown(160));
        EXPECT_FALSE(Keyboard().IsDown(161));
        EXPECT_EQ(Keyboard().Modifiers(), 0u);

        // Right Ctrl and Alt come from the extended bit.
        Push(Keyboard(), WM_KEYDOWN, 17, kKeyExtendedBit, 200);
        Push(Keyboard(), WM_SYSKEYDOWN, 18, 0, 210);
        events = Take();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].code, 163);
        EXPECT_EQ(events[1].code, 164);
        EXPECT_EQ(events[1].modifiers, MOD_CTRL | MOD_ALT);
        Keyboard().ReleaseAllKeys(false);
        Received().clear();

        // A character no text input accepted is dropped; an accepted one goes out once.
        Push(Keyboard(), WM_KEYDOWN, 65, 0, 300);
        Push(Keyboard(), WM_CHAR, 'a', 0, 301);
        events = Take();
        ASSERT_EQ(events.size(), 1u);
        Keyboard().AcceptCharacter();
        Push(Keyboard(), WM_CHAR, 'a', 0, 302);
        Push(Keyboard(), WM_CHAR, 'b', 0, 303);
        events = Take();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].flags, INPUT_CHARACTER);
        EXPECT_EQ(events[0].value, 'a');

        // A surrogate pair through the IME: one event with the whole code point; lone halves and
        // control characters are dropped.
        Push(Keyboard(), WM_IME_CHAR, 0xD83D, 0, 400);
        Push(Keyboard(), WM_IME_CHAR, 0xDE00, 0, 401);
        Push(Keyboard(), WM_IME_CHAR, 0xDC00, 0, 402);
        Push(Keyboard(), WM_IME_CHAR, 0x07, 0, 403);
        events = Take();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].value, 0x1F600);
    }

    TEST_F(InputDevices, WheelButtonsAndMotion)
    {
        struct eWheel
        {
            int32_t delta;
            int32_t steps;
        };
        for (eWheel w : {eWheel{240, -2}, eWheel{60, 0}, eWheel{-120, 1}, eWheel{-360, 3}})
        {
            Push(Mouse(), WM_MOUSEWHEEL, MakeWParam(0, uint32_t(w.delta)), 0, 0);
            std::vector<eInputEvent> events = Take();
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].kind, INPUT_WHEEL);
            EXPECT_EQ(events[0].value, w.steps) << w.delta;
        }
        Push(Mouse(), WM_XBUTTONDOWN, MakeWParam(0, 2), 0, 0);
        Push(Mouse(), WM_XBUTTONDOWN, MakeWParam(0, 1), 0, 1000);
        Push(Mouse(), WM_MOUSEMOVE, 0, 0, 1000);
        eWindowMessage raw;
        raw.message = WM_INPUT;
        raw.extra[0] = 7;
        raw.extra[1] = -3;
        Mouse().Push(raw);
        std::vector<eInputEvent> events = Take();
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0].code, BUTTON_X2);
        EXPECT_EQ(events[1].code, BUTTON_X1);
        EXPECT_EQ(events[2].flags, INPUT_MOVE);
        EXPECT_EQ(events[2].value, 7);
        EXPECT_EQ(events[2].value2, -3);
        EXPECT_EQ(Mouse().HeldButtons(), uint32_t(BUTTON_X1 | BUTTON_X2));
        Mouse().ReleaseAllButtons();
        events = Take();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].flags | events[1].flags, INPUT_RELEASED);
        EXPECT_EQ(Mouse().HeldButtons(), 0u);
    }

    TEST_F(InputDevices, ReleaseFromAnotherThreadOnlyMarksAndDropsQueuedInput)
    {
        Push(Keyboard(), WM_KEYDOWN, 65, 0, 0);
        Push(Keyboard(), WM_KEYDOWN, 160, KeyScanBits(kScanLeftShift), 0);
        Take();
        // Queued while the application was inactive.
        Push(Keyboard(), WM_KEYDOWN, 66, 0, 10);
        std::thread window([] { Keyboard().ReleaseAllKeys(true); });
        window.join();
        EXPECT_TRUE(Keyboard().IsDown(65)) << "the window thread must not touch the key table";
        EXPECT_TRUE(Received().empty());
        std::vector<eInputEvent> events = Take();
        std::vector<int32_t> upCodes;
        for (const eInputEvent& e : events)
        {
            EXPECT_EQ(e.flags, INPUT_RELEASED);
            upCodes.push_back(e.code);
        }
        EXPECT_EQ(upCodes, (std::vector<int32_t>{65, 160})) << "each held key once, and B was dropped";
        EXPECT_EQ(Keyboard().Modifiers(), 0u);
        EXPECT_EQ(Keyboard().Pending(), 0);
    }

    TEST_F(InputDevices, QueueHandsOverAcrossThreadsInOrder)
    {
        constexpr int32_t kCount = 20000;
        std::vector<int32_t> codes;
        SetInputForwarder([](const eInputEvent& e) { Received().push_back(e); });
        std::thread producer([] {
            for (int32_t i = 0; i < kCount; ++i)
            {
                eWindowMessage record;
                record.message = WM_MOUSEWHEEL;
                record.wparam = MakeWParam(0, uint32_t(-120 * (i % 100)));
                Mouse().Push(record);
            }
        });
        size_t seen = 0;
        while (seen < size_t(kCount))
        {
            Mouse().Poll();
            seen = Received().size();
        }
        producer.join();
        ASSERT_EQ(Received().size(), size_t(kCount));
        for (int32_t i = 0; i < kCount; ++i)
            ASSERT_EQ(Received()[size_t(i)].value, i % 100) << i;
        EXPECT_EQ(Mouse().Pending(), 0);
    }

    TEST(KeyChords, ParseFormatAndMatch)
    {
        struct eParse
        {
            const char* text;
            int32_t chord;
        };
        for (eParse p : {eParse{"CTRL+KEY_S", 0x02000053}, eParse{"ctrl + key_s", 0x02000053},
                         eParse{" Shift  KEY_F12 ", 0x0100007B}, eParse{"KEY_NOPE+ALT", CHORD_ALT},
                         eParse{"", 0}, eParse{"+++", 0}, eParse{"~double+mouse1", int32_t(0x80000200u)}})
            EXPECT_EQ(ParseKeyChord(p.text), p.chord) << p.text;

        EXPECT_EQ(KeyNames().size(), 149u);
        struct eFormat
        {
            int32_t chord;
            bool omit;
            const char* text;
        };
        for (eFormat f : {eFormat{0x03000041, false, "CTRL + SHIFT + KEY_A"}, eFormat{13, false, "KEY_ENTER"},
                          eFormat{27, false, "KEY_ESC"}, eFormat{256, false, "MOUSE0"},
                          eFormat{1024, false, "MOUSE2"},
                          eFormat{int32_t(0x14000041u), false, "ALT + ~SHIFT + KEY_A"},
                          eFormat{int32_t(0x14000041u), true, "ALT + KEY_A"}})
            EXPECT_EQ(FormatKeyChord(f.chord, false, f.omit), f.text);
        // Every name formats back to a chord that parses to the same value.
        for (const auto& [name, value] : KeyNames())
            EXPECT_EQ(ParseKeyChord(FormatKeyChord(value, false, false)), value) << name;

        struct eMatch
        {
            int32_t pressed, binding;
            bool matches;
        };
        for (eMatch m : {eMatch{0x02000041, 0x41, false}, eMatch{0x02000041, 0x20000041, true}, eMatch{160, 16, true},
                         eMatch{165, 18, true}, eMatch{162, 16, false}, eMatch{0x0F000041, KEY_ANY, true},
                         eMatch{0x08000041, 0x41, false}, eMatch{0x08000041, int32_t(0x80000041u), true},
                         eMatch{0x41, 0x41, true}})
            EXPECT_EQ(KeyStateMatches(m.pressed, m.binding), m.matches) << std::hex << m.pressed << " " << m.binding;

        EXPECT_EQ(ChordOfInput(160, MOD_SHIFT, false), 160);
        EXPECT_EQ(ChordOfInput(163, MOD_CTRL | MOD_SHIFT, true), 163 | CHORD_SHIFT | CHORD_DOUBLE);
    }
}
