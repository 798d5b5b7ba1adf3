#include "base/fatal_error.h"

#include "base/console_writer.h"
#include "core/debug_print.h"
#include "base/debug_stack.h"
#include "base/task_thread.h"
#include "base/version.h"

#include <atomic>
#include <cstddef>
#include <cstdio>

namespace
{
    std::atomic<Core::eErrorBoxHandler> errorBoxHandler{nullptr};
    std::atomic<Core::eFlushLogsHandler> flushLogsHandler{nullptr};

    constexpr const char* kExceptionBanner = "\n***************** Exception *****************\n";

    void FlushAllLogs()
    {
        if (auto flush = flushLogsHandler.load())
            flush();
    }
}

namespace Core
{
    void SetErrorBoxHandler(eErrorBoxHandler handler) { errorBoxHandler = handler; }
    void SetFlushLogsHandler(eFlushLogsHandler handler) { flushLogsHandler = handler; }

    void ShowErrorBox(const char* title, const std::string& text)
    {
        if (auto box = errorBoxHandler.load())
        {
            box(title, text);
            return;
        }
        WriteStandardError(std::string(title) + "\n" + text + "\n");
    }
}

std::string SourceLocationText(const char* file, uint32_t line, const char* message)
{
    std::string text = message ? message : "";
    text += " (";
    text += SourceFileName(file);
    text += ':';
    text += std::to_string(line);
    text += ") @ [";
    text += Core::CurrentThreadName();
    text += "]\n";
    return text;
}

void AppendBuildLine(std::string& out)
{
    out += Core::ProductName();
    out += " - v";
    out += Core::VersionString();
    out += " - ";
    out += Core::Edition();
    out += ' ';
    out += Core::PlatformName();
    out += '\n';
    out += Core::BuildInformation();
    out += '\n';
}

std::string FatalErrorReport(const char* file, uint32_t line, const char* message)
{
    std::string report = SourceLocationText(file, line, message);
    report.append(66, '-');
    report += '\n';
    report += ThreadDebugStack().Text();
    report += '\n';
    AppendBuildLine(report);
    return report;
}

namespace
{
    struct eExceptionCodeName
    {
        uint32_t code;
        const char* name;
    };

