#pragma once
// A one-line text entry: printable characters are inserted at the end, Backspace removes the last
// character, and a completer (owned by the line) offers names for what was typed: asked with mode
// 0 on every change (the candidates a drop-down shows, at most 10) and with mode 1 on Tab, which
// replaces the text by the selected candidate and a blank. Keys it does not use go on to its
// parent, so an owner such as the console handles Enter and the history itself.
//
// The widget set grows this into the full input line (validators, selection, the drop-down
// dialog); until then it keeps its candidates as a list and draws only its text. "main_loop" only.

#include "gui/dialog.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class eGuiCanvas;

namespace GUI
{
    class eInputCompletter
    {
    public:
        virtual ~eInputCompletter() = default;
        // Fills `candidates` (emptied first) for the text and mode.
        virtual void Complete(int32_t mode, const std::string& text, std::vector<std::string>& candidates) = 0;
    };
}

class eInputLine : public eDialog
{
public:
    static constexpr size_t kMaxCandidates = 10;
    static constexpr int32_t kDefaultMaxLength = 1024;

    eInputLine();
    ~eInputLine() override;
    const char* ClassName() const override { return "eInputLine"; }

    void Paint(eGuiCanvas& canvas) override;
    bool OnKeyDown(const Device::Input::eInputEvent& event) override;
    bool OnChar(const Device::Input::eInputEvent& event) override;

    // Cut to the maximum length.
    void SetText(const std::string& newText) override;
    void ClearText();
    // Takes ownership, deleting the previous completer.
    void SetCompleter(GUI::eInputCompletter* completer);
    GUI::eInputCompletter* Completer() const { return completer.get(); }
    // The candidates of the last change; the first is the selected one.
    const std::vector<std::string>& Candidates() const { return candidates; }

    // Characters beyond this many bytes are refused.
    int32_t maxLength = kDefaultMaxLength;
    // The text style it draws in (the owner that skins it sets this).
    std::string textStyle;
    // Filled behind the text when not 0.
    uint32_t background = 0;

private:
    void TextChanged();

    std::unique_ptr<GUI::eInputCompletter> completer;
    std::vector<std::string> candidates;
};

// An input line as a child of the parent at the position, `width` wide and one default text line high.
eInputLine* NewInputLine(eDialog* parent, int32_t width, int32_t x, int32_t y);
