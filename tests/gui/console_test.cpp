#include "gui/console.h"
#include "gui/console_text.h"

#include "base/console_writer.h"
#include "gui/gui_canvas.h"
#include "gui_test_support.h"
#include "platform/perf_counter.h"
#include "recording_canvas_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using GUI::ConsoleHistory;
using GUI::ConsoleText;

namespace
{
    std::vector<std::string> Texts(const ConsoleText& text)
    {
        std::vector<std::string> out;
        for (const ConsoleText::eLine& line : text.Lines())
            out.push_back(line.text);
        return out;
    }
}

TEST(ConsoleText, LinesKeepTheWhiteStartTheMessageTagsThenTheText)
{
    // The default style: 7 pixels a character, so 114 characters fit in 800.
    const std::string longRun(100, 'x');
    struct Case
    {
        const char* name;
        std::vector<std::string> messages;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"a finished message", {"<c(red)>failed\n"}, {"<c(ffffff)><c(red)>failed"}},
        {"the next message starts a new line", {"one\n", "two\n"}, {"<c(ffffff)>one", "<c(ffffff)>two"}},
        {"a message continues a line left open", {"<c(red)>one ", "<c(green)>two\n"},
         {"<c(ffffff)><c(red)>one <c(green)>two"}},
        {"an empty line between", {"one\n\n", "two\n"}, {"<c(ffffff)>one", "<c(ffffff)>", "<c(ffffff)>two"}},
        {"carriage return empties the line", {"<c(red)>progress 10\rprogress 20\n"}, {"<c(ffffff)><c(red)>progress 20"}},
        {"a line break inside a message keeps its tags", {"<c(red)>a\nb\n"}, {"<c(ffffff)><c(red)>a", "<c(ffffff)><c(red)>b"}},
        {"past 800 pixels a continuation line with the tags",
         {"<c(red)>" + longRun + " " + longRun + "\n"},
         {"<c(ffffff)><c(red)>" + longRun + " ", "<c(ffffff)><c(red)>" + longRun}},
        {"a run alone on its line stays there", {std::string(300, 'y') + "\n"}, {"<c(ffffff)>" + std::string(300, 'y')}},
        {"doubled '<' is text", {"a <<b\n"}, {"<c(ffffff)>a <<b"}},
    };
    for (const Case& c : cases)
    {
        ConsoleText text;
        for (const std::string& message : c.messages)
            text.Append(message);
        EXPECT_EQ(Texts(text), c.expected) << c.name;
    }
}

TEST(ConsoleText, KeepsTheNewest500LinesAndBoundsHostileMessages)
{
    ConsoleText text;
    for (int i = 0; i < 501; ++i)
        text.Append("line " + std::to_string(i) + "\n");
    const std::vector<std::string> lines = Texts(text);
    ASSERT_EQ(lines.size(), 500u);
    EXPECT_EQ(lines.front(), "<c(ffffff)>line 1");
    EXPECT_EQ(lines.back(), "<c(ffffff)>line 500");

    // One unbreakable run and a flood of tags stay within a few kilobytes per line.
    ConsoleText hostile;
    std::string tags;
    for (int i = 0; i < 10000; ++i)
        tags += "<c(red)>";
    hostile.Append(tags + std::string(1 << 20, 'z') + " " + std::string(200, 'w') + "\n");
    for (const std::string& line : Texts(hostile))
        EXPECT_LE(line.size(), 8192u);
}

TEST(ConsoleText, ClosedConsoleShowsAtMostSixteenUnexpiredLinesButNeverStartsPast484)
{
    struct Case
    {
        int32_t lines, expired, first;
    };
    const Case cases[] = {
        {1, 0, 0}, {10, 0, 0}, {16, 0, 0}, {17, 0, 1}, {40, 0, 24}, {40, 30, 30}, {40, 40, 40}, {490, 490, 484}, {500, 0, 484},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GUI::FirstClosedLine(c.lines, c.expired), c.first) << c.lines << " lines, " << c.expired << " expired";
    }
}

TEST(ConsoleText, FourWriterThreadsLoseNoLineAndMixNone)
{
    ConsoleText text;
    constexpr int kPerThread = 100;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&text, t] {
            for (int i = 0; i < kPerThread; ++i)
                text.Append("<c(red)>writer " + std::to_string(t) + " line " + std::to_string(i) + "\n");
        });
    for (std::thread& writer : writers)
        writer.join();
    const std::vector<std::string> lines = Texts(text);
    ASSERT_EQ(lines.size(), 400u);
    int next[4] = {0, 0, 0, 0};
    for (const std::string& line : lines)
    {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "<c(ffffff)><c(red)>writer %d line %d", &t, &i), 2) << line;
        ASSERT_TRUE(t >= 0 && t < 4) << line;
        EXPECT_EQ(i, next[t]++) << line;
    }
    EXPECT_TRUE(text.TakeChanged());
    EXPECT_FALSE(text.TakeChanged());
}

