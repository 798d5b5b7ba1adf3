#include "base/console_writer.h"
#include "core/debug_print.h"
#include "base/game_folders.h"
#include "base/task_thread.h"
#include "text/color.h"

#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace ConsoleWriterTest
{
    struct eSwitches
    {
        int file = Console::conFile, messages = Console::conMessages, debugs = Console::conDebugs,
            warnings = Console::conWarnings, errors = Console::conErrors;
        ~eSwitches()
        {
            Console::conFile = file;
            Console::conMessages = messages;
            Console::conDebugs = debugs;
            Console::conWarnings = warnings;
            Console::conErrors = errors;
            Console::SetInGameConsole(nullptr);
        }
    };

    std::vector<std::pair<int, std::string>> inGameLines;
    void CollectInGame(int kind, const std::string& text) { inGameLines.emplace_back(kind, text); }

    std::string ReadGameLog()
    {
        std::FILE* file = std::fopen(Core::LogFilePath("game.log").c_str(), "rb");
        std::string text;
        if (!file)
            return text;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, n);
        std::fclose(file);
        return text;
    }
}

TEST(ConsoleWriter, EscapesLessThanUnlessRaw)
{
    struct Case
    {
        bool raw;
        const char* in;
        const char* expected;
    };
    const Case cases[] = {
        {false, "a<b", "a<<b"},
        {false, "<<", "<<<<"},
        {false, "plain > text", "plain > text"},
        {true, "<c(red)>x", "<c(red)>x"},
    };
    for (const Case& c : cases)
    {
        Console::eWriterBase writer;
        if (c.raw)
            writer.Raw();
        writer.Write(std::string_view(c.in));
        EXPECT_EQ(writer.Text(), c.expected) << c.in;
    }

    Console::eWriterBase writer;
    writer.Raw().Write(std::string_view("<b>")).EndLine().Write(std::string_view("<"));
    EXPECT_EQ(writer.Text(), "<b>\n<<") << "EndLine clears the raw flag";

    Console::eWriterBase numbers;
    numbers << -12 << ' ' << 7u << ' ' << 0.5 << ' ' << u"\u00e9<";
    EXPECT_EQ(numbers.Text(), "-12 7 0.5 \xc3\xa9<<");
}

TEST(ConsoleWriter, KindsStartWithTheirColourTags)
{
    ConsoleWriterTest::eSwitches keep;
    Console::conFile = 0;
    struct Case
    {
        int kind;
        const char* prefix;
    };
    const Case cases[] = {{Console::e_message, ""}, {Console::e_debug, ""}, {Console::e_warning, "<c(magenta)>"},
                          {Console::e_error, "<c(red)>"}, {Console::e_system, ""}};
    for (const Case& c : cases)
    {
        Console::eWriter writer(c.kind);
        writer << "x";
        EXPECT_EQ(writer.Text(), std::string(c.prefix) + "x") << c.kind;
    }
    Console::eWriter coloured(Console::e_message);
    eRGBAColor magenta;
    ParseColor(magenta, "magenta");
    coloured.Color(magenta).Color(eRGBAColor{0x12345678});
    EXPECT_EQ(coloured.Text(), std::string("<c(magenta)><c(") + ColorText(eRGBAColor{0x12345678}) + ")>");
}

TEST(ConsoleWriter, LineReachesDebuggerGameLogAndInGameConsoleBySwitch)
{
    ConsoleWriterTest::eSwitches keep;
    Console::conFile = 1;
    Console::conMessages = 1;
    Console::conWarnings = 1;
    Console::conErrors = 0;
    ConsoleWriterTest::inGameLines.clear();
    Console::SetInGameConsole(&ConsoleWriterTest::CollectInGame);

    Debug::eOutputCapture capture;
    Console::eWriter(Console::e_message) << "hello <world>";
    Console::eWriter(Console::e_warning) << "careful";
    Console::eWriter(Console::e_error) << "broken";
    Console::eWriter(Console::e_system) << "system line";

    std::string debugger = capture.Text();
    EXPECT_NE(debugger.find("[CON] hello <<world>\n"), std::string::npos) << debugger;
    EXPECT_EQ(debugger.find("careful"), std::string::npos) << "warnings stay out of the debugger output";
    EXPECT_NE(debugger.find("[CON] <c(red)>broken"), std::string::npos);

    std::string log = ConsoleWriterTest::ReadGameLog();
    EXPECT_NE(log.find("] hello <world>\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] careful\r\n"), std::string::npos) << "warning in game.log without its tag";
    EXPECT_NE(log.find("] broken\r\n"), std::string::npos);

    ASSERT_EQ(ConsoleWriterTest::inGameLines.size(), 2u) << "messages and warnings are on, errors and system off";
    EXPECT_EQ(ConsoleWriterTest::inGameLines[0].second, "hello <<world>");
    EXPECT_EQ(ConsoleWriterTest::inGameLines[1].second, "<c(magenta)>careful");
}

