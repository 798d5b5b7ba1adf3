#include "gui/cursor.h"

#include "gui/drag_drop.h"
#include "gui/gui_canvas.h"
#include "gui_test_support.h"
#include "zel/render/sprite.h"

#include <gtest/gtest.h>

namespace
{
    // A dialog that puts its own picture up as the cursor when asked.
    class eCursorDialog : public KvGuiTest::eRecordingDialog
    {
    public:
        eCursorDialog(const std::string& dialogName, eSprite* picture) : eRecordingDialog(dialogName), picture(picture) {}
        bool UpdateCursor() override
        {
            if (!picture)
                return false;
            SetCursorSprite(picture);
            return true;
        }
        eSprite* picture;
    };

    class eSpriteCounter : public GUI::eCanvasOutput
    {
    public:
        void QueueLine(float, float, float, float, uint32_t, int32_t, Render::eTarget*) override {}
        void QueueOutline(float, float, float, float, uint32_t, int32_t, Render::eTarget*) override {}
        void FillTarget(Render::eTarget&, const GUI::eRect&, uint32_t, int32_t) override {}
        void FillLayer(const GUI::eRect&, uint32_t, int32_t) override {}
        void QueueSprite(eSprite& sprite, int32_t x, int32_t y, int32_t, Render::eTarget*) override
        {
            drawn = &sprite;
            at[0] = x, at[1] = y;
        }
        void QueueText(const std::string&, const char*, const GUI::eRect&, uint8_t, int32_t, Render::eTarget*) override {}
        eSprite* drawn = nullptr;
        int32_t at[2] = {0, 0};
    };
}

class CursorShape : public KvGuiTest::eDesktopFixture
{
};

TEST_F(CursorShape, TheForcedShapeTheDragOrTheDialogUnderTheCursorDecides)
{
    eSprite* own = CreateBlankSprite();
    eSprite* sources = CreateBlankSprite();
    auto* taker = new eCursorDialog("taker", own);
    SetParent(taker, desktop);
    auto* plain = new eCursorDialog("plain", nullptr);
    SetParent(plain, desktop);
    auto* source = new eCursorDialog("source", sources);
    SetParent(source, desktop);

    struct Case
    {
        const char* name;
        int32_t forced;      // -1: none
        eDialog* focus;
        bool dragging;
        bool hidden;
        eSprite* expected;   // the table is empty without a render device
    };
    const Case cases[] = {
        {"the dialog under the cursor sets it", -1, taker, false, false, own},
        {"a dialog that does not leaves the default", -1, plain, false, false, nullptr},
        {"nothing under the cursor: the default", -1, nullptr, false, false, nullptr},
        {"the drag alone decides", -1, taker, true, false, sources},
        {"a forced empty entry leaves no sprite", 3, taker, false, false, nullptr},
        {"hidden: drawn on the canvas", -1, taker, false, true, own},
    };
    for (const Case& c : cases)
    {
        if (c.forced >= 0)
        {
            SetCursorShape(c.forced);
        }
        else
        {
            ResetCursorShape();
        }
        SetMouseFocus(c.focus);
        GUI::DragNDrop::eGenericInfo* drag = nullptr;
        if (c.dragging)
        {
            drag = new GUI::DragNDrop::eGenericInfo(source, 256);
            drag->Start();
        }
        SetSystemCursorHidden(c.hidden);
        Device::Input::Mouse().SetPosition(40, 50);
        SetCursorSprite(nullptr);
        ApplyCursor();

        eSpriteCounter output;
        eGuiCanvas canvas(output, 35, 1920, 1080);
        UpdateCursorShape(canvas);
        EXPECT_EQ(CursorSprite(), c.expected) << c.name;
        EXPECT_TRUE(ApplyCursor()) << c.name;  // every pass raises the changed flag
        EXPECT_EQ(output.drawn, c.hidden ? c.expected : nullptr) << c.name;
        if (c.hidden)
        {
            int32_t x = 0, y = 0;
            GetCursorPosition(x, y);
            EXPECT_EQ(output.at[0], x) << c.name;
            EXPECT_EQ(output.at[1], y) << c.name;
        }
        if (drag)
        {
            drag->Finish();
        }
    }
    SetSystemCursorHidden(false);
    ResetCursorShape();
    SetMouseFocus(nullptr);
    SetCursorSprite(nullptr);
    own->Release();
    sources->Release();
}
