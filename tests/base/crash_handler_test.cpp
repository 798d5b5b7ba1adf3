// Crashes of every kind in a forked child: exit status, report text, the local crash file and the
// report bundle that stay behind (or not), and the private folders they live in. Also the parts
// of the report that need no crash: settings, names taken out of logs, pruning, the dump service.
#include <gtest/gtest.h>

#include "base/console_writer.h"
#include "base/crash_dump.h"
#include "base/crash_handler.h"
#include "base/crash_report.h"
#include "core/debug_print.h"
#include "base/debug_stack.h"
#include "base/fatal_error.h"
#include "base/game_folders.h"
#include "base/platform_info.h"
#include "base/task_thread.h"
#include "support/forked_child.h"
#include "platform/thread.h"
#include "support/temp_tree.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

// The sanitizer build checks null loads and divisions itself and ends the process before any
// fault signal exists; the crashes below are made on purpose, so they only run without it.
#if defined(__SANITIZE_ADDRESS__)
#define KV_SKIP_UNDER_SANITIZER() GTEST_SKIP() << "the sanitizers take these faults first"
#else
#define KV_SKIP_UNDER_SANITIZER() (void)0
#endif

namespace KvCrashTest
{
    std::vector<fs::path> FilesIn(const fs::path& folder, const std::string& suffix)
    {
        std::vector<fs::path> found;
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
        {
            std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                found.push_back(entry.path());
        }
        return found;
    }

