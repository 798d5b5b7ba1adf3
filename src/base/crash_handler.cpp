#include "base/crash_handler.h"

#include "base/app_main.h"
#include "base/console_writer.h"
#include "base/crash_dump.h"
#include "core/debug_print.h"
#include "base/debug_stack.h"
#include "base/fatal_error.h"
#include "base/game_folders.h"
#include "base/log_channel.h"
#include "base/task_thread.h"
#include "base/version.h"
#include "platform/signal_stack.h"
#include "platform/stack_walker.h"
#include "platform/thread.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cfenv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <xmmintrin.h>

namespace CrashHandlerDetail
{
    constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};
    constexpr size_t kSignalCount = sizeof kCrashSignals / sizeof kCrashSignals[0];
    constexpr uint32_t kBreakpoint = 0x80000003u;
    constexpr uint32_t kAccessViolation = 0xC0000005u;
    constexpr uint32_t kInPageError = 0xC0000006u;
    constexpr uint32_t kIllegalInstruction = 0xC000001Du;
    constexpr uint32_t kFltDivideByZero = 0xC000008Eu;
    constexpr uint32_t kFltInexact = 0xC000008Fu;
    constexpr uint32_t kFltInvalid = 0xC0000090u;
    constexpr uint32_t kFltOverflow = 0xC0000091u;
    constexpr uint32_t kFltUnderflow = 0xC0000093u;
    constexpr uint32_t kIntDivideByZero = 0xC0000094u;
    constexpr uint32_t kIntOverflow = 0xC0000095u;
    constexpr uint32_t kPrivInstruction = 0xC0000096u;
    constexpr uint32_t kStackOverflow = 0xC00000FDu;
    constexpr uint32_t kAbort = 0x40000015u;

    std::mutex installLock;
    int installCount = 0;
    std::atomic<bool> active{false};
    struct sigaction previous[kSignalCount];

    // Crashes of several threads are reported one after the other; the last one ends the process.
    std::mutex reportLock;
    std::atomic<int> crashesInFlight{0};

    thread_local bool inCrashOnThisThread = false;

    // Read with system calls into the stack: also asked inside the signal handler.
    bool DebuggerAttached()
    {
        int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        char text[4096];
        ssize_t got = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (got <= 0)
            return false;
        text[got] = 0;
        const char* at = std::strstr(text, "TracerPid:");
        if (!at)
            return false;
        for (at += 10; *at == ' ' || *at == '\t'; ++at)
        {
        }
        return *at >= '1' && *at <= '9';
    }

    // The first report of a fault signal. The fault may have broken the heap or left one of its
    // locks held by this very thread, so this report is made before anything that may allocate:
    // only what was prepared at installation, the stack and async-signal-safe system calls. It
    // goes to standard error and, when a crash file is wanted, into the crash file, which the
    // full report then replaces under the same name.
    namespace FirstReport
    {
        struct eReserved
        {
            char minidumpFolder[1024] = {};
            char gameLog[1024] = {};
            long utcOffset = 0;          // seconds east of UTC when the handler was installed
            int32_t dumpThread = 0;
            char crashFile[1280] = {};   // written by the handler; empty when none was
            char text[16384] = {};
            size_t size = 0;
        };
        eReserved reserved;
        // One thread writes the first report; another one crashing meanwhile gets the full one only.
        std::atomic<bool> taken{false};

        class eText
        {
        public:
            eText(char* data, size_t capacity) : data(data), capacity(capacity) {}
            eText& operator<<(const char* piece)
            {
                for (; piece && *piece && size + 1 < capacity; ++piece)
                    data[size++] = *piece;
                data[size] = 0;
                return *this;
            }
            eText& Decimal(uint64_t value, int width = 1)
            {
                char digits[24];
                int count = 0;
                do
                {
                    digits[count++] = static_cast<char>('0' + value % 10);
                    value /= 10;
                } while (value != 0);
                for (; count < width; ++count)
                    digits[count] = '0';
                while (count > 0 && size + 1 < capacity)
                    data[size++] = digits[--count];
                data[size] = 0;
                return *this;
            }
            eText& Hex(uint64_t value)
            {
                *this << "0x";
                for (int shift = 60; shift >= 0; shift -= 4)
                {
                    char digit[2] = {"0123456789abcdef"[(value >> shift) & 0xF], 0};
                    *this << digit;
                }
                return *this;
            }
            size_t Size() const { return size; }

        private:
            char* data;
            size_t capacity;
            size_t size = 0;
        };

        const char* SignalName(int sig)
        {
            switch (sig)
            {
            case SIGSEGV: return "SIGSEGV";
            case SIGBUS: return "SIGBUS";
            case SIGFPE: return "SIGFPE";
            case SIGILL: return "SIGILL";
            case SIGABRT: return "SIGABRT";
            case SIGTRAP: return "SIGTRAP";
            default: return "signal";
            }
        }

        void WriteAll(int fd, const char* data, size_t size)
        {
            while (size > 0)
            {
                ssize_t put = ::write(fd, data, size);
                if (put < 0 && errno == EINTR)
                    continue;
                if (put <= 0)
                    return;
                data += put;
                size -= static_cast<size_t>(put);
            }
        }

        // Called at installation, where allocating is still fine.
        void Prepare()
        {
            std::string folder = Debug::Dump::MinidumpFolder();
            std::snprintf(reserved.minidumpFolder, sizeof reserved.minidumpFolder, "%s", folder.c_str());
            std::snprintf(reserved.gameLog, sizeof reserved.gameLog, "%s", Core::LogFilePath("game.log").c_str());
            std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            reserved.utcOffset = local.tm_gmtoff;
            reserved.dumpThread = Debug::Dump::eDebugDump::Instance().ThreadId();
        }

        // The crash file's name for now, as MinidumpFileName makes it, by arithmetic alone.
        void CrashFilePath(eText& path)
        {
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            int64_t seconds = static_cast<int64_t>(now.tv_sec) + reserved.utcOffset;
            int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
            int64_t inDay = seconds - days * 86400;
            // Days since 1970-01-01 to the civil date (proleptic Gregorian calendar).
            days += 719468;
            const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
            const int64_t dayOfEra = days - era * 146097;
            const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
            const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
            const int64_t shifted = (5 * dayOfYear + 2) / 153;
            const int64_t day = dayOfYear - (153 * shifted + 2) / 5 + 1;
            const int64_t month = shifted < 10 ? shifted + 3 : shifted - 9;
            const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
            path << reserved.minidumpFolder;
            path.Decimal(static_cast<uint64_t>(year), 4) << ".";
            path.Decimal(static_cast<uint64_t>(month), 2) << ".";
            path.Decimal(static_cast<uint64_t>(day), 2) << "_";
            path.Decimal(static_cast<uint64_t>(inDay / 3600), 2) << ".";
            path.Decimal(static_cast<uint64_t>(inDay / 60 % 60), 2) << "_T";
            path.Decimal(static_cast<uint64_t>(reserved.dumpThread)) << "_V";
            path.Decimal(Core::kBuildId) << ".crash.mdmp";
        }

        void CopyGameLog(const char* crashFile)
        {
            char copyPath[sizeof reserved.crashFile + 8];
            eText path(copyPath, sizeof copyPath);
            path << crashFile << ".log";
            int from = ::open(reserved.gameLog, O_RDONLY | O_CLOEXEC);
            if (from < 0)
                return;
            ::unlink(copyPath);
            int to = ::open(copyPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (to >= 0)
            {
                char chunk[4096];
                ssize_t got;
                while ((got = ::read(from, chunk, sizeof chunk)) > 0)
                    WriteAll(to, chunk, static_cast<size_t>(got));
                ::close(to);
            }
            ::close(from);
        }

        void Write(int sig, const siginfo_t* info, const ucontext_t* context, bool wantsCrashFile)
        {
            if (taken.exchange(true))
                return;
            eText text(reserved.text, sizeof reserved.text);
            text << "\n***************** Exception *****************\n";
            text << "Crash: " << SignalName(sig) << " (signal ";
            text.Decimal(static_cast<uint64_t>(sig)) << ") at ";
            text.Hex(static_cast<uint64_t>(context->uc_mcontext.gregs[REG_RIP]));
            text << ", fault address ";
            text.Hex(reinterpret_cast<uintptr_t>(info->si_addr));
            text << "\nThread: ";
            if (Core::eTaskThread* thread = Core::CurrentTaskThread())
                text << thread->Name().c_str();
            else
                text << "Native-", text.Decimal(Platform::CurrentThreadId());
            text << "\n";
            if (const eDebugStack* stack = ThreadDebugStackIfMade())
            {
                const size_t count = stack->Size();
                const auto& entries = stack->Entries();
                for (size_t i = 0; i < count; ++i)
                {
                    for (size_t mark = i; mark < count; ++mark)
                        text << ">";
                    text << " ";
                    switch (entries[i].kind)
                    {
                    case eDebugStack::eKind::Static: text << entries[i].staticText; break;
                    case eDebugStack::eKind::Owned: text << entries[i].ownedText.c_str(); break;
                    case eDebugStack::eKind::File: text << "file"; break;
                    }
                    text << "\n";
                }
            }
            WriteAll(2, reserved.text, text.Size());
            reserved.crashFile[0] = 0;
            if (!wantsCrashFile || reserved.minidumpFolder[0] == 0)
                return;
            char pathText[sizeof reserved.crashFile];
            eText path(pathText, sizeof pathText);
            CrashFilePath(path);
            ::unlink(pathText);
            int fd = ::open(pathText, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0)
                return;
            const char* header = "Kolvarn crash file 1\nReport: first (the full report did not follow)\n";
            WriteAll(fd, header, std::strlen(header));
            WriteAll(fd, reserved.text, text.Size());
            ::close(fd);
            CopyGameLog(pathText);
            std::memcpy(reserved.crashFile, pathText, sizeof pathText);
        }
    }

    uint32_t CodeOfSignal(int sig, const siginfo_t* info, uint64_t rsp)
    {
        switch (sig)
        {
        case SIGSEGV: {
            uint64_t address = reinterpret_cast<uintptr_t>(info->si_addr);
            uint64_t low = 0, high = 0;
            Platform::ThreadStackBounds(low, high);
            // A fault at the guard pages below the stack, or with the stack pointer down there, is
            // the stack running out.
            auto nearBottom = [low](uint64_t at) { return low != 0 && at + (1u << 20) >= low && at < low + 65536; };
            if (nearBottom(address) || nearBottom(rsp))
                return kStackOverflow;
            return kAccessViolation;
        }
        case SIGBUS:
            return kInPageError;
        case SIGFPE:
            switch (info->si_code)
            {
            case FPE_INTDIV:
                return kIntDivideByZero;
            case FPE_INTOVF:
                return kIntOverflow;
            case FPE_FLTDIV:
                return kFltDivideByZero;
            case FPE_FLTOVF:
                return kFltOverflow;
            case FPE_FLTUND:
                return kFltUnderflow;
            case FPE_FLTRES:
                return kFltInexact;
            default:
                return kFltInvalid;
            }
        case SIGILL:
            return info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG ? kPrivInstruction : kIllegalInstruction;
        case SIGTRAP:
            return kBreakpoint;
        default:
            return kAbort;
        }
    }

    void FillCrashInfo(Debug::Dump::eCrashInfo& crash, int sig, const siginfo_t* info, const ucontext_t* context)
    {
        const greg_t* regs = context->uc_mcontext.gregs;
        crash.signal = sig;
        crash.threadId = static_cast<int32_t>(Platform::CurrentThreadId());
        crash.context.rax = static_cast<uint64_t>(regs[REG_RAX]);
        crash.context.rbx = static_cast<uint64_t>(regs[REG_RBX]);
        crash.context.rcx = static_cast<uint64_t>(regs[REG_RCX]);
        crash.context.rdx = static_cast<uint64_t>(regs[REG_RDX]);
        crash.context.rsi = static_cast<uint64_t>(regs[REG_RSI]);
        crash.context.rdi = static_cast<uint64_t>(regs[REG_RDI]);
        crash.context.rsp = static_cast<uint64_t>(regs[REG_RSP]);
        crash.context.rbp = static_cast<uint64_t>(regs[REG_RBP]);
        crash.record.address = static_cast<uint64_t>(regs[REG_RIP]);
        crash.record.code = CodeOfSignal(sig, info, crash.context.rsp);
        // A fault signal sent by a process (kill, raise) has no faulting address: si_addr then
        // overlays the sender's pid, which must not be reported as an address.
        if (crash.record.code == kAccessViolation && info->si_code > 0)
        {
            // Bit 1 of the page-fault error code tells a write from a read.
            crash.record.parameterCount = 2;
            crash.record.parameters[0] = (static_cast<uint64_t>(regs[REG_ERR]) & 2) ? 1 : 0;
            crash.record.parameters[1] = reinterpret_cast<uintptr_t>(info->si_addr);
        }
        Platform::ThreadStackBounds(crash.stackLow, crash.stackHigh);
        crash.frames[0] = crash.record.address;
        crash.frameCount = 1 + Debug::eStackWalker::Capture(crash.frames + 1, Debug::Dump::kCrashFrames - 1, 0);
    }

    [[noreturn]] void WatchdogExpired(int) { _exit(1); }

    // Building the report text takes milliseconds; a stall there is a lock the fault left held
    // (the heap's, most often), and the first report is all there will be.
    constexpr unsigned kReportTextSeconds = 10;
    // However the rest of the report goes, the process is gone within a minute.
    constexpr unsigned kReportSeconds = 60;
    std::atomic<bool> watchdogArmed{false};

    void ArmWatchdog(unsigned seconds)
    {
        struct sigaction alarmAction{};
        alarmAction.sa_handler = WatchdogExpired;
        sigemptyset(&alarmAction.sa_mask);
        sigaction(SIGALRM, &alarmAction, nullptr);
        watchdogArmed = true;
        alarm(seconds);
    }

    // The report text is written: the dump requests get the longer time.
    void ExtendWatchdog()
    {
        if (watchdogArmed.load())
            alarm(kReportSeconds);
    }

    void CrashSignalHandler(int sig, siginfo_t* info, void* rawContext)
    {
        if (inCrashOnThisThread)
            _exit(1);   // a crash inside the crash report of this thread
        inCrashOnThisThread = true;
        ArmWatchdog(kReportTextSeconds);
        const ucontext_t* context = static_cast<const ucontext_t*>(rawContext);
        const uint32_t code = CodeOfSignal(sig, info, static_cast<uint64_t>(context->uc_mcontext.gregs[REG_RSP]));
        if (active.load() && code != kBreakpoint && !Core::IsQuitRequested())
        {
            const bool crashFile = Debug::Dump::dbg_createDumpOnCrash != 0 && code != kStackOverflow && code != kInPageError &&
                                   !DebuggerAttached();
            FirstReport::Write(sig, info, context, crashFile);
        }
        Debug::Dump::eCrashInfo crash;
        FillCrashInfo(crash, sig, info, context);
        if (FirstReport::reserved.crashFile[0] != 0)
            crash.crashFile = FirstReport::reserved.crashFile;
        int32_t answer = CrashExceptionFilter(crash);
        if (answer == 0)
        {
            // Left to the system: the default action ends the process once this handler returns.
            alarm(0);
            signal(sig, SIG_DFL);
            raise(sig);
            inCrashOnThisThread = false;
            return;
        }
        _exit(static_cast<int>(crash.record.code & 0xFF));
    }

    // Raised fatal errors (FatalError with an exception code) arrive here on the failing thread.
    void FatalExceptionHandler(const char* file, uint32_t line, const char* message, uint32_t code)
    {
        if (inCrashOnThisThread)
            _exit(1);
        ucontext_t context;
        getcontext(&context);
        Debug::Dump::eCrashInfo crash;
        const greg_t* regs = context.uc_mcontext.gregs;
        crash.threadId = static_cast<int32_t>(Platform::CurrentThreadId());
        crash.context = {static_cast<uint64_t>(regs[REG_RAX]), static_cast<uint64_t>(regs[REG_RBX]), static_cast<uint64_t>(regs[REG_RCX]),
                         static_cast<uint64_t>(regs[REG_RDX]), static_cast<uint64_t>(regs[REG_RSI]), static_cast<uint64_t>(regs[REG_RDI]),
                         static_cast<uint64_t>(regs[REG_RSP]), static_cast<uint64_t>(regs[REG_RBP])};
        crash.record.code = code;
        crash.record.parameterCount = 4;
        crash.record.parameters[0] = reinterpret_cast<uintptr_t>(file);
        crash.record.parameters[1] = line;
        crash.record.parameters[2] = reinterpret_cast<uintptr_t>(message);
        crash.record.address = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
        Platform::ThreadStackBounds(crash.stackLow, crash.stackHigh);
        crash.frameCount = Debug::eStackWalker::Capture(crash.frames, Debug::Dump::kCrashFrames, 0);
        inCrashOnThisThread = true;
        ArmWatchdog(kReportSeconds);
        if (CrashExceptionFilter(crash) != 0)
            _exit(static_cast<int>(code & 0xFF));
        inCrashOnThisThread = false;
    }

    // A dump of the whole memory: the kernel writes a core when the signal ends the process.
    void EndWithCore(int sig)
    {
        rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_CORE, &unlimited);
        signal(sig, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, sig);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        raise(sig);
    }
}

