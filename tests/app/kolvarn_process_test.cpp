// The game program as a whole: it starts on the shipped resource tree and ends cleanly on SIGTERM,
// SIGINT or the console's "q"; a second start while it runs hands over to the first and ends;
// a start after the first was killed outright works, since nothing of the first is left behind.
#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/temp_tree.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

using namespace std::chrono_literals;

namespace
{
    // Every run gets an instance name of its own, so test programs of several builds running at
    // the same time do not see each other's games.
    std::string UniqueInstanceName()
    {
        static std::atomic<int> counter{0};
        return "kolvarn-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    }

    const char* const kRunning = "Product: Kolvarn";
}

TEST(KolvarnProcess, StartsAndEndsCleanlyOnSigterm)
{
    KvTest::eChildProcess game(KOLVARN_EXECUTABLE, {}, KvTest::GameData());
    game.SetEnv("KOLVARN_INSTANCE_NAME", UniqueInstanceName());
    game.Start();
    // Signalled once it runs: on a busy machine half a second may not even reach the handlers.
    ASSERT_TRUE(game.WaitForOutput(kRunning, 30s)) << game.OutputSoFar();
    game.Signal(SIGTERM);
    KvTest::eChildResult result = game.Wait(30s);
    ASSERT_FALSE(result.timedOut) << result.output;
    ASSERT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Kolvarn"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Mounting main resources from folder"), std::string::npos) << "the real start-up\n" << result.output;
    EXPECT_NE(result.output.find("Loading primary localization"), std::string::npos) << "the player's texts\n" << result.output;
    EXPECT_EQ(result.output.find("File not found"), std::string::npos) << result.output;
}

TEST(KolvarnProcess, RunsFramesUntilAQuitSignal)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
    {
        KvTest::eChildProcess game(KOLVARN_EXECUTABLE, {}, KvTest::GameData());
        game.SetEnv("KOLVARN_INSTANCE_NAME", UniqueInstanceName());
        game.Start();
        ASSERT_TRUE(game.WaitForOutput(kRunning, 30s)) << game.OutputSoFar();
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(game.Running()) << "the frame loop keeps running by itself\n" << game.OutputSoFar();
        game.Signal(signal);
        KvTest::eChildResult result = game.Wait(30s);
        ASSERT_TRUE(result.exited) << "signal " << signal << ": ended by " << result.signal << "\n" << result.output;
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_NE(result.output.find("ICU shutdown"), std::string::npos) << "the window thread tore down\n" << result.output;
    }
}

TEST(KolvarnProcess, QuitCommandOnStandardInputEndsTheGame)
{
    // The shell feeds the game's standard input: "q" arrives a second after the start.
    KvTest::eChildProcess pipeline("/bin/sh", {"-c", std::string("(sleep 1; echo q) | '") + KOLVARN_EXECUTABLE + "'"},
                                   KvTest::GameData());
    pipeline.SetEnv("KOLVARN_INSTANCE_NAME", UniqueInstanceName());
    pipeline.Start();
    KvTest::eChildResult result = pipeline.Wait(30s);
    ASSERT_FALSE(result.timedOut) << result.output;
    ASSERT_TRUE(result.exited) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find(kRunning), std::string::npos) << result.output;
}

