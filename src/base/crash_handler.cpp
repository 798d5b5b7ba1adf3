#include "base/crash_handler.h"

#include "base/app_main.h"
#include "base/console_writer.h"
#include "base/crash_dump.h"
#include "base/debug_print.h"
#include "base/debug_stack.h"
#include "base/fatal_error.h"
#include "base/log_channel.h"
#include "platform/signal_stack.h"
#include "platform/stack_walker.h"
#include "platform/thread.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cfenv>
#include <cstdio>
#include <cstring>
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

    bool DebuggerAttached()
    {
        std::FILE* status = std::fopen("/proc/self/status", "r");
        if (!status)
            return false;
        char line[256];
        int tracer = 0;
        while (std::fgets(line, sizeof line, status))
            if (std::strncmp(line, "TracerPid:", 10) == 0)
                tracer = std::atoi(line + 10);
        std::fclose(status);
        return tracer != 0;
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

    // However the report goes, the process is gone within a minute.
    void ArmWatchdog()
    {
        struct sigaction alarmAction{};
        alarmAction.sa_handler = WatchdogExpired;
        sigemptyset(&alarmAction.sa_mask);
        sigaction(SIGALRM, &alarmAction, nullptr);
        alarm(60);
    }

    void CrashSignalHandler(int sig, siginfo_t* info, void* rawContext)
    {
        if (inCrashOnThisThread)
            _exit(1);   // a crash inside the crash report of this thread
        inCrashOnThisThread = true;
        ArmWatchdog();
        Debug::Dump::eCrashInfo crash;
        FillCrashInfo(crash, sig, info, static_cast<const ucontext_t*>(rawContext));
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
        ArmWatchdog();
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
