#include "gui_test_support.h"

#include "base/app_events.h"
#include "base/event_router.h"
#include "device/input/key_chord.h"
#include "gui/drag_drop.h"
#include "gui/gui_events.h"
#include "zel/render/render_options.h"

#include <algorithm>

namespace
{
    using namespace KvGuiTest;
    using namespace Device::Input;

    // Collects the broadcasts of a few ids.
    class eListener : public eEventable
    {
    public:
        explicit eListener(std::initializer_list<uint32_t> subscribed) : ids(subscribed)
        {
            for (uint32_t id : ids)
                Subscribe(id);
        }
        ~eListener() override
        {
            for (uint32_t id : ids)
                Subscribe(id, false);
        }
        void OnEvent(eEvent& event) override
        {
            seen.push_back(event.id);
            if (auto* out = EventAs<Events::Dialog::cmMouseOutOfScreen>(event))
                outPoint = {out->Get<0>(), out->Get<1>()};
            if (auto* wheel = EventAs<Events::Dialog::cmMouseWheel>(event))
                wheelSteps = wheel->Get<0>();
            if (auto* query = EventAs<Events::cmQuitQuery>(event))
                query->Get<0>() = veto;
        }
        std::vector<uint32_t> ids;
        std::vector<uint32_t> seen;
        std::pair<int32_t, int32_t> outPoint{};
        int32_t wheelSteps = 99;
        bool veto = false;
    };

    using Desktop = eDesktopFixture;

    TEST_F(Desktop, KeysRunUpTheFocusChainThenBindingsThenTab)
    {
        auto* panel = Add(desktop, "panel", 0, 0, 400, 400, eDialog::ABLE_MOUSE);
        auto* first = Add(panel, "first", 10, 10, 50, 20);
        auto* second = Add(panel, "second", 10, 40, 50, 20);
        auto* third = Add(panel, "third", 70, 10, 50, 20);
        BindKey(panel, ParseKeyChord("KEY_F5"), 1);
        const auto fired = [&] { return int(panel->notified.size()); };
        SetKeyboardFocus(first);

        Key('A', INPUT_PRESSED);
        EXPECT_EQ(first->log, std::vector<std::string>{"down 65"});
        Key(116, INPUT_PRESSED);  // F5: not taken by the focus, fires the parent's binding
        EXPECT_EQ(fired(), 1);
        Key(116, INPUT_DOUBLE);
        EXPECT_EQ(fired(), 1) << "a double press is another chord";

        // Screen order: first (10,10), third (70,10), second (10,40); wraps both ways.
        struct eStep
        {
            uint32_t modifiers;
            eDialog* expected;
        };
        for (eStep step : {eStep{0, third}, eStep{0, second}, eStep{0, first}, eStep{MOD_SHIFT, second},
                           eStep{MOD_CTRL, second}, eStep{MOD_ALT, second}})
        {
            Key(9, INPUT_PRESSED, step.modifiers);
            Key(9, INPUT_RELEASED, step.modifiers);
            EXPECT_EQ(GetKeyboardFocus(), step.expected) << DescribeDialogPath(GetKeyboardFocus());
        }
        // Characters and releases reach only the chain.
        Key(0, INPUT_CHARACTER);
        EXPECT_EQ(second->log.back(), "char");
    }

    TEST_F(Desktop, ArrowKeysMoveAlongTheButtonRow)
    {
        auto* box = Add(desktop, "row", 0, 0, 600, 100, eDialog::ABLE_MOUSE);
        std::vector<GUI::eButton*> buttons;
        for (int i = 0; i < 3; ++i)
        {
            auto* button = new GUI::eButton;
            button->SetName("b" + std::to_string(i));
            SetParent(button, box);
            button->x = 10 + 100 * (2 - i);
            button->y = 10;
            buttons.push_back(button);
        }
        auto* below = new GUI::eButton;
        below->y = 50;
        SetParent(below, box);
        SetKeyboardFocus(buttons[0]);  // the rightmost
        Key(39, INPUT_PRESSED);
        EXPECT_EQ(GetKeyboardFocus(), buttons[2]) << "right from the last of the row wraps to the first";
        Key(37, INPUT_PRESSED);
        EXPECT_EQ(GetKeyboardFocus(), buttons[0]);
    }

