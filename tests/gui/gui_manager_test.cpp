#include "gui_test_support.h"

#include "base/app_events.h"
#include "data/dda/string_list.h"
#include "data/dda/value.h"
#include "gui/gui_events.h"
#include "gui/hardware_cursor.h"
#include "gui/page_scripts.h"
#include "io/repository.h"
#include "support/temp_tree.h"
#include "platform/window_backend.h"
#include "support/fatal_trap.h"
#include "zel/render/sprite.h"

namespace
{
    using namespace KvGuiTest;
    using namespace Device::Input;

    class eParentSeen : public eDialog
    {
    public:
        void Create() override { parentAtCreate = Parent(); }
        eDialog* parentAtCreate = nullptr;
    };
    eDialogRegistration firstRegistration("test.parent_seen", [] { return static_cast<eDialog*>(new eParentSeen); },
                                          typeid(eParentSeen));
    eDialogRegistration secondRegistration("test.parent_seen", [] { return new eDialog; }, typeid(eDialog));

    using GuiManager = eDesktopFixture;

    TEST_F(GuiManager, FactoryKeepsFirstRegistrationAndCreatesUnderParent)
    {
        eDialog* made = CreateDesktopDialogById("test.parent_seen");
        auto* seen = dynamic_cast<eParentSeen*>(made);
        ASSERT_NE(seen, nullptr) << "the second registration of the id must not replace the first";
        EXPECT_EQ(seen->parentAtCreate, desktop);
        EXPECT_EQ(KvTest::FatalMessage([] { CreateDialogById("no.such.dialog", nullptr); }),
                  "No dialog with id 'no.such.dialog' found");
        ASSERT_NE(desktop->FindByPath("console"), nullptr);
        EXPECT_EQ(GetConsole(), nullptr) << "the closed console takes no input";
    }

    TEST_F(GuiManager, PostedEventsFollowTheirTargetsWeakly)
    {
        auto* a = Add(desktop, "a", 0, 0, 10, 10);
        auto* b = Add(desktop, "b", 0, 0, 10, 10);
        auto* doomed = Add(desktop, "doomed", 0, 0, 10, 10);
        eEvent first(7001), second(7001), third(7002);
        PostDialogEvent(first, a, true);
        PostDialogEvent(second, b, true);  // same id queued already: nothing
        PostDialogEvent(third, doomed, false);
        EXPECT_EQ(PostedDialogEventCount(), 2u);
        CloseDialog(doomed);
        for (int i = 0; i < 3; ++i)
            RequestMouseUpdate(false);
        EXPECT_EQ(PostedDialogEventCount(), 3u) << "mouse updates coalesce into one";
        UpdateGUI();
        EXPECT_EQ(a->log, std::vector<std::string>{"event 7001"});
        EXPECT_TRUE(b->log.empty());
        EXPECT_EQ(PostedDialogEventCount(), 0u);

        // A dialog closed while its own code runs is only detached.
        auto* busy = Add(desktop, "busy", 0, 0, 10, 10);
        {
            eBusyDialogScope scope(busy);
            CloseDialog(busy);
            EXPECT_EQ(busy->Parent(), nullptr);
            EXPECT_TRUE(busy->flags & eDialog::DLG_CLOSE_PENDING);
        }
        delete busy;
    }

