#include "core/report.h"

#include "platform/thread.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

namespace
{
    namespace ReportState
    {
        std::atomic<bool> fatalErrorFlag{false};
        std::atomic<bool> crashFlag{false};
        std::atomic<Core::eFatalExceptionHandler> fatalExceptionHandler{nullptr};
        std::atomic<void (*)(const char*, uint32_t, const char*, uint32_t)> fatal{nullptr};
        std::atomic<void (*)(const char*, uint32_t, const char*)> warning{nullptr};
        std::atomic<std::string (*)()> threadName{nullptr};

        // One write per report, so that reports of different threads stay whole.
        void WriteLine(const char* file, uint32_t line, const char* message)
        {
            std::string text = message ? message : "";
            text += " (";
            text += SourceFileName(file);
            text += ':';
            text += std::to_string(line);
            text += ")\n";
            Core::WriteStandardError(text);
        }
    }
}

namespace Core
{
    void WriteStandardError(const std::string& text)
    {
        size_t written = 0;
        while (written < text.size())
        {
            ssize_t put = ::write(2, text.data() + written, text.size() - written);
            if (put <= 0)
                break;
            written += static_cast<size_t>(put);
        }
    }

    void SetFatalExceptionHandler(eFatalExceptionHandler handler) { ReportState::fatalExceptionHandler = handler; }

    void SetReporter(const eReporter& reporter)
    {
        ReportState::fatal = reporter.fatal;
        ReportState::warning = reporter.warning;
        ReportState::threadName = reporter.threadName;
    }

    std::string ReporterThreadName()
    {
        if (auto name = ReportState::threadName.load())
            return name();
        return "Native-" + std::to_string(Platform::CurrentThreadId());
    }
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

bool IsInFatalError() { return ReportState::fatalErrorFlag.load(std::memory_order_relaxed); }
bool IsInCrash() { return ReportState::crashFlag.load(std::memory_order_relaxed); }
void SetInCrash()
{
    ReportState::crashFlag = true;
    ReportState::fatalErrorFlag = true;
}
void ResetErrorFlags()
{
    ReportState::fatalErrorFlag = false;
    ReportState::crashFlag = false;
}

void RaiseFatalException(const char* file, uint32_t line, const char* message, uint32_t code)
{
    if (auto handler = ReportState::fatalExceptionHandler.load())
        handler(file, line, message, code);
    _exit(1);
}

void FatalError(const char* file, uint32_t line, const char* message, uint32_t code)
{
    ReportState::fatalErrorFlag = true;
    if (auto fatal = ReportState::fatal.load())
        fatal(file, line, message, code);
    else
        ReportState::WriteLine(file, line, message);
    switch (code)
    {
    case APP_ERROR_OUT_OF_MEMORY:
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
    if (auto warning = ReportState::warning.load())
        warning(file, line, message);
    else
        ReportState::WriteLine(file, line, message);
}

void WarningString(const char* file, uint32_t line, const std::string& message)
{
    Warning(file, line, message.c_str());
}
