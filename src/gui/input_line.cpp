#include "gui/input_line.h"

#include "gui/gui_canvas.h"
#include "gui/text_layout.h"

#include <algorithm>

namespace
{
    // The bytes of the last UTF-8 character of a text.
    size_t LastCharacterSize(const std::string& text)
    {
        size_t n = 1;
        while (n < text.size() && (static_cast<unsigned char>(text[text.size() - n]) & 0xC0) == 0x80)
            ++n;
        return std::min(n, text.size());
    }

    void AppendUtf8(std::string& out, uint32_t code)
    {
        if (code < 0x80)
            out += char(code);
        else if (code < 0x800)
        {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        }
        else if (code < 0x10000)
        {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
        else
        {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }
}

eInputLine::eInputLine()
{
    ables = ABLE_KEYBOARD | ABLE_AUTOREPEAT | ABLE_MOUSE;
}

eInputLine::~eInputLine() = default;

void eInputLine::Paint(eGuiCanvas& canvas)
{
    if (background != 0)
        canvas.Clear(background);
    // Markup in typed text is shown as typed.
    std::string shown;
    for (char c : text)
        shown += c == '<' ? std::string("<<") : std::string(1, c);
    canvas.DrawText(shown, textStyle.c_str(), 255);
}

bool eInputLine::OnKeyDown(const Device::Input::eInputEvent& event)
{
    using namespace Device::Input;
    if (event.modifiers & (MOD_CTRL | MOD_ALT))
        return false;
    switch (event.code)
    {
    case 8:
        if (!text.empty())
        {
            text.erase(text.size() - LastCharacterSize(text));
            TextChanged();
        }
        return true;
    case 9:
    {
        if (!completer)
            return true;
        std::vector<std::string> chosen;
        completer->Complete(1, text, chosen);
        if (!chosen.empty())
            SetText(chosen.front() + " ");
        return true;
    }
    default:
        return false;
    }
}

bool eInputLine::OnChar(const Device::Input::eInputEvent& event)
{
    const uint32_t code = uint32_t(event.code);
    // Control characters and what is no character at all are not text.
    if (code < 32 || code == 127 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return false;
    std::string added;
    AppendUtf8(added, code);
    if (int64_t(text.size() + added.size()) > maxLength)
        return true;
    text += added;
    TextChanged();
    return true;
}

void eInputLine::SetText(const std::string& newText)
{
    text = newText.substr(0, size_t(std::max(maxLength, 0)));
    TextChanged();
}

void eInputLine::ClearText()
{
    text.clear();
    TextChanged();
}

void eInputLine::SetCompleter(GUI::eInputCompletter* newCompleter)
{
    completer.reset(newCompleter);
}

void eInputLine::TextChanged()
{
    candidates.clear();
    if (completer)
        completer->Complete(0, text, candidates);
    if (candidates.size() > kMaxCandidates)
        candidates.resize(kMaxCandidates);
    MarkDirty();
}

eInputLine* NewInputLine(eDialog* parent, int32_t width, int32_t x, int32_t y)
{
    auto* line = new eInputLine;
    SetParent(line, parent);
    line->SetPosition(x, y);
    line->SetSize(width, TextLineHeight(nullptr));
    return line;
}