    TEST_F(Desktop, MouseGoesToTheDialogUnderTheCursorOrTheCapture)
    {
        auto* left = Add(desktop, "left", 100, 100, 200, 200);
        auto* right = Add(desktop, "right", 400, 100, 200, 200, eDialog::ABLE_MOUSE | eDialog::ABLE_SCROLL);
        auto* inner = Add(right, "inner", 10, 10, 50, 50);
        MoveTo(150, 150);
        EXPECT_EQ(GetMouseFocus(), left);
        MoveTo(420, 120);
        EXPECT_EQ(GetMouseFocus(), inner);
        EXPECT_EQ(left->log, (std::vector<std::string>{"enter", "move", "leave"}));

        // The wheel goes to the nearest scrolling dialog above the mouse focus, even with a capture.
        eListener listener{Events::Dialog::cmMouseWheel::kId};
        SetMouseCapture(left);
        eInputEvent wheel;
        wheel.kind = INPUT_WHEEL;
        wheel.value = -2;
        ForwardInputToDesktop(wheel);
        EXPECT_EQ(right->log.back(), "wheel -2");
        EXPECT_EQ(listener.wheelSteps, -2);
        wheel.value = 0;
        const size_t before = right->log.size();
        ForwardInputToDesktop(wheel);
        EXPECT_EQ(listener.wheelSteps, 0) << "a zero step still announces itself";
        EXPECT_EQ(right->log.size(), before);

        // A captured press goes to the capture wherever the cursor is.
        eInputEvent press;
        press.kind = INPUT_MOUSE;
        press.flags = INPUT_PRESSED;
        press.code = BUTTON_LEFT;
        ForwardInputToDesktop(press);
        EXPECT_EQ(left->log.back(), "down 256");
        ReleaseMouseCapture(left);

        // A press over nothing falls back to the top dialog with the miss byte set; an untaken single
        // press tries the active tree's bindings, a double click does not. (Left and right presses are
        // taken by every dialog, so the middle button shows it.)
        press.code = BUTTON_MIDDLE;
        auto* sink = Add(desktop, "sink", 0, 0, 0, 0);
        BindKey(desktop, BUTTON_MIDDLE, 1, sink);
        const auto fired = [&] { return int(sink->notified.size()); };
        MoveTo(1500, 900);
        ForwardInputToDesktop(press);
        EXPECT_EQ(fired(), 1);
        press.flags = INPUT_DOUBLE;
        ForwardInputToDesktop(press);
        EXPECT_EQ(fired(), 1);
    }

    TEST_F(Desktop, ScreenEdgeBands)
    {
        eListener listener{Events::Dialog::cmMouseOutOfScreen::kId, Events::Dialog::cmMouseInScreenFrame::kId};
        struct eCase
        {
            int32_t x, y;
            uint32_t event;  // 0: none
            std::pair<int32_t, int32_t> point;
        };
        const eCase cases[] = {
            {0, 500, Events::Dialog::cmMouseOutOfScreen::kId, {3, 0}},
            {1919, 1079, Events::Dialog::cmMouseOutOfScreen::kId, {3, -4}},
            {700, 0, Events::Dialog::cmMouseOutOfScreen::kId, {0, -4}},
            {1, 500, 0, {}},
            {4, 500, 0, {}},
            {1915, 500, 0, {}},
            {5, 5, Events::Dialog::cmMouseInScreenFrame::kId, {}},
            {1914, 1074, Events::Dialog::cmMouseInScreenFrame::kId, {}},
        };
        for (const eCase& c : cases)
        {
            listener.seen.clear();
            MoveTo(c.x, c.y, 3, -4);
            if (c.event == 0)
            {
                EXPECT_TRUE(listener.seen.empty()) << c.x << "," << c.y;
            }
            else
            {
                ASSERT_EQ(listener.seen, std::vector<uint32_t>{c.event}) << c.x << "," << c.y;
                if (c.event == Events::Dialog::cmMouseOutOfScreen::kId)
                {
                    EXPECT_EQ(listener.outPoint, c.point) << c.x << "," << c.y;
                }
            }
        }
        auto* modal = Add(desktop, "modal", 0, 0, 10, 10);
        modal->SetModal(true);
        listener.seen.clear();
        MoveTo(0, 0, 1, 1);
        EXPECT_TRUE(listener.seen.empty()) << "no edge events while a modal dialog is open";
        modal->SetModal(false);
    }