void InstallCrashHandler()
{
    Platform::PrepareSignalStack();
    std::lock_guard<std::mutex> hold(CrashHandlerDetail::installLock);
    if (CrashHandlerDetail::installCount++ > 0)
        return;
    struct sigaction action{};
    action.sa_sigaction = CrashHandlerDetail::CrashSignalHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < CrashHandlerDetail::kSignalCount; ++i)
        sigaction(CrashHandlerDetail::kCrashSignals[i], &action, &CrashHandlerDetail::previous[i]);
    Core::SetFatalExceptionHandler(CrashHandlerDetail::FatalExceptionHandler);
    Debug::Dump::InstallThreadFramesSignal();
    CrashHandlerDetail::active = true;
    Debug::Dump::eDebugDump::Instance().Start();
    Debug::Dump::PruneMinidumps();
    CrashHandlerDetail::FirstReport::Prepare();
}

void RemoveCrashHandler()
{
    std::lock_guard<std::mutex> hold(CrashHandlerDetail::installLock);
    if (CrashHandlerDetail::installCount == 0 || --CrashHandlerDetail::installCount > 0)
        return;
    CrashHandlerDetail::active = false;
    Core::SetFatalExceptionHandler(nullptr);
    for (size_t i = 0; i < CrashHandlerDetail::kSignalCount; ++i)
        sigaction(CrashHandlerDetail::kCrashSignals[i], &CrashHandlerDetail::previous[i], nullptr);
    Debug::Dump::eDebugDump::Instance().Stop();
}

