#include "base/log_channel.h"

#include "core/console_variable.h"

#include "core/debug_print.h"
#include "base/game_folders.h"
#include "support/fatal_trap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace LogChannelTest
{
    namespace fs = std::filesystem;

    std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Switches the channels on for one test and restores the globals afterwards.
    struct eLogsOn
    {
        int on = Log::logsOn, stop = Log::logsStop, time = Log::logsTime, thread = Log::logsThread,
            max = Log::logMaxLogFileSize;
        eLogsOn() { Log::logsOn = 1; Log::logsStop = 0; Log::logsTime = 0; Log::logsThread = 0; }
        ~eLogsOn()
        {
            Log::logsOn = on;
            Log::logsStop = stop;
            Log::logsTime = time;
            Log::logsThread = thread;
            Log::logMaxLogFileSize = max;
        }
    };

    int QuantNow() { return 1500; }
    bool InQuantYes() { return true; }
    bool InQuantNo() { return false; }
    std::string ThreadNameQuant() { return "quant"; }
}

TEST(LogChannel, EnabledOnlyWithMasterSwitchesAndLevel)
{
    LogChannelTest::eLogsOn keep;
    int level = 1;
    Log::eFileLog channel("test_enabled", &level, 0);
    struct Case
    {
        int on, stop, level, asked;
        bool enabled;
    };
    const Case cases[] = {
        {1, 0, 1, 1, true}, {1, 0, 2, 1, true}, {1, 0, 1, 2, false},
        {0, 0, 2, 1, false}, {1, 1, 2, 1, false}, {1, 0, 0, 1, false},
    };
    for (const Case& c : cases)
    {
        Log::logsOn = c.on;
        Log::logsStop = c.stop;
        level = c.level;
        EXPECT_EQ(channel.Enabled(c.asked), c.enabled) << c.on << c.stop << c.level << c.asked;
    }
}

TEST(LogChannel, LinesWithPrefixesEmptyAndCancelledLines)
{
    LogChannelTest::eLogsOn keep;
    Debug::SetContextSources({&LogChannelTest::ThreadNameQuant, &LogChannelTest::QuantNow, &LogChannelTest::InQuantYes});
    int level = 1;
    {
        Log::eFileLog channel("test_lines", &level, Log::e_quant | Log::e_threadName);
        channel.BeginLine() << "first " << 12 << " " << uint64_t(255) << " " << int64_t(-5) << " " << 0.25f << Log::end;
        Log::eLogLine& a = channel.BeginLine();
        a << "continued";
        EXPECT_EQ(&channel.BeginLine(), &a) << "a second BeginLine on one thread continues the line";
        channel.BeginLine() << " here" << Log::end;
        channel.BeginLine() << Log::end;                      // only the prefix: dropped
        channel.BeginLine() << "never" << Log::cancel;        // cancelled
        Debug::SetContextSources({&LogChannelTest::ThreadNameQuant, &LogChannelTest::QuantNow, &LogChannelTest::InQuantNo});
        struct V3 { float x, y, z; };
        channel.BeginLine() << V3{1, 2.5f, -3} << Log::HexText("\x01\xab", 2) << Log::end;
        channel.Flush();
        EXPECT_EQ(LogChannelTest::ReadFile(channel.FilePath(0)),
                  "[quant] Q1500\tfirst 12 0xff -5 0.25\n"
                  "[quant] Q1500\tcontinued here\n"
                  "[quant]NQ1500\t(1, 2.5, -3)<01AB>\n");
    }
    Debug::SetContextSources({});
}

TEST(LogChannel, FirstTimedLineShowsZeros)
{
    LogChannelTest::eLogsOn keep;
    int level = 1;
    Log::eFileLog channel("test_timing", &level, Log::e_timing);
    channel.BeginLine() << "a" << Log::end;
    channel.BeginLine() << "b" << Log::end;
    channel.Flush();
    std::string text = LogChannelTest::ReadFile(channel.FilePath(0));
    EXPECT_EQ(text.substr(0, 18), "|0.000|000000|\ta\n|") << text;
}