    TEST_F(Desktop, AutoRepeatTimingAndSystemRepeats)
    {
        auto* field = Add(desktop, "field", 0, 0, 10, 10, eDialog::ABLE_KEYBOARD | eDialog::ABLE_AUTOREPEAT);
        SetKeyboardFocus(field);
        Key('X', INPUT_PRESSED);
        EXPECT_EQ(desktop->RepeatCode(), 'X');
        RunTimersAfter(480);
        EXPECT_EQ(field->log.size(), 1u) << "nothing before 500 ms";
        RunTimersAfter(510);
        ASSERT_EQ(field->log.size(), 2u);
        RunTimersAfter(12);
        EXPECT_EQ(field->log.size(), 2u);
        RunTimersAfter(28);
        EXPECT_EQ(field->log.size(), 3u) << "then every 20 ms";
        // The system's own repeats of that key would double the rate while the desktop repeats.
        Key('X', INPUT_PRESSED | INPUT_REPEAT);
        EXPECT_EQ(field->log.size(), 3u);
        Key('X', INPUT_RELEASED);
        EXPECT_EQ(desktop->RepeatCode(), 0);
        RunTimersAfter(600);
        EXPECT_EQ(field->log.size(), 4u) << "only the release";

        // An inactive window stops the repeat.
        Key('Y', INPUT_PRESSED);
        Device::SetMainWindowActive(false);
        RunTimersAfter(510);
        EXPECT_EQ(desktop->RepeatCode(), 0);
        EXPECT_EQ(field->log.size(), 5u);
        Device::SetMainWindowActive(true);
        // A modal change stops it too.
        Key('Z', INPUT_PRESSED);
        auto* modal = Add(desktop, "modal", 0, 0, 10, 10);
        modal->SetModal(true);
        EXPECT_EQ(desktop->RepeatCode(), 0);
        modal->SetModal(false);
    }

    TEST_F(Desktop, HotKeysAndQuitConfirmation)
    {
        auto* field = Add(desktop, "field", 0, 0, 10, 10);
        SetKeyboardFocus(field);
        const uint32_t all = MOD_CTRL | MOD_ALT | MOD_SHIFT;
        ASSERT_TRUE(Render::IsRenderLayerShown(Render::e_LAYER_DIALOG));
        Key(68, INPUT_PRESSED, all);
        EXPECT_FALSE(Render::IsRenderLayerShown(Render::e_LAYER_DIALOG));
        EXPECT_FALSE(Render::IsRenderLayerShown(Render::e_LAYER_INFO));
        EXPECT_FALSE(Render::IsRenderLayerShown(Render::e_LAYER_SILHOUETTE));
        EXPECT_EQ(field->log.size(), 1u) << "the toggle is also delivered";
        Key(68, INPUT_PRESSED, all);
        EXPECT_TRUE(Render::IsRenderLayerShown(Render::e_LAYER_SILHOUETTE));
        Key(84, INPUT_PRESSED, MOD_CTRL | MOD_ALT);
        Key(44, INPUT_PRESSED);
        EXPECT_EQ(field->log.size(), 2u) << "the tree dump and Print Screen are taken";

        eListener listener{Events::cmQuitQuery::kId};
        const size_t queued = eEventRouter::Instance().QueuedCount();
        listener.veto = true;
        SendEvent(*std::make_unique<Events::cmQuitWithConfirm>());
        EXPECT_EQ(eEventRouter::Instance().QueuedCount(), queued) << "vetoed";
        listener.veto = false;
        SendEvent(*std::make_unique<Events::cmQuitWithConfirm>());
        EXPECT_EQ(eEventRouter::Instance().QueuedCount(), queued + 1) << "cmQuit posted";
        eEventRouter::Instance().DispatchQueued();
    }
}

namespace
{
    using namespace KvGuiTest;
    using namespace Device::Input;

    // A drop target that records the phases it hears and accepts what is dropped.
    class eDropDialog : public eRecordingDialog
    {
    public:
        using eRecordingDialog::eRecordingDialog;
        void OnDragDrop(GUI::DragNDrop::eGenericInfo& info, int32_t phase) override
        {
            log.push_back("drag " + std::to_string(phase));
            if (phase == GUI::DragNDrop::PHASE_ENTER)
                info.accepted = true;
            if (phase == GUI::DragNDrop::PHASE_DROP)
                droppedAccepted = info.accepted;
        }
        bool droppedAccepted = false;
    };

    class DesktopDrag : public eDesktopFixture
    {
    protected:
        eDropDialog* Drop(const std::string& name, int32_t x, int32_t y)
        {
            auto* dialog = new eDropDialog(name);
            SetParent(dialog, desktop);
            dialog->x = x, dialog->y = y, dialog->width = 100, dialog->height = 100;
            return dialog;
        }
        void Mouse(uint16_t flags, int32_t code)
        {
            eInputEvent e;
            e.kind = INPUT_MOUSE;
            e.flags = flags;
            e.code = code;
            ForwardInputToDesktop(e);
        }
    };

