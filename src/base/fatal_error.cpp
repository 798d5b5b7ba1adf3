#include "base/fatal_error.h"

#include "base/console_writer.h"
#include "base/debug_print.h"
#include "base/debug_stack.h"
#include "base/task_thread.h"
#include "base/version.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

namespace
{
    std::atomic<bool> fatalErrorFlag{false};
    std::atomic<bool> crashFlag{false};
    std::atomic<Core::eFatalExceptionHandler> fatalExceptionHandler{nullptr};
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
    void SetFatalExceptionHandler(eFatalExceptionHandler handler) { fatalExceptionHandler = handler; }
    void SetErrorBoxHandler(eErrorBoxHandler handler) { errorBoxHandler = handler; }
    void SetFlushLogsHandler(eFlushLogsHandler handler) { flushLogsHandler = handler; }
}

const char* SourceFileName(const char* path)
{
    if (!path)
        return "";
    if (const char* slash = std::strrchr(path, '\\'))
        return slash + 1;
    if (const char* slash = std::strrchr(path, '/'))
        return slash + 1;
    return path;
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

bool IsInFatalError() { return fatalErrorFlag.load(std::memory_order_relaxed); }
bool IsInCrash() { return crashFlag.load(std::memory_order_relaxed); }
void SetInCrash()
{
    crashFlag = true;
    fatalErrorFlag = true;
}
void ResetErrorFlags()
{
    fatalErrorFlag = false;
    crashFlag = false;
}

void RaiseFatalException(const char* file, uint32_t line, const char* message, uint32_t code)
{
    if (auto handler = fatalExceptionHandler.load())
        handler(file, line, message, code);
    _exit(1);
}

void FatalError(const char* file, uint32_t line, const char* message, uint32_t code)
{
    fatalErrorFlag = true;
    std::string report = FatalErrorReport(file, line, message);
    Console::eWriter(Console::e_system) << kExceptionBanner;
    Console::eWriter(Console::e_system) << report;
    FlushAllLogs();
    switch (code)
    {
    case APP_ERROR_OUT_OF_MEMORY:
        if (auto box = errorBoxHandler.load())
            box("Error", report);
        _exit(2);
    case APP_DX_ERROR:
        _exit(2);
    default:
        RaiseFatalException(file, line, message, code);
    }
}

void FatalErrorString(const char* file, uint32_t line, const std::string& message, uint32_t code)
{
    FatalError(file, line, message.c_str(), code);
}

void Warning(const char* file, uint32_t line, const char* message)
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

void WarningString(const char* file, uint32_t line, const std::string& message)
{
    Warning(file, line, message.c_str());
}

namespace Error
{
    eCustom::eCustom(std::string message) : message(std::move(message)), context(ThreadDebugStack().LoadingContext())
    {
    }
}
