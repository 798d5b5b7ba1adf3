#pragma once
// Runs engine code that may end the process with a fatal error and hands the message back instead:
// the fatal-error path's crash-handler hook is pointed at a thrower for the span of one call.

#include <functional>
#include <string>

#include "base/fatal_error.h"

namespace KvDataTest
{
    struct eFatal
    {
        std::string message;
    };

    inline void ThrowFatal(const char*, uint32_t, const char* message, uint32_t)
    {
        throw eFatal{message ? message : ""};
    }

    // The fatal message the call ended with, or "" when it returned normally.
    inline std::string FatalMessage(const std::function<void()>& call)
    {
        Core::SetFatalExceptionHandler(&ThrowFatal);
        std::string message;
        try
        {
            call();
        }
        catch (const eFatal& fatal)
        {
            message = fatal.message;
        }
        Core::SetFatalExceptionHandler(nullptr);
        ResetErrorFlags();
        return message;
    }
}
