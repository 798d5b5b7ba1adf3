#include "gui_test_support.h"

#include "base/app_events.h"
#include "base/console_writer.h"
#include "core/console_variable.h"
#include "gui/console_text.h"
#include "gui/gui_events.h"
#include "support/fatal_trap.h"

#include <cstdio>
#include <memory>

namespace DialogBaseTest
{
    using namespace KvGuiTest;
    using namespace Device::Input;

    std::vector<std::string>* dialogCapturedLines = nullptr;
    void CaptureDialogLine(int, const std::string& text)
    {
        if (dialogCapturedLines)
            dialogCapturedLines->push_back(text);
    }

    // Notes every notification with the receiver's name, type and code.
    class eNotifyListener : public eDialog
    {
    public:
        eNotifyListener(const std::string& dialogName, std::vector<std::string>& journal) : journal(journal)
        {
            name = dialogName;
        }
        void OnNotify(eDialogNotification& record) override
        {
            journal.push_back(name + " " + std::to_string(record.type) + "/" + std::to_string(record.code));
            if (onNotify)
                onNotify(record);
            eDialog::OnNotify(record);
        }
        void OnDragStart(int32_t button, int32_t, int32_t) override { journal.push_back(name + " drag " + std::to_string(button)); }
        void OnClick() override { journal.push_back(name + " click"); }

        std::vector<std::string>& journal;
        std::function<void(eDialogNotification&)> onNotify;
    };

    class DialogBase : public eDesktopFixture
    {
    protected:
        void SetUp() override
        {
            eDesktopFixture::SetUp();
            dialogCapturedLines = &lines;
            warnings = static_cast<int32_t*>(Core::ConsoleVariable::Find("con_warnings")->Value());
            savedWarnings = std::exchange(*warnings, 1);
            Console::SetInGameConsole(&CaptureDialogLine);
        }
        void TearDown() override
        {
            Console::SetInGameConsole(&GUI::OnConsoleLine);
            *warnings = savedWarnings;
            dialogCapturedLines = nullptr;
            eDesktopFixture::TearDown();
        }
        eNotifyListener* Listener(eDialog* parent, const std::string& dialogName, int32_t x = 0, int32_t y = 0, int32_t w = 10,
                            int32_t h = 10)
        {
            auto* dialog = new eNotifyListener(dialogName, journal);
            SetParent(dialog, parent);
            dialog->x = x, dialog->y = y, dialog->width = w, dialog->height = h;
            return dialog;
        }
        size_t Warnings(const std::string& part) const
        {
            return size_t(std::count_if(lines.begin(), lines.end(),
                                        [&](const std::string& line) { return line.find(part) != std::string::npos; }));
        }

        std::vector<std::string> journal;
        std::vector<std::string> lines;
        int32_t* warnings = nullptr;
        int32_t savedWarnings = 0;
    };