    TEST_F(GuiManager, ActiveDialogAndModalStack)
    {
        EXPECT_EQ(GetActiveDialog(0), nullptr);
        EXPECT_EQ(GetActiveDialog(ACTIVE_ROOT), desktop);
        auto* field = Add(desktop, "field", 0, 0, 100, 20);
        auto* a = Add(desktop, "a", 0, 0, 300, 300);
        auto* aField = Add(a, "a_field", 0, 0, 50, 20);
        auto* b = Add(desktop, "b", 0, 0, 300, 300);
        auto* bField = Add(b, "b_field", 0, 0, 50, 20);

        SetKeyboardFocus(field);
        a->SetModal(true);
        EXPECT_EQ(GetActiveDialog(0), a);
        EXPECT_EQ(GetKeyboardFocus(), nullptr);
        SetKeyboardFocus(field);
        EXPECT_EQ(GetKeyboardFocus(), nullptr) << "outside the modal dialog";
        SetKeyboardFocus(aField);
        b->SetModal(true);
        SetKeyboardFocus(bField);
        // Ending A (not the top) hands its saved focus to B; ending B restores it.
        a->SetModal(false);
        EXPECT_EQ(GetKeyboardFocus(), nullptr);
        EXPECT_EQ(GetActiveDialog(0), b);
        b->SetModal(false);
        EXPECT_EQ(GetKeyboardFocus(), field);
        EXPECT_FALSE(HasModalDialogs());

        // The open console wins over a modal dialog, and lets the focus out of it.
        a->SetModal(true);
        // Enabled without opening: its input line is not ready to take the focus.
        desktop->Console()->flags |= eDialog::DLG_ENABLED;
        EXPECT_EQ(GetActiveDialog(ACTIVE_CONSOLE), desktop->Console());
        EXPECT_EQ(GetActiveDialog(0), a);
        SetKeyboardFocus(field);
        EXPECT_EQ(GetKeyboardFocus(), field);
        desktop->Console()->flags &= ~eDialog::DLG_ENABLED;
        // A destroyed modal dialog leaves the stack by itself.
        CloseDialog(a);
        EXPECT_FALSE(HasModalDialogs());
    }

    TEST_F(GuiManager, KeyboardFocusChecksAndPathText)
    {
        auto* box = new GUI::eDialogBox;
        box->SetName("box");
        SetParent(box, desktop);
        auto* ok = Add(box, "ok", 0, 0, 10, 10);
        EXPECT_EQ(DescribeDialogPath(ok), "|desktop*-box*-ok");
        EXPECT_EQ(DescribeDialogPath(nullptr), "NULL");

        SetKeyboardFocus(ok);
        ASSERT_EQ(GetKeyboardFocus(), ok);
        auto* mute = Add(desktop, "mute", 0, 0, 10, 10, eDialog::ABLE_MOUSE);
        SetKeyboardFocus(mute);
        EXPECT_EQ(GetKeyboardFocus(), nullptr) << "a refused dialog clears the old focus";
        auto* off = Add(desktop, "off", 0, 0, 10, 10);
        off->SetEnabled(false);
        SetKeyboardFocus(off);
        EXPECT_EQ(GetKeyboardFocus(), nullptr);
        eRecordingDialog loose("loose");
        SetKeyboardFocus(&loose);
        EXPECT_EQ(GetKeyboardFocus(), nullptr) << "disconnected from the desktop";
        SetKeyboardFocus(ok);
        CloseDialog(ok);
        EXPECT_EQ(GetKeyboardFocus(), nullptr);
    }

    TEST_F(GuiManager, TheCursorSpriteHoldsOneReferenceAndTheDesktopsEndDropsIt)
    {
        eSprite* sprite = CreateBlankSprite();
        EXPECT_EQ(sprite->RefCount(), 1);
        SetCursorSprite(sprite);
        SetCursorSprite(sprite);
        EXPECT_EQ(sprite->RefCount(), 2) << "the same sprite again takes no second reference";
        SetCursorShape(1);
        EXPECT_TRUE(ApplyCursor());
        sprite->AddRef();
        DoneGUIDesktop();
        EXPECT_EQ(CursorSprite(), nullptr);
        EXPECT_EQ(sprite->RefCount(), 2);
        sprite->Release();
        sprite->Release();
        InitGUIDesktop();
        desktop = static_cast<GUI::eDesktop*>(RootDialog());
    }

    TEST_F(GuiManager, CursorShapeClampsToTheTable)
    {
        for (auto [asked, entry] : {std::pair{1, 1}, std::pair{-5, 0}, std::pair{9, 3}})
        {
            SetCursorShape(asked);
            EXPECT_EQ(CurrentCursorEntry(), entry) << asked;
        }
        Device::SetMainWindowActive(false);
        ResetCursorShape();
        EXPECT_FALSE(ApplyCursor());
        Device::SetMainWindowActive(true);
        EXPECT_FALSE(ApplyCursor()) << "a change seen while inactive is not applied later";
        SetCursorShape(2);
        EXPECT_TRUE(ApplyCursor());
    }

