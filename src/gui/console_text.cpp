#include "gui/console_text.h"

#include "gui/text_layout.h"
#include "text/segmentation.h"

#include <algorithm>
#include <utility>

namespace GUI
{
    namespace
    {
        // A run without break opportunities would otherwise make one line of any length; past this
        // many bytes the rest of it is dropped.
        constexpr size_t kMaxLineBytes = 4096;
        constexpr size_t kShownLines = 16;
        constexpr int32_t kLastFirstLine = 484;
    }

    ConsoleText& ConsoleText::Instance()
    {
        static ConsoleText instance;
        return instance;
    }

    ConsoleText::ConsoleText()
    {
        lines.emplace_back();
    }

    void ConsoleText::Clear()
    {
        std::lock_guard guard(lock);
        lines.assign(1, eLine{});
        pendingBreak = false;
        changed = true;
    }

    void ConsoleText::SetMeasureStyle(const std::string& style)
    {
        std::lock_guard guard(lock);
        measureStyle = style;
    }

    void ConsoleText::NewLine()
    {
        lines.emplace_back();
        if (lines.size() > kMaxLines)
            lines.erase(lines.begin());
        pendingBreak = false;
    }

    void ConsoleText::AppendRun(const std::string& run, const std::vector<std::string>& tags, size_t& tagsPlaced)
    {
        if (pendingBreak)
        {
            NewLine();
            tagsPlaced = 0;
        }
        std::string addition;
        for (size_t i = tagsPlaced; i < tags.size(); ++i)
            addition += tags[i];
        std::string& line = lines.back().text;
        const bool lineHasText = MeasureText(line, measureStyle.c_str()).width > 0;
        if (lineHasText && MeasureText(line + addition + run, measureStyle.c_str()).width > kMaxWidth)
        {
            NewLine();
            addition.clear();
            for (const std::string& tag : tags)
                addition += tag;
        }
        tagsPlaced = tags.size();
        std::string& target = lines.back().text;
        target += addition;
        if (target.size() < kMaxLineBytes)
            target.append(run, 0, kMaxLineBytes - target.size());
    }

    void ConsoleText::Append(const std::string& text)
    {
        std::vector<TextSegment> pieces;
        SegmentLines(eUnicodeString(text), pieces);

        std::lock_guard guard(lock);
        changed = true;
        std::vector<std::string> tags;
        size_t tagsPlaced = 0;
        for (const TextSegment& piece : pieces)
        {
            const std::string part = piece.text.ToUtf8String();
            switch (piece.kind)
            {
            case TextSegment::e_tag:
                // Bounded like the line itself: a message of nothing but tags must not grow a
                // continuation prefix without end.
                if (tags.size() < 64)
                    tags.push_back(part);
                break;
            case TextSegment::e_lineBreak:
                if (part == "\r")
                {
                    lines.back().text = kFreshLine;
                    tagsPlaced = 0;
                }
                else if (part == "\n")
                {
                    if (pendingBreak)
                        NewLine();
                    pendingBreak = true;
                    tagsPlaced = 0;
                }
                break;
            default:
                if (!part.empty())
                    AppendRun(part, tags, tagsPlaced);
                break;
            }
        }
    }

    size_t ConsoleText::LineCount() const
    {
        std::lock_guard guard(lock);
        return lines.size();
    }

    std::vector<ConsoleText::eLine> ConsoleText::Lines() const
    {
        std::lock_guard guard(lock);
        return lines;
    }

    bool ConsoleText::TakeChanged()
    {
        std::lock_guard guard(lock);
        return std::exchange(changed, false);
    }

    void ConsoleText::StampUndrawn(int64_t expiry)
    {
        std::lock_guard guard(lock);
        for (eLine& line : lines)
            if (line.expiry == 0 && line.text != kFreshLine)
                line.expiry = expiry;
    }

    int32_t ConsoleText::FirstClosedLine(int64_t now) const
    {
        std::lock_guard guard(lock);
        const int32_t expired = int32_t(std::count_if(lines.begin(), lines.end(),
                                                      [now](const eLine& l) { return l.expiry != 0 && l.expiry <= now; }));
        return GUI::FirstClosedLine(int32_t(lines.size()), expired);
    }

    void ConsoleText::Visit(const std::function<void(const std::vector<eLine>&)>& visit) const
    {
        std::lock_guard guard(lock);
        visit(lines);
    }

    int32_t FirstClosedLine(int32_t lineCount, int32_t expiredCount)
    {
        return std::min(std::min(lineCount, kLastFirstLine),
                        std::max(expiredCount, std::max(lineCount - int32_t(kShownLines), 0)));
    }

    ConsoleHistory& ConsoleHistory::Instance()
    {
        static ConsoleHistory instance;
        return instance;
    }

    void ConsoleHistory::Reset()
    {
        index = 0;
        entries.assign(1, std::string());
    }

    void ConsoleHistory::Add(const std::string& command)
    {
        const auto same = std::find(entries.begin(), entries.end(), command);
        if (same != entries.end())
            entries.erase(same);
        entries.push_back(command);
        while (entries.size() > kMaxEntries)
            entries.erase(entries.begin());
    }

    void OnConsoleLine(int, const std::string& text)
    {
        ConsoleText::Instance().Append(text);
    }
}