    constexpr eExceptionCodeName kExceptionCodeNames[] = {
        {APP_ERROR, "APP_ERROR"},
        {APP_SDL_ERROR, "APP_SDL_ERROR"},
        {APP_ERROR_OUT_OF_MEMORY, "APP_ERROR_OUT_OF_MEMORY"},
        {APP_OOS_ERROR, "APP_OOS_ERROR"},
        {APP_DX_ERROR, "APP_DX_ERROR"},
        // abort() has no exception of its own here; the crash handler reports it under this code.
        {0x40000015u, "SIGABRT"},
        {0x80000001u, "EXCEPTION_GUARD_PAGE"},
        {0x80000002u, "EXCEPTION_DATATYPE_MISALIGNMENT"},
        {0x80000004u, "EXCEPTION_SINGLE_STEP"},
        {0xC0000005u, "EXCEPTION_ACCESS_VIOLATION"},
        {0xC0000006u, "EXCEPTION_IN_PAGE_ERROR"},
        {0xC0000008u, "EXCEPTION_INVALID_HANDLE"},
        {0xC000001Du, "EXCEPTION_ILLEGAL_INSTRUCTION"},
        {0xC0000025u, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
        {0xC0000026u, "EXCEPTION_INVALID_DISPOSITION"},
        {0xC000008Cu, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
        {0xC000008Du, "EXCEPTION_FLT_DENORMAL_OPERAND"},
        {0xC000008Eu, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
        {0xC000008Fu, "EXCEPTION_FLT_INEXACT_RESULT"},
        {0xC0000090u, "EXCEPTION_FLT_INVALID_OPERATION"},
        {0xC0000091u, "EXCEPTION_FLT_OVERFLOW"},
        {0xC0000092u, "EXCEPTION_FLT_STACK_CHECK"},
        {0xC0000093u, "EXCEPTION_FLT_UNDERFLOW"},
        {0xC0000094u, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
        {0xC0000095u, "EXCEPTION_INT_OVERFLOW"},
        {0xC0000096u, "EXCEPTION_PRIV_INSTRUCTION"},
        {0xC00000FDu, "EXCEPTION_STACK_OVERFLOW"},
    };

    // Each piece of the description is formatted into 256 characters; a longer piece is cut.
    template <class... Args>
    void AppendExceptionPiece(std::string& out, const char* format, Args... args)
    {
        char piece[256];
        std::snprintf(piece, sizeof piece, format, args...);
        out += piece;
    }

    const char* ExceptionParameterText(uint64_t parameter)
    {
        const char* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(parameter));
        return text ? text : "";
    }
}

std::string ErrorCodeName(const Core::eExceptionRecord& record, const Core::eRegisterContext& context)
{
    std::string text;
    const char* name = nullptr;
    for (const eExceptionCodeName& entry : kExceptionCodeNames)
        if (entry.code == record.code)
            name = entry.name;
    if (name)
        AppendExceptionPiece(text, "%s", name);
    else
        AppendExceptionPiece(text, "0x%x", record.code);
    if (record.code == 0xC0000005u && record.parameterCount == 2)
        AppendExceptionPiece(text, " %s at 0x%08tx", record.parameters[0] ? "write" : "read",
                    static_cast<ptrdiff_t>(record.parameters[1]));
    else if (record.code == APP_ERROR && record.parameterCount == 4)
        AppendExceptionPiece(text, ": %s (%s:%d)", ExceptionParameterText(record.parameters[2]), ExceptionParameterText(record.parameters[0]),
                    static_cast<int>(record.parameters[1]));
    const std::string thread = Core::CurrentThreadName();
    AppendExceptionPiece(text, "\n\nRIP=%tx [%s]", static_cast<ptrdiff_t>(record.address), thread.c_str());
    AppendExceptionPiece(text, "\nRAX=%08llx\tRBX=%08llx\t\nRCX=%08llx\tRDX=%08llx", static_cast<unsigned long long>(context.rax),
                static_cast<unsigned long long>(context.rbx), static_cast<unsigned long long>(context.rcx),
                static_cast<unsigned long long>(context.rdx));
    AppendExceptionPiece(text, "\nRSI=%08llx\tRDI=%08llx\t\nRSP=%08llx\tRBP=%08llx", static_cast<unsigned long long>(context.rsi),
                static_cast<unsigned long long>(context.rdi), static_cast<unsigned long long>(context.rsp),
                static_cast<unsigned long long>(context.rbp));
    return text;
}

namespace
{
    void ReportFatal(const char* file, uint32_t line, const char* message, uint32_t code)
    {
        std::string report = FatalErrorReport(file, line, message);
        Console::eWriter(Console::e_system) << kExceptionBanner;
        Console::eWriter(Console::e_system) << report;
        FlushAllLogs();
        if (code == APP_ERROR_OUT_OF_MEMORY)
            Core::ShowErrorBox("Error", report);
    }

    void ReportWarning(const char* file, uint32_t line, const char* message)
    {
        std::string context = ThreadDebugStack().LoadingContext();
        std::string text;
        if (!context.empty())
        {
            text = message ? message : "";
            text += " (";
            text += context;
            text += ")\n";
        }
        else
            text = SourceLocationText(file, line, message);
        Console::eWriter(Console::e_warning) << text;
        DebugWrite(text);
    }

    int InstallReporter()
    {
        Core::SetReporter({&ReportFatal, &ReportWarning, &Core::CurrentThreadName});
        return 1;
    }
}

// Every program that links the kernel takes all of its objects (kolvarn_link_areas), so the full
// reporter replaces the plain one before main() runs.
namespace
{
    [[maybe_unused]] const int kernelReporter = InstallReporter();
}

namespace Error
{
    eCustom::eCustom(std::string message) : message(std::move(message)), context(ThreadDebugStack().LoadingContext())
    {
    }
}
