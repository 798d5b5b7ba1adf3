#include "base/crash_report.h"

#include "base/console_writer.h"
#include "base/crash_dump.h"
#include "core/debug_print.h"
#include "base/engine_init.h"
#include "base/game_folders.h"
#include "base/platform_info.h"
#include "base/version.h"
#include "platform/directory.h"
#include "platform/stack_walker.h"
#include "platform/system_info.h"
#include "platform/thread.h"
#include "text/randomizer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace Debug::Dump
{
    Core::eConsoleInt dbg_createDumpOnCrash("dbg_createDumpOnCrash", 1);
    Core::eConsoleInt dbg_minidumpFileLimit("dbg_minidumpFileLimit", 5);

    namespace CrashReportDetail
    {
        std::atomic<std::string (*)()> storeUserId{nullptr};
        std::atomic<std::string (*)()> storeUserName{nullptr};
        std::atomic<bool (*)()> modsActive{nullptr};
        std::atomic<bool (*)()> fullDumpSwitch{nullptr};
        std::atomic<std::string (*)()> optionsLine{nullptr};
        std::mutex lastLock;
        std::string lastReportFolder;
        std::string lastCrashFile;
        std::atomic<uint32_t> bundleCounter{0};

        // The label goes out now and again with the time taken when the work ends.
        class eCrashStepTimer
        {
        public:
            explicit eCrashStepTimer(const char* label) : label(label), start(std::chrono::steady_clock::now())
            {
                DebugPrint("%s", label);
            }
            ~eCrashStepTimer()
            {
                auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
                DebugPrint("%s (Done in %d ms)", label, static_cast<int>(spent.count()));
            }

        private:
            const char* label;
            std::chrono::steady_clock::time_point start;
        };

        std::string Trim(const std::string& text)
        {
            size_t first = text.find_first_not_of(" \t\r\n");
            if (first == std::string::npos)
                return {};
            size_t last = text.find_last_not_of(" \t\r\n");
            return text.substr(first, last - first + 1);
        }

        std::string Lower(std::string text)
        {
            for (char& c : text)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return text;
        }

        // An integer key the way the initialisation-file reader takes it: leading digits, else 0.
        int IniInt(const std::string& value)
        {
            return static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
        }

        bool ReadWholeFile(const std::string& path, std::string& out)
        {
            int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return false;
            char buffer[8192];
            for (;;)
            {
                ssize_t got = ::read(fd, buffer, sizeof buffer);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                {
                    ::close(fd);
                    return got == 0;
                }
                out.append(buffer, static_cast<size_t>(got));
            }
        }

        bool IsWordByte(char c)
        {
            unsigned char u = static_cast<unsigned char>(c);
            return std::isalnum(u) || c == '_' || u >= 0x80;
        }

        std::string HexByte(unsigned value)
        {
            char text[4];
            std::snprintf(text, sizeof text, "%02x", value & 0xFF);
            return text;
        }

        std::string NextRandomNumber()
        {
            XRnd::eRandomizer& random = XRnd::ThreadRandomizer();
            return std::to_string(random.Next());
        }

        // A name in the folder that is not taken yet: "<prefix><random>.log".
        std::string UniqueFileName(const std::string& folder, const std::string& prefix)
        {
            for (int attempt = 0; attempt < 100; ++attempt)
            {
                std::string path = folder + prefix + NextRandomNumber() + ".log";
                struct stat info;
                if (::lstat(path.c_str(), &info) != 0)
                    return path;
            }
            return {};
        }

        std::string MemoryText()
        {
            struct sysinfo info{};
            uint64_t total = 0;
            uint64_t available = 0;
            if (::sysinfo(&info) == 0)
            {
                total = static_cast<uint64_t>(info.totalram) * info.mem_unit;
                available = static_cast<uint64_t>(info.freeram + info.bufferram) * info.mem_unit;
            }
            // The user part of the 47-bit address space, and what the process has mapped of it.
            const uint64_t virtualTotal = uint64_t(1) << 47;
            uint64_t virtualUsed = 0;
            std::string statm;
            if (ReadWholeFile("/proc/self/statm", statm))
                virtualUsed = std::strtoull(statm.c_str(), nullptr, 10) * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
            return "glob:" + SizeText(total - std::min(total, available)) + " of " + SizeText(total) + ";" + "virt:" +
                   SizeText(virtualUsed) + " of " + SizeText(virtualTotal);
        }

        std::string UptimeText()
        {
            int seconds = static_cast<int>(Core::ProcessUptime());
            char text[64];
            std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
            return text;
        }

        bool ModsActive()
        {
            auto source = modsActive.load();
            return source && source();
        }


        // Copies a log with every user name replaced; the path of the copy, or "".
        std::string CopyLogAnonymised(const std::string& source, const std::string& folder, const std::string& prefix)
        {
            std::string text;
            if (::access(source.c_str(), R_OK) != 0 || !ReadWholeFile(source, text))
                return {};
            std::string path = UniqueFileName(folder, prefix);
            if (path.empty() || !WriteNewFile(path, AnonymiseText(text, UserNames())))
                return {};
            return path;
        }

        // Copies a file into the bundle unchanged; the path of the copy, or "".
        std::string CopyIntoBundle(const std::string& source, const std::string& folder)
        {
            std::string text;
            if (source.empty() || !ReadWholeFile(source, text))
                return {};
            size_t slash = source.find_last_of('/');
            std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
            std::string path = folder + "attached." + name;
            return WriteNewFile(path, text) ? path : std::string();
        }

        std::string BaseName(const std::string& path)
        {
            size_t slash = path.find_last_of('/');
            return slash == std::string::npos ? path : path.substr(slash + 1);
        }

        std::string NewBundleFolder()
        {
            std::string root = CrashReportFolder();
            if (root.empty())
                return {};
            std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            char name[96];
            std::snprintf(name, sizeof name, "%04d.%02d.%02d_%02d.%02d.%02d_%d_%u/", local.tm_year + 1900, local.tm_mon + 1,
                          local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(::getpid()),
                          bundleCounter.fetch_add(1));
            std::string folder = root + name;
            if (::mkdir(folder.c_str(), 0700) != 0)
                return {};
            return folder;
        }

        // The faulting thread's stack from its stack pointer upwards (16 KiB at most), read without
        // trusting the pointer: pages that are not mapped simply end the dump.
        std::string RawStackText(const eCrashInfo& info)
        {
            uint64_t from = info.context.rsp;
            if (from == 0)
                return {};
            uint64_t to = from + 16384;
            if (info.stackHigh > from && info.stackHigh < to)
                to = info.stackHigh;
            std::vector<uint64_t> words((to - from) / 8);
            iovec local{words.data(), words.size() * 8};
            iovec remote{reinterpret_cast<void*>(static_cast<uintptr_t>(from)), words.size() * 8};
            ssize_t got = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
            if (got <= 0)
                return {};
            std::string text;
            char line[64];
            size_t count = static_cast<size_t>(got) / 8;
            for (size_t i = 0; i < count; ++i)
            {
                std::snprintf(line, sizeof line, "%016llx: %016llx\n", static_cast<unsigned long long>(from + i * 8),
                              static_cast<unsigned long long>(words[i]));
                text += line;
            }
            return text;
        }

        // The other threads' return addresses at the crash: each thread is sent a signal whose
        // handler unwinds into the slot of its system id.
        constexpr int kThreadSlots = 128;
        constexpr int kThreadFrames = 24;
        struct eThreadFramesSlot
        {
            std::atomic<int32_t> tid{0};
            std::atomic<int32_t> count{-1};
            uint64_t frames[kThreadFrames] = {};
        };
        eThreadFramesSlot threadSlots[kThreadSlots];
        std::atomic<int> threadSlotCount{0};

        int ThreadFramesSignal() { return SIGRTMIN + 7; }

        void ThreadFramesHandler(int, siginfo_t*, void*)
        {
            // The interrupted thread may be between a call and its errno check; the unwinder can
            // set errno, so it is handed back as it was.
            const int savedErrno = errno;
            const int32_t self = static_cast<int32_t>(::gettid());
            const int count = threadSlotCount.load();
            for (int i = 0; i < count; ++i)
                if (threadSlots[i].tid.load() == self)
                {
                    threadSlots[i].count = Debug::eStackWalker::Capture(threadSlots[i].frames, kThreadFrames, 0);
                    break;
                }
            errno = savedErrno;
        }

        // Every thread of the process with its system id, its (at most 15-byte) system name and,
        // when it answered, its frames.
        std::string ThreadListText(int32_t crashingThread)
        {
            std::string text;
            Platform::eDirectoryList tasks;
            if (!tasks.List("/proc/self/task", "*"))
                return text;
            char line[64];
            for (const Platform::eDirectoryEntry& entry : tasks.Entries())
            {
                std::string name;
                ReadWholeFile("/proc/self/task/" + entry.name + "/comm", name);
                while (!name.empty() && name.back() == '\n')
                    name.pop_back();
                text += "  " + entry.name + " " + name + "\n";
                const int32_t tid = std::atoi(entry.name.c_str());
                if (tid == crashingThread)
                {
                    text += "    (the crashing thread, see [Call stack])\n";
                    continue;
                }
                const int slots = threadSlotCount.load();
                for (int i = 0; i < slots; ++i)
                    if (threadSlots[i].tid.load() == tid)
                        for (int f = 0; f < threadSlots[i].count.load(); ++f)
                        {
                            std::snprintf(line, sizeof line, "    #%d 0x%016llx\n", f, static_cast<unsigned long long>(threadSlots[i].frames[f]));
                            text += line;
                        }
            }
            return text;
        }

        std::string CrashFileText(const std::string& report, const std::string& history, const eCrashInfo* info, bool full)
        {
            char line[256];
            std::string text = "Kolvarn crash file 1\n";
            text += "Product: " + Core::ProductName() + " - v" + Core::VersionString() + "\n";
            text += "Build: " + Core::BuildInformation() + "\n";
            text += "Build-id: " + Core::ExecutableBuildId() + "\n";
            text += "Process: " + std::to_string(::getpid()) + "\n";
            if (info)
            {
                std::snprintf(line, sizeof line, "Code: 0x%08X\nSignal: %d\nThread: %d\nAddress: 0x%016llx\n", info->record.code, info->signal,
                              info->threadId, static_cast<unsigned long long>(info->record.address));
                text += line;
                const Core::eRegisterContext& r = info->context;
                std::snprintf(line, sizeof line, "RAX=%016llx RBX=%016llx RCX=%016llx RDX=%016llx\n", static_cast<unsigned long long>(r.rax),
                              static_cast<unsigned long long>(r.rbx), static_cast<unsigned long long>(r.rcx), static_cast<unsigned long long>(r.rdx));
                text += line;
                std::snprintf(line, sizeof line, "RSI=%016llx RDI=%016llx RSP=%016llx RBP=%016llx\n", static_cast<unsigned long long>(r.rsi),
                              static_cast<unsigned long long>(r.rdi), static_cast<unsigned long long>(r.rsp), static_cast<unsigned long long>(r.rbp));
                text += line;
            }
            text += full ? "Full memory: a kernel core dump is requested\n" : "Full memory: no\n";
            text += "\n[Report]\n" + report + "\n";
            if (info)
            {
                text += "\n[Call stack]\n";
                for (int i = 0; i < info->frameCount; ++i)
                {
                    std::snprintf(line, sizeof line, "  #%d 0x%016llx\n", i, static_cast<unsigned long long>(info->frames[i]));
                    text += line;
                }
                text += "\n[Stack]\n" + RawStackText(*info);
            }
            text += "\n[Threads]\n" + ThreadListText(info ? info->threadId : 0);
            text += "\n[Messages]" + history + "\n";
            std::string maps;
            ReadWholeFile("/proc/self/maps", maps);
            text += "\n[Maps]\n" + maps;
            return text;
        }

        class eCrashReportRequest : public eDumpRequest
        {
        public:
            eCrashReportRequest(int32_t kind, const eReportSettings& settings, const std::string& reportText, const eCrashInfo* crash)
                : kind(kind), settings(settings)
            {
                text = reportText;
                if (crash)
                {
                    info = *crash;
                    hasInfo = true;
                    exception = &info;
                }
            }
            bool RunsOnDumpThread() const override { return false; }
            void Execute() override;

        private:
            int32_t kind;
            eReportSettings settings;
            eCrashInfo info;
            bool hasInfo = false;
        };

        class eLocalDumpRequest : public eDumpRequest
        {
        public:
            eLocalDumpRequest(const std::string& reportText, const eCrashInfo* crash)
            {
                text = reportText;
                if (crash)
                {
                    info = *crash;
                    hasInfo = true;
                    exception = &info;
                    threadId = crash->threadId;
                }
                else
                    threadId = static_cast<int32_t>(Platform::CurrentThreadId());
                eDebugDump::Instance().WriteDebugMessages(history, false, 0);
            }
            bool RunsOnDumpThread() const override { return true; }
            void Execute() override;

        private:
            eCrashInfo info;
            bool hasInfo = false;
        };

        void eCrashReportRequest::Execute()
        {
            eCrashStepTimer timer(kind == REPORT_FEEDBACK ? "Creating BugSplat Feedback report..." : "Creating BugSplat report...");
            std::string folder = NewBundleFolder();
            if (folder.empty())
            {
                DebugPrint("Failed to create crash report folder");
                return;
            }
            std::vector<std::string> files;
            auto add = [&files](const std::string& path) {
                if (!path.empty())
                    files.push_back(path);
            };
            std::string attachment = UniqueFileName(folder, "extra.");
            if (!attachment.empty() && WriteNewFile(attachment, ReportAttachmentText(text)))
                add(attachment);
            if (kind != REPORT_FEEDBACK)
            {
                add(CopyLogAnonymised(Core::LogFilePath("game.log"), folder, "game."));
                add(CopyLogAnonymised(Core::UserDataFolder() + "log_ds/game.log", folder, "game.server."));
                add(CopyIntoBundle(Core::CampaignSavePath(), folder));
                if (kind == REPORT_OUT_OF_SYNC && hasInfo && info.attachments)
                    for (const std::string& file : *info.attachments)
                        add(CopyIntoBundle(file, folder));
            }
            char flags[16];
            std::snprintf(flags, sizeof flags, "0x%X", kind == REPORT_FEEDBACK ? 1u : settings.Flags());
            std::string manifest = "[BugSplat]\n";
            manifest += "Database=" + settings.database + "\n";
            manifest += std::string("Application=") + ReportApplicationName(kind) + "\n";
            manifest += "Version=" + Core::VersionString() + "\n";
            manifest += "Build=" + Core::BuildInformation() + "\n";
            manifest += std::string("Flags=") + flags + "\n";
            if (kind == REPORT_FEEDBACK && storeUserId.load() && storeUserName.load())
                manifest += "DefaultUserName=" + storeUserId.load()() + " " + storeUserName.load()() + "\n";
            manifest += "Sent=0\n\n[Files]\n";
            for (size_t i = 0; i < files.size(); ++i)
                manifest += "File" + std::to_string(i + 1) + "=" + BaseName(files[i]) + "\n";
            WriteNewFile(folder + "bundle.ini", manifest);
            {
                std::lock_guard<std::mutex> hold(lastLock);
                lastReportFolder = folder;
            }
            // Nothing leaves the machine without the user: the bundle waits in the folder.
            DebugPrint("Crash report kept in %s", folder.c_str());
        }

        void eLocalDumpRequest::Execute()
        {
            eCrashStepTimer timer("Creating Local report...");
            std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            // The dump thread's id names the file; the faulting thread's id is inside it.
            std::string name = MinidumpFileName(local, static_cast<int32_t>(Platform::CurrentThreadId()), Core::kBuildId);
            std::string folder = MinidumpFolder();
            if (folder.empty())
            {
                DebugPrint("Failed to create minidump storage folder");
                return;
            }
            if (!history.empty())
                Console::eWriter(Console::e_system) << history << "\n";
            std::string path = hasInfo && info.crashFile && *info.crashFile ? std::string(info.crashFile) : folder + name;
            std::string log;
            if (ReadWholeFile(Core::LogFilePath("game.log"), log))
            {
                ::unlink((path + ".log").c_str());
                if (!WriteNewFile(path + ".log", log))
                    DebugPrint("Failed to copy the game log to %s.log", path.c_str());
            }
            ::unlink(path.c_str());
            bool full = Debug::Dump::FullDumpWanted();
            if (!WriteNewFile(path, CrashFileText(text, history, hasInfo ? &info : nullptr, full)))
                DebugPrint("Failed to create minidump file. Error code = %ld", static_cast<long>(errno));
            else
            {
                std::lock_guard<std::mutex> hold(lastLock);
                lastCrashFile = path;
            }
            DebugPrint("Local minidump created...");
        }
    }

    uint32_t eReportSettings::Flags() const
    {
        uint32_t flags = 0x2010;
        if (!interactive)
            flags += 0x1;
        if (forceExit)
            flags += 0x6;
        if (detectHangs)
            flags += 0x8;
        return flags;
    }

    eReportSettings ReadReportSettings(const std::string& iniPath)
    {
        eReportSettings settings;
        std::string text;
        if (!CrashReportDetail::ReadWholeFile(iniPath, text))
            return settings;
        std::istringstream lines(text);
        std::string line;
        bool inSection = false;
        while (std::getline(lines, line))
        {
            line = CrashReportDetail::Trim(line);
            if (line.empty() || line[0] == ';' || line[0] == '#')
                continue;
            if (line.front() == '[')
            {
                size_t close = line.find(']');
                inSection = close != std::string::npos && CrashReportDetail::Lower(line.substr(1, close - 1)) == "bugsplat";
                continue;
            }
            size_t equals = line.find('=');
            if (!inSection || equals == std::string::npos)
                continue;
            std::string key = CrashReportDetail::Lower(CrashReportDetail::Trim(line.substr(0, equals)));
            std::string value = CrashReportDetail::Trim(line.substr(equals + 1));
            if (key == "enabled")
                settings.enabled = CrashReportDetail::IniInt(value) != 0;
            else if (key == "database")
                settings.database = value.empty() ? "KolvarnApp" : value.substr(0, 260);
            else if (key == "interactive")
                settings.interactive = CrashReportDetail::IniInt(value) != 0;
            else if (key == "forceexit")
                settings.forceExit = CrashReportDetail::IniInt(value) != 0;
            else if (key == "detecthangs")
                settings.detectHangs = CrashReportDetail::IniInt(value) != 0;
            else if (key == "url")
                settings.url = value;
        }
        return settings;
    }

    const char* ReportApplicationName(int32_t kind)
    {
        switch (kind)
        {
        case REPORT_OUT_OF_SYNC:
            return "kolvarn_oos";
        case REPORT_FEEDBACK:
            return "kolvarn_fb";
        default:
            return "kolvarn";
        }
    }

    bool MakePrivateFolder(const std::string& folder)
    {
        if (folder.empty())
            return false;
        std::string path = folder;
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        size_t slash = path.find_last_of('/');
        if (slash != std::string::npos && slash > 0)
            Platform::CreateFolders(path.substr(0, slash));
        if (::mkdir(path.c_str(), 0700) == 0)
            return true;
        if (errno != EEXIST)
            return false;
        // An existing folder is used only when it is a real folder of ours; it is made private.
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
            return false;
        if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0)
            return false;
        return true;
    }

    bool WriteNewFile(const std::string& path, const std::string& text)
    {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        size_t written = 0;
        while (written < text.size())
        {
            ssize_t put = ::write(fd, text.data() + written, text.size() - written);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
            {
                ::close(fd);
                return false;
            }
            written += static_cast<size_t>(put);
        }
        return ::close(fd) == 0;
    }

    std::string MinidumpFolder()
    {
        std::string folder = Core::LogFolder() + "minidumps/";
        return MakePrivateFolder(folder) ? folder : std::string();
    }

    std::string CrashReportFolder()
    {
        std::string folder = Core::LogFolder() + "crashreports/";
        return MakePrivateFolder(folder) ? folder : std::string();
    }

    std::string MinidumpFileName(const std::tm& local, int32_t threadId, uint32_t version)
    {
        char name[128];
        std::snprintf(name, sizeof name, "%04d.%02d.%02d_%02d.%02d_T%d_V%u.crash.mdmp", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                      local.tm_hour, local.tm_min, threadId, version);
        return name;
    }

    std::string AnonymiseText(const std::string& text, const std::vector<std::pair<std::string, std::string>>& names)
    {
        std::string out = text;
        for (const auto& [value, token] : names)
        {
            if (value.empty())
                continue;
            const bool wholeWordOnly = value.size() <= 4;
            std::string next;
            size_t from = 0;
            for (size_t at; (at = out.find(value, from)) != std::string::npos;)
            {
                bool standsAlone = (at == 0 || !CrashReportDetail::IsWordByte(out[at - 1])) &&
                                   (at + value.size() == out.size() || !CrashReportDetail::IsWordByte(out[at + value.size()]));
                next.append(out, from, at - from);
                next += (!wholeWordOnly || standsAlone) ? token : value;
                from = at + value.size();
            }
            next.append(out, from, std::string::npos);
            out = std::move(next);
        }
        return out;
    }

    std::vector<std::pair<std::string, std::string>> UserNames()
    {
        std::vector<std::pair<std::string, std::string>> names;
        if (auto id = CrashReportDetail::storeUserId.load())
            names.emplace_back(id(), "STEAM_USER_ID");
        if (auto name = CrashReportDetail::storeUserName.load())
            names.emplace_back(name(), "STEAM_USER_NAME");
        std::string user = Platform::WindowsUserName.empty() ? Platform::QueryUserName() : Platform::WindowsUserName;
        names.emplace_back(user, "WINDOWS_USER");
        return names;
    }

    void SetStoreUserSource(std::string (*userId)(), std::string (*userName)())
    {
        CrashReportDetail::storeUserId = userId;
        CrashReportDetail::storeUserName = userName;
    }

    void SetModsActiveSource(bool (*modsActive)()) { CrashReportDetail::modsActive = modsActive; }
    void SetFullDumpSwitchSource(bool (*advancedCrashDump)()) { CrashReportDetail::fullDumpSwitch = advancedCrashDump; }
    void SetOptionsLineSource(std::string (*optionsLine)()) { CrashReportDetail::optionsLine = optionsLine; }

    bool FullDumpWanted()
    {
        auto source = CrashReportDetail::fullDumpSwitch.load();
        return dbg_createDumpOnCrash == 2 || (source && source());
    }

    std::string ReportAttachmentText(const std::string& reportText)
    {
        std::string free = "Full error message: \n" + reportText + "\n";
        eDebugDump::Instance().WriteDebugMessages(free, false, 0);
        free += "\n\n";
        // The report and the message history carry paths of the user's folders ("CONFIG: ...",
        // file errors): the attachment goes into the bundle, so it loses the names like the logs.
        std::string text = AnonymiseText(free, UserNames());
        auto id = CrashReportDetail::storeUserId.load();
        auto name = CrashReportDetail::storeUserName.load();
        if (id && name)
            text += "\nUser: " + id() + " " + name();
        text += "\nOS: " + Platform::OsVersionName();
        text += "\nCPU: " + Platform::CpuBrandName();
        text += "\nGPU: " + Platform::VideoAdapterName();
        text += "\nMemory: " + CrashReportDetail::MemoryText();
        text += "\nTime:" + CrashReportDetail::UptimeText();
        if (auto options = CrashReportDetail::optionsLine.load())
        {
            std::string line = options();
            if (!line.empty())
                text += "\n" + line;
        }
        return text;
    }

    void RequestCrashReport(int32_t kind, const std::string& text, const eCrashInfo* info)
    {
        if (kind != REPORT_FEEDBACK && CrashReportDetail::ModsActive())
            return;
        eReportSettings settings = ReadReportSettings(Core::CurrentDirectory() + "/BugSplat.ini");
        if (!settings.enabled)
            return;
        eDebugDump::Instance().AddRequest(std::make_unique<CrashReportDetail::eCrashReportRequest>(kind, settings, text, info));
    }

    void RequestLocalDump(const std::string& text, const eCrashInfo* info)
    {
        if (dbg_createDumpOnCrash == 0)
            return;
        if (info && (info->record.code == 0x80000003u || info->record.code == 0xC0000006u || info->record.code == 0xC00000FDu))
            return;
        eDebugDump::Instance().AddRequest(std::make_unique<CrashReportDetail::eLocalDumpRequest>(text, info));
    }

    void PruneMinidumps()
    {
        const int limit = dbg_minidumpFileLimit;
        if (limit <= 0)
            return;
        std::string folder = MinidumpFolder();
        if (folder.empty())
        {
            DebugPrint("Failed to create minidump storage folder [%s]", (Core::LogFolder() + "minidumps/").c_str());
            return;
        }
        Platform::eDirectoryList list;
        if (!list.List(folder, "*.*"))
            return;
        std::vector<Platform::eDirectoryEntry> dumps;
        for (const Platform::eDirectoryEntry& entry : list.Entries())
            if (!entry.isFolder && entry.name.size() > 5 && entry.name.compare(entry.name.size() - 5, 5, ".mdmp") == 0)
                dumps.push_back(entry);
        // Newest first; the name (which starts with the time) decides between equal times.
        std::sort(dumps.begin(), dumps.end(), [](const Platform::eDirectoryEntry& a, const Platform::eDirectoryEntry& b) {
            return a.time != b.time ? a.time > b.time : a.name > b.name;
        });
        while (dumps.size() > static_cast<size_t>(limit))
        {
            const std::string path = folder + dumps.back().name;
            for (const std::string& file : {path, path + ".log"})
                if (::unlink(file.c_str()) != 0 && errno != ENOENT)
                    KV_WARNING("Failed to delete " + file + ": error " + std::to_string(errno));
            dumps.pop_back();
        }
    }

    void InstallThreadFramesSignal()
    {
        struct sigaction action{};
        action.sa_sigaction = CrashReportDetail::ThreadFramesHandler;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(CrashReportDetail::ThreadFramesSignal(), &action, nullptr);
    }

    void CollectThreadFrames()
    {
        using namespace CrashReportDetail;
        const int32_t self = static_cast<int32_t>(::gettid());
        Platform::eDirectoryList tasks;
        if (!tasks.List("/proc/self/task", "*"))
            return;
        threadSlotCount = 0;
        int count = 0;
        for (const Platform::eDirectoryEntry& entry : tasks.Entries())
        {
            const int32_t tid = std::atoi(entry.name.c_str());
            if (tid == self || tid <= 0 || count == kThreadSlots)
                continue;
            threadSlots[count].count = -1;
            threadSlots[count].tid = tid;
            ++count;
        }
        threadSlotCount = count;
        for (int i = 0; i < count; ++i)
            ::tgkill(::getpid(), threadSlots[i].tid.load(), ThreadFramesSignal());
        // A thread that blocks the signal or is stopped simply has no frames in the file.
        for (int waited = 0; waited < 250; waited += 5)
        {
            bool all = true;
            for (int i = 0; i < count; ++i)
                all = all && threadSlots[i].count.load() >= 0;
            if (all)
                break;
            ::usleep(5000);
        }
    }

    std::string LastReportFolder()
    {
        std::lock_guard<std::mutex> hold(CrashReportDetail::lastLock);
        return CrashReportDetail::lastReportFolder;
    }

    std::string LastCrashFile()
    {
        std::lock_guard<std::mutex> hold(CrashReportDetail::lastLock);
        return CrashReportDetail::lastCrashFile;
    }
}
