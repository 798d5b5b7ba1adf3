#pragma once
// Error reporting for the whole program. FatalError reports an unrecoverable error (the message,
// the source location, the thread, its scope stack and the build) and ends the process by the
// error code; Warning reports a recoverable problem and returns. Call them through the macros so
// that the source file and line of the call site are given:
//
//     KV_FATAL("Reference count overflow");            // APP_ERROR
//     KV_FATAL_CODE(text, APP_DX_ERROR);
//     KV_WARNING("Registry node '" + key + "' not found");

#include <cstdint>
#include <string>

constexpr uint32_t APP_ERROR = 0x0BAD0001;
constexpr uint32_t APP_SDL_ERROR = 0x0BAD0003;
constexpr uint32_t APP_ERROR_OUT_OF_MEMORY = 0x0BAD0004;
constexpr uint32_t APP_OOS_ERROR = 0x0BAD0006;
constexpr uint32_t APP_DX_ERROR = 0x0BAD0007;

[[noreturn]] void FatalError(const char* file, uint32_t line, const char* message, uint32_t code);
[[noreturn]] void FatalErrorString(const char* file, uint32_t line, const std::string& message, uint32_t code);
void Warning(const char* file, uint32_t line, const char* message);
void WarningString(const char* file, uint32_t line, const std::string& message);

// The end of a fatal error whose code raises an exception: the crash handler takes it over
// (SetFatalExceptionHandler); without one the process ends with exit code 1.
[[noreturn]] void RaiseFatalException(const char* file, uint32_t line, const char* message, uint32_t code);

// message + " (" + file name + ":" + line + ") @ [" + thread name + "]\n"
std::string SourceLocationText(const char* file, uint32_t line, const char* message);
// Product, version, edition and platform on one line, the build on the next.
void AppendBuildLine(std::string& out);
// The part of a path after its last '\', or else after its last '/'.
const char* SourceFileName(const char* path);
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

bool IsInFatalError();
bool IsInCrash();
void ResetErrorFlags();
// Set by the crash filter while it reports a crash.
void SetInCrash();

namespace Core
{
    // The crash handler's takeover of raised fatal errors; it does not return.
    using eFatalExceptionHandler = void (*)(const char* file, uint32_t line, const char* message, uint32_t code);
    void SetFatalExceptionHandler(eFatalExceptionHandler handler);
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

#define KV_FATAL(message) ::FatalErrorString(__FILE__, __LINE__, (message), APP_ERROR)
#define KV_FATAL_CODE(message, code) ::FatalErrorString(__FILE__, __LINE__, (message), (code))
#define KV_WARNING(message) ::WarningString(__FILE__, __LINE__, (message))

// An internal invariant: a failure is a fault of the engine, never of its input (input is refused
// with a warning). Checked in the debug, sanitizer and fuzz builds, where it ends the program as a
// fatal error naming the condition; compiled out of release builds, the condition unevaluated.
#if defined(KOLVARN_ASSERTS)
#define KV_ASSERT(condition) \
    ((condition) ? void(0) : ::FatalErrorString(__FILE__, __LINE__, "Assertion failed: " #condition, APP_ERROR))
#else
#define KV_ASSERT(condition) ((void)sizeof(!(condition)))
#endif