    TEST_F(DesktopDrag, TheDesktopAloneSeesTheMouseUntilTheStartingButtonIsReleased)
    {
        auto* source = Drop("source", 0, 0);
        auto* a = Drop("a", 200, 0);
        auto* b = Drop("b", 400, 0);
        auto* drag = new GUI::DragNDrop::eGenericInfo(source, BUTTON_LEFT);
        drag->Start();
        ASSERT_EQ(GUI::DragNDrop::Current(), drag);

        MoveTo(250, 50);
        MoveTo(260, 50);
        MoveTo(450, 50);
        EXPECT_EQ(a->log, (std::vector<std::string>{"drag 0", "drag 1", "drag 2"})) << "no mouse records of its own";
        EXPECT_TRUE(b->flags & eDialog::DLG_DROP_HOVER);
        EXPECT_FALSE(a->flags & eDialog::DLG_DROP_HOVER);

        // Another button is lost both ways; only the starting button's release drops.
        Mouse(INPUT_PRESSED, BUTTON_RIGHT);
        Mouse(INPUT_RELEASED, BUTTON_RIGHT);
        EXPECT_EQ(GUI::DragNDrop::Current(), drag);
        EXPECT_EQ(b->log, (std::vector<std::string>{"drag 0"}));
        Mouse(INPUT_RELEASED, BUTTON_LEFT);
        EXPECT_EQ(GUI::DragNDrop::Current(), nullptr);
        EXPECT_EQ(b->log.back(), "drag 5");
        EXPECT_TRUE(b->droppedAccepted);
        EXPECT_EQ(source->log.back(), "drag 6");
        EXPECT_FALSE(b->flags & eDialog::DLG_DROP_HOVER);

        // Afterwards the mouse reaches dialogs again.
        MoveTo(451, 50);
        EXPECT_EQ(b->log.back(), "move");
    }

    TEST_F(DesktopDrag, EscapeCancelsTheDropAndATargetClosedMidwayIsForgotten)
    {
        auto* source = Drop("source", 0, 0);
        auto* a = Drop("a", 200, 0);
        SetKeyboardFocus(a);
        auto* drag = new GUI::DragNDrop::eGenericInfo(source, BUTTON_LEFT);
        drag->Start();
        MoveTo(250, 50);
        Key(27, INPUT_PRESSED);
        EXPECT_EQ(GUI::DragNDrop::Current(), nullptr);
        EXPECT_FALSE(a->droppedAccepted) << "Escape clears the accepted state before the drop";
        EXPECT_EQ(a->log.back(), "drag 5");
        EXPECT_EQ(std::count(a->log.begin(), a->log.end(), "down 27"), 0) << "Escape is taken";
        Key(27, INPUT_PRESSED);
        EXPECT_EQ(a->log.back(), "down 27") << "without a drag Escape goes on";

        drag = new GUI::DragNDrop::eGenericInfo(source, BUTTON_LEFT);
        drag->Start();
        MoveTo(250, 50);
        CloseDialog(a);
        Mouse(INPUT_RELEASED, BUTTON_LEFT);
        EXPECT_EQ(GUI::DragNDrop::Current(), nullptr);
        EXPECT_EQ(source->log.back(), "drag 6");
    }

    // The game control as the desktop sees it.
    class eGameControl : public GUI::eGameControlLink
    {
    public:
        bool ManualControlHoldsPointer() const override { return holdsPointer; }
        eDialog* SceneViewDialog() const override { return sceneView; }
        bool InterfaceShown() const override { return shown; }
        void SetInterfaceShown(bool on) override
        {
            shown = on;
            ++refreshes;
        }
        bool holdsPointer = false;
        eDialog* sceneView = nullptr;
        bool shown = true;
        int32_t refreshes = 0;
    };

    TEST_F(DesktopDrag, AManualControlHoldingThePointerSendsTheMouseToTheSceneView)
    {
        auto* view = Drop("scene_view", 0, 0);
        auto* panel = Drop("panel", 500, 500);
        eGameControl control;
        GUI::SetGameControlLink(&control);
        control.sceneView = view;
        struct Case
        {
            bool holds;
            eDialog* sceneView;
            eDialog* expected;
        };
        const Case kCases[] = {{false, view, panel}, {true, view, view}, {true, nullptr, desktop}};
        for (const Case& c : kCases)
        {
            control.holdsPointer = c.holds;
            control.sceneView = c.sceneView;
            MoveTo(550, 550);
            EXPECT_EQ(GetMouseFocus(), c.expected) << c.holds << " " << (c.sceneView != nullptr);
        }

        const uint32_t all = MOD_CTRL | MOD_ALT | MOD_SHIFT;
        Key(68, INPUT_PRESSED, all);
        EXPECT_FALSE(control.shown);
        Key(68, INPUT_PRESSED, all);
        EXPECT_TRUE(control.shown);
        EXPECT_EQ(control.refreshes, 2);
        GUI::SetGameControlLink(nullptr);
    }
}
