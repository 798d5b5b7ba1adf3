#include "gui/console.h"

#include "base/console_writer.h"
#include "gui/console_text.h"
#include "gui/dialog_image.h"
#include "gui/focus.h"
#include "gui/gui_canvas.h"
#include "gui/gui_manager.h"
#include "gui/skins.h"
#include "gui/text_layout.h"
#include "platform/perf_counter.h"
#include "zel/render/device/hw_device.h"
#include "zel/render/material.h"
#include "zel/render/render_material.h"
#include "zel/render/sprite.h"
#include "zel/render/surface.h"

#include <algorithm>
#include <iterator>

using namespace Device::Input;

namespace GUI
{
    namespace
    {
        eDialogRegistration consoleRegistration("console", [] { return static_cast<eDialog*>(new eConsole); },
                                                typeid(eConsole));

        const char* const kConsoleStyleKeys[] = {"console/face_color", "dialog/frame_color", "console/text_style",
                                          "dialog/frame_size", "console/sel_text_color"};

        // The modifier bits a console key looks at.
        constexpr uint32_t kModifiers = MOD_SHIFT | MOD_CTRL | MOD_ALT;
    }

    const char* eConsole::StyleKey(int32_t index)
    {
        return index >= 0 && index < int32_t(std::size(kConsoleStyleKeys)) ? kConsoleStyleKeys[index] : "";
    }

    void eATCompletter::Complete(int32_t mode, const std::string& text, std::vector<std::string>& candidates)
    {
        candidates.clear();
        if ((mode != 0 && mode != 1) || text.empty() || text.find(' ') != std::string::npos)
            return;
        ActiveTemplate::ePatternedText collector(text);
        ActiveTemplate::CollectCompletions(collector);
        candidates = collector.Sorted();
    }

    eConsole::eConsole() : clock(&Platform::PerfCounter)
    {
        name = "console";
        zIndex = kCreatedZIndex;
    }

    eConsole::~eConsole() = default;

    Render::eTarget* eConsole::Target() const
    {
        return image ? image->Target() : nullptr;
    }

    void eConsole::Create()
    {
        eDialog::Create();
        // Clicks fall through to what lies below; keys, repeated ones too, are the console's.
        ables = (ables | ABLE_KEYBOARD | ABLE_AUTOREPEAT) & ~ABLE_MOUSE;

        inputLine = NewInputLine(this, 0, 0, 0);
        inputLine->SetCompleter(new eATCompletter);
        inputLine->SetVisible(false);
        inputLine->SetEnabled(false);
        inputLine->ables &= ~ABLE_MOUSE;

        const std::string textStyle = GetSkinText(StyleKey(kTextStyle));
        const eTextSize prompt = MeasureText(kPrompt, textStyle.c_str());
        promptWidth = prompt.width;
        promptHeight = prompt.height;
        SetSize(kWidth, kHeightInLines * promptHeight);
        inputLine->SetPosition(promptWidth + 1, height - promptHeight - 1);
        inputLine->SetSize(width - promptWidth - 2, promptHeight + 1);

        SetOpen(false);
        zIndex = kZIndex;
    }

    void eConsole::OnResized()
    {
        eDialog::OnResized();
        image.reset();
        if (width <= 0 || height <= 0)
            return;
        image = std::make_unique<eDialogImage>(width, height, kTargetFlags);
    }

    void eConsole::SetOpen(bool open)
    {
        // Opening or closing again still settles the input line and the focus.
        if (IsOpen() != open)
            SetEnabled(open);
        else
            OnEnabledChanged();
    }

    void eConsole::OnEnabledChanged()
    {
        eDialog::OnEnabledChanged();
        if (inputLine)
        {
            if (IsOpen())
            {
                inputLine->SetVisible(true);
                inputLine->SetEnabled(true);
                savedFocus.Set(GetKeyboardFocus());
                SetKeyboardFocus(inputLine);
            }
            else
            {
                eDialog* previous = savedFocus.Get();
                if (previous && previous != inputLine && IsEnabledInTree(previous))
                    SetKeyboardFocus(previous);
                else if (GetKeyboardFocus() == inputLine)
                    SetKeyboardFocus(nullptr);
                inputLine->SetVisible(false);
                inputLine->SetEnabled(false);
            }
        }
        held = false;
        dirty = true;
    }

    void eConsole::OnKeyboardFocusChanged()
    {
        eDialog::OnKeyboardFocusChanged();
        // Only an input line that the opening made ready can hold the focus.
        if (!IsOpen() || !inputLine || !inputLine->IsEnabled())
            return;
        eDialog* focus = GetKeyboardFocus();
        if (focus != inputLine)
        {
            savedFocus.Set(focus);
            SetKeyboardFocus(inputLine);
        }
    }

    void eConsole::ShowHistoryEntry()
    {
        const ConsoleHistory& history = ConsoleHistory::Instance();
        inputLine->SetText(history.entries[size_t(history.index)]);
    }