TEST(ConsoleHistory, MovesRepeatsToTheEndAndKeeps128Entries)
{
    ConsoleHistory history;
    for (const char* command : {"a", "b", "a"})
        history.Add(command);
    EXPECT_EQ(history.entries, (std::vector<std::string>{"", "b", "a"}));

    ConsoleHistory full;
    for (int i = 0; i < 127; ++i)
        full.Add("c" + std::to_string(i));
    EXPECT_EQ(full.entries.size(), 128u);
    EXPECT_EQ(full.entries.front(), "");
    full.Add("c127");
    EXPECT_EQ(full.entries.size(), 128u);
    EXPECT_EQ(full.entries.front(), "c0");
}

namespace ConsoleTest
{
    int32_t submitted = 0;
    std::string lastArgument;
    void CountSubmit(ActiveTemplate::eArgs& args)
    {
        ++submitted;
        args.Next();
        lastArgument = args.GetString();
    }
    ActiveTemplate::eAtomRegistration svAtom("kvtest_console_sv", &CountSubmit, "console test");

    class ConsoleDialog : public KvGuiTest::eDesktopFixture
    {
    protected:
        void SetUp() override
        {
            ConsoleText::Instance().Clear();
            ConsoleHistory::Instance().Reset();
            eDesktopFixture::SetUp();
            console = dynamic_cast<GUI::eConsole*>(desktop->FindByPath("console"));
            ASSERT_NE(console, nullptr);
            console->clock = [this] { return now; };
        }
        void TearDown() override
        {
            eDesktopFixture::TearDown();
            ConsoleText::Instance().Clear();
            ConsoleHistory::Instance().Reset();
        }

        // The rows drawn into the console's target: "row: text".
        std::vector<std::string> Paint()
        {
            KvGuiTest::eRecordingOutput output;
            {
                eGuiCanvas canvas(output, 35, 1920, 1080);
                console->Draw(canvas, 0);
            }
            std::vector<std::string> rows;
            for (const std::string& entry : output.log)
            {
                // "text <text> left top right bottom T35": the console's lines, not the prompt.
                if (entry.rfind("text <c(ffffff)>", 0) != 0 || !entry.ends_with(" T35"))
                    continue;
                std::string body = entry.substr(5);
                std::vector<std::string> tail;
                for (int i = 0; i < 5; ++i)
                {
                    tail.push_back(body.substr(body.rfind(' ') + 1));
                    body.erase(body.rfind(' '));
                }
                const int32_t row = std::stoi(tail[3]) / console->LineHeight();
                rows.push_back(std::to_string(row) + ": " + body.substr(11));
            }
            return rows;
        }
        void Write(int count)
        {
            for (int i = 0; i < count; ++i)
                ConsoleText::Instance().Append("line " + std::to_string(i) + "\n");
        }
        void Type(const std::string& text)
        {
            console->InputLine()->SetText(text);
            Key(13, Device::Input::INPUT_PRESSED);
        }

        GUI::eConsole* console = nullptr;
        int64_t now = 1;
    };
}

using ConsoleTest::ConsoleDialog;
using ConsoleTest::submitted;
using ConsoleTest::lastArgument;

TEST_F(ConsoleDialog, IsMadeClosedAtItsSizeAndTheGraveKeyTogglesIt)
{
    EXPECT_EQ(console->zIndex, GUI::eConsole::kZIndex);
    EXPECT_EQ(console->width, 800);
    EXPECT_EQ(console->height, 16 * console->LineHeight());
    EXPECT_FALSE(console->IsOpen());
    EXPECT_TRUE(console->IsVisible());
    EXPECT_FALSE(console->ables & eDialog::ABLE_MOUSE);
    EXPECT_FALSE(console->InputLine()->IsVisible());
    EXPECT_EQ(console->InputLine()->y, console->height - console->LineHeight() - 1);

    auto* other = Add(desktop, "other", 0, 0, 10, 10);
    SetKeyboardFocus(other);
    ASSERT_EQ(GetKeyboardFocus(), other);

    Key(GUI::eDesktop::kConsoleKey, Device::Input::INPUT_PRESSED);
    EXPECT_TRUE(console->IsOpen());
    EXPECT_EQ(GetKeyboardFocus(), console->InputLine());
    Key('`', Device::Input::INPUT_CHARACTER);
    Key('s', Device::Input::INPUT_CHARACTER);
    EXPECT_EQ(console->InputLine()->GetText(), "s");

    // The open console takes the focus back from whoever gets it.
    SetKeyboardFocus(other);
    EXPECT_EQ(GetKeyboardFocus(), console->InputLine());

    Key(GUI::eDesktop::kConsoleKey, Device::Input::INPUT_PRESSED);
    EXPECT_FALSE(console->IsOpen());
    EXPECT_EQ(GetKeyboardFocus(), other);
    EXPECT_FALSE(console->InputLine()->IsVisible());
}

