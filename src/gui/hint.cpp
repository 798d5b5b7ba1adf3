#include "gui/hint.h"

#include "gui/focus.h"
#include "gui/gui_canvas.h"
#include "gui/gui_manager.h"
#include "gui/skins.h"
#include "gui/text_layout.h"
#include "platform/perf_counter.h"

#include <algorithm>
#include <iterator>

namespace GUI
{
    namespace
    {
        eHint* hintWindow = nullptr;

        eDialogRegistration hintRegistration("hint", [] { return static_cast<eDialog*>(new eHint); }, typeid(eHint));

        const char* const kHintStyleKeys[] = {"hint/face_color", "hint/frame_color", "hint/text_style", "dialog/frame_size",
                                          "hint/offset"};
    }

    const char* eHint::StyleKey(int32_t index)
    {
        return index >= 0 && index < int32_t(std::size(kHintStyleKeys)) ? kHintStyleKeys[index] : "";
    }

    eHint::eHint() : clock(&Platform::PerfCounter)
    {
        name = "hint";
        zIndex = kZIndex;
    }

    eHint::~eHint()
    {
        if (hintWindow == this)
            hintWindow = nullptr;
    }

    void eHint::Create()
    {
        eDialog::Create();
        // Never the dialog under the cursor.
        ables &= ~ABLE_MOUSE;
        flags &= ~(DLG_VISIBLE | DLG_ENABLED);
        hintWindow = this;
    }

    void eHint::Destroy()
    {
        if (hintWindow == this)
            hintWindow = nullptr;
        eDialog::Destroy();
    }

    void eHint::Hide()
    {
        shown.Reset();
        if (IsVisible())
            SetVisible(false);
        if (IsEnabled())
            SetEnabled(false);
    }

    void eHint::ShowFor(eDialog* dialog, bool makeOpaque)
    {
        eHintRecord record;
        shown.Reset();
        if (auto* source = dynamic_cast<eHintSource*>(dialog))
            source->GetHintText(record, makeOpaque);
        else if (dialog)
            dialog->GetHintText(record.text);
        if (!dialog || record.text.empty())
        {
            Hide();
            return;
        }
        shown.Set(dialog);
        SetText(record.text);
        textStyle = GetSkinText(StyleKey(kTextStyle));
        const eTextSize measured = MeasureText(text, textStyle.c_str());
        textWidth = measured.width, textHeight = measured.height;
        const int32_t padding = std::clamp(GetSkinInt(StyleKey(kOffset), 0), 0, 256);
        SetSize(measured.width + 2 * padding, measured.height + padding);

        int32_t cx = 0, cy = 0;
        GetCursorPosition(cx, cy);
        const eDialog* root = RootDialog();
        const int32_t screenWidth = root ? root->width : width;
        SetPosition(std::min(screenWidth - width, cx + record.offsetX), std::max(0, cy + record.offsetY - height));

        showTime = clock();
        opaque = makeOpaque;
        if (!IsVisible())
            SetVisible(true);
        if (!IsEnabled())
            SetEnabled(true);
    }

    void eHint::OnScheduled(uint32_t id)
    {
        if (id == kShowTimer)
        {
            if (eDialog* focus = GetMouseFocus())
                ShowFor(focus, false);
        }
        else if (id == kHideTimer)
            Hide();
    }

    uint8_t eHint::CurrentAlpha()
    {
        if (opaque)
            return 255;
        const int64_t ms = (clock() - showTime) / (Platform::PerfFrequency() / 1000);
        if (ms >= kFadeMs)
        {
            opaque = true;
            return 255;
        }
        return uint8_t(std::max<int64_t>(ms, 0));
    }

    void eHint::Paint(eGuiCanvas& canvas)
    {
        const uint8_t alpha = CurrentAlpha();
        const uint32_t alphaBits = uint32_t(alpha) << 24;
        canvas.FillRect({0, 0, width, height}, (GetSkinColour(StyleKey(kFaceColour), 0xFF000000u) & 0x00FFFFFFu) | alphaBits);
        const int32_t left = (width - textWidth) / 2, top = (height - textHeight) / 2;
        canvas.PushClip({left, top, left + textWidth, top + textHeight}, false);
        canvas.DrawText(text, textStyle.c_str(), alpha);
        canvas.Pop();
        canvas.DrawFrame({0, 0, width, height}, (GetSkinColour(StyleKey(kFrameColour), 0xFF808080u) & 0x00FFFFFFu) | alphaBits);
    }
}

void HideHint()
{
    if (GUI::eHint* hint = GUI::hintWindow)
    {
        CancelScheduled(hint, GUI::eHint::kHideTimer);
        CancelScheduled(hint, GUI::eHint::kShowTimer);
        hint->ShowFor(nullptr, false);
    }
}

void ScheduleHint()
{
    if (GUI::eHint* hint = GUI::hintWindow)
    {
        CancelScheduled(hint, GUI::eHint::kHideTimer);
        CancelScheduled(hint, GUI::eHint::kShowTimer);
        hint->Schedule(GUI::eHint::kShowTimer, GUI::ui_hintShowDelay);
        hint->ShowFor(nullptr, false);
    }
}

void RefreshHint()
{
    if (GUI::eHint* hint = GUI::hintWindow)
        if (eDialog* focus = GetMouseFocus())
            hint->ShowFor(focus, true);
}

eDialog* GetHintDialog()
{
    return GUI::hintWindow ? GUI::hintWindow->ShownDialog() : nullptr;
}

void UpdateHintFor(eDialog* dialog)
{
    if (GUI::eHint* hint = GUI::hintWindow)
        if (dialog && hint->ShownDialog() == dialog)
            if (eDialog* focus = GetMouseFocus())
                hint->ShowFor(focus, true);
}
