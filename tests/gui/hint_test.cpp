#include "gui/hint.h"

#include "data/registry.h"
#include "gui/skins.h"
#include "gui_test_support.h"
#include "recording_canvas_output.h"
#include "platform/perf_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace HintTest
{
    class eHintedDialog : public KvGuiTest::eRecordingDialog, public GUI::eHintSource
    {
    public:
        using eRecordingDialog::eRecordingDialog;
        using eRecordingDialog::GetHintText;
        void GetHintText(GUI::eHintRecord& record, bool) override
        {
            record.text = hint;
            record.offsetX += offsetX;
        }
        std::string hint;
        int32_t offsetX = 0;
    };

    class Hints : public KvGuiTest::eDesktopFixture
    {
    protected:
        void SetUp() override
        {
            eRegistry::Root().Clear();
            eRegistryNode* skin = eRegistry::Root().CreatePath("interfaceskin/default_skin", false);
            skin->CreatePath("hint/offset", false)->SetValue("4");
            eDesktopFixture::SetUp();
            hint = dynamic_cast<GUI::eHint*>(desktop->FindByPath("hint"));
            ASSERT_NE(hint, nullptr);
            hint->clock = [this] { return now; };
            a = Hinted("a", 100, 100, "alpha");
            b = Hinted("b", 300, 100, "beta");
        }
        void TearDown() override
        {
            eDesktopFixture::TearDown();
            eRegistry::Root().Clear();
        }
        eHintedDialog* Hinted(const char* dialogName, int32_t x, int32_t y, const char* text)
        {
            auto* dialog = new eHintedDialog(dialogName);
            SetParent(dialog, desktop);
            dialog->x = x, dialog->y = y, dialog->width = 100, dialog->height = 50;
            dialog->hint = text;
            return dialog;
        }
        std::string Shown() const { return hint->IsVisible() ? hint->Text() : std::string("(hidden)"); }

        GUI::eHint* hint = nullptr;
        eHintedDialog* a = nullptr;
        eHintedDialog* b = nullptr;
        int64_t now = 1000;
    };
}

using HintTest::Hints;

TEST_F(Hints, AppearOnlyAfterTheDelayOnTheDialogStillUnderTheCursor)
{
    EXPECT_EQ(hint->zIndex, GUI::eHint::kZIndex);
    EXPECT_EQ(Shown(), "(hidden)");
    MoveTo(120, 120);
    ASSERT_EQ(GetMouseFocus(), a);
    RunTimersAfter(400);
    EXPECT_EQ(Shown(), "(hidden)");

    // Back and forth faster than the delay never shows one.
    MoveTo(320, 120);
    RunTimersAfter(400);
    MoveTo(120, 120);
    RunTimersAfter(400);
    EXPECT_EQ(Shown(), "(hidden)");
    RunTimersAfter(600);
    EXPECT_EQ(Shown(), "alpha");
    EXPECT_EQ(GetHintDialog(), a);
    EXPECT_FALSE(hint->Opaque());

    // Leaving hides it at once; the next one waits again.
    MoveTo(320, 120);
    EXPECT_EQ(Shown(), "(hidden)");
    EXPECT_EQ(GetHintDialog(), nullptr);
    RunTimersAfter(600);
    EXPECT_EQ(Shown(), "beta");

    // The hint itself is never under the cursor.
    int32_t hx = hint->x + 1, hy = hint->y + 1;
    EXPECT_NE(desktop->FindDialogAt(hx, hy), hint);

    // A dialog without text leaves it hidden.
    b->hint.clear();
    MoveTo(330, 120);
    RunTimersAfter(600);
    EXPECT_EQ(Shown(), "beta");
    MoveTo(120, 120);
    MoveTo(320, 120);
    RunTimersAfter(600);
    EXPECT_EQ(Shown(), "(hidden)");
}

TEST_F(Hints, SitAboveTheCursorInsideTheScreenExceptAtTheLeft)
{
    // "alpha": 5 characters of 7 pixels, 16 high; twice the offset 4 wider, once higher.
    struct Case
    {
        const char* name;
        int32_t cx, cy, offsetX;
        int32_t x, y;
    };
    const Case cases[] = {
        {"above the cursor", 1000, 500, 0, 1000, 475},
        {"shifted left at the right edge", 1910, 500, 0, 1920 - 43, 475},
        {"at the top edge over the cursor", 500, 10, 0, 500, 0},
        {"past the left edge", 5, 500, -20, -15, 475},
    };
    for (const Case& c : cases)
    {
        Device::Input::Mouse().SetPosition(c.cx, c.cy);
        a->offsetX = c.offsetX;
        hint->ShowFor(a, false);
        EXPECT_EQ(hint->width, 43) << c.name;
        EXPECT_EQ(hint->height, 20) << c.name;
        EXPECT_EQ(hint->x, c.x) << c.name;
        EXPECT_EQ(hint->y, c.y) << c.name;
    }
}

TEST_F(Hints, FadeInOver255MsAndRefreshesShowAtOnceOpaque)
{
    MoveTo(120, 120);
    RunTimersAfter(600);
    ASSERT_EQ(Shown(), "alpha");
    struct Step
    {
        int64_t ms;
        uint8_t alpha;
        bool opaque;
    };
    const int64_t shownAt = now;
    for (const Step& s : {Step{0, 0, false}, Step{100, 100, false}, Step{254, 254, false}, Step{255, 255, true}, Step{100, 255, true}})
    {
        now = shownAt + s.ms * (Platform::PerfFrequency() / 1000);
        EXPECT_EQ(hint->CurrentAlpha(), s.alpha) << s.ms;
        EXPECT_EQ(hint->Opaque(), s.opaque) << s.ms;
    }

    a->hint = "changed";
    UpdateHintFor(b);
    EXPECT_EQ(Shown(), "alpha");
    hint->ShowFor(a, false);
    UpdateHintFor(a);
    EXPECT_EQ(Shown(), "changed");
    EXPECT_TRUE(hint->Opaque());

    a->hint.clear();
    RefreshHint();
    EXPECT_EQ(Shown(), "(hidden)");
    a->hint = "again";
    RefreshHint();
    EXPECT_EQ(Shown(), "again");
    EXPECT_TRUE(hint->Opaque());
}

TEST_F(Hints, DrawTheTextCentredInTheBoxItWasMeasuredForOnEveryFadeFrame)
{
    Device::Input::Mouse().SetPosition(1000, 500);
    hint->ShowFor(a, false);
    ASSERT_EQ(Shown(), "alpha");
    // 35 by 16 of text inside 43 by 20: 4 in from the left, 2 down from the top.
    const std::string expected = "text alpha " + std::to_string(hint->x + 4) + " " + std::to_string(hint->y + 2) + " " +
                                 std::to_string(hint->x + 39) + " " + std::to_string(hint->y + 18);
    for (int64_t ms : {0, 100, 300})
    {
        now += ms * (Platform::PerfFrequency() / 1000);
        KvGuiTest::eRecordingOutput output;
        {
            eGuiCanvas canvas(output, 35, 1920, 1080);
            canvas.PushDialogArea(*hint);
            hint->Paint(canvas);
            canvas.Pop();
        }
        const auto text = std::find_if(output.log.begin(), output.log.end(),
                                       [](const std::string& line) { return line.rfind("text ", 0) == 0; });
        ASSERT_NE(text, output.log.end()) << ms;
        EXPECT_EQ(text->substr(0, expected.size()), expected) << ms;
    }
}
