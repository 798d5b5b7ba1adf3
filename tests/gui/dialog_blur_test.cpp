#include "gui/dialog_blur.h"

#include "gui/dialog.h"
#include "recording_canvas_output.h"
#include "zel/render/material.h"
#include "zel/render/sprite.h"

#include <gtest/gtest.h>

TEST(DialogBlur, OneBlurSpriteFollowsTheDialogsPlaceAndSize)
{
    eDialog parent, dialog;
    parent.x = 100, parent.y = 50;
    SetParent(&dialog, &parent);
    dialog.x = 20, dialog.y = 10, dialog.width = 300, dialog.height = 200;

    GUI::eDialogBlur blur;
    KvGuiTest::eRecordingOutput output;
    {
        eGuiCanvas canvas(output, 35, 1920, 1080);
        blur.Draw(canvas, dialog);
        ASSERT_NE(blur.Sprite(), nullptr);
        eSprite* first = blur.Sprite();
        EXPECT_STREQ(first->Material()->TypeName(), GUI::eDialogBlur::kMaterialType);
        dialog.width = 400;
        blur.Draw(canvas, dialog);
        EXPECT_EQ(blur.Sprite(), first);
        EXPECT_EQ(canvas.Depth(), 1u);
    }
    EXPECT_EQ(output.log, (std::vector<std::string>{"sprite 120 60 0 0 L35", "sprite 120 60 0 0 L35"}));
    SetParent(&dialog, nullptr);
}