TEST_F(ConsoleDialog, HistoryUpDownAndContinuedLines)
{
    console->SetOpen(true);
    Key(38, Device::Input::INPUT_PRESSED);
    EXPECT_EQ(console->InputLine()->GetText(), "");

    Type("x");
    Key(38, Device::Input::INPUT_PRESSED);
    EXPECT_EQ(console->InputLine()->GetText(), "x");
    Key(38, Device::Input::INPUT_PRESSED);
    EXPECT_EQ(console->InputLine()->GetText(), "");
    Key(40, Device::Input::INPUT_PRESSED);
    EXPECT_EQ(console->InputLine()->GetText(), "x");

    submitted = 0;
    Type("kvtest_console_sv \\");
    EXPECT_EQ(submitted, 0);
    EXPECT_EQ(console->PendingCommand(), "kvtest_console_sv  ");
    Type("\"joined\"");
    EXPECT_EQ(submitted, 1);
    EXPECT_EQ(lastArgument, "joined");
    EXPECT_EQ(ConsoleHistory::Instance().entries.back(), "kvtest_console_sv  \"joined\"");
    EXPECT_TRUE(console->PendingCommand().empty());
    EXPECT_TRUE(console->InputLine()->GetText().empty());

    // A failing command prints its error in red below the echo.
    Type("kvtest_no_such_atom");
    const std::vector<ConsoleText::eLine> lines = ConsoleText::Instance().Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2].text, "<c(ffffff)><c(dyellow)>> kvtest_no_such_atom");
    EXPECT_EQ(lines[lines.size() - 1].text, "<c(ffffff)><c(red)>atom not found : 'kvtest_no_such_atom'");
}

TEST_F(ConsoleDialog, PagingScrollsWithinTheBufferAndCtrlEndFollowsAgain)
{
    console->SetOpen(true);
    Write(10);
    Paint();
    const int32_t bottom = console->BottomLine();
    Key(33, Device::Input::INPUT_PRESSED);
    EXPECT_EQ(console->BottomLine(), bottom);

    ConsoleText::Instance().Clear();
    Write(40);
    Key(35, Device::Input::INPUT_PRESSED, Device::Input::MOD_CTRL);
    Paint();
    EXPECT_EQ(console->BottomLine(), 39);
    Key(33, Device::Input::INPUT_PRESSED, Device::Input::MOD_CTRL);
    std::vector<std::string> rows = Paint();
    EXPECT_EQ(console->BottomLine(), 14);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), "14: line 14");
    EXPECT_EQ(rows.back(), "0: line 0");

    // Held: new lines do not move the view, Ctrl+Up and Ctrl+Down step one line.
    Write(1);
    Key(40, Device::Input::INPUT_PRESSED, Device::Input::MOD_CTRL);
    Paint();
    EXPECT_EQ(console->BottomLine(), 15);
    Key(38, Device::Input::INPUT_PRESSED, Device::Input::MOD_CTRL);
    Key(38, Device::Input::INPUT_PRESSED, Device::Input::MOD_CTRL);
    EXPECT_EQ(console->BottomLine(), 14);
    Key(34, Device::Input::INPUT_PRESSED);
    EXPECT_EQ(console->BottomLine(), 21);

    Key(35, Device::Input::INPUT_PRESSED, Device::Input::MOD_CTRL);
    Paint();
    EXPECT_EQ(console->BottomLine(), 40);
    EXPECT_FALSE(console->Held());
}

TEST_F(ConsoleDialog, ClosedShowsTheNewestOnTopUntilTenSecondsAfterFirstDrawn)
{
    Write(20);
    std::vector<std::string> rows = Paint();
    ASSERT_EQ(rows.size(), 16u);
    EXPECT_EQ(rows.front(), "0: line 19");
    EXPECT_EQ(rows.back(), "15: line 4");

    now += 5 * Platform::PerfFrequency();
    ConsoleText::Instance().Append("late\n");
    rows = Paint();
    EXPECT_EQ(rows.front(), "0: late");

    now += 5 * Platform::PerfFrequency();
    rows = Paint();
    EXPECT_EQ(rows, std::vector<std::string>{"0: late"});
    now += 5 * Platform::PerfFrequency();
    EXPECT_TRUE(Paint().empty());
}

TEST_F(ConsoleDialog, CompletionOffersAtomsWithTheLettersInOrder)
{
    GUI::eATCompletter completer;
    std::vector<std::string> candidates;
    completer.Complete(0, "SV", candidates);
    EXPECT_NE(std::find(candidates.begin(), candidates.end(), "kvtest_console_sv"), candidates.end());
    for (const std::string& name : candidates)
    {
        const size_t s = name.find_first_of("sS");
        ASSERT_NE(s, std::string::npos) << name;
        EXPECT_NE(name.find_first_of("vV", s + 1), std::string::npos) << name;
    }
    for (auto [mode, text] : {std::pair{0, "s v"}, std::pair{2, "sv"}, std::pair{1, ""}})
    {
        completer.Complete(mode, text, candidates);
        EXPECT_TRUE(candidates.empty()) << mode << " '" << text << "'";
    }

    console->SetOpen(true);
    console->InputLine()->SetText("kvtest_console_s");
    Key(9, Device::Input::INPUT_PRESSED);
    EXPECT_EQ(console->InputLine()->GetText(), "kvtest_console_sv ");
    EXPECT_EQ(GetKeyboardFocus(), console->InputLine());
}
