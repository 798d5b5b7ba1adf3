#pragma once
// What a crash leaves behind, all on this machine and nothing sent anywhere:
// - the local crash file "log/minidumps/%04d.%02d.%02d_%02d.%02d_T%d_V%u.crash.mdmp" (written by the
//   dump thread: header, report, call stack, raw stack words, message history, memory map) with a
//   copy of the game log beside it (same name + ".log"); old ones are pruned to
//   "dbg_minidumpFileLimit" when the crash handler is installed;
// - the report bundle in "log/crashreports/<time>_<pid>_<n>/": "extra.<n>.log" (report, history,
//   machine), "game.<n>.log" and "game.server.<n>.log" (the logs with every user name replaced by
//   a token), and "bundle.ini" with the settings read from "BugSplat.ini" and the list of files.
// Both folders are private to the user (0700) and every file is created exclusively (0600), never
// through a link. No file is uploaded: the bundle stays until the user sends it on.

#include "core/console_variable.h"
#include "base/fatal_error.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace Debug::Dump
{
    extern Core::eConsoleInt dbg_createDumpOnCrash;
    extern Core::eConsoleInt dbg_minidumpFileLimit;

    enum eReportKind : int32_t
    {
        REPORT_CRASH = 0,
        REPORT_OUT_OF_SYNC = 1,
        REPORT_FEEDBACK = 2,
    };

    constexpr int kCrashFrames = 32;

    // The crash as the signal or the fatal error described it, taken on the faulting thread.
    struct eCrashInfo
    {
        Core::eExceptionRecord record;
        Core::eRegisterContext context;
        int32_t signal = 0;                  // 0 for fatal errors and out-of-sync reports
        int32_t threadId = 0;                // the faulting thread
        uint64_t stackLow = 0;               // the faulting thread's stack, when known
        uint64_t stackHigh = 0;
        uint64_t frames[kCrashFrames] = {};  // return addresses at the fault
        int32_t frameCount = 0;
        const std::vector<std::string>* attachments = nullptr;   // out-of-sync files
        // The crash file the signal handler already wrote its first report to; the full crash
        // file replaces it under the same name.
        const char* crashFile = nullptr;
    };

    // Settings of "BugSplat.ini" (section "BugSplat"): Enabled (1), Database ("KolvarnApp"),
    // Interactive, ForceExit, DetectHangs (0), and Url (empty: nothing is ever sent).
    struct eReportSettings
    {
        bool enabled = true;
        std::string database = "KolvarnApp";
        bool interactive = false;
        bool forceExit = false;
        bool detectHangs = false;
        std::string url;
        uint32_t Flags() const;   // 0x2010 + 0x1 (not interactive) + 0x6 (force exit) + 0x8 (hangs)
    };
    eReportSettings ReadReportSettings(const std::string& iniPath);
    const char* ReportApplicationName(int32_t kind);

    // Private folders below the user's "log/" folder (0700, created when missing; empty when they
    // cannot be made private).
    std::string MinidumpFolder();
    std::string CrashReportFolder();
    // Creates the folder and its missing parents; the folder itself must end up a real folder of
    // this user with no access for others (it is made so when this process created it).
    bool MakePrivateFolder(const std::string& folder);
    // Creates a new file exclusively (0600, not through a link) and writes the text; false on failure.
    bool WriteNewFile(const std::string& path, const std::string& text);

    // "%04d.%02d.%02d_%02d.%02d_T%d_V%u.crash.mdmp"
    std::string MinidumpFileName(const std::tm& local, int32_t threadId, uint32_t version);

    // Replaces every user-name value in text by its token ("STEAM_USER_ID", "STEAM_USER_NAME",
    // "WINDOWS_USER"). Values longer than 4 characters are replaced wherever they occur; shorter
    // ones wherever they stand as a word of their own (not inside a longer word), so that a short
    // name does not leave the machine either and does not mangle every word that contains it.
    std::string AnonymiseText(const std::string& text, const std::vector<std::pair<std::string, std::string>>& names);
    // The user names of this machine with their tokens (store producers are installed by the store
    // layer; the system user name is always there).
    std::vector<std::pair<std::string, std::string>> UserNames();
    void SetStoreUserSource(std::string (*userId)(), std::string (*userName)());

    // A mod applied or being applied suppresses crash reports (installed by the mod layer).
    void SetModsActiveSource(bool (*modsActive)());
    // Whether the command line asked for the full crash dump ("cmdline/advanced_crashdump";
    // installed by the registry's layer).
    void SetFullDumpSwitchSource(bool (*advancedCrashDump)());
    // "dbg_createDumpOnCrash" 2 or the switch: a crash signal then ends the process through the
    // kernel's core dump (wherever the system's core pattern puts it) after the crash file.
    bool FullDumpWanted();
    // The "Options:" line of the report attachment (installed by the options layer; without it
    // the attachment has no such line).
    void SetOptionsLineSource(std::string (*optionsLine)());

    // The requests.
    void RequestCrashReport(int32_t kind, const std::string& text, const eCrashInfo* info);
    void RequestLocalDump(const std::string& text, const eCrashInfo* info);
    // The frames of every other thread for the crash file: the crash handler installs the signal
    // and collects them on the crashing thread before the local dump is requested.
    void InstallThreadFramesSignal();
    void CollectThreadFrames();
    // Keeps the newest "dbg_minidumpFileLimit" crash files (and their ".log" copies).
    void PruneMinidumps();
    // The folder of the last report bundle and the last crash file ("" before any).
    std::string LastReportFolder();
    std::string LastCrashFile();
    // The text of the report attachment "extra.<n>.log"; user names in the report and the message
    // history are taken out (the "User:" line is the reporter's own, for the report's database).
    std::string ReportAttachmentText(const std::string& reportText);
}
