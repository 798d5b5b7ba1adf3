#include "gui/dialog.h"

#include "gui/dialog_image.h"
#include "gui/dialog_outlines.h"
#include "gui/gui_canvas.h"
#include "recording_canvas_output.h"
#include "text/console_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace DialogDrawingTest
{
    using KvGuiTest::eRecordingOutput;

    // Counts its paints and notes its name in a shared order.
    class ePainted : public eDialog
    {
    public:
        ePainted(const std::string& dialogName, std::vector<std::string>* order = nullptr) : order(order)
        {
            name = dialogName;
        }
        void Paint(eGuiCanvas& canvas) override
        {
            ++paints;
            if (order)
                order->push_back(name);
        }
        int paints = 0;
        std::vector<std::string>* order;
    };

    ePainted* AddPainted(eDialog& parent, const std::string& name, int32_t x, int32_t y, int32_t w, int32_t h,
                         std::vector<std::string>* order = nullptr)
    {
        auto* child = new ePainted(name, order);
        child->x = x, child->y = y, child->width = w, child->height = h;
        parent.AddChild(child);
        return child;
    }

    void DrawFrame(eDialog& root, eRecordingOutput& output)
    {
        eGuiCanvas canvas(output, 35, 1920, 1080);
        root.Draw(canvas, 0);
        EXPECT_EQ(canvas.Depth(), 1u) << "every push popped";
    }

    TEST(DialogDrawing, ChildrenOfOtherLayersAreSortedStablyAndHitInThatOrder)
    {
        std::vector<std::string> order;
        ePainted root("root");
        root.width = 100, root.height = 100;
        for (const auto& [name, z] : {std::pair{"three", 3}, {"one", 1}, {"two-a", 2}, {"two-b", 2}})
        {
            AddPainted(root, name, 0, 0, 10, 10, &order)->SetZIndex(z);
        }
        EXPECT_TRUE(root.flags & eDialog::DLG_RESORT);
        eRecordingOutput output;
        DrawFrame(root, output);
        EXPECT_EQ(order, (std::vector<std::string>{"one", "two-a", "two-b", "three"}));
        EXPECT_EQ(root.FindDialogAt(5, 5)->Name(), "three");
        EXPECT_TRUE(root.flags & eDialog::DLG_CLEAN);
        EXPECT_FALSE(root.flags & eDialog::DLG_RESORT) << "sorted once, not again on every dirty frame";

        // A later change of layer sorts again at the next dirty draw.
        root.Children()[0]->SetZIndex(5);
        EXPECT_TRUE(root.flags & eDialog::DLG_RESORT);
        root.MarkDirty();
        order.clear();
        DrawFrame(root, output);
        EXPECT_EQ(order, (std::vector<std::string>{"two-a", "two-b", "three", "one"}));
        EXPECT_FALSE(root.flags & eDialog::DLG_RESORT);

        // Children all at layer 1 keep their order and never ask for a sort.
        ePainted plain("plain");
        AddPainted(plain, "b", 0, 0, 1, 1);
        EXPECT_FALSE(plain.flags & eDialog::DLG_RESORT);
    }

    TEST(DialogDrawing, ABufferedPanelPaintsItsPictureOnlyWhenSomethingChanged)
    {
        ePainted panel("panel");
        panel.width = 200, panel.height = 100;
        panel.flags |= eDialog::DLG_BUFFERED;
        panel.OnBufferedChanged();
        EXPECT_TRUE(panel.ables & eDialog::ABLE_CACHED);
        ePainted* cached = AddPainted(panel, "cached", 10, 10, 50, 20);
        cached->ables |= eDialog::ABLE_CACHED;
        ePainted* live = AddPainted(panel, "live", 10, 40, 50, 20);
        live->flags |= eDialog::DLG_BACKGROUND;

        eRecordingOutput output;
        for (int frame = 0; frame < 3; ++frame)
        {
            DrawFrame(panel, output);
        }
        ASSERT_NE(panel.RenderTarget(), nullptr);
        EXPECT_EQ(panel.paints, 1);
        EXPECT_EQ(cached->paints, 1);
        EXPECT_EQ(live->paints, 3) << "content outside the picture is drawn every frame";
        EXPECT_EQ(std::count(output.log.begin(), output.log.end(), "fill 10 40 60 60 L35"), 3)
            << "its background on the layer, not in the picture";

        cached->SetText("changed");
        DrawFrame(panel, output);
        EXPECT_EQ(panel.paints, 2);
        EXPECT_EQ(cached->paints, 2);

        // Once nothing below is drawn live, the children are left alone between redraws.
        live->ables |= eDialog::ABLE_CACHED;
        live->MarkDirty();
        DrawFrame(panel, output);
        const int livePaints = live->paints;
        DrawFrame(panel, output);
        EXPECT_EQ(live->paints, livePaints);
        EXPECT_EQ(panel.paints, 3);

        // Moving keeps the picture; a size the picture does not have drops it.
        const GUI::eDialogImage* image = panel.RenderTarget();
        panel.SetPosition(30, 30);
        EXPECT_EQ(panel.RenderTarget(), image);
        panel.SetSize(300, 100);
        EXPECT_EQ(panel.RenderTarget(), nullptr);
    }

    TEST(DialogDrawing, PicturesAreCappedAtTheLargestSide)
    {
        struct Case
        {
            int32_t w, h;
            uint32_t dialogFlags;
            int32_t imageW, imageH;
            uint32_t targetFlags;
        };
        const Case cases[] = {
            {5000, 300, eDialog::DLG_BUFFERED, 4096, 300, 1},
            {64, 5000, eDialog::DLG_BUFFERED | eDialog::DLG_ALPHABUFFER, 64, 4096, 129},
        };
        for (const Case& c : cases)
        {
            eDialog dialog;
            dialog.width = c.w, dialog.height = c.h;
            dialog.flags |= c.dialogFlags;
            eRecordingOutput output;
            DrawFrame(dialog, output);
            ASSERT_NE(dialog.RenderTarget(), nullptr);
            EXPECT_EQ(dialog.RenderTarget()->Width(), c.imageW);
            EXPECT_EQ(dialog.RenderTarget()->Height(), c.imageH);
            EXPECT_EQ(dialog.RenderTarget()->TargetFlags(), c.targetFlags);
        }
        // Larger than the cap: every resize lets the picture go.
        eDialog wide;
        wide.width = 5000, wide.height = 300;
        wide.flags |= eDialog::DLG_BUFFERED;
        eRecordingOutput output;
        DrawFrame(wide, output);
        wide.SetSize(5001, 300);
        EXPECT_EQ(wide.RenderTarget(), nullptr);

        // Without a size there is no picture and nothing of the dialog is drawn.
        ePainted empty("empty");
        empty.flags |= eDialog::DLG_BUFFERED;
        DrawFrame(empty, output);
        EXPECT_EQ(empty.RenderTarget(), nullptr);
        EXPECT_EQ(empty.paints, 0);
    }

    TEST(DialogDrawing, OutlinesFrameTheHighlightedNameOnly)
    {
        ePainted root("root");
        root.width = 300, root.height = 300;
        AddPainted(root, "target", 10, 20, 30, 40);
        AddPainted(root, "other", 100, 100, 10, 10);
        GUI::v_dialogs = 3;
        // The name is a text console variable, set as the console sets it.
        Core::ConsoleVariable* highlight = Core::ConsoleVariable::Find("dbg_highlightDialog");
        ASSERT_NE(highlight, nullptr);
        EXPECT_EQ(highlight->Type().kind, Core::eConsoleKind::String);
        eSetValue value(highlight);
        EXPECT_TRUE(value.SetText("target"));
        EXPECT_EQ(GUI::dbg_highlightDialog.value, "target");
        eRecordingOutput output;
        DrawFrame(root, output);
        GUI::v_dialogs = 0;
        GUI::dbg_highlightDialog = "";
        const size_t frames = size_t(std::count_if(output.log.begin(), output.log.end(),
                                                   [](const std::string& line) { return line.rfind("frame", 0) == 0; }));
        EXPECT_EQ(frames, 1u);
        EXPECT_NE(std::find(output.log.begin(), output.log.end(), "frame 10.5 20.5 39.5 59.5 L35"), output.log.end())
            << testing::PrintToString(output.log);
    }

    TEST(DialogDrawing, HiddenDialogsStayDirtyAndDrawNothing)
    {
        ePainted root("root");
        root.width = 50, root.height = 50;
        ePainted* hidden = AddPainted(root, "hidden", 0, 0, 10, 10);
        hidden->SetVisible(false);
        eRecordingOutput output;
        DrawFrame(root, output);
        EXPECT_EQ(hidden->paints, 0);
        EXPECT_FALSE(hidden->flags & eDialog::DLG_CLEAN);
        EXPECT_TRUE(root.flags & eDialog::DLG_CLEAN);
    }
}