    bool eConsole::OnKeyDown(const eInputEvent& event)
    {
        const uint32_t modifiers = event.modifiers & kModifiers;
        const bool ctrl = modifiers == MOD_CTRL;
        const int32_t lineCount = int32_t(ConsoleText::Instance().LineCount());
        ConsoleHistory& history = ConsoleHistory::Instance();
        auto scrollTimes = [this](int32_t kind, int32_t times) {
            held = true;
            for (int32_t i = 0; i < times; ++i)
                Scroll(kind);
            dirty = true;
        };
        switch (event.code)
        {
        case 13:
            if (inputLine && !inputLine->GetText().empty())
            {
                const std::string line = inputLine->GetText();
                Submit(line);
                inputLine->ClearText();
                history.index = int32_t(history.entries.size());
            }
            held = false;
            dirty = true;
            break;
        case 33:
            scrollTimes(2, ctrl ? lineCount - 1 : kPageLines);
            break;
        case 34:
            scrollTimes(0, ctrl ? lineCount - 1 : kPageLines);
            break;
        case 35:
            if (ctrl)
                held = false, dirty = true;
            break;
        case 36:
            if (ctrl)
                scrollTimes(2, lineCount - 1);
            break;
        case 38:
            if (ctrl)
            {
                held = true;
                if (lineCount > kRows && bottomLine >= kRows)
                    --bottomLine;
                dirty = true;
                return true;
            }
            if (modifiers == 0 && history.index > 0 && inputLine)
            {
                --history.index;
                ShowHistoryEntry();
                return true;
            }
            break;
        case 40:
            if (ctrl)
            {
                held = true;
                if (lineCount > kRows && bottomLine < lineCount - 1)
                    ++bottomLine;
                dirty = true;
                return true;
            }
            if (modifiers == 0 && history.index >= 0 && history.index < int32_t(history.entries.size()) - 1 && inputLine)
            {
                ++history.index;
                ShowHistoryEntry();
                return true;
            }
            break;
        default:
            break;
        }
        return eDialog::OnKeyDown(event);
    }

    void eConsole::Scroll(int32_t kind)
    {
        const int32_t lineCount = int32_t(ConsoleText::Instance().LineCount());
        switch (kind)
        {
        case 0:
        case 4:
            if (lineCount > kRows && bottomLine < lineCount - 1)
                ++bottomLine;
            break;
        case 2:
        case 5:
            if (lineCount > kRows && bottomLine > kRows - 1)
                --bottomLine;
            break;
        case 1:
        case 3:
            for (int32_t i = 0; i < kPageLines; ++i)
                Scroll(kind - 1);
            break;
        default:
            break;
        }
    }

    void eConsole::Submit(const std::string& line)
    {
        auto echo = [&line] {
            Console::eWriter writer(Console::e_message);
            writer.Color("dyellow");
            writer << kPrompt << line;
            writer.EndLine();
        };
        if (!line.empty() && line.back() == '\\')
        {
            pendingCommand.append(line, 0, line.size() - 1);
            pendingCommand += ' ';
            echo();
            return;
        }
        pendingCommand += line;
        ConsoleHistory::Instance().Add(pendingCommand);
        echo();
        context.error.clear();
        ActiveTemplate::Execute(context, pendingCommand);
        if (!context.error.empty())
        {
            Console::eWriter writer(Console::e_message);
            writer.Color("red");
            writer << context.error;
            writer.EndLine();
        }
        pendingCommand.clear();
    }

    void eConsole::DrawLine(eGuiCanvas& canvas, const std::string& text, int32_t row, const std::string& style)
    {
        if (text.empty())
            return;
        canvas.PushClip({0, row * promptHeight, width, (row + 1) * promptHeight}, false);
        canvas.DrawText(text, style.c_str(), 255);
        canvas.Pop();
    }

    void eConsole::Paint(eGuiCanvas& canvas)
    {
        ConsoleText& text = ConsoleText::Instance();
        const int64_t now = clock();
        const bool open = IsOpen();
        if (text.TakeChanged())
            dirty = true;
        if (dirty)
        {
            if (!held)
                bottomLine = open ? int32_t(text.LineCount()) - 1 : text.FirstClosedLine(now);
            flags &= ~DLG_CLEAN;
            Invalidate();
            dirty = false;
        }
        text.StampUndrawn(now + kExpirySeconds * Platform::PerfFrequency());

        const std::string style = GetSkinText(StyleKey(kTextStyle));
        if (inputLine)
            inputLine->textStyle = style;
        if (!image)
            return;
        canvas.PushTarget(image->Target(), {0, 0, width, height});
        canvas.Clear(open ? GetSkinColour(StyleKey(kFaceColour), 0) : 0u);
        const int32_t first = open ? 0 : text.FirstClosedLine(now);
        text.Visit([&](const std::vector<ConsoleText::eLine>& lines) {
            const int32_t count = int32_t(lines.size());
            if (open)
            {
                for (int32_t row = kRows - 1, index = std::min(bottomLine, count - 1); row >= 0 && index >= 0; --row, --index)
                    DrawLine(canvas, lines[size_t(index)].text, row, style);
                return;
            }
            for (int32_t index = count - 1, row = 0; index >= first; --index, ++row)
                DrawLine(canvas, lines[size_t(index)].text, row, style);
        });
        if (open && inputLine)
        {
            canvas.PushClip({0, inputLine->y, promptWidth + 1, inputLine->y + inputLine->height}, false);
            canvas.DrawText(kPrompt, style.c_str(), 255);
            canvas.Pop();
        }
        canvas.Pop();
        canvas.DrawSprite(*image->Sprite(), 0, 0);
    }

    void ToggleConsole()
    {
        eDialog* root = RootDialog();
        if (auto* console = dynamic_cast<eConsole*>(root ? root->FindByPath("console") : nullptr))
            console->SetOpen(!console->IsOpen());
    }
}
