#pragma once
// The tooltip ("hint" in the dialog factory): one window, a child of the desktop, that shows the
// hint text of the dialog under the cursor. Every change of that dialog hides the hint and asks
// for it again after "ui_hintShowDelay" ms; then the hint sizes itself to the text, sits above
// the cursor inside the screen (not at the left edge) and fades in over 255 ms. Dialogs whose hint
// depends on the spot under the cursor call RefreshHint as the mouse moves, which shows the new
// text at once and opaque. "main_loop" only, except Paint (draw pass).

#include "gui/dialog.h"

#include <cstdint>
#include <functional>
#include <string>

namespace GUI
{
    struct eHintRecord
    {
        std::string text;
        int32_t offsetX = 0;
        int32_t offsetY = -5;
    };

    // A dialog that has a hint answers through this; the text is empty when it has none at the moment.
    class eHintSource
    {
    public:
        virtual ~eHintSource() = default;
        virtual void GetHintText(eHintRecord& record, bool opaque) = 0;
    };

    class eHint : public eDialog
    {
    public:
        static constexpr uint32_t kShowTimer = 1;
        static constexpr uint32_t kHideTimer = 2;
        static constexpr int32_t kZIndex = 10;
        static constexpr int32_t kFadeMs = 255;

        // The style keys, by the index the hint's skinner answers.
        static constexpr int32_t kFaceColour = 0;
        static constexpr int32_t kFrameColour = 1;
        static constexpr int32_t kTextStyle = 2;
        static constexpr int32_t kOffset = 4;
        static const char* StyleKey(int32_t index);

        eHint();
        ~eHint() override;
        const char* ClassName() const override { return "GUI::eHint"; }

        void Create() override;
        void Destroy() override;
        void Paint(eGuiCanvas& canvas) override;
        void OnScheduled(uint32_t id) override;

        // Shows the dialog's hint (hidden for none or an empty text).
        void ShowFor(eDialog* dialog, bool opaque);

        eDialog* ShownDialog() const { return shown.Get(); }
        bool Opaque() const { return opaque; }
        // The opacity the next draw uses (advancing the fade).
        uint8_t CurrentAlpha();

        // The performance counter by default; tests step their own time.
        std::function<int64_t()> clock;

    private:
        void Hide();

        Core::SoftLink<eDialog> shown;
        // Laid out once when shown; the fade draws every frame and must not lay the text out again.
        std::string textStyle;
        int32_t textWidth = 0, textHeight = 0;
        int64_t showTime = 0;
        bool opaque = false;
    };
}

// All do nothing while there is no hint window.
void HideHint();
void ScheduleHint();
void RefreshHint();
eDialog* GetHintDialog();
// Shows the mouse focus's hint again, at once and opaque, when the hint shows that dialog's.
void UpdateHintFor(eDialog* dialog);