TEST(KolvarnProcess, SecondInstanceEndsWhileTheFirstRuns)
{
    const std::string name = UniqueInstanceName();
    KvTest::eChildProcess first(KOLVARN_EXECUTABLE, {}, KvTest::GameData());
    first.SetEnv("KOLVARN_INSTANCE_NAME", name);
    first.Start();
    ASSERT_TRUE(first.WaitForOutput(kRunning, 30s)) << first.OutputSoFar();

    KvTest::eChildProcess second(KOLVARN_EXECUTABLE, {}, KvTest::GameData());
    second.SetEnv("KOLVARN_INSTANCE_NAME", name);
    second.Start();
    KvTest::eChildResult secondResult = second.Wait(30s);
    ASSERT_TRUE(secondResult.exited) << secondResult.output;
    EXPECT_EQ(secondResult.exitCode, 0) << secondResult.output;
    EXPECT_NE(secondResult.output.find("Another game process found. Switching to it"), std::string::npos)
        << secondResult.output;
    EXPECT_EQ(secondResult.output.find(kRunning), std::string::npos) << "the second instance starts nothing";

    EXPECT_TRUE(first.Running()) << first.OutputSoFar();
    first.Signal(SIGTERM);
    KvTest::eChildResult firstResult = first.Wait(30s);
    EXPECT_TRUE(firstResult.exited);
    EXPECT_EQ(firstResult.exitCode, 0) << firstResult.output;

    // "-multi_instance" skips the check: both run.
    KvTest::eChildProcess again(KOLVARN_EXECUTABLE, {}, KvTest::GameData());
    again.SetEnv("KOLVARN_INSTANCE_NAME", name);
    again.Start();
    ASSERT_TRUE(again.WaitForOutput(kRunning, 30s)) << again.OutputSoFar();
    KvTest::eChildProcess multi(KOLVARN_EXECUTABLE, {"-multi_instance"}, KvTest::GameData());
    multi.SetEnv("KOLVARN_INSTANCE_NAME", name);
    multi.Start();
    EXPECT_TRUE(multi.WaitForOutput(kRunning, 30s)) << multi.OutputSoFar();
    multi.Signal(SIGTERM);
    again.Signal(SIGTERM);
    EXPECT_EQ(multi.Wait(30s).exitCode, 0);
    EXPECT_EQ(again.Wait(30s).exitCode, 0);
}