    std::string ReadFile(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    unsigned Mode(const fs::path& path)
    {
        struct stat info{};
        ::lstat(path.c_str(), &info);
        return info.st_mode & 0777;
    }

    fs::path Minidumps() { return fs::path(Core::LogFolder()) / "minidumps"; }
    fs::path Reports() { return fs::path(Core::LogFolder()) / "crashreports"; }

    void ClearCrashFolders()
    {
        std::error_code ec;
        fs::remove_all(Minidumps(), ec);
        fs::remove_all(Reports(), ec);
    }

    int Recurse(int depth)
    {
        if (depth < 0)
            return 0;   // never: the stack runs out long before
        volatile char pad[1024];
        pad[0] = static_cast<char>(depth);
        return Recurse(depth + 1) + pad[0];
    }

    struct eCrashCase
    {
        const char* name;
        std::function<void()> crash;
        int exitCode;
        const char* description;   // in the report; empty: no report at all
        bool localDump;
        bool bundle;
        const char* application;
    };
}

TEST(CrashHandler, EveryKindOfCrashEndsWithItsStatusAndLeavesItsFiles)
{
    KV_SKIP_UNDER_SANITIZER();
    using KvCrashTest::eCrashCase;
    std::vector<std::string> oosFiles;
    fs::path oosFile = fs::path(Core::LogFolder()) / "oos_snapshot.txt";
    std::ofstream(oosFile) << "snapshot words";
    oosFiles.push_back(oosFile.string());

    const std::vector<eCrashCase> cases = {
        {"null read", [] { std::printf("%d", *static_cast<volatile int*>(nullptr)); }, 1, "EXCEPTION_ACCESS_VIOLATION read at 0x00000000", true, true, "kolvarn"},
        {"null write", [] { *static_cast<volatile int*>(nullptr) = 1; }, 1, "EXCEPTION_ACCESS_VIOLATION write at 0x00000000", true, true, "kolvarn"},
        {"segmentation signal sent, not a fault", [] { std::raise(SIGSEGV); }, 1, "EXCEPTION_ACCESS_VIOLATION\n\nRIP=", true, true, "kolvarn"},
        {"abort", [] { std::abort(); }, 1, "SIGABRT", true, true, "kolvarn"},
        {"integer division", [] { volatile int zero = 0, seven = 7; std::printf("%d", seven / zero); }, 1, "EXCEPTION_INT_DIVIDE_BY_ZERO", true, true, "kolvarn"},
        {"illegal instruction", [] { __builtin_trap(); }, 1, "EXCEPTION_ILLEGAL_INSTRUCTION", true, true, "kolvarn"},
        {"breakpoint", [] { std::raise(SIGTRAP); }, 3, "", false, false, ""},
        {"stack overflow", [] { std::printf("%d", KvCrashTest::Recurse(0)); }, 1, "EXCEPTION_STACK_OVERFLOW", false, true, "kolvarn"},
        {"fatal error", [] { KV_FATAL("The board is on fire"); }, 1, "APP_ERROR: The board is on fire (" __FILE__ ":", true, true, "kolvarn"},
        {"out of sync", [&oosFiles] { RaiseOutOfSync(7, "Q7: out of sync", oosFiles); }, 6, "", false, true, "kolvarn_oos"},
    };
    for (const eCrashCase& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        KvCrashTest::ClearCrashFolders();
        std::ofstream(Core::LogFilePath("game.log"), std::ios::app) << "a line of the game log\n";
        KvBaseTest::eForkedResult result = KvBaseTest::RunForked([&entry] {
            InstallCrashHandler();
            entry.crash();
        });
        EXPECT_TRUE(result.exited) << result.output;
        EXPECT_EQ(result.exitCode, entry.exitCode) << result.output;

        std::string description = entry.description;
        if (description.empty())
            EXPECT_EQ(result.output.find("Program will be terminated."), std::string::npos) << result.output;
        else
        {
            size_t report = result.output.find("Program will be terminated.\n" + description);
            EXPECT_NE(report, std::string::npos) << result.output;
            EXPECT_NE(result.output.find("\nRIP=", report), std::string::npos);
            EXPECT_NE(result.output.find("Kolvarn - v1.060.", report), std::string::npos);
        }
        bool boxShown = result.output.find("Exception\nProgram will be terminated.") != std::string::npos;
        EXPECT_EQ(boxShown, !description.empty() && std::string(entry.name) != "stack overflow") << result.output;

        std::vector<fs::path> dumps = KvCrashTest::FilesIn(KvCrashTest::Minidumps(), ".crash.mdmp");
        ASSERT_EQ(dumps.size(), entry.localDump ? 1u : 0u) << result.output;
        if (entry.localDump)
        {
            std::string dump = KvCrashTest::ReadFile(dumps[0]);
            EXPECT_NE(dump.find(description), std::string::npos);
            EXPECT_NE(dump.find("[Call stack]"), std::string::npos);
            EXPECT_NE(dump.find("[Maps]"), std::string::npos);
            size_t threads = dump.find("\n[Threads]\n  ");
            ASSERT_NE(threads, std::string::npos);
            EXPECT_LT(dump.find("\n  ", threads + 12), dump.find("\n[Messages]")) << "the crashing and the dump thread";
            EXPECT_TRUE(fs::exists(dumps[0].string() + ".log"));
            EXPECT_EQ(KvCrashTest::Mode(dumps[0]), 0600u);
            EXPECT_EQ(KvCrashTest::Mode(KvCrashTest::Minidumps()), 0700u);
            EXPECT_NE(result.output.find("Local minidump created..."), std::string::npos);
            // The file is named by the thread that wrote it, the dump thread.
            size_t created = result.output.find("Dumper Thread created. threadId=0x");
            ASSERT_NE(created, std::string::npos);
            unsigned long dumpThread = std::stoul(result.output.substr(created + 34), nullptr, 16);
            EXPECT_NE(dumps[0].filename().string().find("_T" + std::to_string(dumpThread) + "_V10600000.crash.mdmp"), std::string::npos)
                << dumps[0];
        }
        if (std::string(entry.name) == "fatal error")
        {
            size_t first = result.output.find("***************** Exception *****************");
            EXPECT_EQ(result.output.find("***************** Exception *****************", first + 1), std::string::npos)
                << "the report of a fatal error is written once\n" << result.output;
        }

        std::vector<fs::path> manifests = KvCrashTest::FilesIn(KvCrashTest::Reports(), "bundle.ini");
        ASSERT_EQ(manifests.size(), entry.bundle ? 1u : 0u) << result.output;
        if (entry.bundle)
        {
            fs::path bundle = manifests[0].parent_path();
            std::string manifest = KvCrashTest::ReadFile(manifests[0]);
            EXPECT_NE(manifest.find(std::string("Application=") + entry.application + "\n"), std::string::npos) << manifest;
            EXPECT_NE(manifest.find("Database=KolvarnApp\nApplication="), std::string::npos) << manifest;
            EXPECT_NE(manifest.find("Flags=0x2011\n"), std::string::npos) << manifest;
            std::vector<fs::path> extras = KvCrashTest::FilesIn(bundle, ".log");
            bool hasExtra = false;
            for (const fs::path& file : extras)
                if (file.filename().string().rfind("extra.", 0) == 0)
                {
                    hasExtra = true;
                    std::string extra = KvCrashTest::ReadFile(file);
                    EXPECT_EQ(extra.rfind("Full error message: \n", 0), 0u);
                    EXPECT_NE(extra.find("\nOS: "), std::string::npos);
                    EXPECT_NE(extra.find("\nMemory: glob:"), std::string::npos);
                    EXPECT_NE(extra.find("\nTime:"), std::string::npos);
                    EXPECT_EQ(extra.find("\nOptions:"), std::string::npos);   // no options layer here
                }
            EXPECT_TRUE(hasExtra);
            EXPECT_EQ(KvCrashTest::Mode(bundle), 0700u);
            EXPECT_EQ(KvCrashTest::Mode(KvCrashTest::Reports()), 0700u);
            if (std::string(entry.name) == "out of sync")
            {
                EXPECT_TRUE(fs::exists(bundle / "attached.oos_snapshot.txt"));
            }
        }
    }
    KvCrashTest::ClearCrashFolders();
}

TEST(CrashHandler, SettingsAndDumpSwitchDecideWhatIsWritten)
{
    KV_SKIP_UNDER_SANITIZER();
    struct eCase
    {
        const char* ini;
        int createDump;
        bool dump;
        bool bundle;
        const char* flags;
    };
    const eCase cases[] = {
        {"[BugSplat]\nEnabled=0\n", 1, true, false, ""},
        {"", 0, false, true, "Flags=0x2011\n"},
        {"[BugSplat]\nDatabase=\nInteractive=1\nForceExit=1\nDetectHangs=1\n", 1, true, true, "Flags=0x201E\n"},
    };
    KvTest::eTempTree folder;
    for (const eCase& entry : cases)
    {
        SCOPED_TRACE(entry.ini);
        KvCrashTest::ClearCrashFolders();
        fs::remove(folder.Root() / "BugSplat.ini");
        if (*entry.ini)
            folder.Write("BugSplat.ini", entry.ini);
        KvBaseTest::eForkedResult result = KvBaseTest::RunForked([&] {
            if (::chdir(folder.Root().c_str()) != 0)
                _exit(90);
            Debug::Dump::dbg_createDumpOnCrash = entry.createDump;
            InstallCrashHandler();
            *static_cast<volatile int*>(nullptr) = 2;
        });
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_EQ(KvCrashTest::FilesIn(KvCrashTest::Minidumps(), ".mdmp").size(), entry.dump ? 1u : 0u);
        std::vector<fs::path> manifests = KvCrashTest::FilesIn(KvCrashTest::Reports(), "bundle.ini");
        ASSERT_EQ(manifests.size(), entry.bundle ? 1u : 0u);
        if (entry.bundle)
        {
            std::string manifest = KvCrashTest::ReadFile(manifests[0]);
            EXPECT_NE(manifest.find(entry.flags), std::string::npos) << manifest;
            EXPECT_NE(manifest.find("Database=KolvarnApp\n"), std::string::npos) << manifest;
        }
    }
    KvCrashTest::ClearCrashFolders();
}

TEST(CrashHandler, InstallationsAreCountedAndTheLastRemovalEndsCrashHandling)
{
    KvBaseTest::eForkedResult result = KvBaseTest::RunForked([] {
        InstallCrashHandler();
        std::thread network([] {
            InstallCrashHandler();
            RemoveCrashHandler();
        });
        network.join();
        if (!CrashHandlerActive())
            _exit(10);
        RemoveCrashHandler();
        if (CrashHandlerActive())
            _exit(11);
        RemoveCrashHandler();   // one too many: no effect
        InstallCrashHandler();
        std::raise(SIGTRAP);
    });
    EXPECT_EQ(result.exitCode, 3) << result.output;
    EXPECT_NE(result.output.find("CExceptionTranslator(0x80000003)"), std::string::npos);
}

TEST(CrashHandler, ReportTextOfAFault)
{
    Debug::Dump::eCrashInfo info;
    info.record.code = 0xC0000005u;
    info.record.parameterCount = 2;
    info.record.parameters[0] = 0;
    info.record.parameters[1] = 0;
    info.record.address = 0x1234;
    info.context.rax = 0xAB;
    std::string text = CrashReportText(info);
    EXPECT_EQ(text.rfind("Program will be terminated.\nEXCEPTION_ACCESS_VIOLATION read at 0x00000000\n\nRIP=1234 [", 0), 0u) << text;
    EXPECT_NE(text.find("\nRAX=000000ab\tRBX=00000000\t\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nKolvarn - v1.060."), std::string::npos) << text;
}

TEST(CrashReport, SettingsFileKeysAndFlags)
{
    KvTest::eTempTree folder;
    struct eCase
    {
        const char* text;
        bool enabled;
        const char* database;
        uint32_t flags;
    };
    const eCase cases[] = {
        {nullptr, true, "KolvarnApp", 0x2011},
        {"[BugSplat]\nEnabled=0\n", false, "KolvarnApp", 0x2011},
        {"[BugSplat]\nDatabase=Mine\nInteractive=1\n", true, "Mine", 0x2010},
        {"[BugSplat]\nForceExit=1\nDetectHangs=2\n", true, "KolvarnApp", 0x201F},
        {"[Other]\nEnabled=0\n[BugSplat]\nDatabase=\n", true, "KolvarnApp", 0x2011},
    };
    for (const eCase& entry : cases)
    {
        fs::path path = folder.Root() / "BugSplat.ini";
        fs::remove(path);
        if (entry.text)
            folder.Write("BugSplat.ini", entry.text);
        Debug::Dump::eReportSettings settings = Debug::Dump::ReadReportSettings(path.string());
        EXPECT_EQ(settings.enabled, entry.enabled) << (entry.text ? entry.text : "(none)");
        EXPECT_EQ(settings.database, entry.database);
        EXPECT_EQ(settings.Flags(), entry.flags);
    }
    EXPECT_STREQ(Debug::Dump::ReportApplicationName(0), "kolvarn");
    EXPECT_STREQ(Debug::Dump::ReportApplicationName(1), "kolvarn_oos");
    EXPECT_STREQ(Debug::Dump::ReportApplicationName(2), "kolvarn_fb");
}

TEST(CrashReport, UserNamesAreTakenOutWhateverTheirLength)
{
    const std::vector<std::pair<std::string, std::string>> names = {
        {"76561198000000001", "STEAM_USER_ID"}, {"Marauder", "STEAM_USER_NAME"}, {"bob", "WINDOWS_USER"}};
    struct eCase
    {
        const char* in;
        const char* out;
    };
    const eCase cases[] = {
        {"/home/bob/.local/share/kolvarn/log", "/home/WINDOWS_USER/.local/share/kolvarn/log"},
        {"bob", "WINDOWS_USER"},
        {"bobby and kebob stay", "bobby and kebob stay"},
        {"id 76561198000000001 name Marauder.", "id STEAM_USER_ID name STEAM_USER_NAME."},
        {"xMarauderx", "xSTEAM_USER_NAMEx"},
        {"", ""},
    };
    for (const eCase& entry : cases)
        EXPECT_EQ(Debug::Dump::AnonymiseText(entry.in, names), entry.out);
    EXPECT_EQ(Debug::Dump::AnonymiseText("keep", {{"", "WINDOWS_USER"}}), "keep");
}

TEST(CrashReport, TheAttachmentLosesTheUserNamesOfTheReportAndTheHistory)
{
    const std::string saved = Platform::WindowsUserName;
    Platform::WindowsUserName = "marguerite";
    Debug::Dump::eDebugDump& dump = Debug::Dump::eDebugDump::Instance();
    dump.AddDebugMessage(nullptr, 0, "CONFIG: /home/marguerite/.local/share/kolvarn/");
    const std::string text = Debug::Dump::ReportAttachmentText("Cannot open /home/marguerite/profiles/p.sav");
    std::string history;
    dump.WriteDebugMessages(history, true, 0);
    Platform::WindowsUserName = saved;
    EXPECT_EQ(text.rfind("Full error message: \nCannot open /home/WINDOWS_USER/profiles/p.sav\n", 0), 0u) << text;
    EXPECT_NE(text.find("CONFIG: /home/WINDOWS_USER/.local/share/kolvarn/"), std::string::npos) << text;
    EXPECT_EQ(text.find("marguerite"), std::string::npos) << text;
}

TEST(CrashReport, PrivateFoldersAndExclusiveFiles)
{
    KvTest::eTempTree folder;
    fs::path open = folder.Root() / "open";
    fs::create_directories(open);
    fs::permissions(open, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read);
    EXPECT_TRUE(Debug::Dump::MakePrivateFolder(open.string() + "/"));
    EXPECT_EQ(KvCrashTest::Mode(open), 0700u);
    EXPECT_TRUE(Debug::Dump::MakePrivateFolder((folder.Root() / "a/b/c").string()));
    EXPECT_EQ(KvCrashTest::Mode(folder.Root() / "a/b/c"), 0700u);
    fs::create_directory_symlink(open, folder.Root() / "link");
    EXPECT_FALSE(Debug::Dump::MakePrivateFolder((folder.Root() / "link").string()));

    fs::path file = open / "report.log";
    EXPECT_TRUE(Debug::Dump::WriteNewFile(file.string(), "text"));
    EXPECT_EQ(KvCrashTest::Mode(file), 0600u);
    EXPECT_FALSE(Debug::Dump::WriteNewFile(file.string(), "again"));
    EXPECT_EQ(KvCrashTest::ReadFile(file), "text");
    fs::create_symlink(folder.Root() / "target", open / "linked.log");
    EXPECT_FALSE(Debug::Dump::WriteNewFile((open / "linked.log").string(), "x"));
    EXPECT_FALSE(fs::exists(folder.Root() / "target"));

    std::tm local{};
    local.tm_year = 126;
    local.tm_mon = 11;
    local.tm_mday = 6;
    local.tm_hour = 9;
    local.tm_min = 5;
    EXPECT_EQ(Debug::Dump::MinidumpFileName(local, 4242, 10600000), "2026.12.06_09.05_T4242_V10600000.crash.mdmp");
}

TEST(CrashReport, PruningKeepsTheNewestDumpsWithTheirLogCopies)
{
    KvCrashTest::ClearCrashFolders();
    fs::path folder = Debug::Dump::MinidumpFolder();
    ASSERT_FALSE(folder.empty());
    for (int i = 0; i < 7; ++i)
    {
        std::string name = "2026.01.0" + std::to_string(i + 1) + "_10.00_T1_V10600000.crash.mdmp";
        std::ofstream(folder / name) << "dump";
        std::ofstream(folder / (name + ".log")) << "log";
        timeval times[2] = {{1700000000 + i * 60, 0}, {1700000000 + i * 60, 0}};
        ::utimes((folder / name).c_str(), times);
    }
    std::ofstream(folder / "notes.txt") << "kept";
    Debug::Dump::PruneMinidumps();
    std::vector<fs::path> dumps = KvCrashTest::FilesIn(folder, ".mdmp");
    ASSERT_EQ(dumps.size(), 5u);
    for (int i = 0; i < 7; ++i)
    {
        std::string name = "2026.01.0" + std::to_string(i + 1) + "_10.00_T1_V10600000.crash.mdmp";
        EXPECT_EQ(fs::exists(folder / name), i >= 2) << name;
        EXPECT_EQ(fs::exists(folder / (name + ".log")), i >= 2) << name;
    }
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));

    Debug::Dump::dbg_minidumpFileLimit = 0;
    std::ofstream(folder / "2025.01.01_10.00_T1_V10600000.crash.mdmp") << "old";
    Debug::Dump::PruneMinidumps();
    EXPECT_EQ(KvCrashTest::FilesIn(folder, ".mdmp").size(), 6u);
    Debug::Dump::dbg_minidumpFileLimit = 5;
    KvCrashTest::ClearCrashFolders();
}