bool CrashHandlerActive() { return CrashHandlerDetail::active.load(); }

std::string CrashReportText(const Debug::Dump::eCrashInfo& info)
{
    std::string text = "Program will be terminated.";
    text += "\n";
    text += ErrorCodeName(info.record, info.context);
    text += "\n";
    text += ThreadDebugStack().Text();
    text += "\n";
    AppendBuildLine(text);
    return text;
}

int32_t CrashExceptionFilter(const Debug::Dump::eCrashInfo& info)
{
    using namespace CrashHandlerDetail;
    if (!active.load() || Core::IsQuitRequested())
        return 0;
    const uint32_t code = info.record.code;
    DebugPrint("CExceptionTranslator(0x%08X)", code);
    if (code == kBreakpoint)
        return 1;
    crashesInFlight.fetch_add(1);
    std::unique_lock<std::mutex> one(reportLock);
    if (code == APP_OOS_ERROR)
    {
        std::string text = info.record.parameterCount > 1 && info.record.parameters[1]
                               ? reinterpret_cast<const char*>(static_cast<uintptr_t>(info.record.parameters[1]))
                               : "";
        Debug::Dump::RequestCrashReport(Debug::Dump::REPORT_OUT_OF_SYNC, text, &info);
        Debug::Dump::eDebugDump::Instance().WaitForCompletion();
        crashesInFlight.fetch_sub(1);
        return 1;
    }
    std::string report = CrashReportText(info);
    if (code != APP_ERROR)
    {
        Console::eWriter(Console::e_system) << "\n***************** Exception *****************\n";
        Console::eWriter(Console::e_system) << report << "\n";
    }
    Log::FlushLogs();
    ExtendWatchdog();
    bool debugger = DebuggerAttached();
    SetInCrash();
    // A crash of the dump thread itself cannot wait for that thread.
    const bool onDumpThread = Debug::Dump::eDebugDump::Instance().ThreadId() == static_cast<int32_t>(Platform::CurrentThreadId());
    if (!debugger && !onDumpThread)
    {
        if (Debug::Dump::dbg_createDumpOnCrash != 0)
            Debug::Dump::CollectThreadFrames();
        Debug::Dump::RequestLocalDump(report, &info);
        Debug::Dump::RequestCrashReport(Debug::Dump::REPORT_CRASH, report, &info);
        Debug::Dump::eDebugDump::Instance().WaitForCompletion();
    }
    else if (!debugger)
        Debug::Dump::RequestCrashReport(Debug::Dump::REPORT_CRASH, report, &info);
    if (code == kFltDivideByZero || code == kFltInvalid)
    {
        _mm_setcsr(_mm_getcsr() & ~0x3Fu);
        std::feclearexcept(FE_ALL_EXCEPT);
    }
    if (code != kStackOverflow)
        Core::ShowErrorBox("Exception", report);
    Log::FlushLogs();
    std::fflush(nullptr);
    if (DebuggerAttached())
    {
        raise(SIGTRAP);
        crashesInFlight.fetch_sub(1);
        return 1;
    }
    one.unlock();
    // Another thread that crashed meanwhile still writes its report; the last one ends the process.
    if (crashesInFlight.fetch_sub(1) > 1)
        for (;;)
            pause();
    if (info.signal != 0 && Debug::Dump::FullDumpWanted())
        EndWithCore(info.signal);
    _exit(1);
}

void RaiseOutOfSync(int32_t quant, const std::string& text, const std::vector<std::string>& files)
{
    Debug::Dump::eCrashInfo crash;
    crash.threadId = static_cast<int32_t>(Platform::CurrentThreadId());
    crash.record.code = APP_OOS_ERROR;
    crash.record.parameterCount = 4;
    crash.record.parameters[0] = static_cast<uint64_t>(static_cast<int64_t>(quant));
    crash.record.parameters[1] = reinterpret_cast<uintptr_t>(text.c_str());
    crash.record.parameters[2] = files.empty() ? 0 : reinterpret_cast<uintptr_t>(files.data());
    crash.record.parameters[3] = files.size();
    crash.record.address = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    crash.attachments = &files;
    SetInCrash();
    CrashExceptionFilter(crash);
    Log::FlushLogs();
    std::fflush(nullptr);
    _exit(static_cast<int>(APP_OOS_ERROR & 0xFF));
}
