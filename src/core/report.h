#pragma once
// Reporting for every area: FatalError reports an unrecoverable error and ends the process by
// the error code; Warning reports a recoverable problem and returns. Call them through the macros
// so that the source file and line of the call site are given:
//
//     KV_FATAL("Reference count overflow");            // APP_ERROR
//     KV_FATAL_CODE(text, APP_DX_ERROR);
//     KV_WARNING("Registry node '" + key + "' not found");
//
// The report itself goes through a hook. Until one is installed it is one plain line on standard
// error, so that the lowest areas can report without knowing the kernel; the kernel installs its
// full reporter (console, thread name, scope stack, logs) when the program starts
// (base/fatal_error.h). What happens after a fatal report (the exit code, the crash handler's
// takeover) is the same with either.

#include <cstdint>
#include <string>

constexpr uint32_t APP_ERROR = 0x0BAD0001;
constexpr uint32_t APP_SDL_ERROR = 0x0BAD0003;
constexpr uint32_t APP_ERROR_OUT_OF_MEMORY = 0x0BAD0004;
constexpr uint32_t APP_OOS_ERROR = 0x0BAD0006;
constexpr uint32_t APP_DX_ERROR = 0x0BAD0007;

// A place named in a fixed report text: a class name and a number that belong to the message the
// way its words do. They are not the source location of the call, and they stay as they read when
// the code around them moves.
struct eReportPlace
{
    const char* name;
    uint32_t number;
};

[[noreturn]] void FatalError(const char* file, uint32_t line, const char* message, uint32_t code);
[[noreturn]] void FatalErrorString(const char* file, uint32_t line, const std::string& message, uint32_t code);
void Warning(const char* file, uint32_t line, const char* message);
void WarningString(const char* file, uint32_t line, const std::string& message);

[[noreturn]] inline void FatalError(eReportPlace place, const char* message, uint32_t code)
{
    FatalError(place.name, place.number, message, code);
}
[[noreturn]] inline void FatalErrorString(eReportPlace place, const std::string& message, uint32_t code)
{
    FatalErrorString(place.name, place.number, message, code);
}
inline void Warning(eReportPlace place, const char* message) { Warning(place.name, place.number, message); }
inline void WarningString(eReportPlace place, const std::string& message)
{
    WarningString(place.name, place.number, message);
}

// The end of a fatal error whose code raises an exception: the crash handler takes it over
// (SetFatalExceptionHandler); without one the process ends with exit code 1.
[[noreturn]] void RaiseFatalException(const char* file, uint32_t line, const char* message, uint32_t code);

// The part of a path after its last '\', or else after its last '/'.
const char* SourceFileName(const char* path);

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

    // Where reports go. `fatal` writes the report of a fatal error and returns (FatalError then
    // ends the process); `warning` writes a warning; `threadName` names the calling thread in
    // reports and in the debugger output. A null member keeps the plain default of its own.
    struct eReporter
    {
        void (*fatal)(const char* file, uint32_t line, const char* message, uint32_t code) = nullptr;
        void (*warning)(const char* file, uint32_t line, const char* message) = nullptr;
        std::string (*threadName)() = nullptr;
    };
    void SetReporter(const eReporter& reporter);
    // Writes the whole text to standard error as it stands, retrying short writes (safe while
    // the process is failing: no allocation, no lock).
    void WriteStandardError(const std::string& text);
    // The calling thread's name through the installed reporter; by default "Native-<id>".
    std::string ReporterThreadName();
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
