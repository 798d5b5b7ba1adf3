#include "gui/dialog_outlines.h"

#include "data/registry.h"
#include "gui_test_support.h"
#include "recording_canvas_output.h"

#include <gtest/gtest.h>

namespace DialogOutlinesTest
{
    using Outlines = KvGuiTest::eDesktopFixture;
}
using DialogOutlinesTest::Outlines;

TEST_F(Outlines, ModesChooseTheDialogsAndColoursTellTheirRoles)
{
    auto* plain = Add(desktop, "panel", 100, 100, 50, 40);
    auto* disabled = Add(desktop, "off", 300, 100, 50, 40);
    disabled->SetEnabled(false);
    auto* skipped = Add(desktop, "debug_view", 500, 100, 50, 40);
    struct Case
    {
        int32_t mode;
        const char* highlight;
        bool plain, disabled, skipped;
    };
    const Case cases[] = {
        {0, "", false, false, false}, {1, "", true, true, false},  {2, "", true, false, true},
        {3, "off", false, true, false}, {3, "", false, false, false}, {4, "", false, false, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GUI::OutlinesDialog(*plain, c.mode, c.highlight), c.plain) << c.mode;
        EXPECT_EQ(GUI::OutlinesDialog(*disabled, c.mode, c.highlight), c.disabled) << c.mode;
        EXPECT_EQ(GUI::OutlinesDialog(*skipped, c.mode, c.highlight), c.skipped) << c.mode;
    }

    EXPECT_EQ(GUI::OutlineColour(*plain), 0xFF00FF00u);
    plain->ables |= eDialog::ABLE_DRAG;
    EXPECT_EQ(GUI::OutlineColour(*plain), 0xFFFFFF00u);
    plain->flags |= eDialog::DLG_DROP_HOVER;
    EXPECT_EQ(GUI::OutlineColour(*plain), 0xFFFF0000u);
    SetKeyboardFocus(plain);
    EXPECT_EQ(GUI::OutlineColour(*plain), 0xFF7F007Fu);
    MoveTo(110, 110);
    ASSERT_EQ(GetMouseFocus(), plain);
    EXPECT_EQ(GUI::OutlineColour(*plain), 0xFF00FFFFu);
    skipped->ables = 0;
    EXPECT_EQ(GUI::OutlineColour(*skipped), 0xFFFFFFFFu);

    KvGuiTest::eRecordingOutput output;
    {
        eGuiCanvas canvas(output, 35, 1920, 1080);
        GUI::v_dialogs = 1;
        // The outline frames the current area, which the dialog's draw has made its own.
        for (eDialog* dialog : {plain, skipped})
        {
            canvas.PushDialogArea(*dialog);
            GUI::DrawDialogOutline(canvas, *dialog, "");
            canvas.Pop();
        }
        GUI::v_dialogs = 0;
    }
    EXPECT_EQ(output.log, std::vector<std::string>{"frame 100.5 100.5 149.5 139.5 L35"});
}

TEST(BlurSettings, MissingKeysGiveTheDefaultsAndTheWidthStaysWithinOneToFive)
{
    struct Case
    {
        const char* passes;
        const char* width;
        int32_t expectedPasses, expectedWidth;
    };
    const Case cases[] = {
        {nullptr, nullptr, 1, 2}, {"3", "9", 3, 5}, {"0", "0", 0, 1}, {"-2", "4", -2, 4},
    };
    for (const Case& c : cases)
    {
        eRegistry::Root().Clear();
        if (c.passes)
            eRegistry::Root().CreatePath("menu_blur/blur_passes", false)->SetValue(c.passes);
        if (c.width)
            eRegistry::Root().CreatePath("menu_blur/blur_width", false)->SetValue(c.width);
        const GUI::eBlurSettings settings = GUI::ReadBlurSettings();
        EXPECT_EQ(settings.passes, c.expectedPasses) << (c.passes ? c.passes : "none");
        EXPECT_EQ(settings.width, c.expectedWidth) << (c.width ? c.width : "none");
    }
    eRegistry::Root().Clear();
}
