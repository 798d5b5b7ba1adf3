#pragma once
// The in-game console ("console" in the dialog factory): the window onto the console lines and the
// command language. The desktop makes it as its child, closed. Open means enabled: 15 rows of
// scroll-back on the face colour, the prompt "> " and an input line below, and the console keeps the
// keyboard focus. Closed means disabled but still visible: the newest lines (at most 16) stay at
// the top left, newest on top, each for 10 seconds after it was first drawn.
//
// The text comes from the process-wide buffer (gui/console_text.h); the console composes it into
// its own render target each paint and shows that as one sprite. "main_loop" only, except Paint
// (draw pass, while "main_loop" waits; the buffer has its own lock).

#include "data/active_template.h"
#include "gui/dialog.h"
#include "gui/input_line.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class eSprite;

namespace Render
{
    class eTarget;
}

namespace GUI
{
    class eDialogImage;

    // Completes console atom names: the letters typed in order, any case, best first.
    class eATCompletter : public eInputCompletter
    {
    public:
        void Complete(int32_t mode, const std::string& text, std::vector<std::string>& candidates) override;
    };

    class eConsole : public eDialog
    {
    public:
        static constexpr int32_t kWidth = 800;
        static constexpr int32_t kHeightInLines = 16;
        static constexpr int32_t kRows = 15;
        static constexpr int32_t kPageLines = 7;
        static constexpr int32_t kCreatedZIndex = 80;
        static constexpr int32_t kZIndex = 100;
        static constexpr uint32_t kTargetFlags = 0x81;
        static constexpr int64_t kExpirySeconds = 10;
        static constexpr const char* kPrompt = "> ";

        // The style keys, by the index the console's skinner answers.
        static constexpr int32_t kFaceColour = 0;
        static constexpr int32_t kTextStyle = 2;
        static constexpr int32_t kSelectedTextColour = 4;
        static const char* StyleKey(int32_t index);

        eConsole();
        ~eConsole() override;
        const char* ClassName() const override { return "GUI::eConsole"; }

        void Create() override;
        void OnResized() override;
        bool OnKeyDown(const Device::Input::eInputEvent& event) override;
        void OnKeyboardFocusChanged() override;

        // Opens (enables) or closes (disables) the console; the enabled bit's follow-up is
        // OnEnabledChanged.
        void SetOpen(bool open);
        bool IsOpen() const { return IsEnabled(); }
        void OnEnabledChanged() override;

        // Composes the lines into the render target and shows it at the console's origin.
        void Paint(eGuiCanvas& canvas) override;
        void Submit(const std::string& line);
        // 0 down one line, 2 up one line, 1 and 3 seven of those, 4 and 5 as 0 and 2.
        void Scroll(int32_t kind);

        eInputLine* InputLine() const { return inputLine; }
        int32_t BottomLine() const { return bottomLine; }
        bool Held() const { return held; }
        int32_t LineHeight() const { return promptHeight; }
        const std::string& PendingCommand() const { return pendingCommand; }
        ActiveTemplate::eContext& TemplateContext() { return context; }
        Render::eTarget* Target() const;

        // The performance counter by default; tests step their own time.
        std::function<int64_t()> clock;

    private:
        void DrawLine(eGuiCanvas& canvas, const std::string& text, int32_t row, const std::string& style);
        void ShowHistoryEntry();

        std::unique_ptr<eDialogImage> image;
        eInputLine* inputLine = nullptr;
        int32_t promptWidth = 0;
        int32_t promptHeight = 0;
        int32_t bottomLine = 0;
        bool held = false;
        bool dirty = false;
        ActiveTemplate::eContext context;
        std::string pendingCommand;
        Core::SoftLink<eDialog> savedFocus;
    };

    // The desktop's console key: opens the console when closed, closes it when open.
    void ToggleConsole();
}