    TEST_F(GuiManager, ArrangingAndStringLists)
    {
        auto* row = Add(desktop, "row", 0, 0, 500, 100);
        std::vector<eDialog*> cells;
        for (int32_t w : {10, 20, 30})
            cells.push_back(Add(row, "c" + std::to_string(w), 99, 99, w, 5 + w));
        ArrangeDialogs(row, 1, 5, 7, nullptr, nullptr);
        EXPECT_EQ(std::vector<int32_t>({cells[0]->x, cells[1]->x, cells[2]->x}), std::vector<int32_t>({5, 15, 35}));
        for (eDialog* c : cells)
            EXPECT_EQ(c->y, 7);
        ArrangeDialogs(row, 3, 0, 0, cells[1], cells[2]);
        EXPECT_EQ(cells[1]->y, 0);
        EXPECT_EQ(cells[2]->y, 7) << "the stop dialog is not placed";
        ArrangeDialogs(row, 2, 0, 100, cells[1], nullptr);
        EXPECT_EQ(cells[2]->y, 100 - cells[2]->height);
        OffsetDialogs(cells, 1, -1);
        EXPECT_EQ(cells[0]->x, 6);

        EXPECT_EQ(JoinStrings({"", "a", "", "b"}, ","), "a,,b");
        std::string joined;
        JoinWithBlanks({"x", "y"}, joined);
        EXPECT_EQ(joined, "x y");
        std::vector<std::string> parts{"stale"};
        SplitStrings(parts, "  one   two  ", " ");
        EXPECT_EQ(parts, (std::vector<std::string>{"one", "two"}));
    }
}

namespace
{
    using namespace KvGuiTest;

    // Counts what the window system was told about its cursor.
    class eCursorCounter : public Device::eHeadlessWindowBackend
    {
    public:
        int32_t ShowCursor(bool show) override
        {
            ++calls;
            return eHeadlessWindowBackend::ShowCursor(show);
        }
        int32_t Count() const { return cursorCount; }
        int32_t calls = 0;
    };

    TEST(SystemCursor, TheCounterIsDrivenAcrossZeroAndStopsJustPastIt)
    {
        auto owned = std::make_unique<eCursorCounter>();
        eCursorCounter* backend = owned.get();
        Device::SetWindowBackend(std::move(owned));
        UpdateSystemCursor();
        EXPECT_EQ(backend->calls, 0) << "nothing without a desktop";
        Device::GetScreenSize() = {1920, 1080};
        InitGUIDesktop();
        struct Case
        {
            int32_t start;
            bool hidden;
            int32_t count;
        };
        // A counter already deep on the wanted side is left there: one step further, one step back.
        const Case kCases[] = {{0, true, -1}, {-5, true, -5}, {3, true, -1}, {-1, false, 0}, {-7, false, 0}, {4, false, 4}};
        for (const Case& c : kCases)
        {
            while (backend->Count() < c.start)
                backend->ShowCursor(true);
            while (backend->Count() > c.start)
                backend->ShowCursor(false);
            SetSystemCursorHidden(c.hidden);
            UpdateSystemCursor();
            EXPECT_EQ(backend->Count(), c.count) << c.start << (c.hidden ? " hidden" : " shown");
            EXPECT_EQ(IsSystemCursorHidden(), c.hidden);
        }
        SetSystemCursorHidden(false);
        DoneGUIDesktop();
        UpdateGUI();
        Device::SetWindowBackend(std::make_unique<Device::eHeadlessWindowBackend>());
    }

    // Says where the pointer is; counts the pictures the window was given.
    class ePointerBackend : public Device::eHeadlessWindowBackend
    {
    public:
        bool PointerOnMain() const override { return onMain; }
        bool onMain = true;
    };