    TEST(Dialog, StartsVisibleEnabledMouseAtLayerOneNamedByItsAddress)
    {
        eDialog dialog;
        EXPECT_EQ(dialog.flags, 6u);
        EXPECT_EQ(dialog.ables, 0x44u);
        EXPECT_EQ(dialog.zIndex, 1);
        char expected[32];
        std::snprintf(expected, sizeof(expected), "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&dialog)));
        EXPECT_EQ(dialog.Name(), expected);
        EXPECT_EQ(dialog.GetDDAName(), std::string("dialog: ") + expected);
    }

    TEST_F(DialogBase, TreeRefusesItselfItsAncestorsAndDoublesAndKeepsOrder)
    {
        auto* a = Add(desktop, "a", 0, 0, 10, 10);
        auto* b = Add(a, "b", 0, 0, 10, 10);
        auto* c = Add(a, "c", 0, 0, 10, 10);
        KvTest::eFatalTrap trap;
        EXPECT_EQ(KvTest::FatalMessage([&] { a->AddChild(a); }), "can not add dialog as own child");
        // An ancestor below its descendant would make every walk up the tree run round for ever.
        EXPECT_EQ(KvTest::FatalMessage([&] { b->AddChild(a); }), "can not add dialog as own child");
        EXPECT_EQ(KvTest::FatalMessage([&] { a->AddChild(b); }), "dialog already registered as child");

        a->AppendChild(b);
        EXPECT_EQ(a->Children(), (std::vector<eDialog*>{b, c})) << "already a child: order unchanged";
        b->BringToFront();
        EXPECT_EQ(a->Children(), (std::vector<eDialog*>{c, b}));
        PrependChild(a, Add(desktop, "d", 0, 0, 1, 1));
        EXPECT_EQ(a->GetChild(0)->Name(), "d");
        EXPECT_EQ(a->GetChild(3), nullptr);
        EXPECT_EQ(a->GetChild(-1), nullptr);
    }

    TEST_F(DialogBase, PathsFromRootParentAndLaterChildren)
    {
        auto* page = Add(desktop, "page", 0, 0, 10, 10);
        auto* first = Add(page, "twin", 0, 0, 1, 1);
        auto* second = Add(page, "twin", 0, 0, 1, 1);
        auto* inner = Add(second, "inner", 0, 0, 1, 1);
        (void)first;
        struct Case
        {
            eDialog* from;
            const char* path;
            eDialog* found;
        };
        const Case cases[] = {
            {inner, "/", desktop},
            {inner, "/page/twin/inner", inner},
            {page, "twin", second},
            {inner, "..", second},
            {inner, "../../twin", second},
            {second, "../twin/inner", inner},
            {page, "nobody/inner", nullptr},
            {desktop, "..", nullptr},
            {page, "inner", nullptr},
        };
        for (const Case& c : cases)
        {
            EXPECT_EQ(c.from->FindByPath(c.path), c.found) << c.path;
        }
        EXPECT_EQ(desktop->FindChild("inner"), inner);
        EXPECT_EQ(desktop->FindChild("twin"), second) << "the last child of each dialog is searched first";
    }

    TEST_F(DialogBase, MagicPositionsAndMeasuredClampedSizes)
    {
        auto* parent = Add(desktop, "parent", 0, 0, 800, 600);
        auto* child = Add(parent, "child", 0, 0, 100, 20);
        child->SetPosition(eDialog::DLG_POS_CENTER, eDialog::DLG_POS_FAR);
        EXPECT_EQ(child->x, 350);
        EXPECT_EQ(child->y, 580);
        eDialog loose;
        loose.SetPosition(eDialog::DLG_POS_FAR, eDialog::DLG_POS_CENTER);
        EXPECT_EQ(loose.x, 0);
        EXPECT_EQ(loose.y, 0);

        struct Case
        {
            int32_t minW, minH, maxW, maxH;
            int32_t w, h;
            int32_t expectW, expectH;
        };
        const Case cases[] = {
            {0, 0, 0, 0, -1, 50, 130, 50},   // the width measured from the children
            {0, 80, 0, 0, -1, 50, 130, 80},  // a minimum height raises it
            {200, 0, 100, 0, 150, 40, 100, 40},  // crossing bounds: the maximum wins
            {0, 0, 0, 0, -1, -1, 130, 45},
        };
        for (const Case& c : cases)
        {
            eDialog box;
            auto* a = new eDialog;
            a->x = 30, a->y = 5, a->width = 100, a->height = 40;
            box.AddChild(a);
            box.minSize[0] = c.minW, box.minSize[1] = c.minH, box.maxSize[0] = c.maxW, box.maxSize[1] = c.maxH;
            box.SetSize(c.w, c.h);
            EXPECT_EQ(box.width, c.expectW) << c.w << "x" << c.h;
            EXPECT_EQ(box.height, c.expectH) << c.w << "x" << c.h;
        }
    }

    TEST_F(DialogBase, HitTestSkipsDisabledAndMouselessButSearchesTheirChildren)
    {
        auto* panel = Add(desktop, "panel", 100, 100, 200, 200);
        auto* off = Add(panel, "off", 0, 0, 100, 100);
        auto* inside = Add(off, "inside", 10, 10, 20, 20);
        auto* mute = Add(panel, "mute", 100, 0, 100, 100, 0);
        auto* hidden = Add(panel, "hidden", 0, 100, 100, 100);
        Add(hidden, "under", 0, 0, 50, 50);
        off->SetEnabled(false);
        hidden->SetVisible(false);
        struct Case
        {
            int32_t x, y;
            eDialog* hit;
        };
        const Case cases[] = {
            {15, 15, inside}, {5, 5, panel}, {150, 50, panel}, {20, 120, panel}, {199, 199, panel}, {200, 200, nullptr},
        };
        for (const Case& c : cases)
        {
            EXPECT_EQ(panel->FindDialogAt(c.x, c.y), c.hit) << c.x << "," << c.y;
        }
        (void)mute;
        SetMouseCapture(inside);
        EXPECT_EQ(inside->FindDialogAt(500, 500), inside) << "the capture is searched even outside";
        ReleaseMouseCapture(inside);
    }

    TEST_F(DialogBase, SnapsWithinTenPixelsFirstCandidateWinsTies)
    {
        auto* target = Add(desktop, "target", 100, 100, 200, 100);
        target->ables |= eDialog::ABLE_SNAP_TARGET;
        auto* mover = Add(desktop, "mover", 0, 0, 50, 50);
        struct Case
        {
            eSnapRect rect;
            int32_t x, y;
        };
        const Case cases[] = {
            {{309, 120, 359, 170}, 300, 120},  // left edge 9 px right of the target's right edge
            {{310, 120, 360, 170}, 310, 120},  // 10 px: no snap
            {{140, 60, 190, 96}, 140, 64},     // bottom edge 4 above the top
            {{500, 500, 550, 550}, 500, 500},  // far away
        };
        int32_t out[2];
        for (const Case& c : cases)
        {
            SnapDialogPosition(mover, c.rect, out);
            EXPECT_EQ(out[0], c.x) << c.rect.x0;
            EXPECT_EQ(out[1], c.y) << c.rect.y0;
        }
        // Resizing snaps only the right and bottom edges.
        SnapDialogSize(mover, {95, 150, 296, 170}, out);
        EXPECT_EQ(out[0], 205);
        EXPECT_EQ(out[1], 20);
    }

    TEST_F(DialogBase, CloseInsideItsNotifyWaitsForThePostedCloseOutsideIsAtOnce)
    {
        auto* sender = Listener(desktop, "sender");
        auto* receiver = Listener(desktop, "receiver");
        sender->MapNotify(receiver, 7, 70);
        Core::SoftLink<eDialog> senderLink(sender);
        receiver->onNotify = [&](eDialogNotification& record) {
            if (record.code == 70)
                CloseDialog(sender);
        };
        SendDialogEvent(sender, 7);
        ASSERT_TRUE(senderLink) << "closed while dispatching: only detached";
        EXPECT_EQ(sender->Parent(), nullptr);
        EXPECT_TRUE(sender->flags & eDialog::DLG_CLOSE_PENDING);
        UpdateGUI();
        EXPECT_FALSE(senderLink) << "the posted close destroyed it";

        Core::SoftLink<eDialog> receiverLink(receiver);
        CloseDialog(receiver);
        EXPECT_FALSE(receiverLink);

        eDialog twice;
        twice.Create();
        twice.Create();
        EXPECT_EQ(Warnings("double Create() call detected"), 1u);
    }

    TEST_F(DialogBase, DestroyReleasesFocusAndKeepsOwnedElsewhereChildren)
    {
        auto* box = Add(desktop, "box", 0, 0, 100, 100);
        auto* field = Add(box, "field", 0, 0, 10, 10);
        auto* shared = Add(box, "shared", 0, 0, 10, 10);
        shared->flags |= 0x40000;
        Core::SoftLink<eDialog> fieldLink(field);
        SetKeyboardFocus(field);
        ASSERT_EQ(GetKeyboardFocus(), field);
        CloseDialog(box);
        EXPECT_EQ(GetKeyboardFocus(), nullptr);
        EXPECT_FALSE(fieldLink);
        EXPECT_EQ(shared->Parent(), nullptr);
        delete shared;
    }

    TEST_F(DialogBase, MappingsNewestFirstBlockedSendersAndRepeatedMappings)
    {
        auto* sender = Listener(desktop, "sender");
        auto* first = Listener(desktop, "first");
        auto* second = Listener(desktop, "second");
        sender->MapNotify(first, 7, 1);
        sender->MapNotify(second, 7, 2);
        sender->MapNotify(second, -1, 3);
        sender->MapNotify(first, 7, 1);
        EXPECT_EQ(Warnings("Multiple notify mappings: dlg(first (eDialog)) cmd(7) code(1) for sender (eDialog)"), 1u);
        EXPECT_EQ(sender->Bindings().size(), 3u);

        SendDialogEvent(sender, 7);
        SendDialogEvent(sender, 8);
        EXPECT_EQ(journal, (std::vector<std::string>{"second 7/3", "second 7/2", "first 7/1", "second 8/3"}));

        journal.clear();
        sender->flags |= eDialog::DLG_NOTIFY_BLOCKED;
        SendDialogEvent(sender, 7);
        PostDialogCommand(sender, 7);
        UpdateGUI();
        EXPECT_TRUE(journal.empty());
        sender->Notify(9, nullptr);
        PostNotify(sender, first, 7, 4);
        UpdateGUI();
        EXPECT_EQ(journal, (std::vector<std::string>{"sender 0/9", "first 7/4"})) << "direct and posted notifies still arrive";

        sender->flags &= ~eDialog::DLG_NOTIFY_BLOCKED;
        sender->UnmapNotify(second, -1);
        EXPECT_EQ(sender->Bindings().size(), 1u);
    }

    TEST_F(DialogBase, AWalkSkipsRemovedEntriesAndLeavesNewOnesForTheNext)
    {
        auto* sender = Listener(desktop, "sender");
        auto* a = Listener(desktop, "a");
        auto* b = Listener(desktop, "b");
        auto* c = Listener(desktop, "c");
        sender->MapNotify(a, 7, 1);
        sender->MapNotify(b, 7, 2);
        // b runs first (newest), removes a's entry and adds c's.
        b->onNotify = [&](eDialogNotification&) {
            sender->UnmapNotify(a, -1);
            sender->MapNotify(c, 7, 3);
            b->onNotify = nullptr;
        };
        SendDialogEvent(sender, 7);
        EXPECT_EQ(journal, (std::vector<std::string>{"b 7/2"}));
        journal.clear();
        SendDialogEvent(sender, 7);
        EXPECT_EQ(journal, (std::vector<std::string>{"c 7/3", "b 7/2"}));
    }

    TEST_F(DialogBase, PostedNotifiesToDialogsGoneMeanwhileAreDropped)
    {
        auto* sender = Listener(desktop, "sender");
        auto* receiver = Listener(desktop, "receiver");
        auto* self = Listener(desktop, "self");
        PostNotify(sender, receiver, 7, 1);
        PostSelfNotify(self, 2, receiver);
        CloseDialog(receiver);
        UpdateGUI();
        EXPECT_EQ(journal, (std::vector<std::string>{"self 0/2"})) << "the gone receiver hears nothing";
    }

    TEST_F(DialogBase, KeyMouseAndEventBindings)
    {
        auto* panel = Listener(desktop, "panel", 0, 0, 100, 100);
        auto* target = Listener(desktop, "target");
        {
            KvTest::eFatalTrap trap;
            EXPECT_EQ(KvTest::FatalMessage([&] { BindKey(panel, 0, 1, target); }), "Invalid key for bind");
        }
        BindKey(panel, KEY_PLAIN | 0x1B, 10, target);
        BindKey(panel, KEY_CTRL | 0x43, 11);
        eInputEvent escape;
        escape.kind = INPUT_KEYBOARD;
        escape.code = 0x1B;
        escape.flags = INPUT_PRESSED;
        EXPECT_TRUE(panel->ProcessKeyBindings(escape));
        escape.flags = INPUT_PRESSED | INPUT_REPEAT;
        EXPECT_FALSE(panel->ProcessKeyBindings(escape)) << "no autorepeat";
        eInputEvent copy = escape;
        copy.code = 0x43;
        copy.flags = INPUT_PRESSED;
        copy.modifiers = MOD_CTRL;
        EXPECT_TRUE(panel->ProcessKeyBindings(copy));
        EXPECT_EQ(journal, (std::vector<std::string>{"target 27/10", "panel 67/11"}));
        panel->UnbindKey(KEY_PLAIN | 0x1B, -1, nullptr);
        escape.flags = INPUT_PRESSED;
        EXPECT_FALSE(panel->ProcessKeyBindings(escape));

        journal.clear();
        panel->BindMouse(target, 20, 0);
        EXPECT_EQ(panel->Bindings().back()->mask, 119u);
        eInputEvent move;
        move.kind = INPUT_MOUSE;
        move.flags = INPUT_MOVE;
        EXPECT_TRUE(panel->OnMouseInput(move));
        move.flags = INPUT_CHARACTER;
        panel->OnMouseInput(move);
        EXPECT_EQ(journal, (std::vector<std::string>{"target 0/20"}));

        journal.clear();
        panel->BindEvent(Events::cmQuitQuery::kId + 7000, 30);
        panel->BindEvent(Events::cmQuitQuery::kId + 7000, 31);
        eEvent engine(Events::cmQuitQuery::kId + 7000);
        SendEvent(engine);
        EXPECT_EQ(journal, (std::vector<std::string>{"panel 7011/31"}));
    }

    TEST_F(DialogBase, DragStartsFromFourPixelsAndTheReleaseStillClicks)
    {
        auto* handle = Listener(desktop, "handle", 100, 100, 50, 50);
        handle->ables |= eDialog::ABLE_DRAG;
        Mouse().SetPosition(110, 110);
        eInputEvent input;
        input.kind = INPUT_MOUSE;
        input.code = BUTTON_LEFT;
        input.flags = INPUT_PRESSED;
        handle->OnMouseInput(input);
        EXPECT_EQ(GetMouseCapture(), handle);
        input.code = 0;
        input.flags = INPUT_MOVE;
        Mouse().SetPosition(113, 107);
        handle->OnMouseInput(input);
        EXPECT_TRUE(journal.empty()) << "3 pixels: no drag";
        Mouse().SetPosition(114, 110);
        handle->OnMouseInput(input);
        Mouse().SetPosition(130, 110);
        handle->OnMouseInput(input);
        EXPECT_EQ(journal, (std::vector<std::string>{"handle drag 256"}));
        EXPECT_EQ(GetMouseCapture(), nullptr);
        input.code = BUTTON_LEFT;
        input.flags = INPUT_RELEASED;
        EXPECT_TRUE(handle->OnMouseInput(input));
        EXPECT_EQ(journal.back(), "handle click");

        // A disabled dialog swallows the mouse and refuses keys.
        handle->SetEnabled(false);
        EXPECT_TRUE(handle->OnMouseInput(input));
        EXPECT_FALSE(handle->HandleKey(input));
    }

    TEST_F(DialogBase, QuitCodesAskTheSubscribersFirst)
    {
        struct eVeto : eEventable
        {
            eVeto() { Subscribe(Events::cmQuitQuery::kId); }
            void OnEvent(eEvent& event) override
            {
                ++asked;
                if (auto* query = EventAs<Events::cmQuitQuery>(event))
                    query->Get<0>() = true;
            }
            int asked = 0;
        } veto;
        auto* dialog = Listener(desktop, "quitter");
        dialog->Notify(5, nullptr);
        EXPECT_EQ(veto.asked, 1);
        EXPECT_EQ(journal, (std::vector<std::string>{"quitter 0/5", "quitter 0/6"}));
    }

    TEST_F(DialogBase, PlainDialogsComeFromTheFactoryNamedDialog)
    {
        eDialog* made = CreateDialogById("dialog", desktop);
        EXPECT_EQ(made->Name(), "dialog");
        EXPECT_TRUE(made->flags & eDialog::DLG_CREATED);
        EXPECT_EQ(made->Parent(), desktop);
    }

    TEST_F(DialogBase, DirtinessClimbsTheAncestorsAndLayoutWaitsWhileSuspended)
    {
        auto* outer = Add(desktop, "outer", 0, 0, 10, 10);
        auto* inner = Add(outer, "inner", 0, 0, 10, 10);
        outer->flags |= eDialog::DLG_CLEAN | eDialog::DLG_LAYOUT_VALID;
        desktop->flags |= eDialog::DLG_CLEAN;
        inner->SetText("caption");
        EXPECT_FALSE(outer->flags & eDialog::DLG_CLEAN);
        EXPECT_FALSE(desktop->flags & eDialog::DLG_CLEAN);
        EXPECT_FALSE(outer->flags & eDialog::DLG_LAYOUT_VALID);
        outer->flags |= eDialog::DLG_LAYOUT_VALID;
        inner->layoutSuspended = true;
        inner->InvalidateLayout();
        EXPECT_TRUE(outer->flags & eDialog::DLG_LAYOUT_VALID);
    }

    TEST_F(DialogBase, HintsAreTheDialogsOwnOrAskedFromItsReceivers)
    {
        auto* plain = Listener(desktop, "plain");
        auto* owner = Listener(desktop, "owner");
        plain->SetHint("Save the game");
        std::string out;
        plain->GetHintText(out);
        EXPECT_EQ(out, "Save the game");

        plain->ables |= eDialog::ABLE_DYNAMIC_HINT;
        plain->MapNotify(owner, 4, 40);
        owner->onNotify = [](eDialogNotification& record) {
            if (record.type == 4 && record.hintOut)
                *record.hintOut = "asked";
        };
        plain->GetHintText(out);
        EXPECT_EQ(out, "Save the game") << "a dialog with its own hint is not asked";
        plain->SetHint("");
        plain->GetHintText(out);
        EXPECT_EQ(out, "asked");
    }
}
