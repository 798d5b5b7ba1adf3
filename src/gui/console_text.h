#pragma once
// What the in-game console shows and remembers, apart from the console dialog: the text buffer of
// console lines (at most 500, oldest dropped) and the command history (at most 128 entries). Both
// exist from static initialisation to process exit, so lines written before the desktop exists,
// and across desktop restarts, are kept.
//
// The buffer is written from any thread that finishes a console line and read by the console on
// "main_loop" and in the draw pass; every operation takes the buffer's own lock. The history is
// "main_loop" only.
//
// A stored line is "<c(ffffff)>", the markup tags of the messages written into it, then their text.
// A message that ends without a line end leaves its line open, and the next message continues it.
// A text run that would make its line wider than 800 pixels opens a continuation line, which starts
// with "<c(ffffff)>" and every tag the message carried so far (a run alone on its line stays there).

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace GUI
{
    class ConsoleText
    {
    public:
        static constexpr size_t kMaxLines = 500;
        static constexpr int32_t kMaxWidth = 800;
        static constexpr const char* kFreshLine = "<c(ffffff)>";

        struct eLine
        {
            std::string text = kFreshLine;
            int64_t expiry = 0;  // performance-counter time; 0 = not drawn yet
        };

        static ConsoleText& Instance();

        ConsoleText();
        void Append(const std::string& text);
        // Back to one fresh line (tests and a console "clear").
        void Clear();

        // The style the width limit is measured in: "console/text_style" of "default_skin", read by the
        // GUI start-up so that writers on other threads never touch the skins.
        void SetMeasureStyle(const std::string& style);

        size_t LineCount() const;
        std::vector<eLine> Lines() const;
        // Takes the changed mark, clearing it.
        bool TakeChanged();
        // Lines never drawn (and not bare "<c(ffffff)>") expire at `expiry`.
        void StampUndrawn(int64_t expiry);
        // The index of the oldest line a closed console shows at time `now`.
        int32_t FirstClosedLine(int64_t now) const;
        // Calls `visit` under the lock, so that a reader sees one consistent buffer.
        void Visit(const std::function<void(const std::vector<eLine>&)>& visit) const;

    private:
        void NewLine();
        void AppendRun(const std::string& run, const std::vector<std::string>& tags, size_t& tagsPlaced);

        mutable std::mutex lock;
        std::vector<eLine> lines;
        std::string measureStyle;
        bool pendingBreak = false;
        bool changed = false;
    };

    // min(min(n, 484), max(e, max(n - 16, 0))) for n lines of which e have expired.
    int32_t FirstClosedLine(int32_t lineCount, int32_t expiredCount);

    class ConsoleHistory
    {
    public:
        static constexpr size_t kMaxEntries = 128;

        static ConsoleHistory& Instance();

        ConsoleHistory() { Reset(); }
        // An equal entry moves to the end; the oldest go while there are too many.
        void Add(const std::string& command);
        void Reset();

        int32_t index = 0;
        std::vector<std::string> entries;
    };

    // The in-game sink of console lines (installed with Console::SetInGameConsole).
    void OnConsoleLine(int kind, const std::string& text);
}