    TEST(SystemCursor, TheHardwarePictureIsSetOnlyOverTheShownClientArea)
    {
        auto owned = std::make_unique<ePointerBackend>();
        ePointerBackend* backend = owned.get();
        Device::SetWindowBackend(std::move(owned));
        Device::GetScreenSize() = {1920, 1080};
        InitGUIDesktop();
        Device::eCursorImage picture;
        picture.width = picture.height = 2;
        picture.pixels.assign(4, 0xFF00FF00u);
        GUI::HardwareCursor().SetImage(picture);
        const uint32_t serial = GUI::HardwareCursor().Image().serial;

        const Device::eScreenRect client = backend->ClientRect();
        struct Case
        {
            int32_t x, y;
            bool onMain, hidden, set;
        };
        const Case kCases[] = {
            {10, 10, true, false, true},
            {client.Width() - 1, client.Height() - 1, true, false, true},
            {client.Width(), 10, true, false, false},
            {-1, 10, true, false, false},
            {10, 10, false, false, false},
            {10, 10, true, true, false},
        };
        for (const Case& c : kCases)
        {
            backend->WarpCursor(c.x, c.y);
            backend->onMain = c.onMain;
            SetSystemCursorHidden(c.hidden);
            const int32_t before = backend->CursorImageSets();
            UpdateSystemCursor();
            EXPECT_EQ(backend->CursorImageSets() - before, c.set ? 1 : 0) << c.x << "," << c.y << " " << c.onMain << c.hidden;
            if (c.set)
            {
                EXPECT_EQ(backend->CursorImageSerial(), serial);
            }
        }
        SetSystemCursorHidden(false);

        // A shape change rebuilds the picture from the cursor sprite's frame.
        eSprite* sprite = CreateBlankSprite();
        sprite->SetHotSpot(3, 4);
        SetCursorSprite(sprite);
        sprite->Release();
        Device::SetMainWindowActive(true);
        ResetCursorShape();
        EXPECT_TRUE(ApplyCursor());
        EXPECT_GT(GUI::HardwareCursor().Image().serial, serial);
        EXPECT_EQ(GUI::HardwareCursor().Image().hotSpot[0], 3);
        EXPECT_EQ(GUI::HardwareCursor().Image().hotSpot[1], 4);
        GUI::HardwareCursor().SetImage({});
        DoneGUIDesktop();
        UpdateGUI();
        Device::SetWindowBackend(std::make_unique<Device::eHeadlessWindowBackend>());
    }

    TEST(PageScripts, TheDesktopLoadsTheScriptFolderFirstAndUnloadsItLast)
    {
        KvTest::eTempTree tree;
        tree.Write("base/resource/interface/pages/script/start.ps", "{script}");
        tree.Write("base/resource/interface/pages/script/options.ps", "{script {\"options\" {on \"show\"}}}");
        tree.Write("base/resource/interface/pages/script/readme.txt", "x");
        tree.Write("base/resource/interface/pages/other.ps", "x");
        IO::Repository::MountFolder(eResourceName(tree.Base().string() + "/resource/"), "resource/");
        Device::GetScreenSize() = {1920, 1080};
        InitGUIDesktop();
        std::vector<std::string> names;
        for (const eResourceName& name : GUI::LoadedPageScripts())
            names.push_back(name.Path());
        EXPECT_EQ(names, (std::vector<std::string>{"/interface/pages/script/options.ps", "/interface/pages/script/start.ps"}));
        EXPECT_EQ(Script::PageCore().Scripts().size(), 1u);
        DoneGUIDesktop();
        UpdateGUI();
        EXPECT_TRUE(GUI::LoadedPageScripts().empty());
        EXPECT_TRUE(Script::PageCore().Scripts().empty());
        IO::Repository::Clear();
    }

    TEST(ReflectedStringLists, TextAndValuesConvertBothWays)
    {
        DDA::eValue value;
        DDA::StringListFromText(value, "  alpha beta   gamma ");
        std::vector<std::string> list{"stale"};
        DDA::ReadStringList(list, value);
        EXPECT_EQ(list, (std::vector<std::string>{"alpha", "beta", "gamma"}));
        EXPECT_STREQ(DDA::StringListToText(value), "alpha beta gamma");
        DDA::StringListFromText(value, "");
        DDA::ReadStringList(list, value);
        EXPECT_TRUE(list.empty());
    }
}