namespace KvCrashTest
{
    class eRecordingRequest : public Debug::Dump::eDumpRequest
    {
    public:
        eRecordingRequest(bool onDumpThread, std::atomic<int>& runs, std::atomic<uint32_t>& thread, int holdMs = 0)
            : onDumpThread(onDumpThread), runs(runs), thread(thread), holdMs(holdMs)
        {
        }
        bool RunsOnDumpThread() const override { return onDumpThread; }
        void Execute() override
        {
            if (holdMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
            thread = static_cast<uint32_t>(::gettid());
            ++runs;
        }

    private:
        bool onDumpThread;
        std::atomic<int>& runs;
        std::atomic<uint32_t>& thread;
        int holdMs;
    };
}

TEST(DebugDump, RequestsRunOnTheRightThreadAndNoneIsLost)
{
    Debug::eOutputCapture capture;
    Debug::Dump::eDebugDump dump;
    std::atomic<int> runs{0};
    std::atomic<uint32_t> thread{0};

    // Without a dump thread everything runs at once on the caller.
    dump.AddRequest(std::make_unique<KvCrashTest::eRecordingRequest>(true, runs, thread));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(thread, static_cast<uint32_t>(::gettid()));
    EXPECT_TRUE(dump.WaitForCompletion(0));

    dump.Start();
    dump.Start();
    ASSERT_TRUE(dump.Running());
    uint32_t dumpThread = static_cast<uint32_t>(dump.ThreadId());
    EXPECT_NE(dumpThread, static_cast<uint32_t>(::gettid()));

    // A slow request on the dump thread; others arrive meanwhile and still run, one at a time.
    // Which of the inline one and the second queued one gets to run first is up to the scheduler,
    // so each request notes its own thread.
    std::atomic<uint32_t> slowThread{0}, queuedThread{0}, inlineThread{0};
    dump.AddRequest(std::make_unique<KvCrashTest::eRecordingRequest>(true, runs, slowThread, 100));
    dump.AddRequest(std::make_unique<KvCrashTest::eRecordingRequest>(true, runs, queuedThread));
    dump.AddRequest(std::make_unique<KvCrashTest::eRecordingRequest>(false, runs, inlineThread));
    EXPECT_EQ(inlineThread, static_cast<uint32_t>(::gettid()));
    EXPECT_TRUE(dump.WaitForCompletion(5000));
    EXPECT_EQ(runs, 4);
    EXPECT_EQ(slowThread, dumpThread);
    EXPECT_EQ(queuedThread, dumpThread);

    dump.Stop();
    dump.Stop();
    EXPECT_FALSE(dump.Running());
    dump.Start();
    dump.AddRequest(std::make_unique<KvCrashTest::eRecordingRequest>(true, runs, thread));
    EXPECT_TRUE(dump.WaitForCompletion(5000));
    EXPECT_EQ(runs, 5);
    dump.Stop();
    std::string lines = capture.Text();
    EXPECT_NE(lines.find("Dumper Thread created. threadId=0x"), std::string::npos);
    EXPECT_NE(lines.find("Dumper thread awake... "), std::string::npos);
    EXPECT_NE(lines.find("Dumper Thread destroyed"), std::string::npos);
    EXPECT_NE(lines.find("Waiting for completion event..."), std::string::npos);
}

namespace KvCrashTest
{
    class eFlagRequest : public Debug::Dump::eDumpRequest
    {
    public:
        explicit eFlagRequest(std::atomic<bool>& ran) : ran(ran) {}
        bool RunsOnDumpThread() const override { return true; }
        void Execute() override { ran = true; }