TEST(ConsoleWriter, FileSwitchOffKeepsDebuggerAndGameLogQuiet)
{
    ConsoleWriterTest::eSwitches keep;
    Console::conFile = 0;
    Console::conDebugs = 1;
    ConsoleWriterTest::inGameLines.clear();
    Console::SetInGameConsole(&ConsoleWriterTest::CollectInGame);
    Debug::eOutputCapture capture;
    Console::eWriter(Console::e_debug) << "quiet-line-7731";
    EXPECT_EQ(capture.Text(), "");
    EXPECT_EQ(ConsoleWriterTest::ReadGameLog().find("quiet-line-7731"), std::string::npos);
    ASSERT_EQ(ConsoleWriterTest::inGameLines.size(), 1u);
}

TEST(GameLog, TimeFieldsGrowBeyondTwoDigits)
{
    EXPECT_EQ(Console::GameLogTime(0), "[00:00:00]");
    EXPECT_EQ(Console::GameLogTime(3723999), "[01:02:03]");
    EXPECT_EQ(Console::GameLogTime(101ull * 3600000 + 59 * 60000 + 59 * 1000), "[101:59:59]");
}

TEST(GameLog, StripsMarkupAndWritesCrLf)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"<c(red)>error", "error"},
        {"a<<b", "a<b"},
        {"x > y", "x > y"},
        {"one\ntwo", "one\r\ntwo"},
        {"open <tag never closed", "open "},
        {"<<<c(ff00ff00)>z", "<z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Console::StripMarkupForFile(c.in), c.out) << c.in;
}

TEST(GameLog, TruncatesOnFirstLineAndKeepsThreadsLinesWhole)
{
    KvTest::eTempTree tree;
    std::string path = tree.Write("user/log/game.log", "old run\r\n").string();
    {
        Console::eGameLog log(path);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&log, t] {
                for (int i = 0; i < 200; ++i)
                    log.Append("thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                                   std::string(100, static_cast<char>('a' + t)),
                               61000);
            });
        for (auto& thread : threads)
            thread.join();
    }
    std::string text = tree.Read("user/log/game.log");
    EXPECT_EQ(text.find("old run"), std::string::npos);
    size_t lines = 0;
    for (size_t at = 0; at < text.size();)
    {
        size_t end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        std::string line = text.substr(at, end - at);
        ASSERT_EQ(line.rfind("[00:01:01] thread ", 0), 0u) << line;
        char fill = line.back();
        EXPECT_EQ(line.substr(line.size() - 100), std::string(100, fill)) << "a line mixed with another";
        ++lines;
        at = end + 2;
    }
    EXPECT_EQ(lines, 800u);
}

TEST(DebugPrint, PrefixesTimeThreadAndQuant)
{
    Debug::eOutputCapture capture;
    DebugPrint("value %d of %s", 42, "x");
    DebugWrite("no end");
    std::string text = capture.Text();
    // "[hh:mm:ss.mmm] [Native-<tid>(0x<tid>)] [Q<quant>] value 42 of x\n"; other tests of this
    // program move the current quant, so the expected one is asked for.
    const std::string quant = "[Q" + std::to_string(Debug::ContextCurrentQuant()) + "] ";
    ASSERT_GE(text.size(), 16u);
    EXPECT_EQ(text[0], '[');
    EXPECT_EQ(text[13], ']');
    EXPECT_NE(text.find("] [Native-"), std::string::npos) << text;
    EXPECT_NE(text.find(")] " + quant + "value 42 of x\n"), std::string::npos) << text;
    EXPECT_NE(text.find(quant + "no end\n"), std::string::npos) << text;
}

TEST(DebugPrint, NamesTheEngineThread)
{
    struct eProbe : Core::eTaskThread::eTask
    {
        void Run(uint64_t) override { DebugPrint("inside"); }
    } probe;
    Debug::eOutputCapture capture;
    {
        Core::eTaskThread thread("logs_probe_thread", &probe);
        thread.Start();
        thread.Wait();
        thread.Stop();
    }
    EXPECT_NE(capture.Text().find("] [logs_probe_thread(0x"), std::string::npos) << capture.Text();
}
