#pragma once
// The kernel's full reporter for fatal errors and warnings (core/report.h): a fatal error is
// written to the system console with the source location, the thread, its scope stack and the
// build, the logs are flushed and an out-of-memory report is also shown in a box; a warning names
// the file being loaded (or else the source location and thread) on the warning console and in the
// debugger output. Any program that links the kernel has it installed before main() runs.

#include "core/report.h"

#include <cstdint>
#include <string>

// message + " (" + file name + ":" + line + ") @ [" + thread name + "]\n"
std::string SourceLocationText(const char* file, uint32_t line, const char* message);
// Product, version, edition and platform on one line, the build on the next.
void AppendBuildLine(std::string& out);
// The whole report of a fatal error on the calling thread: the error line, 66 dashes, the scope
// stack, an empty line and the build lines.
std::string FatalErrorReport(const char* file, uint32_t line, const char* message);

namespace Core
{
    // An exception as the crash handler describes it: the code, up to 15 parameters (for the
    // application codes: source file text, line, message text, 0) and the faulting address.
    struct eExceptionRecord
    {
        uint32_t code = 0;
        uint32_t parameterCount = 0;
        uint64_t parameters[15] = {};
        uint64_t address = 0;
    };
    struct eRegisterContext
    {
        uint64_t rax = 0, rbx = 0, rcx = 0, rdx = 0, rsi = 0, rdi = 0, rsp = 0, rbp = 0;
    };
}
// The name of the code with its detail, the address with the thread, and the registers.
std::string ErrorCodeName(const Core::eExceptionRecord& record, const Core::eRegisterContext& context);

namespace Core
{
    // The message box of out-of-memory reports; without one the report goes to standard error only.
    using eErrorBoxHandler = void (*)(const char* title, const std::string& text);
    void SetErrorBoxHandler(eErrorBoxHandler handler);
    // Shows a box through the installed handler; without one (no window system) the title and the
    // text go to standard error.
    void ShowErrorBox(const char* title, const std::string& text);
    // Flushes every log before the process ends; set by the log channels.
    using eFlushLogsHandler = void (*)();
    void SetFlushLogsHandler(eFlushLogsHandler handler);
}

namespace Error
{
    // Thrown (as a language exception) by code that has logged its problem and leaves the current
    // operation; carries the loading context of the moment it was made.
    class eCustom
    {
    public:
        explicit eCustom(std::string message);
        const std::string& Message() const { return message; }
        const std::string& Context() const { return context; }

    private:
        std::string message;
        std::string context;
    };
}