    private:
        std::atomic<bool>& ran;
    };
}

TEST(DebugDump, NoWaiterReturnsBeforeTheRequestItQueuedHasRun)
{
    Debug::eOutputCapture capture;
    Debug::Dump::eDebugDump dump;
    dump.Start();
    constexpr int kThreads = 32;
    constexpr int kRounds = 300;
    std::atomic<int> early{0}, timedOut{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round)
            {
                std::atomic<bool> ran{false};
                dump.AddRequest(std::make_unique<KvCrashTest::eFlagRequest>(ran));
                if (!dump.WaitForCompletion(10000))
                    ++timedOut;
                else if (!ran.load())
                    ++early;
                while (!ran.load())   // the request refers to this round's flag
                    std::this_thread::yield();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    dump.Stop();
    EXPECT_EQ(early.load(), 0);
    EXPECT_EQ(timedOut.load(), 0);
}

TEST(DebugDump, ADumpThreadTheSystemRefusesIsFatalWithTheSystemText)
{
    KvBaseTest::eForkedResult result = KvBaseTest::RunForked(
        [] {
            // No further thread for this user (root first becomes nobody: root is not held to it).
            if (getuid() == 0 && setuid(65534) != 0)
                _exit(20);
            rlimit limit{0, 0};
            setrlimit(RLIMIT_NPROC, &limit);
            InstallCrashHandler();
            _exit(0);
        },
        60);
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("Failed to create thread \"crash_dump\": Resource temporarily unavailable"), std::string::npos)
        << result.output;
}

TEST(DebugDump, MessageHistoryAndSizeTexts)
{
    Debug::Dump::eDebugDump dump;
    static int64_t now = 100;
    dump.SetClockForTests([] { return now; });
    dump.AddDebugMessage("C:\\Src\\Render\\Device.CPP", 12, "Present failed");
    now = 101;
    dump.AddDebugMessage("C:\\Src\\Render\\Device.CPP", 12, "Present failed");
    now = 102;
    dump.AddDebugMessage("C:\\Src\\Render\\Device.CPP", 12, "Present failed");
    now = 50;
    dump.AddDebugMessage(nullptr, 0, "Old message");
    std::string all;
    dump.WriteDebugMessages(all, false, 0);
    EXPECT_EQ(all, "\nError: Present failed Count: 3 (device.cpp:12)\nError: Old message");
    std::string newest;
    dump.WriteDebugMessages(newest, true, 1);
    EXPECT_EQ(newest, "\nError: Present failed Count: 3 (device.cpp:12)");
    std::string none;
    dump.WriteDebugMessages(none, false, 0);
    EXPECT_EQ(none, "");

    const std::pair<uint64_t, const char*> sizes[] = {
        {512, "512b"}, {1023, "1023b"}, {1024, "1.00k"}, {1536, "1.50k"}, {1048575, "1024.00k"}, {3145728, "3.00M"}};
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(Debug::Dump::SizeText(bytes), text);
}

namespace KvCrashTest
{
    class eOverflowTask : public Core::eTaskThread::eTask
    {
    public:
        void Run(uint64_t) override { std::printf("%d", Recurse(0)); }
    };
}

TEST(CrashHandler, TaskThreadCrashIsReportedUnderItsNameAndLogsLoseTheUserName)
{
    KvCrashTest::ClearCrashFolders();
    std::string user = Debug::Dump::UserNames().back().first;
    KvBaseTest::eForkedResult result = KvBaseTest::RunForked([&user] {
        InstallCrashHandler();
        Console::eWriter(Console::e_system) << "\n" << user << " wrote this\n";
        KvCrashTest::eOverflowTask task;
        Core::eTaskThread thread("overflowing_worker", &task);
        thread.Start();
        thread.Wait();
    });
    EXPECT_EQ(result.exitCode, 1) << result.output;
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_NE(result.output.find("EXCEPTION_STACK_OVERFLOW\n\nRIP="), std::string::npos) << result.output;
#endif
    EXPECT_NE(result.output.find("[overflowing_worker]"), std::string::npos) << result.output;

    std::vector<fs::path> manifests = KvCrashTest::FilesIn(KvCrashTest::Reports(), "bundle.ini");
    ASSERT_EQ(manifests.size(), 1u);
    bool copied = false;
    for (const fs::path& file : KvCrashTest::FilesIn(manifests[0].parent_path(), ".log"))
        if (file.filename().string().rfind("game.", 0) == 0)
        {
            copied = true;
            std::string copy = KvCrashTest::ReadFile(file);
            EXPECT_NE(copy.find("WINDOWS_USER wrote this"), std::string::npos) << copy;
            if (!user.empty())
            {
                EXPECT_EQ(copy.find(user + " wrote this"), std::string::npos);
            }
        }
    EXPECT_TRUE(copied);
    KvCrashTest::ClearCrashFolders();
}

TEST(CrashHandler, FullDumpEndsThroughTheKernelsCoreAfterTheCrashFile)
{
    KV_SKIP_UNDER_SANITIZER();
    KvCrashTest::ClearCrashFolders();
    KvTest::eTempTree folder;   // a core the kernel writes beside the process lands here
    KvBaseTest::eForkedResult result = KvBaseTest::RunForked([&folder] {
        if (::chdir(folder.Root().c_str()) != 0)
            _exit(90);
        Debug::Dump::dbg_createDumpOnCrash = 2;
        InstallCrashHandler();
        *static_cast<volatile int*>(nullptr) = 3;
    });
    EXPECT_FALSE(result.exited) << result.output;
    EXPECT_EQ(result.signal, SIGSEGV);
    std::vector<fs::path> dumps = KvCrashTest::FilesIn(KvCrashTest::Minidumps(), ".mdmp");
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_NE(KvCrashTest::ReadFile(dumps[0]).find("Full memory: a kernel core dump is requested\n"), std::string::npos);
    KvCrashTest::ClearCrashFolders();
}

TEST(CrashReport, ModsSuppressCrashReportsButNotFeedback)
{
    KvCrashTest::ClearCrashFolders();
    Debug::Dump::SetModsActiveSource([] { return true; });
    Debug::Dump::RequestCrashReport(Debug::Dump::REPORT_CRASH, "Program will be terminated.", nullptr);
    EXPECT_TRUE(KvCrashTest::FilesIn(KvCrashTest::Reports(), "bundle.ini").empty());

    Debug::Dump::SetStoreUserSource([] { return std::string("76561198000000001"); }, [] { return std::string("Marauder"); });
    Debug::Dump::RequestCrashReport(Debug::Dump::REPORT_FEEDBACK, "The bridge looks odd", nullptr);
    Debug::Dump::SetModsActiveSource(nullptr);
    Debug::Dump::SetStoreUserSource(nullptr, nullptr);
    std::vector<fs::path> manifests = KvCrashTest::FilesIn(KvCrashTest::Reports(), "bundle.ini");
    ASSERT_EQ(manifests.size(), 1u);
    std::string manifest = KvCrashTest::ReadFile(manifests[0]);
    EXPECT_NE(manifest.find("Application=kolvarn_fb\n"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("Flags=0x1\n"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("DefaultUserName=76561198000000001 Marauder\n"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("Sent=0\n"), std::string::npos);
    std::vector<fs::path> logs = KvCrashTest::FilesIn(manifests[0].parent_path(), ".log");
    ASSERT_EQ(logs.size(), 1u) << "only the attachment: feedback sends no logs";
    std::string extra = KvCrashTest::ReadFile(logs[0]);
    EXPECT_EQ(extra.rfind("Full error message: \nThe bridge looks odd\n", 0), 0u) << extra;
    EXPECT_NE(extra.find("\nUser: 76561198000000001 Marauder"), std::string::npos) << extra;
    EXPECT_EQ(Debug::Dump::LastReportFolder(), manifests[0].parent_path().string() + "/");
    KvCrashTest::ClearCrashFolders();
}

TEST(CrashHandler, CrashFileHoldsTheFramesOfEveryOtherThread)
{
    KV_SKIP_UNDER_SANITIZER();
    KvCrashTest::ClearCrashFolders();
    KvBaseTest::eForkedResult result = KvBaseTest::RunForked([] {
        InstallCrashHandler();
        Core::eTaskThread idle("idle_worker_x", nullptr);   // waits for work when the crash comes
        *static_cast<volatile int*>(nullptr) = 4;
    });
    EXPECT_EQ(result.exitCode, 1) << result.output;
    std::vector<fs::path> dumps = KvCrashTest::FilesIn(KvCrashTest::Minidumps(), ".crash.mdmp");
    ASSERT_EQ(dumps.size(), 1u) << result.output;
    std::string dump = KvCrashTest::ReadFile(dumps[0]);
    size_t worker = dump.find(" idle_worker_x\n");
    ASSERT_NE(worker, std::string::npos) << dump.substr(0, 4000);
    EXPECT_EQ(dump.find("    #0 0x", worker), dump.find('\n', worker) + 1) << "the worker's frames follow its line";
    EXPECT_NE(dump.find("    (the crashing thread, see [Call stack])\n"), std::string::npos);
    KvCrashTest::ClearCrashFolders();
}

TEST(CrashHandler, EveryEngineThreadHasAStackForItsOwnOverflow)
{
    KV_SKIP_UNDER_SANITIZER();
    KvCrashTest::ClearCrashFolders();
    KvBaseTest::eForkedResult result = KvBaseTest::RunForked([] {
        InstallCrashHandler();
        Platform::eThread thread;   // a plain engine thread, not a task thread
        thread.Create([] { std::printf("%d", KvCrashTest::Recurse(0)); }, "plain_thread");
        thread.Release();
        thread.Join();
    });
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("Program will be terminated.\nEXCEPTION_STACK_OVERFLOW\n"), std::string::npos) << result.output;
    EXPECT_EQ(KvCrashTest::FilesIn(KvCrashTest::Reports(), "bundle.ini").size(), 1u);
    KvCrashTest::ClearCrashFolders();
}

namespace KvCrashTest
{
    class eCrashingRequest : public Debug::Dump::eDumpRequest
    {
    public:
        bool RunsOnDumpThread() const override { return true; }
        void Execute() override { *static_cast<volatile int*>(nullptr) = 5; }
    };
}

TEST(CrashHandler, ACrashOfTheDumpThreadIsStillReported)
{
    KV_SKIP_UNDER_SANITIZER();
    KvCrashTest::ClearCrashFolders();
    auto start = std::chrono::steady_clock::now();
    KvBaseTest::eForkedResult result = KvBaseTest::RunForked([] {
        InstallCrashHandler();
        Debug::Dump::eDebugDump::Instance().AddRequest(std::make_unique<KvCrashTest::eCrashingRequest>());
        Debug::Dump::eDebugDump::Instance().WaitForCompletion(20000);
        _exit(7);
    });
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "nothing waits for the crashed dump thread";
    EXPECT_NE(result.output.find("Program will be terminated.\nEXCEPTION_ACCESS_VIOLATION write at 0x00000000"), std::string::npos)
        << result.output;
    EXPECT_EQ(KvCrashTest::FilesIn(KvCrashTest::Reports(), "bundle.ini").size(), 1u);
    KvCrashTest::ClearCrashFolders();
}

TEST(CrashHandler, ACrashInsideTheHeapStillLeavesItsCrashFile)
{
    KV_SKIP_UNDER_SANITIZER();
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's own allocator answers a double free before the C library's heap sees it";
#endif
    KvCrashTest::ClearCrashFolders();
    std::ofstream(Core::LogFilePath("game.log"), std::ios::app) << "a line before the heap broke\n";
    const auto start = std::chrono::system_clock::now();
    // A block too big for the per-thread caches is freed twice: the C library finds out while it
    // holds its heap lock and aborts, so nothing on the crash path may allocate first.
    KvBaseTest::eForkedResult result = KvBaseTest::RunForked(
        [] {
            InstallCrashHandler();
            ThreadDebugStack().Push("heap:twice");
            void* volatile block = std::malloc(4096);
            void* volatile after = std::malloc(64);
            (void)after;
            std::free(block);
            std::free(block);
        },
        40);
    EXPECT_FALSE(result.killed) << result.output;
    EXPECT_TRUE(result.exited) << result.output;
    EXPECT_EQ(result.exitCode, 1) << result.output;
    std::vector<fs::path> dumps = KvCrashTest::FilesIn(KvCrashTest::Minidumps(), ".crash.mdmp");
    ASSERT_EQ(dumps.size(), 1u) << result.output;
    std::error_code ec;
    const auto written = std::chrono::file_clock::to_sys(fs::last_write_time(dumps[0], ec));
    EXPECT_LT(written - start, std::chrono::seconds(10));
    std::string dump = KvCrashTest::ReadFile(dumps[0]);
    EXPECT_NE(dump.find("SIGABRT"), std::string::npos) << dump.substr(0, 2000);
    EXPECT_NE(dump.find("> heap:twice"), std::string::npos) << dump.substr(0, 2000);
    EXPECT_NE(KvCrashTest::ReadFile(dumps[0].string() + ".log").find("a line before the heap broke"), std::string::npos);
    EXPECT_NE(result.output.find("***************** Exception *****************"), std::string::npos) << result.output;
    KvCrashTest::ClearCrashFolders();
}