TEST(LogChannel, RollsPastTheSizeLimitKeepsACappedNumberAndResetDeletesAll)
{
    LogChannelTest::eLogsOn keep;
    Log::logMaxLogFileSize = 100;
    int level = 1;
    Log::eFileLog channel("test_roll", &level, Log::e_sceneReset);
    channel.Reset();
    const std::string payload(60, 'x');
    const int lines = 2 * (Log::kMaxRolledFiles + 1) + 6;
    for (int i = 0; i < lines; ++i)
        channel.BeginLine() << "line " << i << " " << payload << Log::end;
    channel.Flush();

    // Two lines per file (the second one pushes it past 100 bytes).
    EXPECT_EQ(channel.FileNumber(), Log::kMaxRolledFiles);
    int files = 0;
    for (int number = 0; number <= Log::kResetFileNumbers; ++number)
        files += LogChannelTest::fs::exists(channel.FilePath(number));
    EXPECT_EQ(files, Log::kMaxRolledFiles + 1) << "numbered files are capped";
    EXPECT_NE(LogChannelTest::ReadFile(channel.FilePath(Log::kMaxRolledFiles)).find("line " + std::to_string(lines - 1) + " "),
              std::string::npos) << "the newest line is in the newest file";
    EXPECT_EQ(LogChannelTest::ReadFile(channel.FilePath(0)).find("line 0 "), std::string::npos) << "the oldest went first";

    Log::ResetSceneLogs();
    for (int number = 0; number <= Log::kResetFileNumbers; ++number)
        EXPECT_FALSE(LogChannelTest::fs::exists(channel.FilePath(number))) << number;
    channel.BeginLine() << "again" << Log::end;
    channel.Flush();
    EXPECT_EQ(LogChannelTest::ReadFile(channel.FilePath(0)), "again\n");
}

TEST(LogChannel, ThreadsWriteWholeLinesWhileOthersFlushAndReset)
{
    LogChannelTest::eLogsOn keep;
    int level = 1;
    Log::eFileLog channel("test_threads", &level, Log::e_append);
    channel.Reset();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&channel, t] {
            for (int i = 0; i < 500; ++i)
                channel.BeginLine() << "t" << t << " " << std::string(50, static_cast<char>('a' + t)) << Log::end;
        });
    std::thread flusher([&channel] {
        for (int i = 0; i < 200; ++i)
            channel.Flush();
    });
    for (auto& thread : threads)
        thread.join();
    flusher.join();
    channel.Flush();
    std::istringstream lines(LogChannelTest::ReadFile(channel.FilePath(0)));
    std::string line;
    int count = 0;
    while (std::getline(lines, line))
    {
        ASSERT_EQ(line.size(), 53u) << line;
        EXPECT_EQ(line.substr(3), std::string(50, static_cast<char>('a' + (line[1] - '0'))));
        ++count;
    }
    EXPECT_EQ(count, 2000);
}

TEST(LogChannel, EngineChannelsAreRegisteredWithTheirFlags)
{
    struct Case
    {
        const char* name;
        uint32_t flags;
    };
    const Case cases[] = {{"ai", 72}, {"sync", 104}, {"fileusage", 16}, {"thread", 8}, {"dialog", 0}, {"wf", 72}};
    for (const Case& c : cases)
    {
        Log::eBaseLog* channel = Log::FindLog(c.name);
        ASSERT_NE(channel, nullptr) << c.name;
        EXPECT_EQ(channel->Flags(), c.flags) << c.name;
        EXPECT_EQ(channel->Level(), 0) << c.name;
    }
    EXPECT_EQ(Log::FindLog("nope"), nullptr);
    EXPECT_EQ(Log::BlockCrcText("123456789", 9), "<[CBF43926]>");
    const float rows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::string matrix = Log::MatrixText(rows, 3);
    EXPECT_EQ(matrix.substr(0, 3), "{<[");
    EXPECT_EQ(matrix.substr(13), "(1,0,0)(0,1,0)(0,0,1)}") << matrix;
}

TEST(LogChannel, SwitchesAreConsoleVariables)
{
    const char* names[] = {"logs_on", "logs_stop", "logs_time", "logs_thread", "log_maxLogFileSize", "log_ai",
                           "log_sync", "log_wf", "con_file", "con_messages", "con_debugs", "con_warnings", "con_errors"};
    for (const char* name : names)
        EXPECT_NE(Core::ConsoleVariable::Find(name), nullptr) << name;
    Core::ConsoleVariable* level = Core::ConsoleVariable::Find("log_ai");
    ASSERT_NE(level, nullptr);
    *static_cast<int32_t*>(level->Value()) = 2;
    EXPECT_EQ(Log::ai.Level(), 2) << "the console sets the channel's level";
    *static_cast<int32_t*>(level->Value()) = 0;
    EXPECT_EQ(*static_cast<int32_t*>(Core::ConsoleVariable::Find("log_maxLogFileSize")->Value()), 262144000);
}

TEST(LogChannel, AChannelWithoutATriggerIsAFatalError)
{
    std::string message = KvTest::FatalMessage([] { Log::eFileLog channel("log_untriggered", nullptr, 0); });
    EXPECT_EQ(message, "No tigger set for log");
}