TEST(KolvarnProcess, StartAfterTheFirstWasKilledOutrightWorks)
{
    const std::string name = UniqueInstanceName();
    KvTest::eChildProcess first(KOLVARN_EXECUTABLE, {}, KvTest::GameData());
    first.SetEnv("KOLVARN_INSTANCE_NAME", name);
    first.Start();
    ASSERT_TRUE(first.WaitForOutput(kRunning, 30s)) << first.OutputSoFar();
    first.Signal(SIGKILL);
    KvTest::eChildResult killed = first.Wait(30s);
    EXPECT_EQ(killed.signal, SIGKILL);

    KvTest::eChildProcess next(KOLVARN_EXECUTABLE, {}, KvTest::GameData());
    next.SetEnv("KOLVARN_INSTANCE_NAME", name);
    next.Start();
    ASSERT_TRUE(next.WaitForOutput(kRunning, 30s)) << next.OutputSoFar();
    EXPECT_EQ(next.OutputSoFar().find("Another game process found"), std::string::npos);
    next.Signal(SIGTERM);
    KvTest::eChildResult result = next.Wait(30s);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

TEST(KolvarnProcess, CrashLeavesItsReportAndFilesInTheUsersLogFolder)
{
    KvTest::eTempTree data;
    KvTest::eChildProcess game(KOLVARN_EXECUTABLE, {}, KvTest::GameData());
    game.SetEnv("KOLVARN_INSTANCE_NAME", UniqueInstanceName());
    game.SetEnv("XDG_DATA_HOME", data.Root().string());
    game.Start();
    ASSERT_TRUE(game.WaitForOutput(kRunning, 30s)) << game.OutputSoFar();
    game.Signal(SIGSEGV);
    KvTest::eChildResult result = game.Wait(60s);
    ASSERT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.output;
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("CExceptionTranslator(0xC0000005)"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Program will be terminated.\nEXCEPTION_ACCESS_VIOLATION"), std::string::npos) << result.output;

    std::filesystem::path log = data.Root() / "kolvarn" / "log";
    int dumps = 0, logCopies = 0, manifests = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(log))
    {
        std::string name = entry.path().filename().string();
        dumps += name.size() > 11 && name.ends_with(".crash.mdmp");
        logCopies += name.ends_with(".crash.mdmp.log");
        manifests += name == "bundle.ini";
    }
    EXPECT_EQ(dumps, 1);
    EXPECT_EQ(logCopies, 1);
    EXPECT_EQ(manifests, 1);
    auto mode = [](const std::filesystem::path& folder) {
        return std::filesystem::status(folder).permissions() & std::filesystem::perms::all;
    };
    EXPECT_EQ(mode(log / "minidumps"), std::filesystem::perms::owner_all);
    EXPECT_EQ(mode(log / "crashreports"), std::filesystem::perms::owner_all);
}

// Console commands register themselves from files nothing else refers to; a link that drops such a
// file loses the command without a word. The program is asked for each one by name, plus one that
// does not exist, which shows that the lines were read at all.
TEST(KolvarnProcess, ConsoleKnowsEveryRegisteredCommand)
{
    const char* const kCommands[] = {"q", "exec", "s_version", "s_select", "s_time", "s_mods", "dev_l10n_reload",
                                     "dev_l10n_export_pot", "v_bonesNames"};
    std::string lines;
    for (const char* command : kCommands)
        lines += std::string("? ") + command + "\\n";
    lines += "? kv_no_such_command\\nq\\n";
    KvTest::eChildProcess pipeline("/bin/sh", {"-c", "(sleep 1; printf '" + lines + "') | '" + KOLVARN_EXECUTABLE + "'"},
                                   KvTest::GameData());
    pipeline.SetEnv("KOLVARN_INSTANCE_NAME", UniqueInstanceName());
    pipeline.Start();
    KvTest::eChildResult result = pipeline.Wait(30s);
    ASSERT_FALSE(result.timedOut) << result.output;
    ASSERT_NE(result.output.find("atom not found : 'kv_no_such_command'"), std::string::npos) << result.output;
    for (const char* command : kCommands)
        EXPECT_EQ(result.output.find(std::string("atom not found : '") + command + "'"), std::string::npos)
            << command << "\n" << result.output;
}

TEST(KolvarnProcess, WithoutAResourceTreeOneLineTellsHowToStart)
{
    // A folder with an empty resource tree: the player pointed the game at it, so nothing else
    // is tried.
    KvTest::eTempTree data;
    KvTest::eTempTree folder;
    std::filesystem::create_directories(folder.Root() / "resource");
    KvTest::eChildProcess game(KOLVARN_EXECUTABLE, {}, folder.Root());
    game.SetEnv("KOLVARN_INSTANCE_NAME", UniqueInstanceName());
    game.SetEnv("XDG_DATA_HOME", data.Root().string());
    game.Start();
    KvTest::eChildResult result = game.Wait(30s);
    ASSERT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.output;
    EXPECT_EQ(result.exitCode, 1) << result.output;
    const std::string resource = (folder.Root() / "resource").string();
    EXPECT_NE(result.output.find("No game resource tree in " + resource +
                                 " (it needs set/registry.reg): start the game from the gamedata/ folder of its checkout, as \"make run\" does\n"),
              std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("Exception"), std::string::npos) << result.output;
    EXPECT_FALSE(std::filesystem::exists(data.Root() / "kolvarn" / "log" / "crashreports")) << "no crash report";
    EXPECT_FALSE(std::filesystem::exists(data.Root() / "kolvarn" / "log" / "minidumps"));
}

TEST(KolvarnProcess, StartedFromElsewhereItRunsOnTheTreeTheBuildKnows)
{
    KvTest::eTempTree elsewhere;
    KvTest::eChildProcess game(KOLVARN_EXECUTABLE, {}, elsewhere.Root());
    game.SetEnv("KOLVARN_INSTANCE_NAME", UniqueInstanceName());
    game.Start();
    ASSERT_TRUE(game.WaitForOutput(kRunning, 30s)) << game.OutputSoFar();
    game.Signal(SIGTERM);
    KvTest::eChildResult result = game.Wait(30s);
    ASSERT_TRUE(result.exited) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Mounting main resources from folder " + KvTest::GameData().string()), std::string::npos) << result.output;
}
